// File transfer commands: open a camera file, read it into an ImageBuffer
// (whole, or its first block and then the rest), close it.
#include <cstdint>
#include <cstring>

#include "camera/commands.h"
#include "common/text.h"
#include "common/trace.h"
#include "link/exchange.h"

namespace {

// Open and close: a request of four bytes (the command bytes, then two fixed
// zero bytes; the open request continues with the name and its zero). The
// open reply repeats all four, the close reply only the two command bytes;
// the status byte follows the echo directly.
constexpr int FILE_HEAD_LENGTH = 4;
constexpr int OPEN_ECHO_LENGTH = 4;
constexpr int CLOSE_ECHO_LENGTH = 2;
constexpr int STATUS_BYTE_LENGTH = 1;
constexpr std::uint8_t OPEN_HEAD[FILE_HEAD_LENGTH] = {CAM_CLASS_FILES, CAM_CMD_FILE_OPEN,
                                                      0x00, 0x00};
constexpr std::uint8_t CLOSE_REQUEST[FILE_HEAD_LENGTH] = {CAM_CLASS_FILES,
                                                          CAM_CMD_FILE_CLOSE, 0x00, 0x00};

// Read: a fixed eight-byte request, sent as listed. The reply repeats the
// request's first four bytes, then holds one byte of no meaning to the host,
// the block length (big-endian, two bytes) and the block; a block length of
// 0 ends the file.
constexpr int READ_REQUEST_LENGTH = 8;
constexpr std::uint8_t READ_REQUEST[READ_REQUEST_LENGTH] = {
    CAM_CLASS_FILES, CAM_CMD_FILE_READ, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
constexpr int READ_ECHO_LENGTH = 4;
constexpr int READ_LENGTH_OFFSET = 5;
constexpr int READ_DATA_OFFSET = 7;
constexpr int BYTE_BITS = 8;

Status exchange(int count) {
    return link_exchange(count, cam_packet.bytes, CAM_PACKET_SIZE, cam_packet.bytes);
}

// The exchange and reply test shared by open and close, for a request
// already built in cam_packet; they differ only in the request length and
// the echo length (and the trace names them by `command`, with the name of
// the file opened). Every failed exchange becomes STATUS_IO; the status byte
// is passed on uninterpreted.
Status file_command(const char* command, const char* name, int count,
                    const std::uint8_t* echo, int echo_length) {
    const Status rc = exchange(count);
    const bool belongs =
        rc >= 0 &&
        cam_reply_belongs(rc, echo_length + STATUS_BYTE_LENGTH, echo, echo_length);
    cam_trace_command(command, rc, belongs);
    if (name != nullptr) {
        trace_text("name", name);
    }
    if (belongs) {
        trace_int("status", cam_packet.bytes[echo_length]);
    }
    trace_end();
    if (rc < 0) {
        return STATUS_IO;
    }
    if (!belongs) {
        return STATUS_WRONG_REPLY;
    }
    return cam_packet.bytes[echo_length];
}

// One read request and the test of its reply. Returns the block length, the
// block then standing at READ_DATA_OFFSET in cam_packet, or a negative
// Status. A reply too short to hold a block length, or whose block would run
// past the bytes that arrived, does not belong to the request: nothing of it
// is taken.
Status read_request() {
    // The previous reply has overwritten the request; build it anew.
    std::memcpy(cam_packet.bytes, READ_REQUEST, READ_REQUEST_LENGTH);
    const Status rc = exchange(READ_REQUEST_LENGTH);
    const bool belongs = rc >= 0 && cam_reply_belongs(rc, READ_DATA_OFFSET, READ_REQUEST,
                                                      READ_ECHO_LENGTH);
    cam_trace_command("read", rc, belongs);
    if (!belongs) {
        trace_end();
        return rc < 0 ? rc : STATUS_WRONG_REPLY;
    }
    const int block_length = cam_packet.bytes[READ_LENGTH_OFFSET] << BYTE_BITS |
                             cam_packet.bytes[READ_LENGTH_OFFSET + 1];
    trace_int("block", block_length);
    const bool arrived = block_length <= rc - READ_DATA_OFFSET;
    trace_word("arrived", arrived ? "yes" : "no");
    trace_end();
    return arrived ? block_length : STATUS_WRONG_REPLY;
}

}  // namespace

// A name too long for cam_packet is refused before anything is sent, and
// reported as STATUS_IO like every other open that did not happen: the
// caller needs only to know that no file is open.
Status cam_file_open(const char* name) {
    const Status count = cam_packet_build(OPEN_HEAD, FILE_HEAD_LENGTH, name);
    if (count < 0) {
        cam_trace_result("open", count, "name", name);
        return STATUS_IO;
    }
    return file_command("open", name, count, OPEN_HEAD, OPEN_ECHO_LENGTH);
}

Status cam_file_close() {
    std::memcpy(cam_packet.bytes, CLOSE_REQUEST, FILE_HEAD_LENGTH);
    return file_command("close", nullptr, FILE_HEAD_LENGTH, CLOSE_REQUEST,
                        CLOSE_ECHO_LENGTH);
}

namespace {

// The most a file may take: the capacity given, within the ImageBuffer.
int limit_of(int capacity) {
    const int limit = capacity < CAM_IMAGE_SIZE ? capacity : CAM_IMAGE_SIZE;
    return limit < 0 ? 0 : limit;
}

// One read request, its block added to the file in destination. Returns the
// block length (0: the end of the file) or a Status: the exchange's, or
// STATUS_TOO_LARGE for a block that would take the file past limit, of
// which nothing is taken.
Status take_block(int limit, ImageBuffer* destination) {
    const Status rc = read_request();
    if (rc < 0) {
        return rc;
    }
    if (rc > limit - destination->count) {
        return STATUS_TOO_LARGE;
    }
    std::memcpy(destination->data + destination->count,
                cam_packet.bytes + READ_DATA_OFFSET, static_cast<std::size_t>(rc));
    destination->count += rc;
    return rc;
}

}  // namespace

// The whole file is its first block and the rest: one dot per accepted
// reply, each printed before the next request, as the blocks come.
Status cam_file_read_all(int capacity, ImageBuffer* destination) {
    return cam_file_read_on(capacity, destination,
                            cam_file_read_first(capacity, destination));
}

Status cam_file_read_first(int capacity, ImageBuffer* destination) {
    destination->count = 0;
    return take_block(limit_of(capacity), destination);
}

// Reads until an empty block, one dot per accepted reply (the first block's
// and the empty one included) and one line end on every way out. A block
// that would take the file past the capacity (at most the ImageBuffer's
// size) is not accepted: nothing is written past it, no further request is
// sent, and the read fails with STATUS_TOO_LARGE after the line end and the
// too-large message. The camera file stays open for the caller to close.
Status cam_file_read_on(int capacity, ImageBuffer* destination, Status first) {
    const int limit = limit_of(capacity);
    Status rc = first;
    while (rc >= 0) {
        text_print(TEXT_DOT);
        if (rc == 0) {
            break;
        }
        rc = take_block(limit, destination);
    }

    trace_begin(TRACE_CAM, "file");
    trace_int("rc", rc);
    trace_int("bytes", destination->count);
    trace_end();
    text_print(TEXT_LINE_END);
    if (rc == STATUS_TOO_LARGE) {
        text_print(TEXT_PICTURE_TOO_LARGE, limit);
    }
    return rc;
}
