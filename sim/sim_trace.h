// Plain-text descriptions of frames for the simulated camera's trace file.
//
// A trace line holds the seconds since the camera started (when it took the
// frame in, or queued it for sending, before any pacing delay), who sent
// it, the frame's line bytes in hex and what they mean, e.g.
//      0.011 host> C0 0A 02 0C 00 00 00 00 04 00 E4 C1  seq 0A read block
//      0.011 cam>  C0 0A 02 0C 00 00 00 01 2C ... C1 (311 bytes)  seq 0A block 300 bytes
//
//   hex_bytes         bytes as "C0 00 ..."; past a limit the middle is left
//                     out and the total length given
//   describe_control  the meaning of a control code
// (The meaning of a data frame's payload is the command set's:
// describe_request and describe_reply in sim_commands.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim_frame.h"

namespace sim {

constexpr std::size_t TRACE_HEX_LIMIT = 48;

std::string hex_bytes(const Bytes& bytes, std::size_t limit = TRACE_HEX_LIMIT);
std::string describe_control(std::uint8_t code);

}  // namespace sim
