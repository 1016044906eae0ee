// The request exchange: one request to the camera and its reply.
//
// link_exchange sends the request as a data frame carrying the sequence byte,
// receives the camera's reply and acts on its control byte: an even byte is
// a data reply (its payload is the result, and the next sequence byte is
// derived from it), LINK_CODE_RESEND asks for the request again,
// LINK_CODE_RESET_REQUEST asks for a sequence restart (the reset frame is
// written, the sequence byte goes to 0 and the request is sent again), any
// other odd byte prints the unknown-code message. Each of the two asks has a
// budget per call, LINK_RESEND_BUDGET and LINK_RESET_BUDGET: the ask that
// uses up its budget ends the call with STATUS_RETRIES. Every camera
// command is one call. request and reply may be the same buffer: the request
// has gone out whole before the first reply byte is stored, and every reply
// payload, control replies included, is copied into reply. An exchange that
// fails because the port's device has gone (port_lost) holds the text
// module's notice naming the device, printed before the next message.
//
//   link_exchange      one request and its reply
//   link_heard         whether the last exchange received a frame whole,
//                      with a right checksum, whatever its control byte
//                      (also one that ended it in a failure: the resends
//                      or resets asked for, an unknown code)
//   link_sequence      the sequence byte the next data frame carries
//   link_set_sequence  set it (the exchange's own rule; tests start from it)
//
// When a trace is on (common/trace.h) each decision is a line of source
// link: a data reply accepted (with the next sequence byte), a resend or a
// reset asked for (with the budget left), and every give-up with its code.
//
// Results: >= 0 the data reply's payload length, < 0 a Status: the frame
// codec's codes, STATUS_RETRIES when a budget ran out, STATUS_UNKNOWN_CODE;
// link_heard answers true or false.
// After a failure reply may hold the last frame's payload; do not read it.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "link/frame.h"

// A received NAK code asks for the request again.
constexpr std::uint8_t LINK_CODE_RESEND = FRAME_CODE_NAK;
constexpr std::uint8_t LINK_CODE_RESET_REQUEST = 0x83;
constexpr int LINK_RESEND_BUDGET = 10;
constexpr int LINK_RESET_BUDGET = 5;

Status link_exchange(int count, const std::uint8_t* request, int capacity,
                     std::uint8_t* reply);
bool link_heard();
std::uint8_t link_sequence();
void link_set_sequence(std::uint8_t value);
