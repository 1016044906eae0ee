// Saving a picture, the platform half on POSIX: lstat, open with O_EXCL,
// fsync, rename, readlink and pathconf.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/save_os.h"

namespace {

constexpr int NEW_FILE_MODE = 0666;  // narrowed by the user's umask

}  // namespace

// What is at `name`, a symbolic link itself (save.cpp has followed links
// before this is asked).
SaveTarget save_os_examine(const char* name) {
    struct stat info {};
    if (lstat(name, &info) != 0) {
        return {SaveKind::absent, 0, 0, 0};
    }
    return {S_ISREG(info.st_mode) ? SaveKind::plain_file : SaveKind::in_place,
            static_cast<unsigned long>(info.st_uid),
            static_cast<unsigned long>(info.st_gid),
            static_cast<unsigned long>(info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO))};
}

bool save_os_may_write(const char* name) {
    return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
}

bool save_os_is_separator(char c) { return c == '/'; }

long save_os_process_number() { return static_cast<long>(getpid()); }

int save_os_create_exclusive(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
}

// The owner and group are kept where the user may set them; the mode always.
void save_os_keep_attributes(int fd, const SaveTarget& before) {
    if (fchown(fd, static_cast<uid_t>(before.owner), static_cast<gid_t>(before.group)) !=
        0) {
        // Not ours to give away: the file is the user's own then.
    }
    fchmod(fd, static_cast<mode_t>(before.mode));
}

std::FILE* save_os_stream(int fd) { return fdopen(fd, "wb"); }

// Opened as fopen's "wb" opens, but without waiting: a named pipe that
// nobody reads fails at once (ENXIO) instead of holding the run in its
// open. Once open, the descriptor waits as any does, so that a pipe with a
// reader is written whole.
std::FILE* save_os_open_in_place(const char* name) {
    const int fd =
        open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, NEW_FILE_MODE);
    if (fd < 0) {
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1
                          ? nullptr
                          : fdopen(fd, "wb");
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        errno = code;
    }
    return file;
}

void save_os_close_descriptor(int fd) { close(fd); }

bool save_os_sync(std::FILE* file) { return fsync(fileno(file)) == 0; }

bool save_os_is_regular(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool save_os_cut_to_empty(std::FILE* file) { return ftruncate(fileno(file), 0) == 0; }

bool save_os_replace(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

// A sticky folder (/tmp) lets only a file's owner replace it.
bool save_os_replace_refused() { return errno == EPERM || errno == EACCES; }

int save_os_read_link(const char* name, char* text, int size) {
    struct stat info {};
    if (lstat(name, &info) != 0 || !S_ISLNK(info.st_mode)) {
        return 0;
    }
    const ssize_t length = readlink(name, text, static_cast<std::size_t>(size) - 1);
    if (length < 0) {
        return -1;
    }
    text[length] = '\0';
    return static_cast<int>(length);
}

long save_os_longest_name(const char* folder) {
    errno = 0;
    const long longest = pathconf(folder, _PC_NAME_MAX);
    if (longest < 0) {
        return errno == 0 ? 0 : -1;
    }
    return longest;
}

bool save_os_holds_bytes(const char* name) {
    struct stat info {};
    return stat(name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}
