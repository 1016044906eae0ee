// Fuzz target of the camera commands' reply handling: the camera's replies
// come from the fuzz input, framed and fed through the scripted port to the
// real exchange and frame codec, one reply for every block the host writes
// (none for the reset frame, which the camera takes silently).
//
// Input: byte 0 picks the mode (low two bits), bytes 1 and 2 a parameter,
// then replies, each as
//   control byte, length (two bytes, big-endian), that many bytes
// (cut at the end of the input). Control 0xFF means the bytes go on the line
// as they are; any other control byte makes them the payload of a frame with
// that control byte and a right checksum.
//   mode 0  cam_dir_first(""), then cam_dir_next while it returns 0
//   mode 1  cam_file_read_all with a capacity from bytes 1-2 (signed, x5,
//           so negative, small and beyond the picture buffer all occur)
//   mode 2  cam_file_open of a name, then cam_file_close
//
// Checked beside the sanitizers: every result is one the command may give;
// a name fits its 13-byte heap buffer and is left untouched by a failure;
// a read never writes past its capacity, and what it gathered is the blocks
// of the replies in order; when every reply was framed, a name or status
// byte is the one its reply carries, and "no entry" comes from a reply that
// says so.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/commands.h"
#include "common/text.h"
#include "doubles/line_frames.h"
#include "doubles/script_port.h"
#include "link/exchange.h"

namespace {

constexpr std::uint8_t RAW_REPLY = 0xFF;
constexpr int MAX_NEXT_CALLS = 300;
constexpr std::uint8_t CANARY = 0xA5;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "camera_fuzz: %s\n", what);
        std::abort();
    }
}

struct Reply {
    std::uint8_t control = 0;
    Bytes bytes;
};

// The replies still to come, and those fed so far.
std::vector<Reply> pending;
std::size_t next_reply = 0;
std::vector<Reply> fed;
bool raw_fed = false;

void parse_replies(const std::uint8_t* data, std::size_t size) {
    pending.clear();
    std::size_t at = 0;
    while (at + 3 <= size) {
        Reply reply;
        reply.control = data[at];
        std::size_t length = static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) {
            length = size - at;
        }
        reply.bytes.assign(data + at, data + at + length);
        at += length;
        pending.push_back(reply);
    }
}

void answer(const Bytes& block) {
    if (block == LINE_RESET || next_reply >= pending.size()) {
        return;
    }
    const Reply& reply = pending[next_reply++];
    if (reply.control == RAW_REPLY) {
        raw_fed = true;
        script_port_feed(reply.bytes);
    } else {
        script_port_feed(line_frame(reply.control, reply.bytes));
    }
    fed.push_back(reply);
}

// The reply an exchange ended on, when every reply so far was framed: the
// last one fed, since a data reply ends the exchange before the next write.
const Reply* last_framed_reply() {
    if (raw_fed || fed.empty()) {
        return nullptr;
    }
    return &fed.back();
}

bool is_data_reply(const Reply& reply) {
    return (reply.control & 1) == 0 && reply.bytes.size() <= CAM_PACKET_SIZE;
}

bool starts_with(const Bytes& bytes, std::initializer_list<std::uint8_t> head) {
    return bytes.size() >= head.size() &&
           std::equal(head.begin(), head.end(), bytes.begin());
}

bool link_result(int rc) { return rc == -1 || rc == -2 || rc == -3 || rc == -4; }

// The name a directory-entry reply carries: name field, a dot when byte 14
// is not a blank, extension field, blanks dropped; a byte beyond the reply
// counts as a blank. Cut at a zero byte, as the C text is.
std::string entry_name(const Bytes& payload) {
    auto at = [&](std::size_t i) -> std::uint8_t {
        return i < payload.size() ? payload[i] : 0x20;
    };
    std::string name;
    for (std::size_t i = 6; i < 14; ++i) {
        if (at(i) != 0x20) {
            name += static_cast<char>(at(i));
        }
    }
    if (at(14) != 0x20) {
        name += '.';
    }
    for (std::size_t i = 14; i < 17; ++i) {
        if (at(i) != 0x20) {
            name += static_cast<char>(at(i));
        }
    }
    return name.substr(0, name.find('\0'));
}

