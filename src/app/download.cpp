// Picture download: one camera file read whole into cam_image, then written
// to a local file in one block.
#include "app/download.h"

#include <cstdio>
#include <cstring>

#include "app/save.h"
#include "app/walk.h"
#include "camera/commands.h"
#include "common/ascii.h"
#include "common/text.h"

namespace {

constexpr char PICTURE_ENDING[] = ".PMP";
constexpr char JPEG_ENDING[] = ".JPG";
constexpr int ENDING_LENGTH = 4;

// The picture header that jpeg mode cuts off: two mark bytes, then at bytes
// 8 to 11 the header length as (b8 + b9 + b10) * 256 + b11.
constexpr std::uint8_t HEADER_MARK_0 = 0x10;
constexpr std::uint8_t HEADER_MARK_1 = 0x12;
constexpr int HEADER_LENGTH_OFFSET = 8;
constexpr int HEADER_MIN_PICTURE = 12;

// The local name buffer holds any path the platform accepts.
char s_local_name[APP_LOCAL_NAME_SIZE];

// Where the last four characters of name begin, or -1 when it is shorter.
long ending_at(const char* name) {
    const long length = static_cast<long>(std::strlen(name));
    return length >= ENDING_LENGTH ? length - ENDING_LENGTH : -1;
}

// The local file's name: the one given, or else the camera's.
const char* local_name_for(const char* camera_name, const char* local_name) {
    return local_name != nullptr ? local_name : camera_name;
}

// Puts the local file's name into s_local_name: the name given, or else the
// camera's, in jpeg mode ending in ".JPG" where it ended in ".PMP" (any
// case). False, after the name-too-long message, when the name does not fit
// the local name buffer (the message names it as given) or the file system
// that is to hold it (the message names the local file).
bool choose_local_name(const char* camera_name, const char* local_name, int jpeg_mode) {
    const char* name = local_name_for(camera_name, local_name);
    if (std::strlen(name) >= sizeof s_local_name) {
        text_print(TEXT_NAME_TOO_LONG, name);
        return false;
    }
    std::strcpy(s_local_name, name);
    const long ending = ending_at(s_local_name);
    if (jpeg_mode != 0 && ending >= 0 &&
        ascii_same_text(s_local_name + ending, PICTURE_ENDING)) {
        std::memcpy(s_local_name + ending, JPEG_ENDING, ENDING_LENGTH);
    }
    if (!save_name_fits(s_local_name)) {
        text_print(TEXT_NAME_TOO_LONG, s_local_name);
        return false;
    }
    return true;
}

// What a camera file's beginning tells of the header jpeg mode cuts off.
constexpr long HEADER_NONE = -1;       // the file has none: it is saved whole
constexpr long HEADER_UNDECIDED = -2;  // only the rest of the file can tell

// The header length of a camera file whose first `count` bytes are `data`:
// HEADER_NONE when they do not begin with the header's mark, and
// HEADER_UNDECIDED where bytes still to come could make a header of what is
// there (a mark too short to hold its length, a length beyond the bytes so
// far). For the whole file both mean that it has no complete header.
long header_length(const std::uint8_t* data, int count) {
    const bool marked = (count < 1 || data[0] == HEADER_MARK_0) &&
                        (count < 2 || data[1] == HEADER_MARK_1);
    if (!marked) {
        return HEADER_NONE;
    }
    if (count < HEADER_MIN_PICTURE) {
        return HEADER_UNDECIDED;
    }
    const long length =
        (long{data[HEADER_LENGTH_OFFSET]} + data[HEADER_LENGTH_OFFSET + 1] +
         data[HEADER_LENGTH_OFFSET + 2]) *
            256 +
        data[HEADER_LENGTH_OFFSET + 3];
    return length <= count ? length : HEADER_UNDECIDED;
}

// Whether the local file in s_local_name is the camera file whose first
// block is in cam_image, as far as that block tells: the bytes the save
// would write of it (in jpeg mode without the header) begin the local file.
// A block that cannot tell (an empty one, a header that may run past it,
// nothing of it left after the header) is taken for a difference: the
// picture is then downloaded again, never skipped.
bool first_block_matches(int jpeg_mode) {
    long offset = 0;
    if (jpeg_mode != 0) {
        offset = header_length(cam_image.data, cam_image.count);
        if (offset == HEADER_UNDECIDED) {
            return false;
        }
        offset = offset == HEADER_NONE ? 0 : offset;
    }
    const long length = cam_image.count - offset;
    return length > 0 && save_begins_with(s_local_name, cam_image.data + offset,
                                          static_cast<std::size_t>(length));
}

}  // namespace

