// A host's trace without the pictures, as a function of its text: what the
// host goes by is kept (the lines but the reads, every frame's length,
// control byte and checksum validity, the read replies' echo, status and
// block length, the picture's first 12 bytes, every other reply whole, each
// read line's count of line bytes), the rest of a read reply's data is
// stood in for, whole frames or cut; what the host skips is 00; where the
// data cannot add up as it did the checksum takes the difference; a trace
// the replay cannot use is refused, and a redacted trace redacts to itself.
#include "sim/sim_redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_commands.h"
#include "sim/sim_frame.h"
#include "support/bytes.h"
#include "support/trace_format.h"
#include "testkit/line_frames.h"

namespace {

using sim::Bytes;
using support::join;
using support::TraceLine;

const std::string OPENING = "0.010 " + support::trace_opening(support::WHO_HOST) + "\n";

std::string hex(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += " " + support::hex2(b);
    }
    return text;
}

std::string write_line(const std::string& time, const Bytes& frame) {
    const std::string n = std::to_string(frame.size());
    return time + " port write n=" + n + " sent=" + n + hex(frame) + "\n";
}

std::string read_line(const std::string& time, const Bytes& bytes) {
    return time + " port read n=" + std::to_string(bytes.size()) + hex(bytes) + "\n";
}

// A host's request frame, with its sequence byte.
Bytes request(std::uint8_t seq, const Bytes& payload) { return line_frame(seq, payload); }

// A read reply's payload: the echo, the status, the block length, the block.
Bytes read_reply(const Bytes& block) {
    const Bytes read = sim::request::file_read();
    const Bytes echo(read.begin(), read.begin() + sim::LONG_ECHO);
    return join({echo,
                 {0x00, static_cast<std::uint8_t>(block.size() >> 8),
                  static_cast<std::uint8_t>(block.size() & 0xFF)},
                 block});
}

// A picture of `size` bytes whose body the line must stuff now and then:
// its header's mark, then bytes of which some take an escape.
Bytes picture(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37 + 5);
    }
    const std::pair<std::size_t, std::uint8_t> marks[] = {
        {0, 0x10}, {1, 0x12}, {15, 0x7D}, {23, 0xC0}, {41, 0xC1}, {52, 0x7D}};
    for (const auto& [at, value] : marks) {
        if (at < size) {
            data[at] = value;
        }
    }
    return data;
}

// The camera's bytes of a trace, every read line's in turn: all of them,
// those of each answer (from one host write to the next), and each read
// line's count.
struct CameraSide {
    Bytes bytes;
    std::vector<Bytes> answers;
    std::vector<std::string> counts;
};

CameraSide camera_side(const std::string& trace) {
    CameraSide side;
    for (const TraceLine& line : support::read_whole_trace(trace)) {
        EXPECT_TRUE(line.ok) << line.problem << ": " << line.text;
        if (line.source == "port" && line.event == "write") {
            side.answers.emplace_back();
        } else if (line.source == "port" && line.event == "read") {
            side.bytes = join({side.bytes, line.bytes});
            side.answers.back() = join({side.answers.back(), line.bytes});
            side.counts.push_back(line.field("n"));
        }
    }
    return side;
}

// The whole frames of each answer, each answer taken apart afresh as the
// host takes it after a write.
std::vector<sim::DecodedFrame> frames_of(const CameraSide& side) {
    std::vector<sim::DecodedFrame> frames;
    for (const Bytes& answer : side.answers) {
        sim::FrameDecoder decoder;
        for (const std::uint8_t b : answer) {
            if (decoder.feed(b) == sim::FrameDecoder::Event::frame) {
                frames.push_back(decoder.frame());
            }
        }
    }
    return frames;
}

// Every line of a trace but the read lines, and the redaction's own.
std::vector<std::string> other_lines(const std::string& trace) {
    std::vector<std::string> lines;
    for (const TraceLine& line : support::read_whole_trace(trace)) {
        if (!(line.source == "port" && line.event == "read")) {
            lines.push_back(line.text);
        }
    }
    return lines;
}

std::uint8_t sum_of(const Bytes& bytes) {
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    return sum;
}

// Whether any `width` bytes in a row of `data` from `from` on stand in
// `bytes`.
bool holds_run_of(const Bytes& bytes, const Bytes& data, std::size_t from,
                  std::size_t width) {
    for (std::size_t at = from; at + width <= data.size(); ++at) {
        const Bytes run(data.begin() + static_cast<long>(at),
                        data.begin() + static_cast<long>(at + width));
        for (std::size_t i = 0; i + width <= bytes.size(); ++i) {
            if (std::equal(run.begin(), run.end(),
                           bytes.begin() + static_cast<long>(i))) {
                return true;
            }
        }
    }
    return false;
}

