// Fuzz target of the replay's reading of a trace, the file a stranger sent:
// the file's bytes made into text (gzip data, a byte order mark), the
// whole-line reader, each line taken apart (time, words, fields, quoted
// texts and their escapes, hex bytes), the replay's script, and the
// trace without the pictures (pixfetch-sim --redact).
//
// Input: the bytes of a trace file, as camera-sim --replay reads them.
//
// Checked beside the sanitizers:
//   - bytes that hold no trace are refused with one of the file's reasons;
//     text that is not gzip data comes back as it was, less a byte order
//     mark; the same bytes after a byte order mark, and those through gzip,
//     give the same text;
//   - the whole lines are the text's line ends, each taken apart or told
//     why not, with no more bytes than a line may carry;
//   - a script the replay cannot read is refused naming one of its lines;
//     one it reads has its frames at its lines in order, and a host that
//     sends the frames of it, in order, passes (unless the trace goes on
//     writing after its device was gone, which no run records);
//   - a trace is redacted where the replay reads it, and refused for the
//     replay's reason where not; the redacted trace keeps the host's frames
//     and the camera's pieces, replays as above and is its own redaction;
//   - any bytes, quoted as a text and written as hex, read back as they
//     were, the quoted text printable ASCII alone.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/sim_redact.h"
#include "sim/sim_replay.h"
#include "sim/trace_file.h"
#include "support/trace_format.h"

