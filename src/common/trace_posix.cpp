// The trace's platform half on POSIX: a file descriptor, its device and
// inode, and CLOCK_MONOTONIC.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

#include "common/trace_os.h"

namespace {

constexpr long long US_PER_SECOND = 1000000;
constexpr long long NS_PER_US = 1000;

int s_out = -1;
bool s_own_file = false;
timespec s_start{};
// The file the trace is, when it is a regular file or a pipe.
bool s_known_file = false;
dev_t s_device = 0;
ino_t s_inode = 0;

// A terminal or /dev/null is no file that holds the trace; a regular file or
// a pipe is.
void note_file() {
    struct stat info {};
    s_known_file =
        fstat(s_out, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
    s_device = info.st_dev;
    s_inode = info.st_ino;
}

}  // namespace

// A named pipe is opened without waiting for a reader (none: ENXIO, a file
// that cannot be created); once open, its writes wait as any pipe's do.
bool trace_os_open(const char* path) {
    if (path[0] == '\0') {
        s_out = STDERR_FILENO;
        s_own_file = false;
        note_file();
        return true;
    }
    s_out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    s_own_file = true;
    if (s_out < 0) {
        return false;
    }
    const int flags = fcntl(s_out, F_GETFL);
    if (flags == -1 || fcntl(s_out, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(s_out);
        s_out = -1;
        return false;
    }
    note_file();
    return true;
}

bool trace_os_is_open() { return s_out >= 0; }

int trace_os_write(const char* bytes, int count) {
    for (;;) {
        const ssize_t took = write(s_out, bytes, static_cast<std::size_t>(count));
        if (took < 0 && errno == EINTR) {
            continue;
        }
        return took <= 0 ? -1 : static_cast<int>(took);
    }
}

// A close that the system interrupted has closed the descriptor all the same.
bool trace_os_close() {
    const bool closed = !s_own_file || close(s_out) == 0 || errno == EINTR;
    s_out = -1;
    s_known_file = false;
    return closed;
}

bool trace_os_is_file(const char* name) {
    struct stat info {};
    return s_known_file && stat(name, &info) == 0 && info.st_dev == s_device &&
           info.st_ino == s_inode;
}

void trace_os_start_clock() { clock_gettime(CLOCK_MONOTONIC, &s_start); }

long long trace_os_elapsed_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<long long>(now.tv_sec) - s_start.tv_sec) * US_PER_SECOND +
           (now.tv_nsec - s_start.tv_nsec) / NS_PER_US;
}
