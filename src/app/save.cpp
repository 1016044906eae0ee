// A picture's local file: written beside the target and moved over it once
// whole, or written in place where the name is no plain file or where no
// file can stand in for it. Symbolic links are followed to their target.
#include "app/save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/process.h"
#include "app/save_os.h"
#include "common/text.h"
#include "common/trace.h"

namespace {

// The temporary file: ".pixfetch-<process>-<try>.tmp" in the target's
// folder. A name of that form that is taken is passed over for the next try.
constexpr char TEMPORARY_FORMAT[] = "%.*s.pixfetch-%ld-%d.tmp";
constexpr int TEMPORARY_EXTRA = 48;  // the longest that format adds
constexpr int TEMPORARY_TRIES = 100;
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

// The creation of a file in a folder the user may not write to was refused.
bool creation_refused() { return errno == EACCES || errno == EPERM; }

// Length of the folder part of `name`, its last separator included.
int folder_length(const char* name) {
    int length = 0;
    for (int i = 0; name[i] != '\0'; ++i) {
        if (save_os_is_separator(name[i])) {
            length = i + 1;
        }
    }
    return length;
}

// A folder of a local name.
char s_folder[APP_LOCAL_NAME_SIZE];

// A symbolic link's target, as the link holds it, and the path a chain of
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
        const int length = save_os_read_link(s_resolved, s_link_text,
                                             static_cast<int>(sizeof s_link_text));
        if (length == 0) {
            return s_resolved;
        }
        if (length < 0) {
            return nullptr;
        }
        // A target that begins with a slash is a path of its own.
        const int folder = s_link_text[0] == '/' ? 0 : folder_length(s_resolved);
        if (folder + length >= static_cast<int>(sizeof s_resolved)) {
            return nullptr;
        }
        std::memcpy(s_resolved + folder, s_link_text,
                    static_cast<std::size_t>(length) + 1);
    }
    return nullptr;
}

// Creates a new temporary file in the folder of `name`; its name is left in
// s_temporary_name. Returns its descriptor, or -1.
int create_temporary(const char* name) {
    const int folder = folder_length(name);
    for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
        std::snprintf(s_temporary_name, sizeof s_temporary_name, TEMPORARY_FORMAT, folder,
                      name, save_os_process_number(), attempt);
        const int fd = save_os_create_exclusive(s_temporary_name);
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
        written = (save_os_sync(file) || failed_at("sync")) && written;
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
    std::FILE* file = save_os_open_in_place(name);
    if (file == nullptr) {
        return failed_at("open");
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool regular = save_os_is_regular(file);
    const bool written = write_all(file, bytes, length, regular);
    if (!written && regular) {
        s_left = save_os_cut_to_empty(file) ? "empty" : "part";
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
Beside save_beside(const char* name, const SaveTarget& before, const std::uint8_t* bytes,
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
        if (before.kind == SaveKind::plain_file) {
            save_os_keep_attributes(fd, before);
        }
        std::FILE* file = save_os_stream(fd);
        if (file == nullptr) {
            failed_at("create");
            save_os_close_descriptor(fd);
        } else if (close_written(file, write_all(file, bytes, length, true))) {
            if (save_os_replace(s_temporary_name, name)) {
                outcome = Beside::saved;
            } else {
                failed_at("replace");
                if (save_os_replace_refused()) {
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
    const SaveTarget before = save_os_examine(target);
    if (before.kind == SaveKind::in_place) {
        return save_in_place(target, bytes, length);
    }
    if (before.kind == SaveKind::plain_file && !save_os_may_write(target)) {
        return failed_at("permission");
    }
    const Beside outcome = save_beside(target, before, bytes, length);
    // A file the user may write, where no temporary file can stand in for
    // it, is written in place, as it always could be (and what fails then
    // is what the trace tells). Its writing ends of itself, so an interrupt
    // waits for it as for a temporary file: the file is whole or empty
    // then, never a part that -N would take for a picture.
    if (outcome == Beside::no_stand_in && before.kind == SaveKind::plain_file) {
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
        while (end < length && !save_os_is_separator(name[end])) {
            ++end;
        }
        if (end > begin) {
            std::memcpy(s_folder, name, begin);
            s_folder[begin] = '\0';
            const long longest = save_os_longest_name(begin == 0 ? "." : s_folder);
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
    return save_os_holds_bytes(name) && !trace_is_file(name);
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
