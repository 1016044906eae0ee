#include "sim_replay.h"

#include <stdexcept>
#include <utility>

#include "testkit/bytes.h"
#include "testkit/trace_reader.h"

namespace sim {

namespace {

using support::TraceLine;

constexpr double US_PER_SECOND = 1e6;
// The only format this replay knows.
constexpr char KNOWN_FORMAT[] = "1";

[[noreturn]] void unusable(int line, const std::string& why) {
    throw std::invalid_argument("trace line " + std::to_string(line) + ": " + why);
}

std::string hex_text(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += support::hex2(b);
    }
    return text;
}

// A field that holds a count, checked against the bytes of the line.
std::size_t count_field(const TraceLine& line, const char* key, int number) {
    const std::string value = line.field(key);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        unusable(number, std::string("no count ") + key + "=");
    }
    return std::stoul(value);
}

void check_first_line(const TraceLine& first) {
    if (!first.ok || first.source != "app" || first.event != "trace") {
        unusable(1, "not a trace of pixfetch -T (no \"app trace\" line)");
    }
    if (first.field("format") != KNOWN_FORMAT) {
        unusable(1, "format " + first.field("format") + " is not one this replay knows");
    }
    if (first.field("who") != "host") {
        unusable(1, "a trace from the " + first.field("who") +
                        "'s side: a replay plays the camera of a host's trace");
    }
}

// How far reading a trace has come: the script so far, the camera's bytes
// read before the host's first frame, and whether the host's last read
// timed out.
struct ScriptReading {
    ReplayScript script;
    std::vector<ReplayPiece> before_first;
    bool timed_out = false;
};

// A port write: the frame the host sent, when it sent any byte of it.
void take_write(ScriptReading& reading, const TraceLine& line, int number,
                double seconds) {
    const std::size_t n = count_field(line, "n", number);
    const std::size_t sent = count_field(line, "sent", number);
    if (n != line.bytes.size() || sent > n) {
        unusable(number, "a write whose n= and sent= are not its bytes'");
    }
    if (sent == 0) {
        return;
    }
    ReplayFrame frame;
    frame.bytes.assign(line.bytes.begin(), line.bytes.begin() + static_cast<long>(sent));
    frame.line = number;
    frame.seconds = seconds;
    if (reading.script.frames.empty()) {
        frame.answer = std::move(reading.before_first);
    }
    reading.script.frames.push_back(std::move(frame));
    reading.timed_out = false;
}

// One port line: a host frame, a piece the camera sent in answer to the
// last one, a read that timed out, or the line gone.
void take_port_line(ScriptReading& reading, const TraceLine& line, int number) {
    std::vector<ReplayPiece>& answer = reading.script.frames.empty()
                                           ? reading.before_first
                                           : reading.script.frames.back().answer;
    const double seconds = static_cast<double>(line.us) / US_PER_SECOND;
    if (line.event == "write") {
        take_write(reading, line, number, seconds);
    } else if (line.event == "read") {
        if (count_field(line, "n", number) != line.bytes.size()) {
            unusable(number, "a read whose n= is not its bytes'");
        }
        answer.push_back(ReplayPiece{line.bytes, seconds, false, reading.timed_out});
    } else if (line.event == "timeout" && line.field("op") == "read") {
        reading.timed_out = true;
    } else if (line.event == "gone") {
        answer.push_back(ReplayPiece{{}, seconds, true, reading.timed_out});
    }
}

}  // namespace

ReplayScript read_replay_script(const std::string& trace_text) {
    const std::vector<TraceLine> lines = support::read_trace(trace_text);
    if (lines.empty()) {
        unusable(1, "the trace is empty");
    }
    check_first_line(lines.front());
    ScriptReading reading;
    reading.script.last_line = static_cast<int>(lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const TraceLine& line = lines[i];
        const int number = static_cast<int>(i) + 1;
        if (!line.ok) {
            // A run that ended in the middle of a line leaves it cut.
            if (i + 1 == lines.size()) {
                break;
            }
            unusable(number, line.problem);
        }
        if (line.source == "port") {
            take_port_line(reading, line, number);
        }
    }
    return std::move(reading.script);
}

ReplaySide::ReplaySide(ReplayScript script, ReplayOptions options)
    : script_(std::move(script)), options_(options) {}

std::vector<LinePiece> ReplaySide::receive(const Bytes& bytes, double, std::uint32_t) {
    Pieces out;
    for (std::uint8_t byte : bytes) {
        take_byte(byte, out);
    }
    return out;
}

void ReplaySide::take_byte(std::uint8_t byte, Pieces& out) {
    if (differs_) {
        if (!got_complete_) {
            got_.push_back(byte);
            got_complete_ = byte == FRAME_END;
            if (got_complete_) {
                out.push_back(LinePiece{{}, 0, true});
            }
        }
        return;
    }
    const bool beyond = next_ >= script_.frames.size();
    if (beyond || script_.frames[next_].bytes[at_] != byte) {
        differs_ = true;
        if (!beyond) {
            const Bytes& expected = script_.frames[next_].bytes;
            got_.assign(expected.begin(), expected.begin() + static_cast<long>(at_));
        }
        take_byte(byte, out);
        return;
    }
    if (++at_ == script_.frames[next_].bytes.size()) {
        answer(script_.frames[next_], out);
        ++next_;
        at_ = 0;
    }
}

// The recorded pieces, each after its gap where the gap is kept.
void ReplaySide::answer(const ReplayFrame& frame, Pieces& out) const {
    double before = frame.seconds;
    for (const ReplayPiece& piece : frame.answer) {
        const double gap = piece.seconds > before ? piece.seconds - before : 0;
        const bool keep_gap = options_.timing || piece.after_timeout;
        out.push_back(LinePiece{piece.bytes, keep_gap ? gap : 0, piece.hang_up});
        before = piece.seconds;
    }
}

std::string ReplaySide::summary() const {
    const std::size_t total = script_.frames.size();
    if (differs_) {
        const bool beyond = next_ >= total;
        return "replay: frame " + std::to_string(next_ + 1) + " differs (trace line " +
               std::to_string(beyond ? script_.last_line : script_.frames[next_].line) +
               "): expected " +
               (beyond ? std::string("nothing more")
                       : hex_text(script_.frames[next_].bytes)) +
               " got " + hex_text(got_);
    }
    const std::string matched =
        "replay: " + std::to_string(next_) + " host frames matched";
    if (next_ == total && at_ == 0) {
        return matched;
    }
    return matched + "; the host stopped " + (at_ == 0 ? "before" : "in the middle of") +
           " frame " + std::to_string(next_ + 1) + " of " + std::to_string(total) +
           " (trace line " + std::to_string(script_.frames[next_].line) + ")";
}

bool ReplaySide::passed() const {
    return !differs_ && next_ == script_.frames.size() && at_ == 0;
}

}  // namespace sim
