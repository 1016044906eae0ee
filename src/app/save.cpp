// A picture's local file: written beside the target and moved over it once
// whole, or written in place where the name is no plain file or where no
// file can stand in for it. Symbolic links are followed to their target.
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
constexpr int NEW_FILE_MODE = 0666;         // narrowed by the user's umask
constexpr int LINK_HOPS = 40;               // links followed in a row before a loop
constexpr std::size_t COMPARE_PIECE = 512;  // bytes of a file compared at once

char s_temporary_name[APP_LOCAL_NAME_SIZE + TEMPORARY_EXTRA];

// The first step of the last save that failed, and the system's code then
// (0 for a refusal of the tool's own), for the trace; and for a file written
// in place that could not be written whole, what it was left holding.
const char* s_failed_step = nullptr;
int s_failed_code = 0;
const char* s_left = nullptr;

// Notes the step that failed (the first of a save) and answers false.
bool failed_at(const char* step) {
    if (s_failed_step == nullptr) {
        s_failed_step = step;
        s_failed_code = errno;
    }
    return false;
}

// The same for a step the tool itself refuses, with no system code.
bool refused_at(const char* step) {
    errno = 0;
    return failed_at(step);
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

bool is_regular(std::FILE* file) {
    struct _stat info {};
    return _fstat(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool cut_to_empty(std::FILE* file) { return _chsize_s(_fileno(file), 0) == 0; }

bool replace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool replace_refused() { return GetLastError() == ERROR_ACCESS_DENIED; }

// Nothing among Windows' files waits to be opened (its named pipes, which
// live apart, fail at once without a server).
std::FILE* open_in_place(const char* name) { return std::fopen(name, "wb"); }

void close_descriptor(int fd) { _close(fd); }

// Names are saved as given: links are the file system's own business here.
const char* resolve_links(const char* name) { return name; }

#else

struct TargetInfo {
    Target kind;
    struct stat info;
};

// What is at `name`, a symbolic link itself (resolve_links has followed
// links before this is asked).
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

bool is_regular(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool cut_to_empty(std::FILE* file) { return ftruncate(fileno(file), 0) == 0; }

bool replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

// A sticky folder (/tmp) lets only a file's owner replace it.
bool replace_refused() { return errno == EPERM || errno == EACCES; }

// Opened as fopen's "wb" opens, but without waiting: a named pipe that
// nobody reads fails at once (ENXIO) instead of holding the run in its
// open. Once open, the descriptor waits as any does, so that a pipe with a
// reader is written whole.
std::FILE* open_in_place(const char* name) {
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

void close_descriptor(int fd) { close(fd); }

#endif

// The creation of a file in a folder the user may not write to was refused.
bool creation_refused() { return errno == EACCES || errno == EPERM; }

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

// A folder of a local name, and on Windows the root of its volume.
char s_folder[APP_LOCAL_NAME_SIZE];
#ifdef _WIN32
char s_volume[APP_LOCAL_NAME_SIZE];
#endif

// The longest name the file system of the folder `folder` holds: 0 when it
// states no limit, -1 when the folder is not there.
long longest_name_in(const char* folder) {
#ifdef _WIN32
    // Windows states the limit per volume.
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return -1;
    }
    DWORD longest = 0;
    if (GetVolumePathNameA(folder, s_volume, sizeof s_volume) == 0 ||
        GetVolumeInformationA(s_volume, nullptr, 0, nullptr, &longest, nullptr, nullptr,
                              0) == 0) {
        return 0;
    }
    return static_cast<long>(longest);
#else
    errno = 0;
    const long longest = pathconf(folder, _PC_NAME_MAX);
    if (longest < 0) {
        return errno == 0 ? 0 : -1;
    }
    return longest;
#endif
}

#ifndef _WIN32

// A symbolic link's target, as readlink gives it, and the path a chain of
// links ends at.
char s_link_text[APP_LOCAL_NAME_SIZE];
char s_resolved[APP_LOCAL_NAME_SIZE];

// Follows symbolic links from `name` to the path they end at, which need not
// exist (a dangling link names the file to create); a relative target counts
// from its link's folder. Returns that path, or nullptr for a loop (more than
// LINK_HOPS links in a row) or a path too long for the buffer.
const char* resolve_links(const char* name) {
    if (std::strlen(name) >= sizeof s_resolved) {
        return nullptr;
    }
    std::strcpy(s_resolved, name);
    for (int hop = 0; hop <= LINK_HOPS; ++hop) {
        struct stat info {};
        if (lstat(s_resolved, &info) != 0 || !S_ISLNK(info.st_mode)) {
            return s_resolved;
        }
        const ssize_t length = readlink(s_resolved, s_link_text, sizeof s_link_text - 1);
        if (length < 0) {
            return nullptr;
        }
        s_link_text[length] = '\0';
        const int folder = s_link_text[0] == '/' ? 0 : folder_length(s_resolved);
        if (folder + length >= static_cast<ssize_t>(sizeof s_resolved)) {
            return nullptr;
        }
        std::memcpy(s_resolved + folder, s_link_text,
                    static_cast<std::size_t>(length) + 1);
    }
    return nullptr;
}

#endif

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

// Writes the bytes as the whole file, flushed (and synced to the disk when
// asked); false when any step failed. The file stays open.
bool write_all(std::FILE* file, const std::uint8_t* bytes, std::size_t length,
               bool sync) {
    bool written = std::fwrite(bytes, 1, length, file) == length || failed_at("write");
    written = (std::fflush(file) == 0 || failed_at("write")) && written;
    if (sync) {
        written = (sync_file(file) || failed_at("sync")) && written;
    }
    return written;
}

// Closes the file, after `written` told how its writing went; false when
// either failed.
bool close_written(std::FILE* file, bool written) {
    return (std::fclose(file) == 0 || failed_at("close")) && written;
}

// Writes the file in place, emptied by the open, which never waits (a named
// pipe that nobody reads is a file that cannot be opened). The stream holds
// no buffer, so that nothing is left to go out after a failure. A regular
// file is synced, so that a failure the disk reports late is still seen
// while the file is open; one that was not written whole is then cut to 0
// bytes: it no longer holds the old picture anyway, and an empty file is one
// that -N downloads again. Should the cut fail as well, the file keeps the
// part written (s_left tells the trace which).
bool save_in_place(const char* name, const std::uint8_t* bytes, std::size_t length) {
    std::FILE* file = open_in_place(name);
    if (file == nullptr) {
        return failed_at("open");
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool regular = is_regular(file);
    const bool written = write_all(file, bytes, length, regular);
    if (!written && regular) {
        s_left = cut_to_empty(file) ? "empty" : "part";
    }
    return close_written(file, written);
}

// How a save through a temporary file ended.
enum class Beside {
    saved,       // the temporary file has replaced the target
    failed,      // it could not be written; it is gone
    no_stand_in  // the folder refused a new file, or the target's
                 // replacement; nothing was written, nothing is left
};

// The temporary file's whole life, interrupts held off: once it is created
// it is either moved over the target or removed.
Beside save_beside(const char* name, const TargetInfo& before, const std::uint8_t* bytes,
                   std::size_t length) {
    process_hold_interrupts();
    Beside outcome = Beside::failed;
    const int fd = create_temporary(name);
    if (fd < 0) {
        failed_at("create");
        if (creation_refused()) {
            outcome = Beside::no_stand_in;
        }
    } else {
        keep_attributes(fd, before);
        std::FILE* file = file_of(fd);
        if (file == nullptr) {
            failed_at("create");
            close_descriptor(fd);
        } else if (close_written(file, write_all(file, bytes, length, true))) {
            if (replace(s_temporary_name, name)) {
                outcome = Beside::saved;
            } else {
                failed_at("replace");
                if (replace_refused()) {
                    outcome = Beside::no_stand_in;
                }
            }
        }
        if (outcome != Beside::saved) {
            std::remove(s_temporary_name);
        }
    }
    process_allow_interrupts();
    return outcome;
}

// Saves to the file `target` names after its links were followed.
bool save_to(const char* target, const std::uint8_t* bytes, std::size_t length) {
    const TargetInfo before = examine(target);
    if (before.kind == Target::in_place) {
        return save_in_place(target, bytes, length);
    }
    if (before.kind == Target::plain_file && !may_write(target)) {
        return failed_at("permission");
    }
    const Beside outcome = save_beside(target, before, bytes, length);
    // A file the user may write, where no temporary file can stand in for
    // it, is written in place, as it always could be (and what fails then
    // is what the trace tells). Its writing ends of itself, so an interrupt
    // waits for it as for a temporary file: the file is whole or empty
    // then, never a part that -N would take for a picture.
    if (outcome == Beside::no_stand_in && before.kind == Target::plain_file) {
        s_failed_step = nullptr;
        process_hold_interrupts();
        const bool saved = save_in_place(target, bytes, length);
        process_allow_interrupts();
        return saved;
    }
    return outcome == Beside::saved;
}

}  // namespace

bool save_picture(const char* name, const std::uint8_t* bytes, std::size_t length) {
    s_failed_step = nullptr;
    s_left = nullptr;
    const char* target = resolve_links(name);
    // The trace's own file is never a picture: it is a file that cannot be
    // written.
    const bool saved = (target != nullptr || failed_at("links")) &&
                       (!trace_is_file(target) || refused_at("trace")) &&
                       save_to(target, bytes, length);
    if (trace_active()) {
        trace_begin(TRACE_APP, "save");
        trace_text("name", name);
        trace_int("bytes", static_cast<long long>(length));
        trace_crc("crc32", bytes, length);
        trace_word("result", saved ? "saved" : "failed");
        if (!saved && s_failed_step != nullptr) {
            trace_word("why", s_failed_step);
            if (s_failed_code != 0) {
                trace_int("code", s_failed_code);
                trace_text("text", std::strerror(s_failed_code));
            }
        }
        if (!saved && s_left != nullptr) {
            trace_word("left", s_left);
        }
        trace_end();
    }
    if (!saved) {
        text_print(TEXT_FILE_ERROR, name);
    }
    return saved;
}

bool save_name_fits(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof s_folder) {
        return false;
    }
    // Each component in turn, against the folder that holds it: the part of
    // the name before it, or the current folder.
    std::size_t begin = 0;
    while (begin < length) {
        std::size_t end = begin;
        while (end < length && !is_separator(name[end])) {
            ++end;
        }
        if (end > begin) {
            std::memcpy(s_folder, name, begin);
            s_folder[begin] = '\0';
            const long longest = longest_name_in(begin == 0 ? "." : s_folder);
            if (longest < 0) {
                return true;  // a folder that is not there: the save tells
            }
            if (longest > 0 && static_cast<long>(end - begin) > longest) {
                return false;
            }
        }
        begin = end + 1;
    }
    return true;
}

bool save_present(const char* name) {
#ifdef _WIN32
    struct _stat info {};
    const bool present = _stat(name, &info) == 0 &&
                         (info.st_mode & _S_IFMT) == _S_IFREG && info.st_size > 0;
#else
    struct stat info {};
    const bool present =
        stat(name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
#endif
    return present && !trace_is_file(name);
}

// Read and compared a piece at a time, so that a block of any length needs
// no buffer of its length.
bool save_begins_with(const char* name, const std::uint8_t* bytes, std::size_t length) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t piece[COMPARE_PIECE];
    std::size_t compared = 0;
    while (compared < length) {
        const std::size_t wanted =
            length - compared < sizeof piece ? length - compared : sizeof piece;
        if (std::fread(piece, 1, wanted, file) != wanted ||
            std::memcmp(piece, bytes + compared, wanted) != 0) {
            break;
        }
        compared += wanted;
    }
    std::fclose(file);
    return compared == length;
}
