// Picture download: one camera file read whole into cam_image, then written
// to a local file in one block.
#include "app/download.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "camera/commands.h"
#include "common/ascii.h"
#include "common/text.h"

namespace {

// The local name buffer holds any path the platform accepts.
#ifdef PATH_MAX
constexpr int LOCAL_NAME_SIZE = PATH_MAX;
#else
constexpr int LOCAL_NAME_SIZE = 260;  // MAX_PATH
#endif

constexpr char PICTURE_ENDING[] = ".PMP";
constexpr char JPEG_ENDING[] = ".JPG";
constexpr int ENDING_LENGTH = 4;

// The picture header that jpeg mode cuts off: two mark bytes, then at bytes
// 8 to 11 the header length as (b8 + b9 + b10) * 256 + b11.
constexpr std::uint8_t HEADER_MARK_0 = 0x10;
constexpr std::uint8_t HEADER_MARK_1 = 0x12;
constexpr int HEADER_LENGTH_OFFSET = 8;
constexpr int HEADER_MIN_PICTURE = 12;

char s_local_name[LOCAL_NAME_SIZE];

// Where the last four characters of name begin, or -1 when it is shorter.
long ending_at(const char* name) {
    const long length = static_cast<long>(std::strlen(name));
    return length >= ENDING_LENGTH ? length - ENDING_LENGTH : -1;
}

// The local file's name: the one given, or else the camera's.
const char* local_name_for(const char* camera_name, const char* local_name) {
    return local_name != nullptr ? local_name : camera_name;
}

// The name the local file will get fits the local name buffer; otherwise the
// name is refused with a message.
bool local_name_fits(const char* name) {
    if (std::strlen(name) >= sizeof s_local_name) {
        text_print(TEXT_NAME_TOO_LONG, name);
        return false;
    }
    return true;
}

// A camera name that would put the file outside the current folder.
bool leaves_folder(const char* name) {
    return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr;
}

// The header length of the picture in cam_image, or -1 when the data does
// not begin with a complete header (no mark, fewer than 12 bytes, or a
// length beyond the data received).
long header_length() {
    const std::uint8_t* data = cam_image.data;
    if (cam_image.count < HEADER_MIN_PICTURE || data[0] != HEADER_MARK_0 ||
        data[1] != HEADER_MARK_1) {
        return -1;
    }
    const long length =
        (long{data[HEADER_LENGTH_OFFSET]} + data[HEADER_LENGTH_OFFSET + 1] +
         data[HEADER_LENGTH_OFFSET + 2]) *
            256 +
        data[HEADER_LENGTH_OFFSET + 3];
    return length <= cam_image.count ? length : -1;
}

// Writes `length` bytes of cam_image from `offset` to a new local file in
// one block; a file that could not be written whole is removed again.
void save_picture(const char* name, long offset, long length) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        text_print(TEXT_FILE_ERROR, name);
        return;
    }
    const std::size_t wanted = static_cast<std::size_t>(length);
    const bool written = std::fwrite(cam_image.data + offset, 1, wanted, file) == wanted;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // Only a file of our own making goes; a device named as the local
        // file (a full disk's stand-in, say) is never unlinked.
        struct stat info {};
        if (stat(name, &info) == 0 && S_ISREG(info.st_mode)) {
            std::remove(name);
        }
        text_print(TEXT_FILE_ERROR, name);
    }
}

}  // namespace

Status download_picture(const char* camera_name, const char* local_name, int jpeg_mode) {
    const char* name = local_name_for(camera_name, local_name);
    if (!local_name_fits(name)) {
        return STATUS_OK;
    }
    std::strcpy(s_local_name, name);
    const long ending = ending_at(s_local_name);
    if (jpeg_mode != 0 && ending >= 0 &&
        ascii_same_text(s_local_name + ending, PICTURE_ENDING)) {
        std::memcpy(s_local_name + ending, JPEG_ENDING, ENDING_LENGTH);
    }

    if (cam_file_open(camera_name) < 0) {
        return STATUS_IO;
    }
    if (cam_file_read_all(CAM_IMAGE_SIZE, &cam_image) < 0) {
        cam_file_close();
        return STATUS_IO;
    }

    long offset = 0;
    if (jpeg_mode != 0) {
        const long header = header_length();
        if (header >= 0) {
            text_print(TEXT_HEAD, header);
            offset = header;
        }
    }
    save_picture(s_local_name, offset, cam_image.count - offset);
    cam_file_close();
    return STATUS_OK;
}

void get_one_picture(const char* camera_name, const char* local_name, int jpeg_mode) {
    if (camera_name == nullptr) {
        return;
    }
    if (!local_name_fits(local_name_for(camera_name, local_name))) {
        return;
    }
    cam_change_dir(APP_PICTURE_DIRECTORY);
    download_picture(camera_name, local_name, jpeg_mode);
}

namespace {

// A listed entry of getall: downloaded when its name ends in upper-case
// ".PMP", unless the name would put the file outside the current folder.
void download_if_picture(const char* name, int jpeg_mode) {
    const long ending = ending_at(name);
    if (ending < 0 || std::strcmp(name + ending, PICTURE_ENDING) != 0) {
        return;
    }
    if (leaves_folder(name)) {
        text_print(TEXT_NAME_SKIPPED, name);
        return;
    }
    download_picture(name, nullptr, jpeg_mode);
}

}  // namespace

void get_all_pictures(int jpeg_mode) {
    char name[APP_NAME_BUFFER_SIZE];
    cam_change_dir(APP_PICTURE_DIRECTORY);
    if (cam_dir_first("", name) != 0) {
        return;
    }
    text_print(TEXT_LIST_FIRST, name);
    download_if_picture(name, jpeg_mode);
    while (cam_dir_next(name) == 0) {
        text_print(TEXT_LIST_NEXT, name);
        download_if_picture(name, jpeg_mode);
    }
}
