// Saving a picture to its local file without ever destroying a file.
//
// A picture is written to a temporary file in the target's folder, which
// replaces the target (rename; on Windows a replace-existing move) only once
// it is written, flushed to the disk and closed. After a failed save an
// existing file of that name holds what it held before, and no temporary
// file is left; an interrupt waits for the save to end. Otherwise the
// outcome is that of writing the file in place: a file the user may not
// write is a write failure, a new file gets the mode a new file gets, a
// replaced one keeps its mode (and, where the user may set them, its owner
// and group). A symbolic link is followed to the file it ends at, which is
// saved as above while the link stays a link; a dangling link creates its
// target, a loop of links is a write failure. A name that is there and is
// no regular file (a device, a FIFO) is written in place, and never removed;
// its open never waits, so that a FIFO that nobody reads is a write failure
// at once, while one with a reader is written as it reads.
// Where no temporary file can stand in for an existing file the user may
// write (its folder refuses new files, or a sticky folder refuses to let the
// file be replaced), the file is written in place as well: only then can a
// failed write cost the file that was there, and the file is then cut to 0
// bytes before the message (it no longer holds the old picture anyway, and
// an empty file is one that -N downloads again); an interrupt waits for that
// save too, so that it leaves the file whole or empty. The trace's own file
// (common/trace.h) is never a picture: it is a file that cannot be written.
//
//   save_picture   write `length` bytes as the whole of the file `name`;
//                  prints the file message when it fails, and is a save
//                  line of the trace (name, bytes, CRC-32, and for a failure
//                  the step that failed, the system's reason, and what a
//                  file written in place was left holding)
//   save_name_fits whether the file system can hold `name`: no component is
//                  longer than the longest name of the folder that holds it
//                  (pathconf _PC_NAME_MAX; on Windows the volume's longest
//                  component), for the folders of the name that are there
//                  (a folder that is not is left to the save to find)
//   save_present   whether `name` is there as a regular file holding at
//                  least one byte (a symbolic link to one counts), and is
//                  not the trace's file
//   save_begins_with  whether the file `name` begins with `length` bytes
//                  (it may hold more); reads it, changes nothing
//
// Results: save_picture answers true when the file holds the bytes, false
// when it does not; save_name_fits, save_present and save_begins_with answer
// true or false (a file that cannot be read does not begin with anything).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

// Room for the longest local file name the platform accepts, with its zero.
#ifdef PATH_MAX
constexpr int APP_LOCAL_NAME_SIZE = PATH_MAX;
#else
constexpr int APP_LOCAL_NAME_SIZE = 260;  // MAX_PATH
#endif

bool save_picture(const char* name, const std::uint8_t* bytes, std::size_t length);
bool save_name_fits(const char* name);
bool save_present(const char* name);
bool save_begins_with(const char* name, const std::uint8_t* bytes, std::size_t length);
