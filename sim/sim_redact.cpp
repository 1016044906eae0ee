// The redaction of a host's trace: see sim_redact.h.
#include "sim_redact.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "sim_commands.h"
#include "sim_frame.h"
#include "sim_replay.h"
#include "support/trace_format.h"

namespace sim {

namespace {

using support::TraceLine;

// The first bytes of a picture that the redaction keeps: the header fields
// jpeg mode reads (the header's mark and the summands of its length).
constexpr std::size_t PICTURE_HEAD = 12;
constexpr std::uint8_t STAND_IN = 0x00;
// The stand-in of a byte that took an escape, and its second line byte.
constexpr std::uint8_t ESCAPED_STAND_IN = FRAME_ESCAPE;
constexpr std::uint8_t ESCAPED_STAND_IN_LINE = FRAME_ESCAPE ^ FRAME_ESCAPE_XOR;

bool takes_escape(std::uint8_t value) {
    return value == FRAME_ESCAPE || value == FRAME_START || value == FRAME_END;
}

// What one of the camera's line bytes becomes: none, one or two line bytes.
struct Out {
    std::uint8_t count = 1;
    std::uint8_t bytes[2] = {0, 0};
};

// One byte of a frame after unstuffing: its value, where its first line
// byte stands among the camera's, and whether it took an escape.
struct Decoded {
    std::uint8_t value;
    std::size_t at;
    bool escaped;
};

// The camera's bytes, every read line's in turn, taken apart into frames as
// the host takes them, and what each becomes.
struct Redactor {
    Bytes camera;
    std::vector<Out> out;
    // The frame being taken apart.
    bool in_frame = false;
    bool escape_pending = false;
    std::size_t escape_at = 0;
    std::vector<Decoded> decoded;
    // The host's last request (a read, or another), and how many bytes of
    // the picture the host opened last have come in intact replies.
    bool reading = false;
    std::size_t picture_bytes = 0;

    void host_wrote(const Bytes& frame);
    void start_afresh();
    void take(std::uint8_t byte);
    void frame_ended(bool whole);
    void stand_in(std::size_t first, std::size_t last, bool whole);
};

// A host's frame on the line: the start byte, its control byte (never
// stuffed), then the payload, whose first two bytes (the command) are none
// that takes an escape.
void Redactor::host_wrote(const Bytes& frame) {
    start_afresh();
    constexpr std::size_t COMMAND_AT = 2;
    if (frame.size() < COMMAND_AT + command::file_read.size() ||
        (frame[1] & support::CONTROL_BIT) != 0) {
        return;  // a NAK or reset frame: the request stands
    }
    const Bytes command_bytes(frame.begin() + COMMAND_AT,
                              frame.begin() + COMMAND_AT + command::file_read.size());
    reading = command_bytes == command::file_read;
    if (command_bytes == command::file_open) {
        picture_bytes = 0;
    }
}

// The host's next receive looks for a start byte: a frame begun is cut.
void Redactor::start_afresh() {
    if (in_frame) {
        frame_ended(false);
    }
    in_frame = false;
}

void Redactor::take(std::uint8_t byte) {
    const std::size_t at = camera.size();
    camera.push_back(byte);
    out.push_back(Out{1, {byte, 0}});
    if (!in_frame) {
        if (byte == FRAME_START) {
            in_frame = true;
            escape_pending = false;
            decoded.clear();
        } else {
            out[at].bytes[0] = STAND_IN;  // skipped by the host, whatever it is
        }
        return;
    }
    if (byte == FRAME_END) {
        frame_ended(true);
        in_frame = false;
    } else if (escape_pending) {
        decoded.push_back(
            Decoded{static_cast<std::uint8_t>(byte ^ FRAME_ESCAPE_XOR), escape_at, true});
        escape_pending = false;
    } else if (byte == FRAME_ESCAPE) {
        escape_pending = true;
        escape_at = at;
    } else {
        decoded.push_back(Decoded{byte, at, false});
    }
}

// A frame that came to its end byte (whole) or was cut: the data of a read
// reply (a reply to a read request, or a data frame with a read reply's
// echo) is stood in for but for the picture's first bytes.
void Redactor::frame_ended(bool whole) {
    if (decoded.empty()) {
        return;
    }
    const std::uint8_t control = decoded.front().value;
    const std::size_t payload_end = whole ? decoded.size() - 1 : decoded.size();
    const std::size_t payload_size = payload_end > 1 ? payload_end - 1 : 0;
    const Bytes read_request = request::file_read();
    const Bytes read_echo(read_request.begin(), read_request.begin() + LONG_ECHO);
    bool echoes_read = (control & support::CONTROL_BIT) == 0 && payload_size >= LONG_ECHO;
    for (std::size_t i = 0; echoes_read && i < LONG_ECHO; ++i) {
        echoes_read = decoded[1 + i].value == read_echo[i];
    }
    if ((!reading && !echoes_read) || payload_size <= READ_DATA_OFFSET) {
        return;
    }
    const std::size_t data = payload_size - READ_DATA_OFFSET;
    const std::size_t head = echoes_read && picture_bytes < PICTURE_HEAD
                                 ? std::min(PICTURE_HEAD - picture_bytes, data)
                                 : 0;
    std::uint8_t sum = 0;
    for (const Decoded& d : decoded) {
        sum = static_cast<std::uint8_t>(sum + d.value);
    }
    if (whole && echoes_read && sum == 0) {
        picture_bytes += data;  // an intact block, which the host takes
    }
    const std::size_t first = 1 + READ_DATA_OFFSET + head;
    if (first < payload_end) {
        stand_in(first, payload_end, whole);
    }
}

// The decoded bytes [first, last) of the frame stood in for, in the line
// bytes they took: bytes 00 for those that took one line byte, escaped 7D
// after them for those that took two; a whole frame's data made to add up
// as it did, one or two of the 00 changed, or else its checksum changed.
void Redactor::stand_in(std::size_t first, std::size_t last, bool whole) {
    std::size_t escaped = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = first; i < last; ++i) {
        escaped += decoded[i].escaped ? 1 : 0;
        sum = static_cast<std::uint8_t>(sum + decoded[i].value);
    }
    std::vector<std::uint8_t> plain(last - first - escaped, STAND_IN);
    const auto wanted = static_cast<std::uint8_t>(
        sum - ESCAPED_STAND_IN * static_cast<unsigned>(escaped));
    bool sum_kept = !whole || wanted == STAND_IN;
    if (!sum_kept && !plain.empty() && !takes_escape(wanted)) {
        plain.back() = wanted;
        sum_kept = true;
    }
    for (std::uint8_t a = 1; !sum_kept && plain.size() >= 2 && a != 0; ++a) {
        const auto b = static_cast<std::uint8_t>(wanted - a);
        if (!takes_escape(a) && !takes_escape(b)) {
            plain[plain.size() - 2] = a;
            plain.back() = b;
            sum_kept = true;
        }
    }
    std::size_t at = decoded[first].at;
    for (const std::uint8_t value : plain) {
        out[at++] = Out{1, {value, 0}};
    }
    for (std::size_t i = 0; i < escaped; ++i) {
        out[at++] = Out{1, {FRAME_ESCAPE, 0}};
        out[at++] = Out{1, {ESCAPED_STAND_IN_LINE, 0}};
    }
    if (sum_kept) {
        return;
    }
    // Too few bytes of 00 to change: the checksum takes the difference, so
    // that the frame adds up as it did, escaped as it needs.
    std::uint8_t stood = static_cast<std::uint8_t>(ESCAPED_STAND_IN * escaped);
    for (const std::uint8_t value : plain) {
        stood = static_cast<std::uint8_t>(stood + value);
    }
    const Decoded& checksum = decoded[last];
    const auto value = static_cast<std::uint8_t>(checksum.value + sum - stood);
    out[checksum.at] =
        takes_escape(value)
            ? Out{2, {FRAME_ESCAPE, static_cast<std::uint8_t>(value ^ FRAME_ESCAPE_XOR)}}
            : Out{1, {value, 0}};
    if (checksum.escaped) {
        out[checksum.at + 1] = Out{0, {0, 0}};
    }
}

bool is_event(const TraceLine& line, const char* source, const char* event) {
    return line.source == source && line.event == event;
}

// A value as a field writes it: bare where it can be.
std::string field_value(const std::string& value) {
    const bool bare = !value.empty() &&
                      std::all_of(value.begin(), value.end(),
                                  [](char c) { return c > ' ' && c < 0x7F && c != '"'; });
    return bare ? value : support::trace_quoted(value);
}

// The time of a line as it stands at its start.
std::string time_of(const TraceLine& line) {
    return line.text.substr(0, line.text.find(' '));
}

}  // namespace

