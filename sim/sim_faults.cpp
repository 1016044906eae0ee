#include "sim_faults.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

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

[[noreturn]] void bad(const std::string& text, const std::string& why) {
    throw std::invalid_argument("bad fault '" + text + "': " + why);
}

int parse_count(const std::string& text, const std::string& digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; })) {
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

const std::pair<const char*, const Bytes*> COMMAND_NAMES[] = {
    {"connect", &command::connect}, {"disconnect", &command::disconnect},
    {"cd", &command::change_dir},   {"first", &command::dir_first},
    {"next", &command::dir_next},   {"open", &command::file_open},
    {"read", &command::file_read},  {"close", &command::file_close},
};

}  // namespace

Fault parse_fault(const std::string& text) {
    std::size_t at = text.find('@');
    if (at == std::string::npos) {
        bad(text, "no '@WHEN'");
    }
    std::string what = text.substr(0, at);
    std::string when = text.substr(at + 1);

    std::string kind = what;
    std::string value;
    bool has_value = false;
    if (std::size_t eq = what.find('='); eq != std::string::npos) {
        kind = what.substr(0, eq);
        value = what.substr(eq + 1);
        has_value = true;
    }

    Fault fault;
    if (kind == "control") {
        // control=CODE or control=CODE+PAYLOAD, both in hex.
        std::size_t plus = value.find('+');
        Bytes code = parse_hex(text, value.substr(0, plus));
        if (code.size() != 1) {
            bad(text, "control needs one hex byte");
        }
        Bytes payload =
            plus == std::string::npos ? Bytes{} : parse_hex(text, value.substr(plus + 1));
        fault = Fault::control(code[0], payload);
    } else if (kind == "checksum") {
        fault = Fault::corrupt_checksum(has_value ? parse_count(text, value) : 1);
    } else if (kind == "noise") {
        fault = has_value ? Fault::noise(parse_hex(text, value)) : Fault::noise();
    } else if (kind == "silent") {
        fault = Fault::silent();
    } else if (kind == "overlong") {
        fault = Fault::over_long(has_value ? parse_count(text, value)
                                           : DEFAULT_OVER_LONG_PAYLOAD);
    } else if (kind == "echo") {
        fault = Fault::wrong_echo();
    } else if (kind == "reply") {
        fault = Fault::data_reply(parse_hex(text, value));
    } else {
        bad(text, "unknown kind '" + kind + "'");
    }
    if ((kind == "silent" || kind == "echo") && has_value) {
        bad(text, kind + " takes no value");
    }
    if ((kind == "control" || kind == "reply") && !has_value) {
        bad(text, kind + " needs a value");
    }

    if (std::size_t star = when.find('*'); star != std::string::npos) {
        fault.repeat(parse_count(text, when.substr(star + 1)));
        when = when.substr(0, star);
    }
    std::string name = when;
    int nth = 1;
    if (std::size_t hash = when.find('#'); hash != std::string::npos) {
        name = when.substr(0, hash);
        nth = parse_count(text, when.substr(hash + 1));
    }
    if (!name.empty() && std::all_of(name.begin(), name.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
        if (when.find('#') != std::string::npos) {
            bad(text, "a request number takes no '#'");
        }
        fault.on_request(parse_count(text, name));
    } else {
        const Bytes* leading = nullptr;
        for (const auto& [word, bytes] : COMMAND_NAMES) {
            if (name == word) {
                leading = bytes;
            }
        }
        if (!leading) {
            bad(text, "unknown request '" + name + "'");
        }
        fault.on_command(*leading, nth);
    }
    if (fault.nth < 1) {
        bad(text, "requests count from 1");
    }
    return fault;
}

const char* const FAULT_HELP =
    "  A fault is KIND[=VALUE]@WHEN[*TIMES]:\n"
    "    control=CODE[+PAYLOAD]  reply with that control code (hex), request not done\n"
    "    checksum[=N]            reply with a bad checksum N times, then intact\n"
    "    noise[=HEX]             line noise before the reply's start byte\n"
    "    silent                  no reply, request not done\n"
    "    overlong[=LEN]          a data reply of LEN payload bytes (default 4106)\n"
    "    echo                    a reply whose command echo is wrong\n"
    "    reply=HEX               this data reply instead, request not done\n"
    "  WHEN is N (the Nth request) or NAME[#N] (the Nth request of NAME, one of\n"
    "  connect disconnect cd first next open read close); *TIMES strikes that\n"
    "  many matching requests from there, *0 every one.\n";

}  // namespace sim