// One directory call: result, buffer and, when known, the name.
void check_entry(int rc, const std::uint8_t* name, const std::uint8_t* before,
                 std::uint8_t command) {
    require(rc == 0 || rc == STATUS_NO_ENTRY || rc == -100 || link_result(rc),
            "directory result out of range");
    if (rc != 0) {
        require(std::memcmp(name, before, CAM_NAME_SIZE) == 0,
                "a failed directory call changed the name buffer");
        const Reply* reply = last_framed_reply();
        if (rc == STATUS_NO_ENTRY && reply != nullptr) {
            require(is_data_reply(*reply) && starts_with(reply->bytes, {0x02, command}) &&
                        reply->bytes.size() > 2 && reply->bytes[2] != 0,
                    "no entry from a reply without echo and a result other than 0");
        }
        return;
    }
    require(std::memchr(name, 0, CAM_NAME_SIZE) != nullptr, "name not terminated");
    if (const Reply* reply = last_framed_reply()) {
        require(is_data_reply(*reply), "an entry from a reply that is no data reply");
        require(starts_with(reply->bytes, {0x02, command, 0x00}),
                "an entry from a reply without echo and result 0");
        require(entry_name(reply->bytes) == reinterpret_cast<const char*>(name),
                "the name differs from the one the reply carries");
    }
}

void check_directory() {
    std::unique_ptr<std::uint8_t[]> name(new std::uint8_t[CAM_NAME_SIZE]);
    std::uint8_t before[CAM_NAME_SIZE];
    std::memset(name.get(), CANARY, CAM_NAME_SIZE);

    std::memcpy(before, name.get(), CAM_NAME_SIZE);
    int rc = cam_dir_first("", reinterpret_cast<char*>(name.get()));
    check_entry(rc, name.get(), before, CAM_CMD_DIR_FIRST);
    for (int calls = 0; rc == 0 && calls < MAX_NEXT_CALLS; ++calls) {
        std::memcpy(before, name.get(), CAM_NAME_SIZE);
        rc = cam_dir_next(reinterpret_cast<char*>(name.get()));
        check_entry(rc, name.get(), before, CAM_CMD_DIR_NEXT);
    }
}

void check_read(int capacity) {
    const int limit =
        capacity < 0 ? 0 : (capacity < CAM_IMAGE_SIZE ? capacity : CAM_IMAGE_SIZE);
    std::memset(cam_image.data + limit, CANARY, CAM_IMAGE_SIZE - limit);
    cam_image.count = -1;

    const int rc = cam_file_read_all(capacity, &cam_image);
    require(
        rc == 0 || rc == STATUS_WRONG_REPLY || rc == STATUS_TOO_LARGE || link_result(rc),
        "read result out of range");
    require(cam_image.count >= 0 && cam_image.count <= limit,
            "count beyond the capacity");
    for (int i = limit; i < CAM_IMAGE_SIZE; ++i) {
        require(cam_image.data[i] == CANARY, "the read wrote past its capacity");
    }
    if (raw_fed) {
        return;
    }
    // Every data reply answered a read request; all their blocks were taken
    // on success, all but perhaps the last one's after a failure.
    Bytes all;
    Bytes before_last;
    for (const Reply& reply : fed) {
        if (!is_data_reply(reply)) {
            continue;
        }
        before_last = all;
        const Bytes& p = reply.bytes;
        if (p.size() >= 7) {
            const std::size_t length = static_cast<std::size_t>(p[5]) << 8 | p[6];
            all.insert(all.end(), p.begin() + 7,
                       p.begin() + 7 +
                           static_cast<std::ptrdiff_t>(std::min(length, p.size() - 7)));
        }
    }
    const Bytes got(cam_image.data, cam_image.data + cam_image.count);
    if (rc == 0) {
        require(got == all, "the file differs from the blocks received");
    } else {
        require(got == all || got == before_last,
                "a failed read kept something other than the blocks before the failure");
    }
}

void check_status_command(int rc, std::initializer_list<std::uint8_t> echo,
                          std::size_t status_at) {
    require(rc == -1 || rc == -100 || (rc >= 0 && rc <= 255),
            "status result out of range");
    const Reply* reply = last_framed_reply();
    if (rc >= 0 && reply != nullptr) {
        require(is_data_reply(*reply) && starts_with(reply->bytes, echo) &&
                    reply->bytes.size() > status_at && reply->bytes[status_at] == rc,
                "the status differs from the one the reply carries");
    }
}

void check_open_close() {
    check_status_command(cam_file_open("PIC00001.PMP"), {0x02, 0x0A, 0x00, 0x00}, 4);
    check_status_command(cam_file_close(), {0x02, 0x0B}, 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The commands print progress dots and messages; keep them off the log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    text_set_encoding(TEXT_UTF8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    script_port_reset();
    link_set_sequence(0);
    parse_replies(data + 3, size - 3);
    next_reply = 0;
    fed.clear();
    raw_fed = false;
    script_port_on_write(answer);

    switch (data[0] & 0x03) {
        case 0:
            check_directory();
            break;
        case 1:
            check_read(static_cast<std::int16_t>(data[1] << 8 | data[2]) * 5);
            break;
        default:
            check_open_close();
            break;
    }
    script_port_on_write(nullptr);
    return 0;
}