namespace {

constexpr char BOM[] = "\xEF\xBB\xBF";
// The longest value written back and read per input.
constexpr std::size_t MAX_VALUE = 4096;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "trace_fuzz: %s\n", what);
        std::abort();
    }
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool is_gzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// One gzip member of the bytes, as gzip -c writes it.
std::string gzip(const std::string& bytes) {
    z_stream stream{};
    require(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8,
                         Z_DEFAULT_STRATEGY) == Z_OK,
            "deflateInit2");
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    require(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The text of a file's bytes, or false with a reason that is one of the
// file's own.
bool text_of(const std::string& bytes, std::string& text) {
    try {
        text = sim::trace_text(bytes);
        return true;
    } catch (const std::invalid_argument& e) {
        const std::string why = e.what();
        require(starts_with(why, "not text") ||
                    (is_gzip(bytes) && starts_with(why, "gzip data ")),
                "a refusal that is none of the file's reasons");
        return false;
    }
}

void check_text(const std::string& input, const std::string& text) {
    if (is_gzip(input)) {
        return;
    }
    const std::string bare = starts_with(input, BOM) ? input.substr(3) : input;
    require(text == bare, "text that is not gzip data changed");
    if (starts_with(bare, BOM)) {
        return;
    }
    std::string again;
    require(text_of(BOM + bare, again) && again == text, "a byte order mark changed it");
    require(text_of(gzip(BOM + bare), again) && again == text,
            "gzip of a text with a byte order mark read otherwise");
}

// The whole lines: as many as the line ends, each taken apart or told why
// not; the count of them.
int check_lines(const std::string& text) {
    support::WholeLines lines(text);
    support::TraceLine line;
    int count = 0;
    while (lines.next(line)) {
        ++count;
        require(lines.number() == count, "a line's number is not its place");
        if (!line.ok) {
            require(!line.problem.empty(), "a line refused without a reason");
            continue;
        }
        require(line.us >= 0 && !line.source.empty() && !line.event.empty(),
                "a line taken without its time, source or event");
        require(line.bytes.size() <= support::LINE_BYTES_MAX,
                "more bytes than a line may carry");
    }
    const auto ends = std::count(text.begin(), text.end(), '\n');
    require(count == ends, "whole lines other than the line ends");
    return count;
}

// Whether the bytes of one are the first bytes of the other.
bool one_begins_the_other(const support::Bytes& one, const support::Bytes& other) {
    const std::size_t common = std::min(one.size(), other.size());
    return std::equal(one.begin(), one.begin() + static_cast<long>(common),
                      other.begin());
}

// The script: refused at one of its lines, or its frames in order, and a
// host sending them passes.
void check_script(const std::string& text, int lines) {
    sim::ReplayScript script;
    try {
        script = sim::read_replay_script(text);
    } catch (const std::invalid_argument& e) {
        const std::string why = e.what();
        require(starts_with(why, "trace line "), "a refusal without its line");
        const int line = std::atoi(why.c_str() + 11);
        require(line >= 1 && line <= std::max(lines, 1), "a refusal at no line");
        return;
    }
    require(script.last_line == lines, "the last line is not the last whole line");
    const std::vector<sim::ReplayFrame>& frames = script.frames;
    bool after_gone = false;  // a frame after a write that found the device gone
    bool twin = false;        // a frame a purge may have taken, then one alike
    for (std::size_t i = 0; i < frames.size(); ++i) {
        require(
            frames[i].line > (i == 0 ? 1 : frames[i - 1].line) && frames[i].line <= lines,
            "a frame out of order");
        require(frames[i].end != sim::WriteEnd::whole || !frames[i].bytes.empty(),
                "an empty frame that went out whole");
        after_gone = after_gone || (i > 0 && frames[i - 1].end == sim::WriteEnd::gone);
        twin = twin || (i > 0 && frames[i - 1].before_purge &&
                        one_begins_the_other(frames[i - 1].bytes, frames[i].bytes));
    }
    // Nothing a host writes after its device is gone comes: no run records
    // it, and a replay of a trace that does stops there. A frame that a
    // purge may have taken, followed by the same bytes or by bytes that
    // begin with the other's, is either frame to the replay, which takes
    // the one that ends first for the other too; no run writes such a pair
    // (after the receive it gave up, the host sends its next request).
    if (after_gone || twin) {
        return;
    }
    sim::ReplaySide side(script);
    side.opening();
    for (const sim::ReplayFrame& frame : frames) {
        if (frame.end == sim::WriteEnd::whole) {
            side.receive(frame.bytes, 0, 0);
        }
    }
    require(side.passed(), "the recorded frames themselves did not pass");
    // A redacted trace's line goes on to say that the files were not compared.
    const std::string matched =
        "replay: " + std::to_string(frames.size()) + " host frames matched";
    const std::string summary = side.summary();
    require(starts_with(summary, matched) &&
                (summary.size() == matched.size()) != script.redacted,
            "a passed replay that does not say so");
}

// The redaction of the text: refused for the replay's reason alone; else a
// trace the replay reads, redacted, with the host's frames as they were and
// the camera's answers in as many pieces, which a host sending its frames
// passes, and which redacted again comes out the same.
void check_redaction(const std::string& text) {
    const sim::Redaction redaction = sim::redact_trace(text);
    sim::ReplayScript script;
    try {
        script = sim::read_replay_script(text);
    } catch (const std::invalid_argument& e) {
        require(!redaction.ok && redaction.problem == e.what(),
                "a redaction refused otherwise than the replay");
        return;
    }
    require(redaction.ok, "a redaction refused a trace the replay reads");
    const sim::ReplayScript redacted = sim::read_replay_script(redaction.text);
    require(redacted.redacted, "a redacted trace that does not say so");
    require(redacted.frames.size() == script.frames.size(), "frames lost or made");
    for (std::size_t i = 0; i < script.frames.size(); ++i) {
        require(redacted.frames[i].bytes == script.frames[i].bytes &&
                    redacted.frames[i].end == script.frames[i].end,
                "a host frame redacted");
        require(redacted.frames[i].answer.size() == script.frames[i].answer.size(),
                "an answer in other pieces");
    }
    check_script(redaction.text, check_lines(redaction.text));
    const sim::Redaction again = sim::redact_trace(redaction.text);
    require(again.ok && again.text == redaction.text, "redacted twice, not the same");
}

// Any bytes quoted and as hex read back as they were.
void check_round_trip(const std::string& input) {
    const std::string value = input.substr(0, MAX_VALUE);
    const std::string quoted = support::trace_quoted(value);
    for (char c : quoted) {
        require(c >= 0x20 && c <= 0x7E, "a quoted text with a byte left unescaped");
    }
    const support::Bytes bytes(value.begin(), value.end());
    const std::string line = support::trace_line(
        0, support::SOURCE_APP, "print",
        support::TraceFields().text("text", value).bytes(bytes).str());
    support::WholeLines lines(line);
    support::TraceLine read;
    require(lines.next(read) && read.ok, "a line built is not read");
    require(read.field("text") == value, "a quoted text read back otherwise");
    require(read.bytes == bytes, "hex bytes read back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text;
    if (text_of(input, text)) {
        check_text(input, text);
        check_script(text, check_lines(text));
        check_redaction(text);
    }
    check_round_trip(input);
    return 0;
}
