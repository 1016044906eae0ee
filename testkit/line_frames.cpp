// Test-side frame builder and host-frame decoder; see line_frames.h.
#include "testkit/line_frames.h"

#include <cstddef>

namespace {

constexpr std::uint8_t START = 0xC0;
constexpr std::uint8_t END = 0xC1;
constexpr std::uint8_t ESCAPE = 0x7D;

bool needs_escape(std::uint8_t value) {
    return value == START || value == END || value == ESCAPE;
}

}  // namespace

const Bytes LINE_NAK = {0xC0, 0x81, 0x7F, 0xC1};
const Bytes LINE_RESET = {0xC0, 0x85, 0x7B, 0xC1};

Bytes line_stuff(const Bytes& bytes) {
    Bytes out;
    for (std::uint8_t value : bytes) {
        if (needs_escape(value)) {
            out.push_back(ESCAPE);
            out.push_back(static_cast<std::uint8_t>(value ^ 0x20));
        } else {
            out.push_back(value);
        }
    }
    return out;
}

std::uint8_t line_checksum(std::uint8_t control, const Bytes& payload) {
    unsigned total = control;
    for (std::uint8_t value : payload) {
        total += value;
    }
    return static_cast<std::uint8_t>((256 - total % 256) % 256);
}

Bytes line_frame_with_sum(std::uint8_t control, const Bytes& payload,
                          std::uint8_t checksum) {
    Bytes body = payload;
    body.push_back(checksum);
    Bytes out = {START, control};
    const Bytes stuffed = line_stuff(body);
    out.insert(out.end(), stuffed.begin(), stuffed.end());
    out.push_back(END);
    return out;
}

Bytes line_frame(std::uint8_t control, const Bytes& payload) {
    return line_frame_with_sum(control, payload, line_checksum(control, payload));
}

HostFrame decode_host_frame(const Bytes& block) {
    HostFrame frame;
    if (block.size() < 4) {
        frame.problem = "shorter than start, control, checksum and end";
        return frame;
    }
    if (block.front() != START || block.back() != END) {
        frame.problem = "does not run from a start byte to an end byte";
        return frame;
    }
    frame.control = block[1];  // the host never stuffs it
    Bytes body;
    for (std::size_t i = 2; i + 1 < block.size(); ++i) {
        const std::uint8_t value = block[i];
        if (value == START || value == END) {
            frame.problem = "unstuffed start or end byte inside the frame";
            return frame;
        }
        if (value == ESCAPE) {
            if (i + 2 >= block.size()) {
                frame.problem = "escape byte right before the end byte";
                return frame;
            }
            const std::uint8_t next = block[++i];
            const std::uint8_t plain = static_cast<std::uint8_t>(next ^ 0x20);
            if (!needs_escape(plain)) {
                frame.problem = "escape of a byte that needs none";
                return frame;
            }
            body.push_back(plain);
        } else {
            body.push_back(value);
        }
    }
    if (body.empty()) {
        frame.problem = "no checksum byte";
        return frame;
    }
    const std::uint8_t checksum = body.back();
    body.pop_back();
    if (checksum != line_checksum(frame.control, body)) {
        frame.problem = "wrong checksum";
        return frame;
    }
    frame.payload = body;
    frame.ok = true;
    return frame;
}
