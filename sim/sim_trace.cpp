#include "sim_trace.h"

#include <algorithm>
#include <cstdio>

#include "support/bytes.h"

namespace sim {

namespace {

using support::hex2;

constexpr double MS_PER_SECOND = 1000.0;
// The printable bytes a quoted text shows as themselves.
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_PRINTABLE = 0x7E;

}  // namespace

TraceWriter::Line::Line(TraceWriter& writer, double seconds, const char* source,
                        const char* event)
    : writer_(writer), seconds_(seconds) {
    text_ = std::string(" ") + source + " " + event;
}

TraceWriter::Line& TraceWriter::Line::number(const char* key, long long value) {
    text_ += std::string(" ") + key + "=" + std::to_string(value);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::word(const char* key, const std::string& word) {
    text_ += std::string(" ") + key + "=" + word;
    return *this;
}

TraceWriter::Line& TraceWriter::Line::hex(const char* key, std::uint8_t byte) {
    return word(key, hex2(byte));
}

TraceWriter::Line& TraceWriter::Line::text(const char* key, const std::string& text) {
    return word(key, trace_quoted(text));
}

TraceWriter::Line& TraceWriter::Line::fields(const std::string& formatted) {
    text_ += formatted;
    return *this;
}

TraceWriter::Line& TraceWriter::Line::bytes(const Bytes& bytes) {
    for (std::uint8_t b : bytes) {
        text_ += ' ';
        text_ += hex2(b);
    }
    return *this;
}

void TraceWriter::Line::end() { writer_.put(seconds_, text_); }

TraceWriter::Line TraceWriter::line(double seconds, const char* source,
                                    const char* event) {
    return Line(*this, seconds, source, event);
}

void TraceWriter::put(double seconds, const std::string& rest) {
    std::lock_guard lock(mu_);
    last_seconds_ = std::max(last_seconds_, seconds);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", last_seconds_ * MS_PER_SECOND);
    out_ << stamp << rest << '\n';
    out_.flush();
}

std::string trace_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
            case '\\':
                out += '\\';
                out += c;
                break;
            default:
                if (byte < FIRST_PRINTABLE || byte > LAST_PRINTABLE) {
                    out += "\\x" + hex2(byte);
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

const char* control_name(std::uint8_t code) {
    switch (code) {
        case CODE_NAK:
            return "nak";
        case CODE_RESET_REQUEST:
            return "reset-request";
        case CODE_RESET:
            return "reset";
        default:
            return "unknown";
    }
}

}  // namespace sim
