// Frames as they appear on the line, built and taken apart on the test side.
//
// Tests use these to play the camera's part (the frames it sends) and to
// check the frames the host wrote, and the simulated camera's. A frame is
// 0xC0, the control byte (never stuffed by a sender), the payload and the
// checksum (0x7D, 0xC0 and 0xC1 stuffed as 0x7D then value XOR 0x20), 0xC1;
// the checksum makes control + payload + checksum add up to 0 mod 256.
//
// This code is written from the frame format alone, apart from the tool's
// own codec and from the camera's (sim/sim_frame.h), so that a fault in
// either is not mirrored here: that is why the test side has two frame
// codes. This one is the stricter: decode_host_frame takes a block as
// exactly the one frame a host writes, where the camera's receiver takes
// whatever a camera would. It sends the control byte as the host sends its
// own, never stuffed; the camera stuffs a control byte of 0x7D or 0xC1,
// which no run without faults sends.
//
//   line_frame            a frame with the right checksum
//   line_frame_with_sum   a frame with a given checksum (e.g. a wrong one)
//   line_stuff            stuff bytes as the payload and checksum are
//   line_checksum         the checksum that completes a control and payload
//   decode_host_frame     take apart one block the host wrote as one frame
//   LINE_NAK, LINE_RESET  the host's two fixed control frames
#pragma once

#include <cstdint>
#include <string>

#include "support/bytes.h"

using support::Bytes;

Bytes line_stuff(const Bytes& bytes);
std::uint8_t line_checksum(std::uint8_t control, const Bytes& payload);
Bytes line_frame(std::uint8_t control, const Bytes& payload);
Bytes line_frame_with_sum(std::uint8_t control, const Bytes& payload,
                          std::uint8_t checksum);

extern const Bytes LINE_NAK;    // C0 81 7F C1
extern const Bytes LINE_RESET;  // C0 85 7B C1

// One host frame taken apart. ok is false, and problem says why, when the
// block is not exactly one well-formed frame with a right checksum.
struct HostFrame {
    bool ok = false;
    std::string problem;
    std::uint8_t control = 0;
    Bytes payload;
};

HostFrame decode_host_frame(const Bytes& block);
