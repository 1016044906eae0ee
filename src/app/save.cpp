// A picture's local file: written beside the target and moved over it once
// whole, or written in place where the name is no plain file.
#include "app/save.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "app/process.h"
#include "common/text.h"
#include "common/trace.h"

namespace {

// The temporary file: ".pixfetch-<process>-<try>.tmp" in the target's
// folder. A name of that form that is taken is passed over for the next try.
constexpr char TEMPORARY_FORMAT[] = "%.*s.pixfetch-%ld-%d.tmp";
constexpr int TEMPORARY_EXTRA = 48;  // the longest that format adds
constexpr int TEMPORARY_TRIES = 100;
constexpr int NEW_FILE_MODE = 0666;  // narrowed by the user's umask

char s_temporary_name[APP_LOCAL_NAME_SIZE + TEMPORARY_EXTRA];

// The first step of the last save that failed, and the system's code then,
// for the trace.
const char* s_failed_step = nullptr;
int s_failed_code = 0;

// Notes the step that failed (the first of a save) and answers false.
bool failed_at(const char* step) {
    if (s_failed_step == nullptr) {
        s_failed_step = step;
        s_failed_code = errno;
    }
    return false;
}

// What is at the target's name now.
enum class Target { absent, plain_file, in_place };

#ifdef _WIN32

constexpr int WRITE_ACCESS = 2;

struct TargetInfo {
    Target kind;
};

TargetInfo examine(const char* name) {
    struct _stat info {};
    if (_stat(name, &info) != 0) {
        return {Target::absent};
    }
    return {(info.st_mode & _S_IFMT) == _S_IFREG ? Target::plain_file : Target::in_place};
}

bool may_write(const char* name) { return _access(name, WRITE_ACCESS) == 0; }

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

long process_number() { return static_cast<long>(_getpid()); }

int create_exclusive(const char* name) {
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

void keep_attributes(int fd, const TargetInfo& before) {
    (void)fd;
    (void)before;
}

std::FILE* file_of(int fd) { return _fdopen(fd, "wb"); }

bool sync_file(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool replace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void close_descriptor(int fd) { _close(fd); }

#else

struct TargetInfo {
    Target kind;
    struct stat info;
};

// A symbolic link is written through, in place, as a device or a FIFO is.
TargetInfo examine(const char* name) {
    TargetInfo target{Target::absent, {}};
    if (lstat(name, &target.info) != 0) {
        return target;
    }
    target.kind = S_ISREG(target.info.st_mode) ? Target::plain_file : Target::in_place;
    return target;
}

bool may_write(const char* name) {
    return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
}

bool is_separator(char c) { return c == '/'; }

long process_number() { return static_cast<long>(getpid()); }

int create_exclusive(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
}

// The owner and group are kept where the user may set them; the mode always.
void keep_attributes(int fd, const TargetInfo& before) {
    if (before.kind != Target::plain_file) {
        return;
    }
    if (fchown(fd, before.info.st_uid, before.info.st_gid) != 0) {
        // Not ours to give away: the file is the user's own then.
    }
    fchmod(fd, before.info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

std::FILE* file_of(int fd) { return fdopen(fd, "wb"); }

bool sync_file(std::FILE* file) { return fsync(fileno(file)) == 0; }

bool replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

void close_descriptor(int fd) { close(fd); }

#endif

// Length of the folder part of `name`, its last separator included.
int folder_length(const char* name) {
    int length = 0;
    for (int i = 0; name[i] != '\0'; ++i) {
        if (is_separator(name[i])) {
            length = i + 1;
        }
    }
    return length;
}

// Creates a new temporary file in the folder of `name`; its name is left in
// s_temporary_name. Returns its descriptor, or -1.
int create_temporary(const char* name) {
    const int folder = folder_length(name);
    for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
        std::snprintf(s_temporary_name, sizeof s_temporary_name, TEMPORARY_FORMAT, folder,
                      name, process_number(), attempt);
        const int fd = create_exclusive(s_temporary_name);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Writes the bytes as the whole file and closes it; false when any step
// failed. The file is closed either way.
bool write_whole(std::FILE* file, const std::uint8_t* bytes, std::size_t length,
                 bool sync) {
    bool written = std::fwrite(bytes, 1, length, file) == length || failed_at("write");
    written = (std::fflush(file) == 0 || failed_at("write")) && written;
    if (sync) {
        written = (sync_file(file) || failed_at("sync")) && written;
    }
    return (std::fclose(file) == 0 || failed_at("close")) && written;
}

bool save_in_place(const char* name, const std::uint8_t* bytes, std::size_t length) {
    std::FILE* file = std::fopen(name, "wb");
    return (file != nullptr || failed_at("open")) &&
           write_whole(file, bytes, length, false);
}

// The temporary file's whole life, interrupts held off: once it is created
// it is either moved over the target or removed.
bool save_beside(const char* name, const TargetInfo& before, const std::uint8_t* bytes,
                 std::size_t length) {
    process_hold_interrupts();
    bool saved = false;
    const int fd = create_temporary(name);
    if (fd < 0) {
        failed_at("create");
    } else {
        keep_attributes(fd, before);
        std::FILE* file = file_of(fd);
        if (file == nullptr) {
            failed_at("create");
            close_descriptor(fd);
        } else {
            saved = write_whole(file, bytes, length, true) &&
                    (replace(s_temporary_name, name) || failed_at("replace"));
        }
        if (!saved) {
            std::remove(s_temporary_name);
        }
    }
    process_allow_interrupts();
    return saved;
}

}  // namespace

bool save_picture(const char* name, const std::uint8_t* bytes, std::size_t length) {
    s_failed_step = nullptr;
    const TargetInfo before = examine(name);
    bool saved = false;
    if (before.kind == Target::in_place) {
        saved = save_in_place(name, bytes, length);
    } else if (before.kind == Target::absent || may_write(name) ||
               failed_at("permission")) {
        saved = save_beside(name, before, bytes, length);
    }
    if (trace_active()) {
        trace_begin(TRACE_APP, "save");
        trace_text("name", name);
        trace_int("bytes", static_cast<long long>(length));
        trace_crc("crc32", bytes, length);
        trace_word("result", saved ? "saved" : "failed");
        if (!saved && s_failed_step != nullptr) {
            trace_word("why", s_failed_step);
            trace_int("code", s_failed_code);
            trace_text("text", std::strerror(s_failed_code));
        }
        trace_end();
    }
    if (!saved) {
        text_print(TEXT_FILE_ERROR, name);
    }
    return saved;
}

bool save_present(const char* name) {
#ifdef _WIN32
    struct _stat info {};
    return _stat(name, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat info {};
    return stat(name, &info) == 0 && S_ISREG(info.st_mode);
#endif
}
