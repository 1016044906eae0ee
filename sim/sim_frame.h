// The simulated camera's own frame code: the camera's side of the line.
//
// A frame on the line is a start byte 0xC0, the control byte, the stuffed
// payload, a stuffed checksum and an end byte 0xC1. The checksum makes the
// control byte, every payload byte and itself add up to 0 mod 256. Stuffing
// sends 0x7D, 0xC0 and 0xC1 as 0x7D then the value XOR 0x20. The camera
// stuffs a control byte of 0x7D or 0xC1 (which would otherwise break the
// frame) but sends 0xC0 unstuffed, as the host sends its own control byte;
// a receiver unstuffs every byte between start and end alike and takes a
// 0xC0 inside a frame as data.
//
// This code is written for the camera alone and shares nothing with the
// host's link layer, so that a fault in one is not mirrored in the other.
// The tests have a frame code of their own, testkit/line_frames.h, and
// there are two on purpose: that one checks the frames of both the host
// and this camera from outside, so it shares no code with either, and it
// is strict where this one is lenient (it takes a block as exactly the one
// frame a host writes, where this receives a stream as a camera does). The
// two stuff a control byte differently only for 0x7D and 0xC1, which no
// run without faults sends: a data frame's control byte is even, and the
// control codes are 0x81, 0x83 and 0x85.
//
//   frame_checksum        the checksum byte for a control byte and payload
//   encode_frame          one frame's line bytes (optionally a wrong checksum)
//   FrameDecoder          byte-at-a-time receiver: feed() line bytes, and it
//                         reports each complete frame and each stray byte
//   sequence_after        the host's next sequence byte after a data reply
//
// Decoded frames carry their raw line bytes (start to end byte), the
// decoded control byte and payload, and whether the checksum held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/bytes.h"
#include "support/trace_format.h"

namespace sim {

using support::Bytes;

constexpr std::uint8_t FRAME_START = 0xC0;
constexpr std::uint8_t FRAME_END = 0xC1;
constexpr std::uint8_t FRAME_ESCAPE = 0x7D;
constexpr std::uint8_t FRAME_ESCAPE_XOR = 0x20;

// Control codes: the host's NAK and reset frames, the camera's requests for
// a resend and for a sequence reset; defined where the trace names them
// (support/trace_format.h).
constexpr std::uint8_t CODE_NAK = support::CONTROL_NAK;
constexpr std::uint8_t CODE_RESET_REQUEST = support::CONTROL_RESET_REQUEST;
constexpr std::uint8_t CODE_RESET = support::CONTROL_RESET;

// The most bytes a frame may decode to (control, payload, checksum) before
// the camera gives up on it: the host's largest request payload is 4108.
constexpr std::size_t FRAME_MAX_DECODED = 4112;

std::uint8_t frame_checksum(std::uint8_t control, const Bytes& payload);

// Line bytes of one frame. With corrupt_checksum the checksum byte is off by
// one (and still stuffed as needed), so the frame fails the receiver's test.
Bytes encode_frame(std::uint8_t control, const Bytes& payload,
                   bool corrupt_checksum = false);

// Next sequence byte of the host after a data reply with this control byte:
// high four bits kept, low four bits plus 2 mod 16.
std::uint8_t sequence_after(std::uint8_t control);

// Whether payload begins with the bytes of leading.
bool starts_with(const Bytes& payload, const Bytes& leading);

// The zero-terminated text from offset on (to the end if there is no zero).
std::string text_at(const Bytes& payload, std::size_t offset);

struct DecodedFrame {
    Bytes line;  // raw line bytes, start byte to end byte
    std::uint8_t control = 0;
    Bytes payload;             // decoded bytes between control byte and checksum
    bool checksum_ok = false;  // false also for a frame of under two bytes
    std::size_t decoded = 0;   // bytes after unstuffing: control, payload, checksum
};

class FrameDecoder {
public:
    enum class Event { none, frame, stray, overlong };

    // Takes one line byte. Returns Event::frame when it completed a frame
    // (then read frame()), Event::stray for a byte outside any frame,
    // Event::overlong when a frame grew past FRAME_MAX_DECODED and was
    // dropped (the decoder then waits for the next start byte).
    Event feed(std::uint8_t byte);
    const DecodedFrame& frame() const { return done_; }
    bool in_frame() const { return in_frame_; }

private:
    bool in_frame_ = false;
    bool escape_ = false;
    Bytes line_;
    Bytes decoded_;
    DecodedFrame done_;
};

}  // namespace sim
