#include "sim_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sim {

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

bool name_char_ok(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && c != '/' && c != '.' && u != 0x7F;
}

}  // namespace

bool split_83(const std::string& name, std::string* name_field,
              std::string* extension_field) {
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > NAME_FIELD_LENGTH ||
        ext.size() > EXTENSION_FIELD_LENGTH) {
        return false;
    }
    if (!std::all_of(base.begin(), base.end(), name_char_ok) ||
        !std::all_of(ext.begin(), ext.end(), name_char_ok)) {
        return false;
    }
    if (dot != std::string::npos && ext.empty()) {
        return false;
    }
    *name_field = base + std::string(NAME_FIELD_LENGTH - base.size(), ' ');
    *extension_field = ext + std::string(EXTENSION_FIELD_LENGTH - ext.size(), ' ');
    return true;
}

CameraFiles::CameraFiles() : root_(std::make_unique<CameraEntry>()) {
    root_->is_directory = true;
}

const CameraEntry* CameraFiles::entry(const CameraEntry* dir, const std::string& name) {
    for (const auto& e : dir->entries) {
        if (same_name(e->name, name)) {
            return e.get();
        }
    }
    return nullptr;
}

CameraEntry* CameraFiles::add_directory(const std::string& path) {
    CameraEntry* dir = root_.get();
    for (const std::string& part : split_path(path)) {
        std::string n, x;
        if (!split_83(part, &n, &x)) {
            throw std::invalid_argument("directory name not in 8.3 form: " + part);
        }
        auto* found = const_cast<CameraEntry*>(entry(dir, part));
        if (found && !found->is_directory) {
            throw std::invalid_argument("a file is in the way: " + part);
        }
        if (!found) {
            auto made = std::make_unique<CameraEntry>();
            made->name = part;
            made->is_directory = true;
            made->parent = dir;
            found = made.get();
            dir->entries.push_back(std::move(made));
        }
        dir = found;
    }
    return dir;
}

void CameraFiles::add_file(const std::string& directory, const std::string& name,
                           Bytes data) {
    std::string n, x;
    if (!split_83(name, &n, &x)) {
        throw std::invalid_argument("file name not in 8.3 form: " + name);
    }
    CameraEntry* dir = add_directory(directory);
    auto* found = const_cast<CameraEntry*>(entry(dir, name));
    if (found && found->is_directory) {
        throw std::invalid_argument("a directory is in the way: " + name);
    }
    if (found) {
        found->data = std::move(data);
        return;
    }
    auto made = std::make_unique<CameraEntry>();
    made->name = name;
    made->data = std::move(data);
    made->parent = dir;
    dir->entries.push_back(std::move(made));
}

std::vector<std::string> CameraFiles::add_disk_folder(const std::string& directory,
                                                      const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        throw std::runtime_error("cannot read folder " + folder + ": " + ec.message());
    }
    std::vector<std::string> names;
    for (const auto& item : it) {
        if (item.is_regular_file()) {
            names.push_back(item.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    add_directory(directory);
    std::vector<std::string> skipped;
    for (const std::string& name : names) {
        std::string n, x;
        if (!split_83(name, &n, &x)) {
            skipped.push_back(name);
            continue;
        }
        std::ifstream in(fs::path(folder) / name, std::ios::binary);
        if (!in) {
            throw std::runtime_error("cannot read " + name);
        }
        Bytes data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
        add_file(directory, name, std::move(data));
    }
    return skipped;
}

const CameraEntry* CameraFiles::find(const CameraEntry* base,
                                     const std::string& path) const {
    const CameraEntry* dir = (!path.empty() && path[0] == '/') ? root_.get() : base;
    for (const std::string& part : split_path(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (dir->parent) {
                dir = dir->parent;
            }
            continue;
        }
        const CameraEntry* next = entry(dir, part);
        if (!next || !next->is_directory) {
            return nullptr;
        }
        dir = next;
    }
    return dir;
}

std::string CameraFiles::path_of(const CameraEntry* dir) const {
    if (!dir->parent) {
        return "/";
    }
    std::string path;
    for (const CameraEntry* d = dir; d->parent; d = d->parent) {
        path = "/" + d->name + path;
    }
    return path;
}

}  // namespace sim
