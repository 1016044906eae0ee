#include "sim_faults.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

constexpr double MS_PER_SECOND = 1000.0;

// The help text: a kind's form in a column of this width, after an indent.
constexpr char HELP_INDENT[] = "    ";
constexpr std::size_t HELP_FORM_WIDTH = 24;

[[noreturn]] void bad(const std::string& text, const std::string& why) {
    throw std::invalid_argument("bad fault '" + text + "': " + why);
}

bool is_number(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal count from low to high, of `what` (a kind, a request number,
// a number of times); a number past high is refused, however long.
int parse_count(const std::string& text, const std::string& digits,
                const std::string& what, int low, int high = INT_MAX) {
    if (!is_number(digits)) {
        bad(text, "'" + digits + "' is not a number");
    }
    const std::size_t first = digits.find_first_not_of('0');
    const std::string significant =
        first == std::string::npos ? "0" : digits.substr(first);
    const long long value = significant.size() > std::to_string(INT_MAX).size()
                                ? LLONG_MAX
                                : std::stoll(significant);
    if (value < low || value > high) {
        bad(text, "'" + digits + "' is out of range: " + what + " takes " +
                      std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(value);
}

// Hex bytes, at least one: a value of hex bytes that holds none is a slip.
Bytes parse_hex(const std::string& text, const std::string& hex) {
    Bytes out;
    if (hex.empty()) {
        bad(text, "hex bytes needed, none given");
    }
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

// Noise goes before a reply's start byte, so it holds none itself.
Bytes checked_noise(Bytes bytes) {
    if (std::find(bytes.begin(), bytes.end(), FRAME_START) != bytes.end()) {
        throw std::invalid_argument("noise must not contain the start byte");
    }
    return bytes;
}

}  // namespace

// KIND's VALUE in a fault's text, as a row of the table reads it; every
// refusal names the whole text.
class FaultValue {
public:
    FaultValue(const std::string& text, const std::string& name,
               std::optional<std::string> value)
        : text_(text), name_(name), value_(std::move(value)) {}

    // Refuses a value.
    void none() const {
        if (value_) {
            bad(text_, name_ + " takes no value");
        }
    }
    // The value; refuses its absence.
    const std::string& needed() const {
        if (!value_) {
            bad(text_, name_ + " needs a value");
        }
        return *value_;
    }
    // A decimal count from low to high, or fallback without a value.
    int count_or(int fallback, int low, int high) const {
        return value_ ? parse_count(text_, *value_, name_, low, high) : fallback;
    }
    // Hex bytes: of the text given, or of the value.
    Bytes hex(const std::string& digits) const { return parse_hex(text_, digits); }
    Bytes hex() const { return hex(needed()); }
    Bytes hex_or(const Bytes& fallback) const { return value_ ? hex(*value_) : fallback; }
    [[noreturn]] void refuse(const std::string& why) const { bad(text_, why); }

private:
    const std::string& text_;
    const std::string& name_;
    std::optional<std::string> value_;
};

namespace {

void no_value(const FaultValue& value, Fault&) { value.none(); }

bool is_next_entry(FaultAnswer& answer) {
    return *answer.command().leading == command::dir_next;
}

// ---------------------------------------------------------------- the kinds

// control=CODE or control=CODE+PAYLOAD, both in hex.
void control_value(const FaultValue& value, Fault& fault) {
    const std::string& text = value.needed();
    const std::size_t plus = text.find('+');
    const Bytes code = value.hex(text.substr(0, plus));
    if (code.size() != 1) {
        value.refuse("control needs one hex byte");
    }
    fault.code = code[0];
    fault.bytes = plus == std::string::npos ? Bytes{} : value.hex(text.substr(plus + 1));
}

// Not carried out: a control frame in place of the reply (the host is
// expected to send the request again).
void control_strike(const Fault& fault, FaultAnswer& answer) {
    answer.control_reply(fault.code, fault.bytes);
}

// Carried out; the reply goes out with a wrong checksum `count` times in a
// row (the first sending and then the resends the host's NAKs ask for),
// intact after that; 5 or more exhausts the host's receiver, as the camera
// sends a frame at most five times. 0 counts as 1.
void checksum_strike(const Fault& fault, FaultAnswer& answer) {
    answer.reply(answer.carry_out(), ReplyForm{{}, std::max(1, fault.count)});
}

// Carried out; `bytes` go on the line before the reply's start byte.
void noise_strike(const Fault& fault, FaultAnswer& answer) {
    answer.reply(answer.carry_out(), ReplyForm{fault.bytes});
}

void silent_strike(const Fault&, FaultAnswer& answer) { answer.no_reply(); }

// Carried out; the reply is a data frame of `count` payload bytes (its echo,
// then zeros), too long for the host's reply buffer.
void overlong_strike(const Fault& fault, FaultAnswer& answer) {
    Bytes reply = answer.carry_out();
    reply.resize(static_cast<std::size_t>(std::max(0, fault.count)), 0);
    answer.reply(reply, ReplyForm{{}, 0, true});
}

// Carried out; the reply's second command byte is changed, so that it does
// not belong to the request.
void echo_strike(const Fault&, FaultAnswer& answer) {
    Bytes reply = answer.carry_out();
    if (reply.size() < 2) {
        reply.resize(2, 0);
    }
    reply[1] ^= 0x01;
    answer.reply(reply);
}

// Not carried out: a data frame with payload `bytes` (for replies that are
// short or otherwise malformed).
void reply_strike(const Fault& fault, FaultAnswer& answer) { answer.reply(fault.bytes); }

void hangup_strike(const Fault&, FaultAnswer& answer) {
    answer.no_reply();
    answer.hang_up();
}

// A next entry request: the walk steps back one, so that the reply gives
// the entry given last again. Any other request is carried out as usual.
void stuck_strike(const Fault&, FaultAnswer& answer) {
    CameraState& state = answer.state();
    if (is_next_entry(answer) && state.walk_pos > 0) {
        state.walk_pos--;
    }
    answer.reply(answer.carry_out());
}

// A next entry request at the end of the walk's directory: the walk starts
// over at its first entry instead of answering no entry. Any other request
// is carried out as usual.
void loop_strike(const Fault&, FaultAnswer& answer) {
    CameraState& state = answer.state();
    if (is_next_entry(answer) && state.walk_dir != nullptr &&
        state.walk_pos >= state.walk_dir->entries.size()) {
        state.walk_pos = 0;
    }
    answer.reply(answer.carry_out());
}

// Carried out; the host's output is held from before the reply (a host that
// has its reply writes at once, and that write must meet the held line) for
// `count` milliseconds after it: the host's next write stalls.
void hold_strike(const Fault& fault, FaultAnswer& answer) {
    const Bytes reply = answer.carry_out();
    answer.hold_host();
    answer.reply(reply);
    answer.let_go_host(fault.count / MS_PER_SECOND);
}

// Carried out; the host's output is held from before the reply, and once the
// host has read the reply the line hangs up: the host's next write finds its
// device gone.
void hangup_write_strike(const Fault&, FaultAnswer& answer) {
    const Bytes reply = answer.carry_out();
    answer.hold_host();
    answer.reply(reply);
    answer.hang_up();
}

const FaultKind KINDS[] = {
    {"control", "=CODE[+PAYLOAD]", "reply with that control code (hex), request not done",
     control_value, control_strike, true},
    {"checksum", "[=N]", "reply with a bad checksum N times, then intact",
     [](const FaultValue& value, Fault& fault) {
         fault.count = value.count_or(1, 1, INT_MAX);
     },
     checksum_strike, false},
    {"noise", "[=HEX]", "line noise before the reply's start byte",
     [](const FaultValue& value, Fault& fault) {
         fault.bytes = checked_noise(value.hex_or(DEFAULT_NOISE));
     },
     noise_strike, false},
    {"silent", "", "no reply, request not done", no_value, silent_strike, false},
    {"overlong", "[=LEN]",
     "a data reply of LEN payload bytes, 0 to 65535\n"
     "(default 4106)",
     [](const FaultValue& value, Fault& fault) {
         fault.count =
             value.count_or(DEFAULT_OVER_LONG_PAYLOAD, 0, MAX_OVER_LONG_PAYLOAD);
     },
     overlong_strike, false},
    {"echo", "", "a reply whose command echo is wrong", no_value, echo_strike, false},
    {"reply", "=HEX", "this data reply instead, request not done",
     [](const FaultValue& value, Fault& fault) { fault.bytes = value.hex(); },
     reply_strike, false},
    {"hangup", "",
     "no reply: the line hangs up, as an adapter\n"
     "unplugged (the host finds its device gone)",
     no_value, hangup_strike, false},
    {"stuck", "", "a next entry that gives the last entry again", no_value, stuck_strike,
     false},
    {"loop", "",
     "a next entry at the directory's end that starts\n"
     "the walk over at its first entry",
     no_value, loop_strike, false},
    {"hold", "[=MS]",
     "reply, holding the host's output off (CTS)\n"
     "until MS ms after it (default 5000): its next\n"
     "write stalls",
     [](const FaultValue& value, Fault& fault) {
         fault.count = value.count_or(DEFAULT_HOLD_MS, 0, INT_MAX);
     },
     hold_strike, false},
    {"hangup-write", "",
     "reply, holding the host's output off, then hang\n"
     "up: the host's next write finds its device gone",
     no_value, hangup_write_strike, false},
};

const FaultKind* kind_named(const std::string& name) {
    for (const FaultKind& k : KINDS) {
        if (name == k.name) {
            return &k;
        }
    }
    return nullptr;
}

// A fault of the kind of that word, striking the first request.
Fault of_kind(const char* name, int count = 1, Bytes bytes = {}) {
    Fault f;
    f.kind = kind_named(name);
    if (!f.kind) {
        throw std::logic_error(std::string("no fault kind ") + name);
    }
    f.count = count;
    f.bytes = std::move(bytes);
    return f;
}

// The fault of KIND[=VALUE].
Fault parse_kind(const std::string& text, const std::string& what) {
    const std::size_t eq = what.find('=');
    const std::string name = what.substr(0, eq);
    Fault fault;
    fault.kind = kind_named(name);
    if (!fault.kind) {
        bad(text, "unknown kind '" + name + "'");
    }
    const FaultValue value(
        text, name,
        eq == std::string::npos ? std::nullopt : std::optional(what.substr(eq + 1)));
    fault.kind->take_value(value, fault);
    return fault;
}

// Points fault at the requests of WHEN[*TIMES].
void parse_when(const std::string& text, std::string when, Fault& fault) {
    if (std::size_t star = when.find('*'); star != std::string::npos) {
        fault.repeat(parse_count(text, when.substr(star + 1), "*TIMES", 0));
        when = when.substr(0, star);
    }
    const std::size_t hash = when.find('#');
    const std::string name = when.substr(0, hash);
    if (is_number(name)) {
        if (hash != std::string::npos) {
            bad(text, "a request number takes no '#'");
        }
        fault.on_request(parse_count(text, name, "a request number", 1));
        return;
    }
    const CameraCommand* named = command_named(name);
    if (!named) {
        bad(text, "unknown request '" + name + "'");
    }
    const int nth =
        hash == std::string::npos ? 1 : parse_count(text, when.substr(hash + 1), "#N", 1);
    fault.on_command(*named->leading, nth);
}

// A kind's lines of the help text: its form, then what it does in a column.
std::string kind_help(const FaultKind& kind) {
    const std::string form = std::string(kind.name) + kind.value_form;
    const std::size_t gap =
        form.size() + 2 > HELP_FORM_WIDTH ? 2 : HELP_FORM_WIDTH - form.size();
    const std::string column(std::string(HELP_INDENT).size() + HELP_FORM_WIDTH, ' ');
    std::string lines = HELP_INDENT + form + std::string(gap, ' ');
    for (const char* c = kind.help; *c != '\0'; ++c) {
        lines += *c;
        if (*c == '\n') {
            lines += column;
        }
    }
    return lines + "\n";
}

}  // namespace

Fault Fault::control(std::uint8_t code, Bytes payload) {
    Fault f = of_kind("control", 1, std::move(payload));
    f.code = code;
    return f;
}

Fault Fault::corrupt_checksum(int sendings) { return of_kind("checksum", sendings); }
Fault Fault::noise(Bytes bytes) {
    return of_kind("noise", 1, checked_noise(std::move(bytes)));
}
Fault Fault::silent() { return of_kind("silent"); }
Fault Fault::over_long(int payload_length) { return of_kind("overlong", payload_length); }
Fault Fault::wrong_echo() { return of_kind("echo"); }
Fault Fault::data_reply(Bytes payload) { return of_kind("reply", 1, std::move(payload)); }
Fault Fault::hang_up() { return of_kind("hangup"); }
Fault Fault::walk_stuck() { return of_kind("stuck"); }
Fault Fault::walk_loop() { return of_kind("loop"); }
Fault Fault::hold_output(int milliseconds) { return of_kind("hold", milliseconds); }
Fault Fault::hang_up_on_write() { return of_kind("hangup-write"); }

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

Fault parse_fault(const std::string& text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) {
        bad(text, "no '@WHEN'");
    }
    Fault fault = parse_kind(text, text.substr(0, at));
    parse_when(text, text.substr(at + 1), fault);
    return fault;
}

std::string fault_help() {
    std::string help = "  A fault is KIND[=VALUE]@WHEN[*TIMES]:\n";
    for (const FaultKind& kind : KINDS) {
        help += kind_help(kind);
    }
    return help +
           "  WHEN is N (the Nth request) or NAME[#N] (the Nth request of NAME, one of\n"
           "  " +
           command_names() +
           "); *TIMES strikes that\n"
           "  many matching requests from there, *0 every one.\n";
}

std::vector<std::string> fault_kind_names() {
    std::vector<std::string> names;
    for (const FaultKind& kind : KINDS) {
        names.emplace_back(kind.name);
    }
    return names;
}

}  // namespace sim
