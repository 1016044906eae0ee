#include "sim_faults.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim_commands.h"

namespace sim {

Fault Fault::control(std::uint8_t code, Bytes payload) {
    Fault f;
    f.kind = FaultKind::control_reply;
    f.code = code;
    f.bytes = std::move(payload);
    return f;
}

Fault Fault::corrupt_checksum(int sendings) {
    Fault f;
    f.kind = FaultKind::corrupt_checksum;
    f.count = sendings;
    return f;
}

Fault Fault::noise(Bytes bytes) {
    if (std::find(bytes.begin(), bytes.end(), FRAME_START) != bytes.end()) {
        throw std::invalid_argument("noise must not contain the start byte");
    }
    Fault f;
    f.kind = FaultKind::noise_before;
    f.bytes = std::move(bytes);
    return f;
}

Fault Fault::silent() { return Fault{}; }

Fault Fault::over_long(int payload_length) {
    Fault f;
    f.kind = FaultKind::over_long;
    f.count = payload_length;
    return f;
}

Fault Fault::wrong_echo() {
    Fault f;
    f.kind = FaultKind::wrong_echo;
    return f;
}

Fault Fault::data_reply(Bytes payload) {
    Fault f;
    f.kind = FaultKind::data_reply;
    f.bytes = std::move(payload);
    return f;
}

Fault Fault::hang_up() {
    Fault f;
    f.kind = FaultKind::hang_up;
    return f;
}

Fault Fault::walk_stuck() {
    Fault f;
    f.kind = FaultKind::walk_stuck;
    return f;
}

Fault Fault::walk_loop() {
    Fault f;
    f.kind = FaultKind::walk_loop;
    return f;
}

Fault Fault::hold_output(int milliseconds) {
    Fault f;
    f.kind = FaultKind::hold_output;
    f.count = milliseconds;
    return f;
}

Fault Fault::hang_up_on_write() {
    Fault f;
    f.kind = FaultKind::hang_up_on_write;
    return f;
}

Fault& Fault::on_request(int n) {
    match.clear();
    nth = n;
    return *this;
}

Fault& Fault::on_command(const Bytes& leading, int n) {
    match = leading;
    nth = n;
    return *this;
}

Fault& Fault::repeat(int t) {
    times = t;
    return *this;
}

namespace {

// Each kind by its word in the text form and in the trace.
struct KindName {
    FaultKind kind;
    const char* name;
};
constexpr KindName KIND_NAMES[] = {
    {FaultKind::control_reply, "control"}, {FaultKind::corrupt_checksum, "checksum"},
    {FaultKind::noise_before, "noise"},    {FaultKind::silent, "silent"},
    {FaultKind::over_long, "overlong"},    {FaultKind::wrong_echo, "echo"},
    {FaultKind::data_reply, "reply"},      {FaultKind::hang_up, "hangup"},
    {FaultKind::walk_stuck, "stuck"},      {FaultKind::walk_loop, "loop"},
    {FaultKind::hold_output, "hold"},      {FaultKind::hang_up_on_write, "hangup-write"},
};

const FaultKind* fault_kind_named(const std::string& name) {
    for (const KindName& k : KIND_NAMES) {
        if (name == k.name) {
            return &k.kind;
        }
    }
    return nullptr;
}

[[noreturn]] void bad(const std::string& text, const std::string& why) {
    throw std::invalid_argument("bad fault '" + text + "': " + why);
}

bool is_number(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

int parse_count(const std::string& text, const std::string& digits) {
    if (!is_number(digits)) {
        bad(text, "'" + digits + "' is not a number");
    }
    return std::stoi(digits);
}

Bytes parse_hex(const std::string& text, const std::string& hex) {
    Bytes out;
    if (hex.size() % 2 != 0) {
        bad(text, "hex bytes need two digits each");
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::string pair = hex.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            bad(text, "'" + pair + "' is not a hex byte");
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return out;
}

// control=CODE or control=CODE+PAYLOAD, both in hex.
Fault control_fault(const std::string& text, const std::string& value) {
    const std::size_t plus = value.find('+');
    const Bytes code = parse_hex(text, value.substr(0, plus));
    if (code.size() != 1) {
        bad(text, "control needs one hex byte");
    }
    const Bytes payload =
        plus == std::string::npos ? Bytes{} : parse_hex(text, value.substr(plus + 1));
    return Fault::control(code[0], payload);
}

// The fault of KIND[=VALUE].
Fault parse_kind(const std::string& text, const std::string& what) {
    const std::size_t eq = what.find('=');
    const std::string name = what.substr(0, eq);
    const bool has_value = eq != std::string::npos;
    const std::string value = has_value ? what.substr(eq + 1) : "";
    const FaultKind* kind = fault_kind_named(name);
    if (!kind) {
        bad(text, "unknown kind '" + name + "'");
    }
    switch (*kind) {
        case FaultKind::silent:
        case FaultKind::wrong_echo:
        case FaultKind::hang_up:
        case FaultKind::walk_stuck:
        case FaultKind::walk_loop:
        case FaultKind::hang_up_on_write:
            if (has_value) {
                bad(text, name + " takes no value");
            }
            break;
        case FaultKind::control_reply:
        case FaultKind::data_reply:
            if (!has_value) {
                bad(text, name + " needs a value");
            }
            break;
        case FaultKind::corrupt_checksum:
        case FaultKind::noise_before:
        case FaultKind::over_long:
        case FaultKind::hold_output:
            break;
    }
    switch (*kind) {
        case FaultKind::control_reply:
            return control_fault(text, value);
        case FaultKind::corrupt_checksum:
            return Fault::corrupt_checksum(has_value ? parse_count(text, value) : 1);
        case FaultKind::noise_before:
            return has_value ? Fault::noise(parse_hex(text, value)) : Fault::noise();
        case FaultKind::silent:
            return Fault::silent();
        case FaultKind::over_long:
            return Fault::over_long(has_value ? parse_count(text, value)
                                              : DEFAULT_OVER_LONG_PAYLOAD);
        case FaultKind::wrong_echo:
            return Fault::wrong_echo();
        case FaultKind::data_reply:
            return Fault::data_reply(parse_hex(text, value));
        case FaultKind::hang_up:
            return Fault::hang_up();
        case FaultKind::walk_stuck:
            return Fault::walk_stuck();
        case FaultKind::walk_loop:
            return Fault::walk_loop();
        case FaultKind::hold_output:
            return Fault::hold_output(has_value ? parse_count(text, value)
                                                : DEFAULT_HOLD_MS);
        case FaultKind::hang_up_on_write:
            return Fault::hang_up_on_write();
    }
    bad(text, "unknown kind '" + name + "'");
}

// Points fault at the requests of WHEN[*TIMES].
void parse_when(const std::string& text, std::string when, Fault& fault) {
    if (std::size_t star = when.find('*'); star != std::string::npos) {
        fault.repeat(parse_count(text, when.substr(star + 1)));
        when = when.substr(0, star);
    }
    const std::size_t hash = when.find('#');
    const std::string name = when.substr(0, hash);
    if (is_number(name)) {
        if (hash != std::string::npos) {
            bad(text, "a request number takes no '#'");
        }
        fault.on_request(parse_count(text, name));
        return;
    }
    const CameraCommand* named = command_named(name);
    if (!named) {
        bad(text, "unknown request '" + name + "'");
    }
    const int nth =
        hash == std::string::npos ? 1 : parse_count(text, when.substr(hash + 1));
    fault.on_command(*named->leading, nth);
}

}  // namespace

const char* fault_kind_name(FaultKind kind) {
    for (const KindName& k : KIND_NAMES) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "unknown";
}

Fault parse_fault(const std::string& text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) {
        bad(text, "no '@WHEN'");
    }
    Fault fault = parse_kind(text, text.substr(0, at));
    parse_when(text, text.substr(at + 1), fault);
    if (fault.nth < 1) {
        bad(text, "requests count from 1");
    }
    return fault;
}

std::string fault_help() {
    return "  A fault is KIND[=VALUE]@WHEN[*TIMES]:\n"
           "    control=CODE[+PAYLOAD]  reply with that control code (hex), request not "
           "done\n"
           "    checksum[=N]            reply with a bad checksum N times, then intact\n"
           "    noise[=HEX]             line noise before the reply's start byte\n"
           "    silent                  no reply, request not done\n"
           "    overlong[=LEN]          a data reply of LEN payload bytes (default "
           "4106)\n"
           "    echo                    a reply whose command echo is wrong\n"
           "    reply=HEX               this data reply instead, request not done\n"
           "    hangup                  no reply: the line hangs up, as an adapter\n"
           "                            unplugged (the host finds its device gone)\n"
           "    stuck                   a next entry that gives the last entry again\n"
           "    loop                    a next entry at the directory's end that starts\n"
           "                            the walk over at its first entry\n"
           "    hold[=MS]               reply, holding the host's output off (CTS)\n"
           "                            until MS ms after it (default 5000): its next\n"
           "                            write stalls\n"
           "    hangup-write            reply, holding the host's output off, then hang\n"
           "                            up: the host's next write finds its device gone\n"
           "  WHEN is N (the Nth request) or NAME[#N] (the Nth request of NAME, one of\n"
           "  " +
           command_names() +
           "); *TIMES strikes that\n"
           "  many matching requests from there, *0 every one.\n";
}

}  // namespace sim
