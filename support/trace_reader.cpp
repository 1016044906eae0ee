// A trace's lines taken apart; see trace_reader.h.
#include "support/trace_reader.h"

#include <cctype>
#include <sstream>

namespace support {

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

// A quoted text from `at` (its opening quote) to its closing quote; `at` is
// left after the closing quote. False when it does not close or holds an
// escape the format does not have.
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
    // The time: digits, a dot, three digits.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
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

}  // namespace support
