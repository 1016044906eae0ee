// The trace format on the test side: lines built, lines taken apart; see
// trace_format.h.
#include "support/trace_format.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace support {

// ---------------------------------------------------------------- writing

namespace {

constexpr double MS_PER_SECOND = 1000.0;
// The printable bytes a quoted text shows as themselves.
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_PRINTABLE = 0x7E;

}  // namespace

// A data frame by its sequence byte, a control frame by its code and the
// code's name.
std::string frame_fields(const char* from, std::uint8_t control, std::size_t length,
                         bool checksum_ok) {
    TraceFields fields;
    fields.word("from", from);
    if (control & CONTROL_BIT) {
        fields.word("type", "control")
            .hex("code", control)
            .word("name", control_name(control));
    } else {
        fields.word("type", "data").hex("seq", control);
    }
    return fields.number("length", static_cast<long long>(length))
        .word("sum", checksum_ok ? "ok" : "bad")
        .str();
}

std::string trace_line(double seconds, const char* source, const char* event,
                       const std::string& fields) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", seconds * MS_PER_SECOND);
    return std::string(stamp) + " " + source + " " + event + fields + "\n";
}

TraceFields opening_fields(const char* who) {
    return TraceFields().number(FIELD_FORMAT, TRACE_FORMAT).word(FIELD_WHO, who);
}

std::string trace_opening(const char* who) {
    return std::string(SOURCE_APP) + " " + EVENT_TRACE + opening_fields(who).str();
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
        case CONTROL_NAK:
            return "nak";
        case CONTROL_RESET_REQUEST:
            return "reset-request";
        case CONTROL_RESET:
            return "reset";
        default:
            return "unknown";
    }
}

// ---------------------------------------------------------------- reading

namespace {

// Milliseconds: 15 digits are over 30 000 years of a run.
constexpr std::size_t MAX_TIME_DIGITS = 15;

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A quoted text from `at` (its opening quote) to its closing quote, its
// escapes (trace_quoted's) undone; `at` is left after the closing quote.
// False when it does not close or holds an escape the format does not have.
bool read_quoted(const std::string& line, std::size_t& at, std::string& out) {
    ++at;
    while (at < line.size() && line[at] != '"') {
        char c = line[at++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= line.size()) {
            return false;
        }
        c = line[at++];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
            case '\\':
                out += c;
                break;
            case 'x': {
                if (at + 2 > line.size() || hex_value(line[at]) < 0 ||
                    hex_value(line[at + 1]) < 0) {
                    return false;
                }
                out +=
                    static_cast<char>(hex_value(line[at]) * 16 + hex_value(line[at + 1]));
                at += 2;
                break;
            }
            default:
                return false;
        }
    }
    if (at >= line.size()) {
        return false;
    }
    ++at;
    return true;
}

TraceLine read_line(const std::string& text) {
    TraceLine line;
    line.text = text;
    std::size_t at = 0;
    // The time: digits, a dot, three digits; no more digits than the
    // microseconds of a long long hold.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    if (at > MAX_TIME_DIGITS) {
        line.problem =
            "a time of more than " + std::to_string(MAX_TIME_DIGITS) + " digits";
        return line;
    }
    if (at == 0 || at + 5 > text.size() || text[at] != '.' ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 2])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 3])) || text[at + 4] != ' ') {
        line.problem = "no time of the form 12.345 and a blank";
        return line;
    }
    line.us = std::stoll(text.substr(0, at)) * 1000 + std::stoll(text.substr(at + 1, 3));
    at += 5;
    // The source and the event: words, the source followed by a blank, the
    // event by a blank or the end.
    for (std::string* word : {&line.source, &line.event}) {
        if (word == &line.event) {
            ++at;
        }
        const std::size_t from = at;
        while (at < text.size() && is_word_char(text[at])) {
            ++at;
        }
        *word = text.substr(from, at - from);
        const bool blank_follows = at < text.size() && text[at] == ' ';
        if (word->empty() ||
            (!blank_follows && (word == &line.source || at < text.size()))) {
            line.problem = "no source and event words";
            return line;
        }
    }
    // Fields, then bytes; one blank before each.
    while (at < text.size()) {
        ++at;
        const std::size_t from = at;
        if (from + 2 <= text.size() && hex_value(text[from]) >= 0 &&
            hex_value(text[from + 1]) >= 0 &&
            (from + 2 == text.size() || text[from + 2] == ' ')) {
            line.bytes.push_back(static_cast<std::uint8_t>(hex_value(text[from]) * 16 +
                                                           hex_value(text[from + 1])));
            at = from + 2;
            continue;
        }
        while (at < text.size() && is_word_char(text[at])) {
            ++at;
        }
        if (at < text.size() && text[at] == '=' && line.bytes.empty() && at > from) {
            std::string key = text.substr(from, at - from);
            std::string value;
            ++at;
            if (at < text.size() && text[at] == '"') {
                if (!read_quoted(text, at, value)) {
                    line.problem = "a quoted text that does not close, or a bad escape";
                    return line;
                }
            } else {
                const std::size_t value_from = at;
                while (at < text.size() && text[at] != ' ') {
                    ++at;
                }
                value = text.substr(value_from, at - value_from);
            }
            line.fields.emplace_back(std::move(key), std::move(value));
        } else {
            line.problem = "neither a key=value field nor a hex byte at column " +
                           std::to_string(from);
            return line;
        }
        if (at < text.size() && text[at] != ' ') {
            line.problem = "no blank after a field at column " + std::to_string(at);
            return line;
        }
    }
    line.ok = true;
    return line;
}

}  // namespace

std::string TraceLine::field(const std::string& key) const {
    for (const auto& [name, value] : fields) {
        if (name == key) {
            return value;
        }
    }
    return "";
}

bool TraceLine::has(const std::string& key) const {
    for (const auto& entry : fields) {
        if (entry.first == key) {
            return true;
        }
    }
    return false;
}

std::vector<TraceLine> read_trace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(read_line(line));
    }
    return lines;
}

WholeLines::WholeLines(const std::string& text) : text_(text) {
    const std::size_t last = text.rfind('\n');
    end_ = last == std::string::npos ? 0 : last + 1;
}

bool WholeLines::next(TraceLine& line) {
    if (at_ >= end_) {
        return false;
    }
    const std::size_t line_end = text_.find('\n', at_);
    std::size_t length = line_end - at_;
    if (length > 0 && text_[line_end - 1] == '\r') {
        --length;
    }
    if (length > MAX_TRACE_LINE) {
        line = TraceLine{};
        line.problem = "a line of " + std::to_string(length) +
                       " bytes: no line of a trace is longer than 1 MiB";
    } else {
        line = read_line(text_.substr(at_, length));
    }
    at_ = line_end + 1;
    ++number_;
    return true;
}

std::vector<TraceLine> read_whole_trace(const std::string& text) {
    std::vector<TraceLine> lines;
    WholeLines whole(text);
    for (TraceLine line; whole.next(line);) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---------------------------------------------------------------- CRC-32

// Bit by bit, from the polynomial, apart from the host's table.
std::string crc32_text(const Bytes& bytes) {
    constexpr std::uint32_t POLYNOMIAL = 0xEDB88320;
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ POLYNOMIAL : crc >> 1;
        }
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc ^ 0xFFFFFFFF);
    return text;
}

}  // namespace support
