// Loaded into the program under test (LD_PRELOAD) to stop it in the middle
// of a save: its first fsync stops the process with SIGSTOP, after the
// picture is written (to its temporary file, before that file is moved into
// place; or in place, before a failed write is cut). The test then delivers
// what it wants and lets it go on.
#include <dlfcn.h>

#include <csignal>

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    static bool stopped = false;
    if (!stopped) {
        stopped = true;
        raise(SIGSTOP);
    }
    return real(fd);
}
