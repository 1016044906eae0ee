#include "sim_replay.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "support/bytes.h"
#include "support/trace_format.h"

namespace sim {

namespace {

using support::TraceLine;

constexpr double US_PER_SECOND = 1e6;
// A hold ends this long after the recorded moment of the write it held, so
// that a host slower than the recorded one has timed out by then too; a
// write the host starts meanwhile waits for it, well within its own
// time-out.
constexpr double HOLD_MARGIN_SECONDS = 1.0;
// With timing, a read line's bytes go out in slices this far apart at
// least, as the paced camera sends its own.
constexpr double REPLAY_SLICE_SECONDS = 0.005;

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

bool is_count(const std::string& value) {
    return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}

// Whether a line is this event of this operation (op=read, op=write).
bool is_op(const TraceLine& line, const char* event, const char* op) {
    return line.event == event && line.field(support::FIELD_OP) == op;
}

// A field that holds a count, checked against the bytes of the line.
std::size_t count_field(const TraceLine& line, const char* key, int number) {
    const std::string value = line.field(key);
    if (!is_count(value)) {
        unusable(number, std::string("no count ") + key + "=");
    }
    return std::stoul(value);
}

// The first line: a host's trace, in a format this replay knows. A read
// line of format 1 is one piece; of format 2 the pieces read one after the
// other, and its last= the time of the last; it has none where it is one.
// So both read alike.
void check_first_line(const TraceLine& first) {
    if (!first.ok || first.source != support::SOURCE_APP ||
        first.event != support::EVENT_TRACE) {
        unusable(1, "not a trace of pixfetch -T (no \"app trace\" line)");
    }
    const std::string format = first.field(support::FIELD_FORMAT);
    bool known = false;
    for (int number = support::TRACE_FORMAT_OLDEST; number <= support::TRACE_FORMAT;
         ++number) {
        known = known || format == std::to_string(number);
    }
    if (!known) {
        unusable(1, "format " + format + " is not one this replay knows");
    }
    const std::string who = first.field(support::FIELD_WHO);
    if (who != support::WHO_HOST) {
        unusable(1, "a trace from the " + who +
                        "'s side: a replay plays the camera of a host's trace");
    }
}

// How far reading a trace has come: the script so far, the camera's bytes
// read before the host's first frame, whether the host's last read timed
// out, the line speed in force, a write that did not go out whole and
// whose end the next lines tell (its count sent), and whether the last
// frame was written whole with nothing on the port since but a recovery.
struct ScriptReading {
    ReplayScript script;
    std::vector<ReplayPiece> before_first;
    bool timed_out = false;
    std::uint32_t baud = 0;
    bool short_write = false;
    ReplayFrame short_frame;
    bool just_written = false;
};

void add_frame(ScriptReading& reading, ReplayFrame frame) {
    if (reading.script.frames.empty()) {
        frame.answer = std::move(reading.before_first);
    }
    reading.script.frames.push_back(std::move(frame));
    reading.timed_out = false;
}

// A write that did not go out whole and then neither timed out nor found
// the device gone: the bytes it sent are a frame as any, when there are any.
void settle_short_write(ScriptReading& reading) {
    if (reading.short_write && !reading.short_frame.bytes.empty()) {
        add_frame(reading, std::move(reading.short_frame));
    }
    reading.short_write = false;
}

// A port write: the frame the host sent.
void take_write(ScriptReading& reading, const TraceLine& line, int number,
                double seconds) {
    const std::size_t n = count_field(line, support::FIELD_N, number);
    const std::size_t sent = count_field(line, support::FIELD_SENT, number);
    if (n != line.bytes.size() || sent > n) {
        unusable(number, "a write whose n= and sent= are not its bytes'");
    }
    ReplayFrame frame;
    frame.bytes.assign(line.bytes.begin(), line.bytes.begin() + static_cast<long>(sent));
    frame.line = number;
    frame.seconds = seconds;
    frame.baud = reading.baud;
    if (sent == n) {
        if (n > 0) {
            add_frame(reading, std::move(frame));
            reading.just_written = true;
        }
        return;
    }
    reading.short_write = true;
    reading.short_frame = std::move(frame);
}

// The line after a write that did not go out whole: true when it tells how
// the write ended (a time-out, the device gone) or leaves it open (a
// failure, which the device gone may follow).
bool end_short_write(ScriptReading& reading, const TraceLine& line) {
    const bool timed_out = is_op(line, support::EVENT_TIMEOUT, support::OP_WRITE);
    if (timed_out || line.event == support::EVENT_GONE) {
        reading.short_frame.end = timed_out ? WriteEnd::timed_out : WriteEnd::gone;
        add_frame(reading, std::move(reading.short_frame));
        reading.short_write = false;
        return true;
    }
    if (is_op(line, support::EVENT_ERROR, support::OP_WRITE)) {
        return true;
    }
    settle_short_write(reading);
    return false;
}

// A purge right after a frame, but for the steps of the recovery before it:
// the purge may have taken the frame before the camera read it.
void watch_for_purge(ScriptReading& reading, const TraceLine& line) {
    if (!reading.just_written) {
        return;
    }
    if (line.event == support::EVENT_PURGE) {
        reading.script.frames.back().before_purge = true;
    }
    reading.just_written =
        line.event == support::EVENT_RECOVER || line.event == support::EVENT_LINE_ERRORS;
}

// One port line: a host frame, a piece the camera sent in answer to the
// last one, a read that timed out, the line gone, or the line's speed.
void take_port_line(ScriptReading& reading, const TraceLine& line, int number) {
    watch_for_purge(reading, line);
    if (reading.short_write && end_short_write(reading, line)) {
        return;
    }
    std::vector<ReplayPiece>& answer = reading.script.frames.empty()
                                           ? reading.before_first
                                           : reading.script.frames.back().answer;
    const double seconds = static_cast<double>(line.us) / US_PER_SECOND;
    if (line.event == support::EVENT_WRITE) {
        take_write(reading, line, number, seconds);
    } else if (line.event == support::EVENT_READ) {
        if (count_field(line, support::FIELD_N, number) != line.bytes.size()) {
            unusable(number, "a read whose n= is not its bytes'");
        }
        long long last_us = line.us;
        if (line.has(support::FIELD_LAST) &&
            (!support::trace_time(line.field(support::FIELD_LAST), last_us) ||
             last_us < line.us)) {
            unusable(number, "a read whose last= is no time from its own on");
        }
        answer.push_back(ReplayPiece{line.bytes, seconds,
                                     static_cast<double>(last_us) / US_PER_SECOND, false,
                                     reading.timed_out});
    } else if (is_op(line, support::EVENT_TIMEOUT, support::OP_READ)) {
        reading.timed_out = true;
    } else if (line.event == support::EVENT_GONE) {
        answer.push_back(ReplayPiece{{}, seconds, seconds, true, reading.timed_out});
    } else if (line.event == support::EVENT_SETTINGS) {
        const std::string baud = line.field(support::FIELD_BAUD);
        reading.baud = is_count(baud) ? static_cast<std::uint32_t>(std::stoul(baud)) : 0;
    }
}

}  // namespace

ReplayScript read_replay_script(const std::string& trace_text) {
    const std::vector<TraceLine> lines = support::read_whole_trace(trace_text);
    if (lines.empty()) {
        unusable(1, trace_text.empty() ? "the trace is empty"
                                       : "the trace ends before its first line does");
    }
    check_first_line(lines.front());
    ScriptReading reading;
    reading.script.last_line = static_cast<int>(lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const TraceLine& line = lines[i];
        const int number = static_cast<int>(i) + 1;
        if (!line.ok) {
            unusable(number, line.problem);
        }
        if (line.source == support::SOURCE_PORT) {
            take_port_line(reading, line, number);
        } else if (line.source == support::SOURCE_APP &&
                   line.event == support::EVENT_EXIT) {
            reading.script.run_ended = true;
        } else if (line.source == support::SOURCE_APP &&
                   line.event == support::EVENT_REDACTED) {
            reading.script.redacted = true;
        }
    }
    settle_short_write(reading);
    return std::move(reading.script);
}

ReplaySide::ReplaySide(ReplayScript script, ReplayOptions options)
    : script_(std::move(script)), options_(options) {}

// The line starts held when the host's first write was held.
std::vector<LinePiece> ReplaySide::opening() {
    Pieces out;
    answer({}, 0, 0, out);
    return out;
}

std::vector<LinePiece> ReplaySide::receive(const Bytes& bytes, double,
                                           std::uint32_t host_baud) {
    Pieces out;
    for (std::uint8_t byte : bytes) {
        take_byte(byte, host_baud, out);
    }
    return out;
}

// The frame after one that a purge may have taken, when it is one the host
// writes whole (a held one's bytes never come).
const ReplayFrame* ReplaySide::instead() const {
    const std::vector<ReplayFrame>& frames = script_.frames;
    if (next_ + 1 >= frames.size() || !frames[next_].before_purge ||
        frames[next_ + 1].end != WriteEnd::whole) {
        return nullptr;
    }
    return &frames[next_ + 1];
}

// Whether a byte is the next of a frame, at the frame's line speed.
bool ReplaySide::fits(const ReplayFrame& frame, std::uint8_t byte,
                      std::uint32_t host_baud) const {
    const bool wrong_speed = frame.baud != 0 && host_baud != 0 && host_baud != frame.baud;
    return !wrong_speed && at_ < frame.bytes.size() && frame.bytes[at_] == byte;
}

void ReplaySide::take_byte(std::uint8_t byte, std::uint32_t host_baud, Pieces& out) {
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
    const ReplayFrame* expected =
        next_ < script_.frames.size() ? &script_.frames[next_] : nullptr;
    const ReplayFrame* other = expected ? instead() : nullptr;
    const bool expected_fits =
        expected_fits_ && expected && fits(*expected, byte, host_baud);
    const bool other_fits = instead_fits_ && other && fits(*other, byte, host_baud);
    if (!expected_fits && !other_fits) {
        // The frame told of is the one the bytes matched the longer.
        const bool other_longer = !expected_fits_ && instead_fits_ && other;
        if (other_longer) {
            ++next_;
            ++purged_;
        }
        differ(other_longer ? other : expected, byte, host_baud, out);
        return;
    }
    expected_fits_ = expected_fits;
    instead_fits_ = other_fits;
    ++at_;
    const bool came = expected_fits && at_ == expected->bytes.size();
    const bool other_came = other_fits && at_ == other->bytes.size();
    if (!came && !other_came) {
        return;
    }
    at_ = 0;
    expected_fits_ = instead_fits_ = true;
    answer(expected->answer, expected->seconds, next_ + 1, out);
    if (other_came) {
        // The expected frame was purged before it came: what the host read
        // after it, then the answer to the one that came.
        ++purged_;
        answer(other->answer, other->seconds, next_ + 1, out);
    }
}

// The bytes differ from every frame they could be: the replay has nothing
// more to answer. `reported` is the frame the summary names.
void ReplaySide::differ(const ReplayFrame* reported, std::uint8_t byte,
                        std::uint32_t host_baud, Pieces& out) {
    differs_ = true;
    const bool wrong_speed =
        reported && reported->baud != 0 && host_baud != 0 && host_baud != reported->baud;
    got_baud_ = wrong_speed ? host_baud : 0;
    if (reported) {
        got_.assign(reported->bytes.begin(),
                    reported->bytes.begin() + static_cast<long>(at_));
    }
    take_byte(byte, host_baud, out);
}

void ReplaySide::answer(const std::vector<ReplayPiece>& pieces, double before,
                        std::size_t held, Pieces& out) {
    const std::vector<ReplayFrame>& frames = script_.frames;
    std::size_t end = held;
    while (end < frames.size() && frames[end].end != WriteEnd::whole) {
        if (frames[end++].end == WriteEnd::gone) {
            break;
        }
    }
    next_ = end;
    if (end == held) {
        play(pieces, before, out);
        return;
    }
    out.push_back(LinePiece{{}, 0, false, HostOutput::hold});
    play(pieces, before, out);
    const ReplayFrame& last = frames[end - 1];
    const double gap = std::max(0.0, last.seconds - before);
    if (last.end == WriteEnd::gone) {
        out.push_back(LinePiece{{}, gap, true});
        return;
    }
    out.push_back(LinePiece{{}, gap + HOLD_MARGIN_SECONDS, false, HostOutput::let_go});
    before = last.seconds;
    for (std::size_t i = held; i < end; ++i) {
        play(frames[i].answer, before, out);
    }
}

// The recorded pieces, each after its gap where the gap is kept. With
// timing, a piece read over a while (a read line's pieces, from its time to
// its last=) goes out in slices spread evenly over that while, so that the
// host never waits longer for a byte than the longer of a slice and the
// longest wait between the pieces it stands for.
void ReplaySide::play(const std::vector<ReplayPiece>& pieces, double& before,
                      Pieces& out) const {
    for (const ReplayPiece& piece : pieces) {
        const double gap = piece.seconds > before ? piece.seconds - before : 0;
        const bool keep_gap = options_.timing || piece.after_timeout;
        const double span = piece.last_seconds - piece.seconds;
        const std::size_t n = piece.bytes.size();
        const std::size_t slices =
            !options_.timing || n < 2 || span <= 0
                ? 1
                : std::min(n, 1 + static_cast<std::size_t>(span / REPLAY_SLICE_SECONDS));
        for (std::size_t i = 0; i < slices; ++i) {
            const auto from = static_cast<long>(n * i / slices);
            const auto to = static_cast<long>(n * (i + 1) / slices);
            const double delay =
                i == 0 ? (keep_gap ? gap : 0) : span / static_cast<double>(slices - 1);
            out.push_back(
                LinePiece{Bytes(piece.bytes.begin() + from, piece.bytes.begin() + to),
                          delay, piece.hang_up && i + 1 == slices});
        }
        before = piece.last_seconds;
    }
}

std::string ReplaySide::summary() const {
    return script_.redacted
               ? outcome() + "; files not compared: the trace withholds the pictures"
               : outcome();
}

std::string ReplaySide::outcome() const {
    const std::size_t total = script_.frames.size();
    const std::string frame = "frame " + std::to_string(next_ + 1);
    if (differs_ && next_ >= total) {
        const std::string line = "(trace line " + std::to_string(script_.last_line) + ")";
        return "replay: " + frame +
               (script_.run_ended
                    ? " differs " + line + ": expected nothing more got "
                    : " comes after the end of the trace " + line + ": got ") +
               hex_text(got_);
    }
    if (differs_) {
        const ReplayFrame& expected = script_.frames[next_];
        const std::string differs = "replay: " + frame + " differs (trace line " +
                                    std::to_string(expected.line) + "): ";
        if (got_baud_ != 0) {
            return differs + "line speed expected " + std::to_string(expected.baud) +
                   ", got " + std::to_string(got_baud_);
        }
        return differs + "expected " + hex_text(expected.bytes) + " got " +
               hex_text(got_);
    }
    // A passed replay short of the trace's last frame lost it to a purge.
    const std::size_t purged = purged_ + (passed() ? total - next_ : 0);
    const std::string matched =
        "replay: " + std::to_string(next_ - purged_) + " host frames matched" +
        (purged > 0 ? " (and " + std::to_string(purged) + " purged before they came)"
                    : "");
    if (passed()) {
        return matched;
    }
    return matched + "; the host stopped " + (at_ == 0 ? "before" : "in the middle of") +
           " " + frame + " of " + std::to_string(total) + " (trace line " +
           std::to_string(script_.frames[next_].line) + ")";
}

// The host may end without the trace's last frame where a purge may have
// taken it.
bool ReplaySide::passed() const {
    const std::size_t total = script_.frames.size();
    return !differs_ && at_ == 0 &&
           (next_ == total || (next_ + 1 == total && script_.frames[next_].before_purge));
}

}  // namespace sim