namespace {

// The names of Windows devices, which a file name with or without an
// extension opens instead of a file, in any case.
const char* const WINDOWS_DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                       "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
                                       "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                       "LPT6", "LPT7", "LPT8", "LPT9"};
constexpr int DEVICE_NAME_SIZE = 8;  // the longest device name and its zero
constexpr char EXTENSION_DOT = '.';
constexpr char DRIVE_MARK = ':';
constexpr char NAME_BLANK = ' ';

// Whether the part of `name` before its first dot, trailing blanks left
// off, is a Windows device.
bool names_windows_device(const char* name) {
    const char* dot = std::strchr(name, EXTENSION_DOT);
    std::size_t length =
        dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    while (length > 0 && name[length - 1] == NAME_BLANK) {
        --length;
    }
    if (length >= DEVICE_NAME_SIZE) {
        return false;
    }
    char base[DEVICE_NAME_SIZE];
    std::memcpy(base, name, length);
    base[length] = '\0';
    for (const char* device : WINDOWS_DEVICES) {
        if (ascii_same_text(base, device)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool name_leaves_folder(const char* name, PlatformRules rules) {
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
        return true;
    }
    if (rules == RULES_POSIX) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    const bool odd_ending = length > 0 && (name[length - 1] == EXTENSION_DOT ||
                                           name[length - 1] == NAME_BLANK);
    return std::strchr(name, DRIVE_MARK) != nullptr || odd_ending ||
           names_windows_device(name);
}

namespace {

// A camera that refused the open (a name it does not have) answers the
// read with an empty file: that is no picture.
bool no_picture(Status opened) { return opened != CAM_OPEN_DONE && cam_image.count == 0; }

// One camera file to the local file chosen in s_local_name. With -N and a
// local file there, the camera file's first block is read alone first:
// when the local file begins with it, the picture counts as saved and
// nothing more is read; otherwise the file is said to differ and is read
// on, that block's dot coming after the message, as any other download's.
Status fetch_picture(const char* camera_name, int jpeg_mode, int skip_existing) {
    const bool compare = skip_existing != 0 && save_present(s_local_name);
    const Status opened = cam_file_open(camera_name);
    if (opened < 0) {
        text_print(TEXT_OPEN_FAILED, camera_name);
        return STATUS_IO;
    }
    Status read = 0;
    if (compare) {
        read = cam_file_read_first(CAM_IMAGE_SIZE, &cam_image);
        if (read >= 0 && first_block_matches(jpeg_mode)) {
            text_print(TEXT_ALREADY_SAVED, s_local_name);
            cam_file_close();
            return STATUS_OK;
        }
        if (read >= 0 && !no_picture(opened)) {
            text_print(TEXT_EXISTING_DIFFERS, s_local_name);
        }
        read = cam_file_read_on(CAM_IMAGE_SIZE, &cam_image, read);
    } else {
        read = cam_file_read_all(CAM_IMAGE_SIZE, &cam_image);
    }
    if (read < 0) {
        // A picture too large for the buffer has had its own message.
        if (read != STATUS_TOO_LARGE) {
            text_print(TEXT_READ_FAILED, camera_name);
        }
        cam_file_close();
        return STATUS_IO;
    }
    if (no_picture(opened)) {
        text_print(TEXT_OPEN_FAILED, camera_name);
        cam_file_close();
        return STATUS_IO;
    }

    long offset = 0;
    if (jpeg_mode != 0) {
        // The whole file: no complete header (none, or undecided) is none.
        const long header = header_length(cam_image.data, cam_image.count);
        if (header >= 0) {
            text_print(TEXT_HEAD, header);
            offset = header;
        }
    }
    const bool saved = save_picture(s_local_name, cam_image.data + offset,
                                    static_cast<std::size_t>(cam_image.count - offset));
    cam_file_close();
    return saved ? STATUS_OK : STATUS_IO;
}

}  // namespace

Status download_picture(const char* camera_name, const char* local_name, int jpeg_mode,
                        int skip_existing) {
    if (!choose_local_name(camera_name, local_name, jpeg_mode)) {
        return STATUS_IO;
    }
    return fetch_picture(camera_name, jpeg_mode, skip_existing);
}

void get_one_picture(const char* camera_name, const char* local_name, int jpeg_mode,
                     int skip_existing) {
    if (camera_name == nullptr) {
        return;
    }
    // A name refused is refused before anything is sent for the picture.
    if (!choose_local_name(camera_name, local_name, jpeg_mode)) {
        return;
    }
    cam_change_dir(APP_PICTURE_DIRECTORY);
    fetch_picture(camera_name, jpeg_mode, skip_existing);
}

bool is_picture_name(const char* name) {
    const long ending = ending_at(name);
    return ending >= 0 && std::strcmp(name + ending, PICTURE_ENDING) == 0;
}

namespace {

// A listed entry of getall: downloaded when it is a picture, unless the
// name would put the file outside the current folder. Answers whether the
// entry is a picture that was not saved.
bool picture_not_saved(const char* name, int jpeg_mode, int skip_existing) {
    if (!is_picture_name(name)) {
        return false;
    }
    if (name_leaves_folder(name, PLATFORM_RULES)) {
        text_print(TEXT_NAME_SKIPPED, name);
        return true;
    }
    return download_picture(name, nullptr, jpeg_mode, skip_existing) < 0;
}

}  // namespace

// A camera that did not take the change of directory may be in any other:
// its entries are not walked as the picture directory's.
void get_all_pictures(int jpeg_mode, int skip_existing) {
    char name[APP_NAME_BUFFER_SIZE];
    int not_saved = 0;
    WalkStep step = WALK_FAILED;
    if (cam_change_dir(APP_PICTURE_DIRECTORY) >= 0) {
        walk_begin("");
        while ((step = walk_next(name)) == WALK_NAME) {
            walk_list(name);
            if (picture_not_saved(name, jpeg_mode, skip_existing)) {
                ++not_saved;
            }
        }
    }
    walk_tell_end(step);
    if (not_saved > 0) {
        text_print(TEXT_NOT_SAVED, not_saved);
    }
}
