// Scratch folders for tests and benchmarks: each run's folder is new and its
// own, so that suites of several builds on one machine never share one.
//
//   make_folder    a new empty folder under the temporary folder, named after
//                  a prefix and a random part; throws std::runtime_error
//   ScratchFolder  such a folder, removed with everything in it when it goes
#pragma once

#include <string>

namespace testkit {

std::string make_folder(const std::string& prefix);

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testkit
