// Frames on the serial line: start byte, control byte, stuffed payload and
// checksum, end byte.
//
// A decoded frame is the control byte, the payload and a checksum chosen so
// that all of them add up to 0 mod 256. Payload and checksum bytes equal to
// FRAME_ESCAPE, FRAME_START or FRAME_END go on the line as FRAME_ESCAPE then
// the value XOR FRAME_ESCAPE_XOR; the sender never stuffs the control byte,
// the receiver unstuffs every byte between start and end. An even control
// byte marks a data frame, an odd one a control frame. Used only by the
// request exchange (exchange.h); reads and writes the port one frame at a
// time, keeps no state between calls and prints nothing. Data frames carry
// the exchange's sequence byte.
//
//   frame_send          write one data frame carrying the sequence byte
//   frame_send_control  write a fixed control frame (NAK, reset): start byte,
//                       code, checksum, end byte
//   frame_receive       read one frame, answering damaged ones with a NAK
//   frame_wait_start    discard line bytes up to and including a marker byte
//
// When a trace is on (common/trace.h) every frame written or received is a
// frame line of source link: who sent it, data (with its sequence byte) or
// control (with its code), payload length, checksum good or bad; so are the
// bytes skipped before a start byte, frames cut short or over-long, and each
// NAK decision.
//
// Results: >= 0 success (a payload length for frame_receive), < 0 a Status:
// STATUS_IO (port failure or time-out, a one-byte frame), STATUS_TOO_LONG
// (a frame that does not fit, an empty frame), STATUS_RETRIES
// (FRAME_RECEIVE_ATTEMPTS damaged frames in one receive).
#pragma once

#include <cstdint>

#include "common/status.h"

constexpr std::uint8_t FRAME_START = 0xC0;
constexpr std::uint8_t FRAME_END = 0xC1;
constexpr std::uint8_t FRAME_ESCAPE = 0x7D;
constexpr std::uint8_t FRAME_ESCAPE_XOR = 0x20;

// Bit 0 of a control byte: clear for a data frame, set for a control frame.
constexpr std::uint8_t FRAME_CONTROL_BIT = 0x01;

// Control codes of the frames the host sends on its own account.
constexpr std::uint8_t FRAME_CODE_NAK = 0x81;
constexpr std::uint8_t FRAME_CODE_RESET = 0x85;

// Length of a fixed control frame on the line: start, code, checksum, end.
constexpr int FRAME_CONTROL_LENGTH = 4;

// Sending: payloads of 0 to FRAME_MAX_SEND_PAYLOAD bytes; the worst case,
// every payload byte and the checksum stuffed, fills two line bytes for each
// of them, with the start byte, the control byte and the end byte.
constexpr int FRAME_MAX_SEND_PAYLOAD = 4108;
constexpr int FRAME_MAX_LINE_BYTES = 2 * FRAME_MAX_SEND_PAYLOAD + 5;

// Receiving: a frame is over-long once FRAME_MAX_DECODED bytes are decoded
// before its end byte, or once its payload could no longer fit the caller's
// buffer. A decoded frame holds FRAME_DECODED_OVERHEAD bytes beside its
// payload: the control byte and the checksum.
constexpr int FRAME_MAX_DECODED = 4112;
constexpr int FRAME_DECODED_OVERHEAD = 2;
constexpr int FRAME_RECEIVE_ATTEMPTS = 5;

Status frame_send(int count, const std::uint8_t* payload);
Status frame_send_control(std::uint8_t code);
Status frame_receive(int capacity, std::uint8_t* payload_out, std::uint8_t* control_out);
Status frame_wait_start(std::uint8_t marker);
