// Connection and directory commands: connect, disconnect, change directory,
// and the first and next entry of a directory walk.
#include <cstdint>

#include "camera/commands.h"
#include "common/text.h"
#include "common/trace.h"
#include "link/exchange.h"

constexpr char HostIdentity[CAM_HOST_IDENTITY_LENGTH + 1] =
    "PIXF     PXF-1001         1.00";

namespace {

// Every request opens with its class byte and its command byte; a
// directory-entry reply repeats both.
constexpr int COMMAND_LENGTH = 2;

// Directory-entry reply: result byte, then (after three bytes of no meaning
// to the host) an 8-byte name field and a 3-byte extension field, in which a
// blank stands for no character.
constexpr int ENTRY_RESULT_OFFSET = 2;
constexpr std::uint8_t ENTRY_PRESENT = 0x00;
constexpr int ENTRY_NAME_OFFSET = 6;
constexpr int ENTRY_NAME_LENGTH = 8;
constexpr int ENTRY_EXTENSION_OFFSET = 14;
constexpr int ENTRY_EXTENSION_LENGTH = 3;
constexpr std::uint8_t ENTRY_BLANK = 0x20;
constexpr char NAME_DOT = '.';

struct ConnectRequest {
    std::uint8_t bytes[COMMAND_LENGTH + CAM_HOST_IDENTITY_LENGTH];
};

constexpr ConnectRequest make_connect_request() {
    ConnectRequest request{};
    request.bytes[0] = CAM_CLASS_SESSION;
    request.bytes[1] = CAM_CMD_CONNECT;
    for (int i = 0; i < CAM_HOST_IDENTITY_LENGTH; ++i) {
        request.bytes[COMMAND_LENGTH + i] = static_cast<std::uint8_t>(HostIdentity[i]);
    }
    return request;
}

constexpr ConnectRequest CONNECT_REQUEST = make_connect_request();
constexpr std::uint8_t DISCONNECT_REQUEST[COMMAND_LENGTH] = {CAM_CLASS_SESSION,
                                                             CAM_CMD_DISCONNECT};
constexpr std::uint8_t CHANGE_DIR_HEAD[COMMAND_LENGTH] = {CAM_CLASS_FILES,
                                                          CAM_CMD_CHANGE_DIR};
constexpr std::uint8_t DIR_FIRST_HEAD[COMMAND_LENGTH] = {CAM_CLASS_FILES,
                                                         CAM_CMD_DIR_FIRST};
constexpr std::uint8_t DIR_NEXT_REQUEST[COMMAND_LENGTH] = {CAM_CLASS_FILES,
                                                           CAM_CMD_DIR_NEXT};

Status exchange(int count, const std::uint8_t* request) {
    return link_exchange(count, request, CAM_PACKET_SIZE, cam_packet.bytes);
}

// Byte `offset` of a reply of `length` bytes; a byte that did not arrive
// counts as a blank, so that a short reply never lends a name the bytes an
// earlier reply left in cam_packet.
std::uint8_t entry_byte(int offset, int length) {
    return offset < length ? cam_packet.bytes[offset] : ENTRY_BLANK;
}

// Append the non-blank bytes of one field; a blank is dropped wherever it
// stands.
int append_field(char* name_out, int at, int offset, int field_length, int length) {
    for (int i = offset; i < offset + field_length; ++i) {
        const std::uint8_t byte = entry_byte(i, length);
        if (byte != ENTRY_BLANK) {
            name_out[at++] = static_cast<char>(byte);
        }
    }
    return at;
}

// The end of a directory command's trace line: what the walk learnt.
Status trace_entry(Status result, const char* name) {
    trace_int("result", result);
    if (name != nullptr) {
        trace_text("name", name);
    }
    trace_end();
    return result;
}

// One directory request and the test of its reply, shared by the first and
// the next entry: they differ only in the request and the echo it must carry
// (the request's own two command bytes), and the trace names them by
// `command` (with the path of the first).
Status dir_entry(const char* command, const char* path, int count,
                 const std::uint8_t* request, const std::uint8_t* echo, char* name_out) {
    const Status rc = exchange(count, request);
    const bool belongs =
        rc >= 0 && cam_reply_belongs(rc, ENTRY_RESULT_OFFSET + 1, echo, COMMAND_LENGTH);
    cam_trace_command(command, rc, belongs);
    if (path != nullptr) {
        trace_text("path", path);
    }
    if (rc < 0) {
        return trace_entry(rc, nullptr);
    }
    if (!belongs) {
        return trace_entry(STATUS_WRONG_REPLY, nullptr);
    }
    trace_hex2("entry", cam_packet.bytes[ENTRY_RESULT_OFFSET]);
    if (cam_packet.bytes[ENTRY_RESULT_OFFSET] != ENTRY_PRESENT) {
        return trace_entry(STATUS_NO_ENTRY, nullptr);
    }

    int at = append_field(name_out, 0, ENTRY_NAME_OFFSET, ENTRY_NAME_LENGTH, rc);
    // The extension field's first byte alone decides the dot: a blank there
    // joins any further extension characters to the name directly.
    if (entry_byte(ENTRY_EXTENSION_OFFSET, rc) != ENTRY_BLANK) {
        name_out[at++] = NAME_DOT;
    }
    at = append_field(name_out, at, ENTRY_EXTENSION_OFFSET, ENTRY_EXTENSION_LENGTH, rc);
    name_out[at] = '\0';
    return trace_entry(STATUS_OK, name_out);
}

}  // namespace

// Whatever the camera answers is taken as its welcome; only an exchange
// that failed (no answer at all, say) is passed on.
Status cam_connect() {
    const Status rc = exchange(sizeof CONNECT_REQUEST.bytes, CONNECT_REQUEST.bytes);
    cam_trace_result("connect", rc);
    return rc < 0 ? rc : STATUS_OK;
}

bool cam_heard() { return link_heard(); }

Status cam_disconnect() {
    cam_trace_result("disconnect",
                     exchange(sizeof DISCONNECT_REQUEST, DISCONNECT_REQUEST));
    return STATUS_OK;
}

// The camera's answer is never examined; only a failed exchange, or a path
// too long to send (reported as STATUS_TOO_LONG), is told to the user and
// returned, for the caller that must know whether the camera is there.
Status cam_change_dir(const char* path) {
    Status rc = cam_packet_build(CHANGE_DIR_HEAD, COMMAND_LENGTH, path);
    if (rc >= 0) {
        rc = exchange(rc, cam_packet.bytes);
    }
    cam_trace_result("cd", rc, "path", path);
    if (rc < 0) {
        text_print(TEXT_CD_ERROR, rc);
        return rc;
    }
    return STATUS_OK;
}

Status cam_dir_first(const char* path, char* name_out) {
    const Status count = cam_packet_build(DIR_FIRST_HEAD, COMMAND_LENGTH, path);
    if (count < 0) {
        cam_trace_result("first", count);
        return count;
    }
    return dir_entry("first", path, count, cam_packet.bytes, DIR_FIRST_HEAD, name_out);
}

Status cam_dir_next(char* name_out) {
    return dir_entry("next", nullptr, sizeof DIR_NEXT_REQUEST, DIR_NEXT_REQUEST,
                     DIR_NEXT_REQUEST, name_out);
}
