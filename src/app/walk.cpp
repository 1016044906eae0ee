// The directory walk: the camera's first and next entry, each name tested
// against the names this walk has given.
#include "app/walk.h"

#include <cstddef>
#include <cstring>

#include "camera/buffers.h"
#include "camera/commands.h"
#include "common/text.h"

namespace {

// A name as the table keeps it: its characters, zeros after them. A
// DirEntryName has at most 12 characters and no zero among them, so two
// names are the same exactly when their keys are.
constexpr std::size_t KEY_LENGTH = CAM_NAME_SIZE - 1;

struct NameSlot {
    std::uint32_t walk;  // the walk whose name it holds; any other: free
    char key[KEY_LENGTH];
};

static_assert((WALK_TABLE_SLOTS & (WALK_TABLE_SLOTS - 1)) == 0,
              "the slots are a power of two, for the mask");
constexpr std::uint32_t SLOT_MASK = WALK_TABLE_SLOTS - 1;
constexpr int SLOT_BITS = 17;
static_assert((std::uint32_t{1} << SLOT_BITS) == WALK_TABLE_SLOTS, "SLOT_BITS");

// FNV-1a over the key, then a Fibonacci multiply that brings its well-mixed
// high bits down to a slot number.
constexpr std::uint32_t FNV_OFFSET = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;
constexpr std::uint32_t FIBONACCI = 2654435769u;

NameSlot s_slots[WALK_TABLE_SLOTS];
// The number of the current walk; slots of other walks are free. 0 is no
// walk, so that the table is empty before the first.
std::uint32_t s_walk = 0;
const char* s_directory = "";
int s_given = 0;  // names the current walk has given

std::uint32_t first_slot(const char* key) {
    std::uint32_t hash = FNV_OFFSET;
    for (std::size_t i = 0; i < KEY_LENGTH; ++i) {
        hash = (hash ^ static_cast<unsigned char>(key[i])) * FNV_PRIME;
    }
    return (hash * FIBONACCI) >> (32 - SLOT_BITS);
}

// Puts the name into the current walk's table; false when the walk has
// given it already. The table is never more than half full, so a free slot
// is always found.
bool remember(const char* name) {
    char key[KEY_LENGTH] = {};
    const std::size_t length = std::strlen(name);
    std::memcpy(key, name, length < KEY_LENGTH ? length : KEY_LENGTH);
    for (std::uint32_t slot = first_slot(key);; slot = (slot + 1) & SLOT_MASK) {
        NameSlot& at = s_slots[slot];
        if (at.walk != s_walk) {
            at.walk = s_walk;
            std::memcpy(at.key, key, KEY_LENGTH);
            return true;
        }
        if (std::memcmp(at.key, key, KEY_LENGTH) == 0) {
            return false;
        }
    }
}

}  // namespace

void walk_begin(const char* directory) {
    // The walk's number frees every slot of the walks before it; only after
    // four thousand million walks would a number come round again.
    if (++s_walk == 0) {
        std::memset(s_slots, 0, sizeof s_slots);
        s_walk = 1;
    }
    s_directory = directory;
    s_given = 0;
}

WalkStep walk_next(char* name_out) {
    if (s_given >= WALK_MAX_NAMES) {
        return WALK_BOUND;
    }
    const Status rc =
        s_given == 0 ? cam_dir_first(s_directory, name_out) : cam_dir_next(name_out);
    if (rc == STATUS_NO_ENTRY) {
        return WALK_END;
    }
    if (rc < 0) {
        return WALK_FAILED;
    }
    if (!remember(name_out)) {
        return WALK_REPEAT;
    }
    ++s_given;
    return WALK_NAME;
}

void walk_list(const char* name) {
    text_print(s_given == 1 ? TEXT_LIST_FIRST : TEXT_LIST_NEXT, name);
}

void walk_tell_end(WalkStep end) {
    if (end != WALK_END) {
        text_print(TEXT_WALK_BROKEN);
    }
}
