#include "sim_trace.h"

#include <algorithm>
#include <cstdio>

#include "sim_faults.h"
#include "testkit/bytes.h"

namespace sim {

namespace {

using support::hex2;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string status_at(const Bytes& payload, std::size_t offset) {
    if (payload.size() <= offset) {
        return "(no status)";
    }
    return "status " + std::to_string(payload[offset]);
}

}  // namespace

std::string hex_bytes(const Bytes& bytes, std::size_t limit) {
    std::string out;
    auto put = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!out.empty()) {
                out += ' ';
            }
            out += hex2(bytes[i]);
        }
    };
    if (bytes.size() <= limit) {
        put(0, bytes.size());
        return out;
    }
    std::size_t tail = 4;
    put(0, limit - tail);
    out += " ...";
    put(bytes.size() - tail, bytes.size());
    out += " (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string describe_request(const Bytes& p) {
    if (starts_with(p, command::connect)) {
        return "connect " + quoted(text_at(p, 2).substr(0, 30));
    }
    if (starts_with(p, command::disconnect)) {
        return "disconnect";
    }
    if (starts_with(p, command::change_dir)) {
        return "change directory " + quoted(text_at(p, 2));
    }
    if (starts_with(p, command::dir_first)) {
        return "first entry of " + quoted(text_at(p, 2));
    }
    if (starts_with(p, command::dir_next)) {
        return "next entry";
    }
    if (starts_with(p, command::file_open)) {
        return "open " + quoted(text_at(p, 4));
    }
    if (starts_with(p, command::file_read)) {
        return "read block";
    }
    if (starts_with(p, command::file_close)) {
        return "close";
    }
    return "unknown request";
}

std::string describe_reply(const Bytes& p) {
    if (starts_with(p, command::connect)) {
        return "connect " + status_at(p, 2);
    }
    if (starts_with(p, command::disconnect)) {
        return "disconnect " + status_at(p, 2);
    }
    if (starts_with(p, command::change_dir)) {
        return "change directory " + status_at(p, 2);
    }
    if (starts_with(p, command::dir_first) || starts_with(p, command::dir_next)) {
        if (p.size() < 3 || p[2] != 0) {
            return "no more entries";
        }
        std::string name;
        for (std::size_t i = 6; i < 14 && i < p.size(); ++i) {
            if (p[i] != ' ') {
                name += static_cast<char>(p[i]);
            }
        }
        if (p.size() > 14 && p[14] != ' ') {
            name += '.';
        }
        for (std::size_t i = 14; i < 17 && i < p.size(); ++i) {
            if (p[i] != ' ') {
                name += static_cast<char>(p[i]);
            }
        }
        return "entry " + name;
    }
    if (starts_with(p, command::file_open)) {
        return "open " + status_at(p, 4);
    }
    if (starts_with(p, command::file_close)) {
        return "close " + status_at(p, 2);
    }
    if (starts_with(p, command::file_read)) {
        if (p.size() < 7) {
            return "short read reply";
        }
        unsigned length = p[5] * 256u + p[6];
        if (length == 0) {
            return "end of file";
        }
        return "block " + std::to_string(length) + " bytes";
    }
    return "reply";
}

std::string describe_control(std::uint8_t code) {
    switch (code) {
        case CODE_NAK:
            return "NAK";
        case CODE_RESET_REQUEST:
            return "reset request";
        case CODE_RESET:
            return "reset";
        default:
            return "control " + hex2(code);
    }
}

}  // namespace sim
