// A walk of a camera directory that always ends: the one walk of every
// command that reads a directory (the listing of dir, getall, the count of
// check).
//
// walk_begin names the directory; each walk_next then asks the camera for
// the walk's next entry (the first entry the first time) and hands the
// caller the name when this walk has not given it before. The walk ends at
// the first result that is no new name: the camera's "no entry" (the
// directory was read to its end), a failed request or a reply that does not
// belong, a name the walk has given already (a camera that does not advance
// its walk, or loops), or, once WALK_MAX_NAMES names were given, without a
// further request. A repeated name is not handed on. The walk sends the
// directory commands alone; what a caller does between two names (a
// picture's transfer) goes between two of its requests.
//
// The names given are kept in one fixed table of WALK_TABLE_SLOTS slots,
// each a name's 12 characters (zero-padded) and the number of the walk it
// belongs to, so that a new walk needs no clearing: 16 bytes a slot, 2 MiB
// in all, of which a walk touches only the pages its names fall in. A name
// is found by a hash of its characters and linear probing; the table is at
// most half full, so a name costs about two slot comparisons. The test is
// exact: two names are the same only when all their characters are.
//
//   walk_begin     start a walk of a directory ("" = the camera's current
//                  one); sends nothing
//   walk_next      the walk's next new name into the caller's buffer
//                  (APP_NAME_BUFFER_SIZE bytes); call it until it returns
//                  anything but WALK_NAME, and not after that
//   walk_list      print the name walk_next just gave as a line of a
//                  listing: the first after an empty line
//   walk_tell_end  after a walk, the walk-broke message unless it ended at
//                  the end of the directory (WALK_END)
//
// Results: walk_next returns WALK_NAME with the name in the buffer, or how
// the walk ended (below); the buffer holds nothing of use then.
#pragma once

#include <cstdint>

// Receives one DirEntryName of a walk.
constexpr int APP_NAME_BUFFER_SIZE = 32;

// The most names one walk gives; it asks for no entry after them.
constexpr int WALK_MAX_NAMES = 65536;
// Twice the names a walk may give: the table is at most half full.
constexpr std::uint32_t WALK_TABLE_SLOTS = 2 * WALK_MAX_NAMES;

enum WalkStep {
    WALK_NAME,    // a name this walk had not given is in the buffer
    WALK_END,     // the camera reported no further entry
    WALK_FAILED,  // a request failed, or its reply did not belong
    WALK_REPEAT,  // the camera gave a name this walk had given already
    WALK_BOUND    // WALK_MAX_NAMES names were given; nothing more was asked
};

void walk_begin(const char* directory);
WalkStep walk_next(char* name_out);
void walk_list(const char* name);
void walk_tell_end(WalkStep end);
