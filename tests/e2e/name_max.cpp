// Loaded into the program under test (LD_PRELOAD) to make every folder's
// file system hold names of at most NAME_MAX_SHOWN characters, as a small
// or an old file system does: pathconf answers that for _PC_NAME_MAX, and
// the system's own answer for anything else.
#include <dlfcn.h>
#include <unistd.h>

namespace {
constexpr long NAME_MAX_SHOWN = 8;
}

extern "C" long pathconf(const char* path, int name) {
    using PathConf = long (*)(const char*, int);
    static const PathConf real = reinterpret_cast<PathConf>(dlsym(RTLD_NEXT, "pathconf"));
    return name == _PC_NAME_MAX ? NAME_MAX_SHOWN : real(path, name);
}
