// Fuzz target of the link layer: arbitrary bytes on the line, through the
// scripted port, into frame_receive and link_exchange, and arbitrary
// payloads through frame_send and back.
//
// Input: byte 0 picks the mode (low two bits) and byte 1 a parameter; the
// rest is the line or the payload.
//   mode 0  frame_receive with a capacity picked by byte 1; the result,
//           control byte, payload, NAK frames and port recoveries must equal
//           those of the line model below
//   mode 1  link_exchange of a short request with the sequence byte picked
//           by byte 1; result, final sequence byte and every block written
//           must equal those of the exchange model below
//   mode 2  frame_send of the rest as payload with sequence byte from byte 1;
//           the written frame must decode (test-side decoder) to the same
//           control and payload, and frame_receive must read it back
//
// The models are written from the frame format and the exchange rules in
// plain vector code, apart from the tool's fixed buffers. Any disagreement
// aborts, and so do the sanitizers; the payload buffer is a heap block of
// exactly the capacity, so a write past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "link/exchange.h"
#include "link/frame.h"
#include "testkit/line_frames.h"
#include "testkit/script_port.h"

namespace {

constexpr std::uint8_t START = 0xC0;
constexpr std::uint8_t END = 0xC1;
constexpr std::uint8_t ESCAPE = 0x7D;
constexpr std::size_t MAX_DECODED = 4112;
constexpr int ATTEMPTS = 5;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "frame_fuzz: %s\n", what);
        std::abort();
    }
}

// What one receive does to the line, as the frame format says.
struct Received {
    int result = 0;
    std::uint8_t control = 0;
    Bytes payload;
    int naks = 0;
    int recovers = 0;
};

// Reads from line[pos]; pos is left after the last byte taken. A read past
// the end of the line is a time-out.
Received model_receive(const Bytes& line, std::size_t& pos, std::size_t capacity) {
    Received out;
    for (int attempts = ATTEMPTS;;) {
        while (pos < line.size() && line[pos] != START) {
            ++pos;
        }
        if (pos >= line.size()) {
            out.result = -1;
            return out;
        }
        ++pos;
        Bytes decoded;
        bool escaped = false;
        for (;;) {
            if (pos >= line.size()) {
                ++out.recovers;
                out.result = -1;
                return out;
            }
            std::uint8_t value = line[pos++];
            if (value == END) {
                break;
            }
            if (escaped) {
                value ^= 0x20;
                escaped = false;
            } else if (value == ESCAPE) {
                escaped = true;
                continue;
            }
            decoded.push_back(value);
            if (decoded.size() >= MAX_DECODED || decoded.size() > capacity + 2) {
                out.result = -2;
                return out;
            }
        }
        unsigned sum = 0;
        for (std::uint8_t value : decoded) {
            sum += value;
        }
        if (sum % 256 != 0) {
            ++out.naks;
            if (--attempts > 0) {
                continue;
            }
            out.result = -3;
            return out;
        }
        if (decoded.size() < 2) {
            out.result = decoded.empty() ? -2 : -1;
            return out;
        }
        out.control = decoded[0];
        out.payload.assign(decoded.begin() + 1, decoded.end() - 1);
        out.result = static_cast<int>(out.payload.size());
        return out;
    }
}

std::size_t pick_capacity(std::uint8_t selector) {
    switch (selector >> 6) {
        case 0:
            return selector & 0x3F;
        case 1:
            return 4104;  // what every camera command passes
        case 2:
            return 4109;  // the largest payload the frame buffer holds
        default:
            return 5000;  // more than the frame buffer: its own limit decides
    }
}

void check_receive(std::uint8_t selector, const Bytes& line) {
    const std::size_t capacity = pick_capacity(selector);
    script_port_feed(line);
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[capacity]);
    std::uint8_t control = 0;
    const int result = frame_receive(static_cast<int>(capacity), payload.get(), &control);

    std::size_t pos = 0;
    const Received model = model_receive(line, pos, capacity);
    require(result == model.result, "receive result differs from the model");
    require(script_port_recovers() == model.recovers, "port recoveries differ");
    require(script_port_writes().size() == static_cast<std::size_t>(model.naks),
            "NAK frames differ");
    for (const Bytes& block : script_port_writes()) {
        require(block == LINE_NAK, "receive wrote something other than a NAK frame");
    }
    if (result >= 0) {
        require(control == model.control, "control byte differs");
        require(std::equal(model.payload.begin(), model.payload.end(), payload.get()),
                "payload differs");
    }
}

