// Scripted faults of the simulated camera: what goes wrong, and on which
// request.
//
// A Fault names a kind of misbehaviour and the request it strikes. Requests
// are the host's intact data frames, counted from the moment the fault was
// added; a fault counts only requests whose payload begins with its command
// bytes (all requests when it has none). It strikes the nth such request and
// the times - 1 matching requests after it (times 0: every one from the nth
// on). When two faults strike the same request the one added first acts;
// the other stays due and acts on its next matching request. A resend of an
// already answered request (answered again from the record) is not counted.
//
// Kinds, and whether the request is carried out:
//   control_reply     reply with control code `code` and payload `bytes`
//                     instead of the answer; not carried out (the host is
//                     expected to resend). 0x83 also makes the camera wait
//                     for the host's reset frame.
//   corrupt_checksum  carried out; the reply goes out with a wrong checksum
//                     `count` times in a row (the first sending and then the
//                     resends the host's NAKs ask for), intact after that;
//                     5 or more exhausts the host's receiver, as the camera
//                     sends a frame at most five times
//   noise_before      carried out; `bytes` (no 0xC0 among them) go on the
//                     line before the reply's start byte
//   silent            not carried out, no reply
//   over_long         carried out; the reply is a data frame of `count`
//                     payload bytes (its echo, then zeros), too long for the
//                     host's reply buffer
//   wrong_echo        carried out; the reply's second command byte is
//                     changed, so it does not belong to the request
//   data_reply        not carried out; a data frame with payload `bytes`
//                     (for replies that are short or otherwise malformed)
//   hang_up           not carried out, no reply: the camera hangs up its
//                     line, as an unplugged adapter ends it
//   walk_stuck        a next entry request: the walk does not advance, and
//                     the reply gives the entry it gave last again (any
//                     other request is carried out as usual)
//   walk_loop         a next entry request at the end of the walk's
//                     directory: the walk starts over at its first entry
//                     instead of answering no entry (any other is carried
//                     out as usual)
//   hold_output       carried out; from before its reply the camera holds
//                     the host's output off, as a camera holding CTS off
//                     does, for `count` milliseconds after the reply: the
//                     host's next write stalls
//   hang_up_on_write  carried out; the host's output is held from before
//                     the reply, and once the host has read the reply the
//                     line hangs up: the host's next write finds the device
//                     gone
//
//   Fault::control / corrupt_checksum / noise / silent / over_long /
//   wrong_echo / data_reply / hang_up / walk_stuck / walk_loop /
//   hold_output / hang_up_on_write
//                             make a fault of that kind (first request)
//   Fault::on_request(n)      strike the nth request of any command
//   Fault::on_command(c, n)   strike the nth request beginning with bytes c
//   Fault::repeat(t)          strike t requests from there (0 = all)
//   parse_fault               a fault from the command line's text form,
//                             KIND[=VALUE]@WHEN[*TIMES]; throws
//                             std::invalid_argument on a bad text
//   fault_help                the text form, for the program's help text
//   fault_kind_name           a kind's word in the text form (and the trace)
//
// WHEN names a command by its name in the command set (sim_commands.h:
// connect disconnect cd first next open read close), optionally with #N for
// the nth; a plain number N is the nth request.
#pragma once

#include <cstdint>
#include <string>

#include "sim_frame.h"

namespace sim {

enum class FaultKind {
    control_reply,
    corrupt_checksum,
    noise_before,
    silent,
    over_long,
    wrong_echo,
    data_reply,
    hang_up,
    walk_stuck,
    walk_loop,
    hold_output,
    hang_up_on_write,
};

// Over-long replies: 4106 payload bytes is the shortest frame the host's
// 4104-byte reply buffer refuses.
constexpr int DEFAULT_OVER_LONG_PAYLOAD = 4106;
// A held output: longer than the host's write time-out for a request (4 s
// and 10 ms a byte), so that the write the hold meets times out.
constexpr int DEFAULT_HOLD_MS = 5000;

struct Fault {
    FaultKind kind = FaultKind::silent;
    Bytes match;            // leading request bytes; empty = any request
    int nth = 1;            // the nth matching request (1-based)
    int times = 1;          // how many matching requests from there (0 = all)
    std::uint8_t code = 0;  // control_reply: the control code
    Bytes bytes;            // control_reply/data_reply payload, noise bytes
    int count = 1;          // corrupt_checksum: bad sendings; over_long: length;
                            // hold_output: milliseconds

    static Fault control(std::uint8_t code, Bytes payload = {});
    static Fault corrupt_checksum(int sendings = 1);
    static Fault noise(Bytes bytes = {0x00, 0xFF, 0xC1, 0x7D, 0x55});
    static Fault silent();
    static Fault over_long(int payload_length = DEFAULT_OVER_LONG_PAYLOAD);
    static Fault wrong_echo();
    static Fault data_reply(Bytes payload);
    static Fault hang_up();
    static Fault walk_stuck();
    static Fault walk_loop();
    static Fault hold_output(int milliseconds = DEFAULT_HOLD_MS);
    static Fault hang_up_on_write();

    Fault& on_request(int n);
    Fault& on_command(const Bytes& leading, int n = 1);
    Fault& repeat(int t);
};

Fault parse_fault(const std::string& text);

// One line per fault kind and WHEN form, for the program's help text.
std::string fault_help();

const char* fault_kind_name(FaultKind kind);

}  // namespace sim
