#include "line_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/child.h"

namespace sim {

namespace {

// Room for a few inotify events at a time; the events only say "a close".
constexpr std::size_t EVENT_BUFFER_SIZE = 1024;

void drain(int fd) {
    char buffer[EVENT_BUFFER_SIZE];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// A descriptor that becomes readable after each close of the terminal at
// path (inotify), or -1 where the system gives no such watch.
int watch_closes(const char* path) {
#ifdef __linux__
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0 && inotify_add_watch(fd, path, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(fd);
        return -1;
    }
    return fd;
#else
    (void)path;
    return -1;
#endif
}

// Whether the terminal may be in exclusive mode: false only where the
// system tells (Linux's TIOCGEXCL) that it is not. Elsewhere the lock alone
// decides, and clearing a mode nobody set is harmless.
bool may_be_exclusive(int terminal_fd) {
#ifdef TIOCGEXCL
    int exclusive = 0;
    return ioctl(terminal_fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
#else
    (void)terminal_fd;
    return true;
#endif
}

}  // namespace

bool clear_left_exclusive(int terminal_fd) {
    if (!may_be_exclusive(terminal_fd)) {
        return false;
    }
    // A run of the tool holds the lock for as long as it has the line.
    if (flock(terminal_fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    const bool cleared = ioctl(terminal_fd, TIOCNXCL) == 0;
    flock(terminal_fd, LOCK_UN);
    return cleared;
}

LineKeeper::LineKeeper(const std::string& path) {
    terminal_fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal_fd_ < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    int stop[2];
    if (!support::make_pipe(stop, true)) {
        close(terminal_fd_);
        throw std::runtime_error("cannot make a pipe");
    }
    stop_read_fd_ = stop[0];
    stop_write_fd_ = stop[1];
    closes_fd_ = watch_closes(path.c_str());
    thread_ = std::thread([this] { watch(); });
}

LineKeeper::~LineKeeper() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stop_write_fd_, &byte, 1);
    thread_.join();
    for (const int fd : {terminal_fd_, closes_fd_, stop_read_fd_, stop_write_fd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Until stopped: after every close of the terminal (or every look interval
// without a watch), the look.
void LineKeeper::watch() {
    const int timeout_ms = closes_fd_ >= 0 ? -1 : LOOK_INTERVAL_MS;
    for (;;) {
        // A negative descriptor is left out by poll.
        pollfd fds[2] = {{stop_read_fd_, POLLIN, 0}, {closes_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, timeout_ms);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            drain(closes_fd_);
        }
        clear_left_exclusive(terminal_fd_);
    }
}

}  // namespace sim
