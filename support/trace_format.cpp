// The trace format on the test side: lines built, lines taken apart; see
// trace_format.h.
#include "support/trace_format.h"

#include <algorithm>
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

// A byte repeated eight times or more, or a pair of bytes four times or more,
// as a run; every other byte as itself.
std::string bytes_in_runs(const Bytes& bytes) {
    constexpr std::size_t BYTE_RUN = 8;
    constexpr std::size_t PAIR_RUN = 4;
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t same = 1;
        while (at + same < bytes.size() && bytes[at + same] == bytes[at]) {
            ++same;
        }
        std::size_t pairs = 0;
        while (at + 2 * pairs + 1 < bytes.size() && bytes[at + 2 * pairs] == bytes[at] &&
               bytes[at + 2 * pairs + 1] == bytes[at + 1]) {
            ++pairs;
        }
        if (same >= BYTE_RUN) {
            text += " " + hex2(bytes[at]) + "*" + std::to_string(same);
            at += same;
        } else if (same == 1 && pairs >= PAIR_RUN) {
            text +=
                " " + hex2(bytes[at]) + hex2(bytes[at + 1]) + "*" + std::to_string(pairs);
            at += 2 * pairs;
        } else {
            text += " " + hex2(bytes[at]);
            ++at;
        }
    }
    return text;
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

// The bytes of a byte part's token from `from` to `end` (a blank or the
// line's end) onto `bytes`: a byte (XX), or a run of a group of bytes
// (XX*N, XXYY*N: the group N times, N from 1 up). False when the token is
// neither, or would take `bytes` past LINE_BYTES_MAX; too many in *too_many.
bool read_bytes_token(const std::string& text, std::size_t from, std::size_t end,
                      Bytes& bytes, bool* too_many) {
    Bytes group;
    std::size_t at = from;
    while (at + 2 <= end && hex_value(text[at]) >= 0 && hex_value(text[at + 1]) >= 0) {
        group.push_back(static_cast<std::uint8_t>(hex_value(text[at]) * 16 +
                                                  hex_value(text[at + 1])));
        at += 2;
    }
    std::size_t count = 1;
    if (group.empty() || (at == end && group.size() > 1)) {
        return false;  // no hex, or XXYY without a count
    }
    if (at != end) {
        if (text[at] != '*' || at + 1 == end || text[at + 1] == '0') {
            return false;
        }
        count = 0;
        for (++at; at < end; ++at) {
            if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
                count > LINE_BYTES_MAX) {
                return false;
            }
            count = count * 10 + static_cast<std::size_t>(text[at] - '0');
        }
    }
    if (count > LINE_BYTES_MAX || bytes.size() + group.size() * count > LINE_BYTES_MAX) {
        *too_many = true;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), group.begin(), group.end());
    }
    return true;
}

TraceLine read_line(const std::string& text) {
    TraceLine line;
    line.text = text;
    // The time, then a blank.
    std::size_t at = text.find(' ');
    if (at == std::string::npos || !trace_time(text.substr(0, at), line.us)) {
        line.problem = "no time of the form 12.345 and a blank";
        return line;
    }
    ++at;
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
    // Fields, then bytes (each a byte or a run of one); one blank before
    // each.
    while (at < text.size()) {
        ++at;
        const std::size_t from = at;
        const std::size_t end = std::min(text.find(' ', from), text.size());
        bool too_many = false;
        if (read_bytes_token(text, from, end, line.bytes, &too_many)) {
            at = end;
            continue;
        }
        if (too_many) {
            line.problem = "more than the " + std::to_string(LINE_BYTES_MAX) +
                           " bytes a line may carry";
            return line;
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

// Digits (at most 15: a time of this trace's milliseconds, not a number
// that overflows), a dot, three digits.
bool trace_time(const std::string& text, long long& us) {
    constexpr std::size_t MAX_MS_DIGITS = 15;
    const std::size_t dot = text.find('.');
    if (dot == 0 || dot == std::string::npos || dot > MAX_MS_DIGITS ||
        text.size() != dot + 4) {
        return false;
    }
    long long value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == dot) {
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    us = value;
    return true;
}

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

// The text up to its last line end, each CR before a line end dropped.
std::vector<TraceLine> read_whole_trace(const std::string& text) {
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) {
        return {};
    }
    std::string lines;
    lines.reserve(end + 1);
    for (std::size_t i = 0; i <= end; ++i) {
        if (!(text[i] == '\r' && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return read_trace(lines);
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
