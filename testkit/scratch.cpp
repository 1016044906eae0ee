// Scratch folders; see scratch.h. A folder is made only where no file of its
// name is, so a name that is taken is passed over for another.
#include "testkit/scratch.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace testkit {

namespace {

constexpr int TRIES = 100;

}  // namespace

std::string make_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        char part[16];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        const std::filesystem::path folder = base / (prefix + "-" + part);
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            return folder.string();
        }
    }
    throw std::runtime_error("cannot make a folder " + prefix + "-... in " +
                             base.string());
}

ScratchFolder::ScratchFolder(const std::string& prefix) : path_(make_folder(prefix)) {}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testkit