Redaction redact_trace(const std::string& trace_text) {
    try {
        read_replay_script(trace_text);
    } catch (const std::invalid_argument& e) {
        return Redaction{false, "", e.what()};
    }
    const std::vector<TraceLine> lines = support::read_whole_trace(trace_text);
    Redactor redactor;
    // Where each read line's bytes stand among the camera's.
    std::vector<std::pair<std::size_t, std::size_t>> spans(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TraceLine& line = lines[i];
        if (line.source != support::SOURCE_PORT) {
            continue;
        }
        if (line.event == support::EVENT_READ) {
            spans[i].first = redactor.camera.size();
            for (const std::uint8_t byte : line.bytes) {
                redactor.take(byte);
            }
            spans[i].second = redactor.camera.size();
        } else if (line.event == support::EVENT_WRITE) {
            redactor.host_wrote(line.bytes);
        } else if (line.event == support::EVENT_TIMEOUT ||
                   line.event == support::EVENT_ERROR ||
                   line.event == support::EVENT_PURGE ||
                   line.event == support::EVENT_GONE) {
            redactor.start_afresh();
        }
    }
    redactor.start_afresh();

    const bool already =
        std::any_of(lines.begin(), lines.end(), [](const TraceLine& line) {
            return is_event(line, support::SOURCE_APP, support::EVENT_REDACTED);
        });
    Redaction redaction{true, "", ""};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TraceLine& line = lines[i];
        if (!is_event(line, support::SOURCE_PORT, support::EVENT_READ)) {
            redaction.text += line.text + "\n";
        } else {
            Bytes bytes;
            for (std::size_t at = spans[i].first; at < spans[i].second; ++at) {
                const Out& o = redactor.out[at];
                bytes.insert(bytes.end(), o.bytes, o.bytes + o.count);
            }
            support::TraceFields fields;
            for (const auto& [key, value] : line.fields) {
                fields.word(key.c_str(), key == support::FIELD_N
                                             ? std::to_string(bytes.size())
                                             : field_value(value));
            }
            redaction.text += time_of(line) + " " + line.source + " " + line.event +
                              fields.runs(bytes).str() + "\n";
        }
        if (i == 0 && !already) {
            redaction.text += time_of(line) + " " + support::SOURCE_APP + " " +
                              support::EVENT_REDACTED + "\n";
        }
    }
    return redaction;
}

}  // namespace sim