// A get of one picture of 60 bytes in blocks of 40: the open, a first reply
// with a bad checksum read in two pieces cut inside an escape (the host
// NAKs it), the reply again, the second block, the end of the file; a
// directory reply before, and the save.
const Bytes PICTURE = picture(60);
const Bytes FIRST_BLOCK(PICTURE.begin(), PICTURE.begin() + 40);
const Bytes SECOND_BLOCK(PICTURE.begin() + 40, PICTURE.end());
const Bytes DIRECTORY_REPLY = join({sim::command::dir_first,
                                    {0x00, 0x20, 0x00, 0x00},
                                    support::text_bytes("PIC00001PMP")});

std::string get_trace() {
    const Bytes bad = line_frame_with_sum(
        0x0A, read_reply(FIRST_BLOCK),
        static_cast<std::uint8_t>(line_checksum(0x0A, read_reply(FIRST_BLOCK)) + 1));
    std::size_t cut = 0;
    while (bad[cut] != 0x7D) {
        ++cut;
    }
    ++cut;  // between the escape and the byte it escapes
    return OPENING + "0.020 app args 0=\"pixfetch\" 1=\"get\" 2=\"PIC00001.PMP\"\n" +
           write_line("1.000",
                      request(0x06, sim::request::dir_first("/PIC_CAM/PIC00000"))) +
           read_line("1.100", line_frame(0x06, DIRECTORY_REPLY)) +
           write_line("2.000", request(0x08, sim::request::file_open("PIC00001.PMP"))) +
           read_line("2.100", line_frame(0x08, {0x02, 0x0A, 0x00, 0x00, 0x00})) +
           write_line("3.000", request(0x0A, sim::request::file_read())) +
           read_line("3.100", Bytes(bad.begin(), bad.begin() + static_cast<long>(cut))) +
           read_line("3.200", Bytes(bad.begin() + static_cast<long>(cut), bad.end())) +
           "3.300 link frame from=camera type=data seq=0A length=47 sum=bad\n" +
           write_line("3.400", LINE_NAK) +
           read_line("3.500", line_frame(0x0A, read_reply(FIRST_BLOCK))) +
           write_line("4.000", request(0x0C, sim::request::file_read())) +
           read_line("4.100", line_frame(0x0C, read_reply(SECOND_BLOCK))) +
           write_line("5.000", request(0x0E, sim::request::file_read())) +
           read_line("5.100", line_frame(0x0E, read_reply({}))) +
           "5.200 app save name=\"PIC00001.PMP\" bytes=60 crc32=" +
           support::crc32_text(PICTURE) + " result=saved\n" + "6.000 app exit code=0\n";
}