// The exchange: sends the request, receives, and acts on the control byte.
struct Exchanged {
    int result = 0;
    std::uint8_t sequence = 0;
    std::vector<Bytes> writes;
};

Exchanged model_exchange(const Bytes& request, std::uint8_t sequence, const Bytes& line,
                         std::size_t capacity) {
    Exchanged out;
    out.sequence = sequence;
    std::size_t pos = 0;
    int resends = 10;
    int resets = 5;
    for (;;) {
        out.writes.push_back(line_frame(out.sequence, request));
        const Received got = model_receive(line, pos, capacity);
        for (int i = 0; i < got.naks; ++i) {
            out.writes.push_back(LINE_NAK);
        }
        if (got.result < 0) {
            out.result = got.result;
            return out;
        }
        if ((got.control & 1) == 0) {
            out.sequence = static_cast<std::uint8_t>((got.control & 0xF0) |
                                                     ((got.control + 2) & 0x0F));
            out.result = got.result;
            return out;
        }
        if (got.control == 0x81) {
            if (--resends > 0) {
                continue;
            }
            out.result = -3;
            return out;
        }
        if (got.control == 0x83) {
            if (--resets <= 0) {
                out.result = -3;
                return out;
            }
            out.writes.push_back(LINE_RESET);
            out.sequence = 0;
            continue;
        }
        out.result = -4;
        return out;
    }
}

void check_exchange(std::uint8_t selector, const Bytes& line) {
    // A request of the camera commands' kind; its bytes do not matter, and a
    // separate buffer keeps it intact across resends.
    const Bytes request = {0x02, 0x06};
    const auto sequence = static_cast<std::uint8_t>(selector & 0xFE);
    constexpr std::size_t capacity = 4104;
    link_set_sequence(sequence);
    script_port_feed(line);
    std::unique_ptr<std::uint8_t[]> reply(new std::uint8_t[capacity]);
    const int result = link_exchange(static_cast<int>(request.size()), request.data(),
                                     static_cast<int>(capacity), reply.get());

    const Exchanged model = model_exchange(request, sequence, line, capacity);
    require(result == model.result, "exchange result differs from the model");
    require(link_sequence() == model.sequence, "sequence byte differs from the model");
    require((link_sequence() & 1) == 0, "sequence byte is odd");
    require(script_port_writes() == model.writes, "blocks written differ from the model");
}

void check_round_trip(std::uint8_t selector, const Bytes& payload) {
    const auto sequence = static_cast<std::uint8_t>(selector & 0xFE);
    link_set_sequence(sequence);
    const int sent = frame_send(static_cast<int>(payload.size()), payload.data());
    if (payload.size() > static_cast<std::size_t>(FRAME_MAX_SEND_PAYLOAD)) {
        require(sent == -2 && script_port_writes().empty(),
                "an over-long payload was not refused");
        return;
    }
    require(sent == 0 && script_port_writes().size() == 1, "frame_send failed");
    const Bytes block = script_port_writes()[0];
    const HostFrame frame = decode_host_frame(block);
    require(frame.ok, frame.problem.c_str());
    require(frame.control == sequence && frame.payload == payload,
            "the frame on the line does not carry the payload");

    script_port_reset();
    script_port_feed(block);
    std::vector<std::uint8_t> back(payload.size() + 1);
    std::uint8_t control = 0xFF;
    const int received = frame_receive(FRAME_MAX_SEND_PAYLOAD, back.data(), &control);
    require(received == static_cast<int>(payload.size()), "the frame did not read back");
    require(control == sequence, "the control byte did not read back");
    require(std::equal(payload.begin(), payload.end(), back.begin()),
            "the payload did not read back");
    require(script_port_writes().empty(), "a good frame was answered");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The exchange prints its message for an odd control code; keep it off
    // the log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    script_port_reset();
    link_set_sequence(0);
    const Bytes rest(data + 2, data + size);
    switch (data[0] & 0x03) {
        case 0:
            check_receive(data[1], rest);
            break;
        case 1:
            check_exchange(data[1], rest);
            break;
        default:
            check_round_trip(data[1], rest);
            break;
    }
    return 0;
}
