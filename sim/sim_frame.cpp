#include "sim_frame.h"

#include <algorithm>

namespace sim {

namespace {

bool needs_stuffing(std::uint8_t value) {
    return value == FRAME_ESCAPE || value == FRAME_START || value == FRAME_END;
}

void put_stuffed(Bytes& line, std::uint8_t value) {
    if (needs_stuffing(value)) {
        line.push_back(FRAME_ESCAPE);
        line.push_back(static_cast<std::uint8_t>(value ^ FRAME_ESCAPE_XOR));
    } else {
        line.push_back(value);
    }
}

}  // namespace

std::uint8_t frame_checksum(std::uint8_t control, const Bytes& payload) {
    unsigned sum = control;
    for (std::uint8_t b : payload) {
        sum += b;
    }
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

Bytes encode_frame(std::uint8_t control, const Bytes& payload, bool corrupt_checksum) {
    Bytes line;
    line.reserve(payload.size() * 2 + 6);
    line.push_back(FRAME_START);
    // 0xC0 as control byte goes out raw: inside a frame it is data.
    if (control == FRAME_START) {
        line.push_back(control);
    } else {
        put_stuffed(line, control);
    }
    for (std::uint8_t b : payload) {
        put_stuffed(line, b);
    }
    std::uint8_t sum = frame_checksum(control, payload);
    if (corrupt_checksum) {
        sum = static_cast<std::uint8_t>(sum + 1);
    }
    put_stuffed(line, sum);
    line.push_back(FRAME_END);
    return line;
}

std::uint8_t sequence_after(std::uint8_t control) {
    return static_cast<std::uint8_t>((control & 0xF0) | ((control + 2) & 0x0F));
}

FrameDecoder::Event FrameDecoder::feed(std::uint8_t byte) {
    if (!in_frame_) {
        if (byte != FRAME_START) {
            return Event::stray;
        }
        in_frame_ = true;
        escape_ = false;
        line_.assign(1, byte);
        decoded_.clear();
        return Event::none;
    }
    line_.push_back(byte);
    if (byte == FRAME_END) {
        in_frame_ = false;
        done_.line = line_;
        done_.checksum_ok = false;
        done_.control = 0;
        done_.payload.clear();
        done_.decoded = decoded_.size();
        if (decoded_.size() >= 2) {
            unsigned sum = 0;
            for (std::uint8_t b : decoded_) {
                sum += b;
            }
            done_.control = decoded_.front();
            done_.payload.assign(decoded_.begin() + 1, decoded_.end() - 1);
            done_.checksum_ok = (sum & 0xFF) == 0;
        }
        return Event::frame;
    }
    if (escape_) {
        decoded_.push_back(static_cast<std::uint8_t>(byte ^ FRAME_ESCAPE_XOR));
        escape_ = false;
    } else if (byte == FRAME_ESCAPE) {
        escape_ = true;
    } else {
        decoded_.push_back(byte);
    }
    if (decoded_.size() > FRAME_MAX_DECODED) {
        in_frame_ = false;
        return Event::overlong;
    }
    return Event::none;
}

bool starts_with(const Bytes& payload, const Bytes& leading) {
    return payload.size() >= leading.size() &&
           std::equal(leading.begin(), leading.end(), payload.begin());
}

std::string text_at(const Bytes& payload, std::size_t offset) {
    std::string text;
    for (std::size_t i = offset; i < payload.size() && payload[i] != 0; ++i) {
        text += static_cast<char>(payload[i]);
    }
    return text;
}

}  // namespace sim
