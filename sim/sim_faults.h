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
// A kind is one row of the table KINDS in sim_faults.cpp: its word (in the
// text form and in the trace), the value it takes, its lines of the help
// text, and what it does to a request it strikes: which requests it acts on,
// whether the request is carried out, and what goes out in its place or how
// its reply goes out. It acts through a FaultAnswer, which the link
// (sim_link.h) gives it and which keeps the line's rules. Besides the row,
// a kind is named in pixfetch-sim's manual page (docs/pixfetch-sim.1,
// FAULTS) and in the trace's `cam fault` line (docs/trace.md); a test
// checks that both name every kind.
//
//   FaultKind                 a kind: one row of the table
//   FaultAnswer               what a kind may do to the request it strikes
//   ReplyForm                 how a reply goes out (noise before it, bad
//                             checksums, too long for the host)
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
//   fault_kind_names          every kind's word, in the table's order
//
// WHEN names a command by its name in the command set (sim_commands.h:
// connect disconnect cd first next open read close), optionally with #N for
// the nth; a plain number N is the nth request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_commands.h"
#include "sim_frame.h"

namespace sim {

// Over-long replies: 4106 payload bytes is the shortest frame the host's
// 4104-byte reply buffer refuses.
constexpr int DEFAULT_OVER_LONG_PAYLOAD = 4106;
// The longest over-long reply: far past the most the host decodes of one
// frame (4112 bytes), which is all an over-long reply has to be; a longer
// one would only make the camera hold a larger frame.
constexpr int MAX_OVER_LONG_PAYLOAD = 65535;
// A held output: longer than the host's write time-out for a request (4 s
// and 10 ms a byte), so that the write the hold meets times out.
constexpr int DEFAULT_HOLD_MS = 5000;
// Line noise before a reply, by default: no start byte among them.
inline const Bytes DEFAULT_NOISE{0x00, 0xFF, 0xC1, 0x7D, 0x55};

struct Fault;
class FaultAnswer;
class FaultValue;  // a KIND's VALUE being read (sim_faults.cpp)

struct FaultKind {
    const char* name;        // its word in the text form and in the trace
    const char* value_form;  // what follows the name in the help: "[=N]"
    const char* help;        // what it does, for the help text ('\n' between
                             // lines)
    // Takes VALUE (or its absence) into the fault, refusing what is not one.
    void (*take_value)(const FaultValue& value, Fault& fault);
    // Answers the request the fault strikes.
    void (*strike)(const Fault& fault, FaultAnswer& answer);
    bool traces_code;  // the trace's fault line shows the fault's code
};

struct Fault {
    const FaultKind* kind = nullptr;  // set by a maker or parse_fault
    Bytes match;                      // leading request bytes; empty = any request
    int nth = 1;                      // the nth matching request (1-based)
    int times = 1;                    // how many matching requests from there (0 = all)
    std::uint8_t code = 0;            // control: the control code
    Bytes bytes;                      // control/reply payload, noise bytes
    int count = 1;                    // checksum: bad sendings; overlong: length;
                                      // hold: milliseconds

    static Fault control(std::uint8_t code, Bytes payload = {});
    static Fault corrupt_checksum(int sendings = 1);
    static Fault noise(Bytes bytes = DEFAULT_NOISE);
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

struct ReplyForm {
    Bytes noise_before;     // bytes on the line before the reply's start byte
    int bad_sendings = 0;   // sendings with a wrong checksum, the first one and
                            // then those the host's NAKs ask for
    bool too_long = false;  // the host's reply buffer refuses it: the host
                            // takes it for no reply
};

// The request a fault struck, as the link answers it. The first piece that
// goes out waits the request's line time, as any reply does.
class FaultAnswer {
public:
    virtual ~FaultAnswer() = default;

    // The request's command (the unknown one for a request of none).
    virtual const CameraCommand& command() const = 0;
    // The camera's state, which a kind may change before carrying it out.
    virtual CameraState& state() = 0;
    // Carries the request out: its reply payload.
    virtual Bytes carry_out() = 0;
    // A data reply with the camera's next control byte.
    virtual void reply(const Bytes& payload, const ReplyForm& form = {}) = 0;
    // A frame of the control code given, with the payload; 0x83 makes the
    // camera wait for the host's reset frame.
    virtual void control_reply(std::uint8_t code, const Bytes& payload) = 0;
    // No reply: the request counts as never answered, so that the host's
    // resend of it is carried out anew.
    virtual void no_reply() = 0;
    // The host's output held off from here, as a camera holding CTS off
    // holds it; let go after the given seconds.
    virtual void hold_host() = 0;
    virtual void let_go_host(double seconds) = 0;
    // The line hangs up, as an unplugged adapter ends it, once the host has
    // read what was sent.
    virtual void hang_up() = 0;
};

Fault parse_fault(const std::string& text);

// One line per fault kind and WHEN form, for the program's help text.
std::string fault_help();

std::vector<std::string> fault_kind_names();

}  // namespace sim
