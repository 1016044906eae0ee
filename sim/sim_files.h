// The simulated camera's file system: a tree of directories holding files
// in memory, with names in the 8.3 form of the camera's directory entries.
//
// Paths are texts of names separated by "/"; one beginning with "/" starts
// at the root, any other is taken from a given directory, and "" names
// that directory itself; "." and ".." step as usual. Names compare without regard to the
// case of A-Z. Adding a directory adds every directory above it; each directory lists its
// entries (subdirectories and files) in the order they were added. A disk folder is read
// once, when it is added: every regular file whose name fits 8.3 becomes a file of the
// camera directory, in name order.
//
//   CameraFiles::add_directory    make a directory (and its parents)
//   CameraFiles::add_file         put a file (name, bytes) into a directory
//   CameraFiles::add_disk_folder  copy a disk folder's files into a directory;
//                                 returns the names it skipped (not 8.3)
//   CameraFiles::find             the directory a path names, or nullptr
//   split_83                      a name's 8-byte name and 3-byte extension
//                                 fields, space-padded; false if it does not fit
//
// Errors in the arguments (a name that does not fit 8.3, an unreadable
// folder) throw std::invalid_argument or std::runtime_error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim_frame.h"

namespace sim {

constexpr std::size_t NAME_FIELD_LENGTH = 8;
constexpr std::size_t EXTENSION_FIELD_LENGTH = 3;

// Fills name_field (8 bytes) and extension_field (3 bytes), space-padded.
// A name fits when it has 1 to 8 characters before an optional single dot
// and at most 3 after it, none of them a space, "/" or a control character.
bool split_83(const std::string& name, std::string* name_field,
              std::string* extension_field);

struct CameraEntry {
    std::string name;  // as given, e.g. "PIC00001.PMP"
    bool is_directory = false;
    Bytes data;                                         // a file's contents
    CameraEntry* parent = nullptr;                      // nullptr for the root
    std::vector<std::unique_ptr<CameraEntry>> entries;  // a directory's
};

class CameraFiles {
public:
    CameraFiles();

    CameraEntry* add_directory(const std::string& path);
    void add_file(const std::string& directory, const std::string& name, Bytes data);
    std::vector<std::string> add_disk_folder(const std::string& directory,
                                             const std::string& folder);

    const CameraEntry* root() const { return root_.get(); }
    // The directory that path names from base ("" = base itself).
    const CameraEntry* find(const CameraEntry* base, const std::string& path) const;
    // The file or directory called name in dir (no path), or nullptr.
    static const CameraEntry* entry(const CameraEntry* dir, const std::string& name);
    // The absolute path of a directory, "/" for the root.
    std::string path_of(const CameraEntry* dir) const;

private:
    std::unique_ptr<CameraEntry> root_;
};

}  // namespace sim
