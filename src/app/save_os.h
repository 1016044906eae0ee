// The platform half of saving a picture, used only by save.cpp.
//
// save.cpp decides how a picture is saved (beside the target and moved over
// it, or in place), names the temporary file, follows symbolic links and
// notes the step that failed; a backend (save_posix.cpp or save_win32.cpp,
// picked by the build) turns each step into the platform's file calls. A
// call that fails leaves the system's reason in errno, as the C library's
// calls do (save_os_replace on Windows excepted: save_os_replace_refused
// reads its reason).
//
//   save_os_examine          what is at a name whose links save.cpp has
//                            followed: nothing, a regular file (with what
//                            a file replacing it keeps of it), or anything
//                            else
//   save_os_may_write        whether the user may write the file at a name
//   save_os_is_separator     whether a character ends a folder's part of a
//                            name
//   save_os_process_number   this process's number, for a temporary name
//   save_os_create_exclusive a new file for writing, where no file of that
//                            name may be: its descriptor, or -1
//   save_os_keep_attributes  give a new file what it keeps of the regular
//                            file it is to replace (owner, group and mode
//                            where the system has them)
//   save_os_stream           a binary output stream on a descriptor, or
//                            nullptr (the descriptor then stays open)
//   save_os_open_in_place    a binary output stream on the file at a name,
//                            created or emptied as fopen's "wb" does, whose
//                            open never waits (a named pipe that nobody
//                            reads fails at once), while its writes wait as
//                            any do; nullptr when it cannot be opened
//   save_os_close_descriptor close a descriptor that no stream took
//   save_os_sync             push a stream's file to the disk; false when
//                            the system refused
//   save_os_is_regular       whether a stream's file is a regular file
//   save_os_cut_to_empty     cut a stream's file to 0 bytes; false when the
//                            system refused
//   save_os_replace          move a file over another name, replacing the
//                            file there; false when the system refused
//   save_os_replace_refused  whether the last failed replace was refused as
//                            such (no access; a sticky folder), rather than
//                            having failed
//   save_os_read_link        the target of the symbolic link at a name, as
//                            the link holds it: its length, 0 when the name
//                            is no link (or nothing is there), -1 when it
//                            cannot be read; where the system has no links
//                            of its own to follow, always 0
//   save_os_longest_name     the longest name the file system of a folder
//                            holds: 0 when it states no limit, -1 when the
//                            folder is not there
//   save_os_holds_bytes      whether a name is a regular file (a symbolic
//                            link to one counts) holding at least one byte
#pragma once

#include <cstdio>

// What is at a target's name.
enum class SaveKind { absent, plain_file, in_place };

// What save_os_examine found at a name: its kind and, for a regular file,
// what a file replacing it keeps of it (on POSIX its owner, group and
// permission bits; Windows keeps nothing, and leaves these 0).
struct SaveTarget {
    SaveKind kind;
    unsigned long owner;
    unsigned long group;
    unsigned long mode;
};

SaveTarget save_os_examine(const char* name);
bool save_os_may_write(const char* name);
bool save_os_is_separator(char c);
long save_os_process_number();
int save_os_create_exclusive(const char* name);
void save_os_keep_attributes(int fd, const SaveTarget& before);
std::FILE* save_os_stream(int fd);
std::FILE* save_os_open_in_place(const char* name);
void save_os_close_descriptor(int fd);
bool save_os_sync(std::FILE* file);
bool save_os_is_regular(std::FILE* file);
bool save_os_cut_to_empty(std::FILE* file);
bool save_os_replace(const char* from, const char* to);
bool save_os_replace_refused();
int save_os_read_link(const char* name, char* text, int size);
long save_os_longest_name(const char* folder);
bool save_os_holds_bytes(const char* name);