TEST(Redaction, KeepsWhatTheHostGoesByAndStandsInForThePictures) {
    const std::string trace = get_trace();
    const sim::Redaction redaction = sim::redact_trace(trace);
    ASSERT_TRUE(redaction.ok) << redaction.problem;

    // Every other line as it was, the redaction's line second.
    std::vector<std::string> expected = other_lines(trace);
    expected.insert(expected.begin() + 1, "0.010 app redacted");
    EXPECT_EQ(other_lines(redaction.text), expected);

    // Every read line keeps its count of line bytes; every frame its
    // length, control byte and checksum validity, and adds up as it did.
    const CameraSide before = camera_side(trace);
    const CameraSide after = camera_side(redaction.text);
    EXPECT_EQ(after.counts, before.counts);
    const std::vector<sim::DecodedFrame> recorded = frames_of(before);
    const std::vector<sim::DecodedFrame> redacted = frames_of(after);
    ASSERT_EQ(redacted.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(redacted[i].control, recorded[i].control);
        EXPECT_EQ(redacted[i].payload.size(), recorded[i].payload.size());
        EXPECT_EQ(redacted[i].checksum_ok, recorded[i].checksum_ok);
        EXPECT_EQ(sum_of(redacted[i].payload), sum_of(recorded[i].payload));
    }
    // The directory's and the open's replies whole; the read replies' echo,
    // status and block length, and the picture's first 12 bytes (of the
    // first block, damaged or not), the rest of the data stood in for.
    EXPECT_EQ(redacted[0].payload, DIRECTORY_REPLY);
    EXPECT_EQ(redacted[1].payload, recorded[1].payload);
    for (const std::size_t i : {std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
        SCOPED_TRACE(i);
        const std::size_t kept = sim::READ_DATA_OFFSET + (i < 4 ? 12 : 0);
        EXPECT_EQ(Bytes(redacted[i].payload.begin(),
                        redacted[i].payload.begin() + static_cast<long>(kept)),
                  Bytes(recorded[i].payload.begin(),
                        recorded[i].payload.begin() + static_cast<long>(kept)));
        // No six bytes in a row of the picture but within its first 12.
        EXPECT_FALSE(holds_run_of(redacted[i].payload, PICTURE, 12 - 6 + 1, 6));
    }
    EXPECT_FALSE(redacted[2].checksum_ok);
    EXPECT_EQ(redacted[5].payload, read_reply({}));
}

// The first 12 bytes of each picture, however the blocks cut them: five of
// a first block of five, seven of the next; again after the next open.
TEST(Redaction, KeepsEachPicturesFirstBytesAcrossBlocks) {
    const Bytes data = picture(30);
    std::string trace = OPENING;
    for (const char* name : {"PIC00001.PMP", "PIC00002.PMP"}) {
        trace += write_line("1.000", request(0x08, sim::request::file_open(name))) +
                 read_line("1.100", line_frame(0x08, {0x02, 0x0A, 0x00, 0x00, 0x00}));
        for (const auto& [from, to] : {std::pair{0, 5}, std::pair{5, 30}}) {
            trace += write_line("2.000", request(0x0A, sim::request::file_read())) +
                     read_line("2.100",
                               line_frame(0x0A, read_reply(Bytes(data.begin() + from,
                                                                 data.begin() + to))));
        }
    }
    const sim::Redaction redaction = sim::redact_trace(trace);
    ASSERT_TRUE(redaction.ok) << redaction.problem;
    const std::vector<sim::DecodedFrame> frames = frames_of(camera_side(redaction.text));
    ASSERT_EQ(frames.size(), 6u);
    for (const std::size_t first : {std::size_t{1}, std::size_t{4}}) {
        const Bytes& small = frames[first].payload;
        const Bytes& next = frames[first + 1].payload;
        EXPECT_EQ(Bytes(small.begin() + sim::READ_DATA_OFFSET, small.end()),
                  Bytes(data.begin(), data.begin() + 5));
        EXPECT_EQ(Bytes(next.begin() + sim::READ_DATA_OFFSET,
                        next.begin() + sim::READ_DATA_OFFSET + 7),
                  Bytes(data.begin() + 5, data.begin() + 12));
        EXPECT_FALSE(holds_run_of(next, data, 12, 4));
    }
}

// A read reply whose data to stand in for is one byte that took an escape:
// no 00 is left to make it add up, so the checksum takes the difference
// (and the frame still holds); the bytes the host skips before a start
// byte are 00; a reply cut by a time-out is stood in for, and the reply
// after it taken apart afresh.
TEST(Redaction, StandsInForCutRepliesAndWhatTheHostSkips) {
    Bytes block = picture(13);
    block[12] = 0xC0;
    const Bytes whole = line_frame(0x0A, read_reply(block));
    const Bytes cut = line_frame(0x0C, read_reply(picture(40)));
    const std::string trace =
        OPENING + write_line("1.000", request(0x08, sim::request::file_open("A.PMP"))) +
        read_line("1.100", line_frame(0x08, {0x02, 0x0A, 0x00, 0x00, 0x00})) +
        write_line("2.000", request(0x0A, sim::request::file_read())) +
        read_line("2.100", join({{0x55, 0xAA}, whole})) +
        write_line("3.000", request(0x0C, sim::request::file_read())) +
        read_line("3.100", Bytes(cut.begin(), cut.begin() + 30)) +
        "3013.000 port timeout op=read\n3013.100 port recover\n3013.200 port purge "
        "unread=0\n" +
        write_line("3014.000", request(0x0C, sim::request::file_read())) +
        read_line("3014.100", join({Bytes(cut.begin() + 30, cut.end()), cut}));
    const sim::Redaction redaction = sim::redact_trace(trace);
    ASSERT_TRUE(redaction.ok) << redaction.problem;
    const CameraSide after = camera_side(redaction.text);
    const std::vector<sim::DecodedFrame> frames = frames_of(after);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[1].checksum_ok);
    EXPECT_EQ(frames[1].payload.size(), read_reply(block).size());
    EXPECT_NE(frames[1].payload.back(), 0xC0);
    EXPECT_EQ(Bytes(after.answers[1].begin(), after.answers[1].begin() + 2),
              (Bytes{0x00, 0x00}));
    EXPECT_EQ(frames[2].payload.size(), read_reply(picture(40)).size());
    EXPECT_TRUE(frames[2].checksum_ok);
    // The cut reply's bytes, and the rest of it that the host skipped.
    EXPECT_FALSE(holds_run_of(after.bytes, picture(40), 12, 4));
}

TEST(Redaction, RefusesATraceTheReplayCannotUseAndRedactsARedactedOneToItself) {
    const sim::Redaction camera =
        sim::redact_trace("0.010 " + support::trace_opening(support::WHO_CAMERA) + "\n");
    EXPECT_FALSE(camera.ok);
    EXPECT_EQ(camera.problem.rfind("trace line 1: a trace from the camera's", 0), 0u)
        << camera.problem;
    const sim::Redaction shapeless =
        sim::redact_trace(OPENING + "0.020 port read n=2 C0 …\n");
    EXPECT_FALSE(shapeless.ok);
    EXPECT_EQ(shapeless.problem.rfind("trace line 2: ", 0), 0u) << shapeless.problem;

    const sim::Redaction once = sim::redact_trace(get_trace() + "7.000 app ex");
    ASSERT_TRUE(once.ok) << once.problem;
    const sim::Redaction twice = sim::redact_trace(once.text);
    ASSERT_TRUE(twice.ok) << twice.problem;
    EXPECT_EQ(twice.text, once.text);
}

}  // namespace
