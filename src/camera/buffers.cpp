// The shared packet and image buffers, the one routine that builds a request
// carrying a text (a path or a file name) in the packet buffer, and the one
// test that a reply there belongs to its request.
#include "camera/buffers.h"

#include <cstring>

#include "common/trace.h"

PacketBuffer cam_packet;
ImageBuffer cam_image;

namespace {

// The zero byte that ends the text inside the request.
constexpr int TEXT_TERMINATOR_LENGTH = 1;

}  // namespace

Status cam_packet_build(const std::uint8_t* head, int head_length, const char* text) {
    const int max_text_length = CAM_PACKET_SIZE - head_length - TEXT_TERMINATOR_LENGTH;

    // Measure the text no further than one character past what fits, so that
    // an over-long text is refused before a byte of cam_packet changes.
    int text_length = 0;
    while (text_length <= max_text_length && text[text_length] != '\0') {
        ++text_length;
    }
    if (text_length > max_text_length) {
        return STATUS_TOO_LONG;
    }

    std::memcpy(cam_packet.bytes, head, static_cast<std::size_t>(head_length));
    std::memcpy(cam_packet.bytes + head_length, text,
                static_cast<std::size_t>(text_length));
    cam_packet.bytes[head_length + text_length] = '\0';
    return head_length + text_length + TEXT_TERMINATOR_LENGTH;
}

// A reply belongs to its request when it holds at least the bytes its
// command needs and repeats the request's leading bytes. The echo is passed
// from a constant, since the reply has overwritten a request built in
// cam_packet.
bool cam_reply_belongs(int length, int min_length, const std::uint8_t* echo,
                       int echo_length) {
    return length >= min_length &&
           std::memcmp(cam_packet.bytes, echo, static_cast<std::size_t>(echo_length)) ==
               0;
}

void cam_trace_result(TraceEvent command, Status rc, const char* key, const char* text) {
    trace_begin(command);
    trace_int("rc", rc);
    if (key != nullptr) {
        trace_text(key, text);
    }
    trace_end();
}

void cam_trace_command(TraceEvent command, Status rc, bool belongs) {
    trace_begin(command);
    trace_int("rc", rc);
    if (rc >= 0) {
        trace_word("echo", belongs ? "ok" : "bad");
    }
}
