#include "sim_trace.h"

#include <algorithm>
#include <cstdio>

#include "testkit/bytes.h"

namespace sim {

namespace {

using support::hex2;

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
