// The replay of a recorded run without a line: a trace's text in, the
// host's bytes in, the camera's pieces out. What a trace gives a replay
// (its frames, their answers, time-outs, a device gone and writes that did
// not go out whole, up to its last whole line, with CR LF line ends as
// well), the check of each host frame byte for byte and at its line speed,
// the gaps kept or not, the holds of the host's output, and the one line of
// the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/sim_replay.h"
#include "support/bytes.h"
#include "support/trace_format.h"
#include "testkit/line_frames.h"

namespace {

using sim::Bytes;
using sim::LinePiece;
using sim::ReplaySide;
using support::cat;
using support::join;

// The first line of a host's trace, at 10 ms.
const std::string OPENING = "0.010 " + support::trace_opening(support::WHO_HOST) + "\n";

// A host's trace: a connect answered in two pieces, a read whose reply
// never came, a close answered, then the device gone while the host
// waited for the disconnect's reply.
const std::string TRACE =
    OPENING +
    "0.020 app program name=pixfetch version=1.0 platform=linux\n"
    "0.100 link frame from=host type=data seq=00 length=2 sum=ok\n"
    "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
    "0.700 port read n=3 C0 00 01\n"
    "0.900 port read n=4 01 00 FE C1\n"
    "0.950 link frame from=camera type=data seq=00 length=3 sum=ok\n"
    "1.000 port write n=6 sent=6 C0 02 02 0C F0 C1\n"
    "3011.000 port timeout op=read\n"
    "3011.100 port recover\n"
    "3012.000 port write n=6 sent=6 C0 02 02 0B F1 C1\n"
    "3012.500 port read n=7 C0 02 02 0B 00 F1 C1\n"
    "3013.000 port write n=6 sent=6 C0 04 01 02 F9 C1\n"
    "3020.000 port error op=read\n"
    "3020.000 port gone\n"
    "3021.000 app exit code=0\n";

const Bytes CONNECT{0xC0, 0x00, 0x01, 0x01, 0xFE, 0xC1};
const Bytes READ{0xC0, 0x02, 0x02, 0x0C, 0xF0, 0xC1};
const Bytes CLOSE{0xC0, 0x02, 0x02, 0x0B, 0xF1, 0xC1};
const Bytes DISCONNECT{0xC0, 0x04, 0x01, 0x02, 0xF9, 0xC1};

ReplaySide replay_of(const std::string& trace, bool timing = false) {
    return ReplaySide(sim::read_replay_script(trace), sim::ReplayOptions{timing});
}

Bytes bytes_of(const std::vector<LinePiece>& pieces) {
    Bytes all;
    for (const LinePiece& piece : pieces) {
        all = cat(all, piece.bytes);
    }
    return all;
}

std::string with_line(std::string trace, const std::string& line) { return trace + line; }

TEST(ReplayScript, TakesTheHostsWritesAndTheCamerasReadsBetweenThem) {
    const sim::ReplayScript script = sim::read_replay_script(TRACE);
    ASSERT_EQ(script.frames.size(), 4u);
    EXPECT_EQ(script.last_line, 16);
    const std::vector<Bytes> written{CONNECT, READ, CLOSE, DISCONNECT};
    const std::vector<int> lines{4, 8, 11, 13};
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(script.frames[i].bytes, written[i]);
        EXPECT_EQ(script.frames[i].line, lines[i]);
    }
    const std::vector<sim::ReplayPiece>& connected = script.frames[0].answer;
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected[0].bytes, (Bytes{0xC0, 0x00, 0x01}));
    EXPECT_DOUBLE_EQ(connected[1].seconds, 0.0009);
    EXPECT_TRUE(script.frames[1].answer.empty());
    const std::vector<sim::ReplayPiece>& gone = script.frames[3].answer;
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_TRUE(gone[0].hang_up);
}

// A trace of the format before this one reads as one of this: its read
// lines are one piece each, as a line of this format without last= is.
// One of this format may group pieces read over a while (last=, the time
// of the last), and carry runs of one byte (XX*N).
TEST(ReplayScript, ReadsTheFormatBeforeAsThisOneAndItsGroupedReads) {
    const std::string body = TRACE.substr(OPENING.size());
    const sim::ReplayScript now = sim::read_replay_script(TRACE);
    const sim::ReplayScript before = sim::read_replay_script(
        "0.010 app trace format=" + std::to_string(support::TRACE_FORMAT_OLDEST) +
        " who=host\n" + body);
    ASSERT_EQ(before.frames.size(), now.frames.size());
    for (std::size_t i = 0; i < now.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(before.frames[i].bytes, now.frames[i].bytes);
        ASSERT_EQ(before.frames[i].answer.size(), now.frames[i].answer.size());
        for (std::size_t j = 0; j < now.frames[i].answer.size(); ++j) {
            EXPECT_EQ(before.frames[i].answer[j].bytes, now.frames[i].answer[j].bytes);
            EXPECT_EQ(before.frames[i].answer[j].last_seconds,
                      now.frames[i].answer[j].seconds);
        }
    }

    const sim::ReplayScript grouped =
        sim::read_replay_script(OPENING +
                                "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                                "0.700 port read n=10 last=20.700 C0 00 01 00*5 FE C1\n");
    ASSERT_EQ(grouped.frames.size(), 1u);
    ASSERT_EQ(grouped.frames[0].answer.size(), 1u);
    const sim::ReplayPiece& piece = grouped.frames[0].answer[0];
    EXPECT_EQ(piece.bytes, (Bytes{0xC0, 0x00, 0x01, 0, 0, 0, 0, 0, 0xFE, 0xC1}));
    EXPECT_DOUBLE_EQ(piece.seconds, 0.0007);
    EXPECT_DOUBLE_EQ(piece.last_seconds, 0.0207);
}

// What a replay cannot use is refused with the trace line that shows it,
// whichever whole line it is; a last line without its line end (a run cut
// short) is left out, whatever it holds.
TEST(ReplayScript, RefusesATraceItCannotUseNamingTheLine) {
    const std::string other_format = std::to_string(support::TRACE_FORMAT + 1);
    struct Row {
        std::string trace;
        std::string says;
    };
    const Row rows[] = {
        {"", "trace line 1: the trace is empty"},
        {OPENING.substr(0, OPENING.size() - 3),
         "trace line 1: the trace ends before its first"},
        {"0.010 " + support::trace_opening(support::WHO_CAMERA) + "\n",
         "trace line 1: a trace from the camera's"},
        {"0.010 app trace format=" + other_format + " who=host\n",
         "trace line 1: format " + other_format + " is not"},
        {"0.010 app program name=pixfetch\n", "trace line 1: not a trace of pixfetch -T"},
        {with_line(TRACE, "3022.000 port read n=4 C0 00 …\n3023.000 app exit code=0\n"),
         "trace line 17: neither a key=value field nor a hex byte"},
        {with_line(TRACE, "3022.000 port read n=4 C0 00\n"),
         "trace line 17: a read whose n= is not its bytes'"},
        {with_line(TRACE, "3022.000 port write n=2 C0 C1\n"),
         "trace line 17: no count sent="},
        {with_line(TRACE, "3022.000 port read n=2 last=3021.999 C0 C1\n"),
         "trace line 17: a read whose last= is no time from its own on"},
        {with_line(TRACE, "3022.000 port read n=2 last=3023 C0 C1\n"),
         "trace line 17: a read whose last= is no time from its own on"},
        {with_line(TRACE, "1234567890123456.000 port read n=2 C0 C1\n"),
         "trace line 17: no time of the form 12.345"},
        {with_line(TRACE, "3022.000 port read n=2 C0 00*0 C1\n"),
         "trace line 17: neither a key=value field nor a hex byte"},
        {with_line(TRACE, "3022.000 port read n=65537 00*65535 00*2\n"),
         "trace line 17: more than the 65536 bytes a line may carry"},
        {with_line(TRACE, "3022.000 port read n=1 00*99999999999999999999\n"),
         "trace line 17: neither a key=value field nor a hex byte"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        try {
            sim::read_replay_script(row.trace);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(row.says, 0), 0u) << e.what();
        }
    }
    for (const char* cut : {"3022.000 port read n=4 C0 0", "3022.000 port read n=4 C0 00",
                            "3022.000 port write n=6 sent=6 C0 00 01 01 FE C1"}) {
        SCOPED_TRACE(cut);
        const sim::ReplayScript script = sim::read_replay_script(with_line(TRACE, cut));
        EXPECT_EQ(script.frames.size(), 4u);
        EXPECT_EQ(script.last_line, 16);
    }
}

// A trace that passed through a Windows editor or mail: its CR LF line
// ends are read as LF, and nothing else changes.
TEST(ReplayScript, ReadsATraceWithCrLfLineEndsAsWithLf) {
    std::string crlf;
    for (char c : TRACE) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const sim::ReplayScript lf = sim::read_replay_script(TRACE);
    const sim::ReplayScript read = sim::read_replay_script(crlf + "3022.000 port re");
    EXPECT_EQ(read.last_line, lf.last_line);
    EXPECT_TRUE(read.run_ended);
    ASSERT_EQ(read.frames.size(), lf.frames.size());
    for (std::size_t i = 0; i < lf.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.frames[i].bytes, lf.frames[i].bytes);
        EXPECT_EQ(read.frames[i].line, lf.frames[i].line);
        ASSERT_EQ(read.frames[i].answer.size(), lf.frames[i].answer.size());
        for (std::size_t j = 0; j < lf.frames[i].answer.size(); ++j) {
            EXPECT_EQ(read.frames[i].answer[j].bytes, lf.frames[i].answer[j].bytes);
        }
    }
}

// A write that did not go out whole is a held frame when it then timed out
// or found the device gone (the device's end is the frame's, not a piece of
// the answer before it); one that sent nothing and failed otherwise is no
// frame the camera saw.
TEST(ReplayScript, AWriteThatDidNotGoOutWholeIsHeldWhereItTimedOutOrTheDeviceWent) {
    const std::string connected = OPENING +
                                  "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                                  "0.300 port read n=7 C0 00 01 01 00 FE C1\n";
    struct Row {
        const char* name;
        std::string lines;
        std::size_t frames;
        sim::WriteEnd end;
        Bytes sent;
    };
    const Row rows[] = {
        {"timed out",
         "4.400 port write n=6 sent=2 C0 02 01 02 FB C1\n4.400 port timeout op=write\n"
         "4.401 port recover\n",
         2,
         sim::WriteEnd::timed_out,
         {0xC0, 0x02}},
        {"device gone",
         "0.400 port write n=6 sent=0 C0 02 01 02 FB C1\n0.400 port error op=write\n"
         "0.400 port gone\n",
         2,
         sim::WriteEnd::gone,
         {}},
        {"failed otherwise",
         "0.400 port write n=6 sent=0 C0 02 01 02 FB C1\n0.400 port error op=write\n"
         "0.401 port recover\n",
         1,
         sim::WriteEnd::whole,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const sim::ReplayScript script = sim::read_replay_script(connected + row.lines);
        ASSERT_EQ(script.frames.size(), row.frames);
        EXPECT_EQ(script.frames[0].answer.size(), 1u);
        const sim::ReplayFrame& last = script.frames.back();
        EXPECT_EQ(last.end, row.end);
        if (row.frames == 2) {
            EXPECT_EQ(last.bytes, row.sent);
            EXPECT_EQ(last.line, 4);
        }
    }
}

// Each frame is answered once its last byte came, however the line split
// it; without timing the pieces go at once but for those after a time-out,
// and the device gone is a hang-up once the host has read the rest.
TEST(ReplaySide, AnswersEachFrameAsRecordedOnceItHasComeWhole) {
    ReplaySide replay = replay_of(TRACE);
    EXPECT_TRUE(
        replay.receive(Bytes(CONNECT.begin(), CONNECT.begin() + 4), 0, 0).empty());
    const std::vector<LinePiece> connected =
        replay.receive(cat(Bytes(CONNECT.begin() + 4, CONNECT.end()), READ), 0, 0);
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(bytes_of(connected), (Bytes{0xC0, 0x00, 0x01, 0x01, 0x00, 0xFE, 0xC1}));
    EXPECT_EQ(connected[1].delay_seconds, 0);
    EXPECT_EQ(bytes_of(replay.receive(CLOSE, 0, 0)),
              (Bytes{0xC0, 0x02, 0x02, 0x0B, 0x00, 0xF1, 0xC1}));
    EXPECT_FALSE(replay.passed());
    const std::vector<LinePiece> gone = replay.receive(DISCONNECT, 0, 0);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_TRUE(gone[0].hang_up);
    EXPECT_TRUE(replay.passed());
    EXPECT_EQ(replay.summary(), "replay: 4 host frames matched");
}

TEST(ReplaySide, KeepsTheGapsAfterATimeOutOrWithTimingAndSpreadsAGroupedRead) {
    const std::string late = OPENING +
                             "1.000 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                             "3011.000 port timeout op=read\n"
                             "3500.000 port read n=2 55 AA\n"
                             "4000.000 port gone\n";
    // A read line of 7 bytes read over 12 ms: in slices 5 ms apart at
    // least (three, 6 ms apart), over the same 12 ms; the next piece after
    // its gap from that line's last byte.
    const std::string grouped = OPENING +
                                "1.000 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                                "2.000 port read n=7 last=14.000 C0 00 01 01 00 FE C1\n"
                                "15.000 port read n=2 55 AA\n";
    struct Row {
        const char* name;
        std::string trace;
        bool timing;
        std::vector<double> delays;
        std::vector<std::size_t> sizes;
    };
    const Row rows[] = {
        {"pieces at once", TRACE, false, {0, 0}, {3, 4}},
        {"pieces with their gaps", TRACE, true, {0.0005, 0.0002}, {3, 4}},
        {"after a time-out, with their gaps", late, false, {3.499, 0.5}, {2, 0}},
        {"a grouped read at once", grouped, false, {0, 0}, {7, 2}},
        {"a grouped read spread over its time",
         grouped,
         true,
         {0.001, 0.006, 0.006, 0.001},
         {2, 2, 3, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReplaySide replay = replay_of(row.trace, row.timing);
        const std::vector<LinePiece> pieces = replay.receive(CONNECT, 0, 0);
        ASSERT_EQ(pieces.size(), row.delays.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_NEAR(pieces[i].delay_seconds, row.delays[i], 1e-9) << i;
            if (i < row.sizes.size()) {
                EXPECT_EQ(pieces[i].bytes.size(), row.sizes[i]) << i;
            }
        }
    }
}

// The first byte that differs names its frame and trace line; the line is
// hung up once that frame has come to its end, and nothing is answered.
TEST(ReplaySide, AFrameThatDiffersIsNamedWithItsTraceLine) {
    ReplaySide replay = replay_of(TRACE);
    replay.receive(CONNECT, 0, 0);
    Bytes other = READ;
    other[3] = 0x0D;
    EXPECT_TRUE(replay.receive(Bytes(other.begin(), other.begin() + 4), 0, 0).empty());
    const std::vector<LinePiece> rest =
        replay.receive(cat(Bytes(other.begin() + 4, other.end()), CLOSE), 0, 0);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].hang_up);
    EXPECT_FALSE(replay.passed());
    EXPECT_EQ(replay.summary(),
              "replay: frame 2 differs (trace line 8): expected C0 02 02 0C F0 C1 got C0 "
              "02 02 0D F0 C1");
}

// A receive that gave up after five bad frames: its last NAK, then the
// recovery's purge at once, which on a pseudo-terminal may drop the NAK
// before the camera reads it. The NAK is a frame that may not come; a
// frame written before a purge with a read or a time-out between is not.
const Bytes NAK{0xC0, 0x81, 0x7F, 0xC1};
const std::string GAVE_UP = OPENING +
                            "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                            "0.300 port read n=7 C0 00 01 01 00 FF C1\n"
                            "0.400 port write n=4 sent=4 C0 81 7F C1\n"
                            "0.401 port recover\n"
                            "0.402 port purge unread=0\n"
                            "0.410 port write n=6 sent=6 C0 02 02 0B F1 C1\n"
                            "0.500 port read n=7 C0 02 02 0B 00 F1 C1\n"
                            "0.600 app exit code=0\n";

TEST(ReplayScript, AFrameWrittenRightBeforeAPurgeMayNotCome) {
    const std::string timed_out = OPENING +
                                  "0.200 port write n=4 sent=4 C0 81 7F C1\n"
                                  "3210.000 port timeout op=read\n"
                                  "3211.000 port recover\n"
                                  "3212.000 port purge unread=0\n";
    const std::string answered = OPENING +
                                 "0.200 port write n=4 sent=4 C0 81 7F C1\n"
                                 "0.300 port read n=2 C0 00\n"
                                 "0.401 port recover\n"
                                 "0.402 port purge unread=0\n";
    const std::string line_errors = OPENING +
                                    "0.200 port write n=4 sent=4 C0 81 7F C1\n"
                                    "0.201 port recover\n"
                                    "0.202 port line-errors frame=1\n"
                                    "0.203 port purge unread=3\n";
    struct Row {
        const char* name;
        std::string trace;
        std::vector<bool> before_purge;
    };
    const Row rows[] = {
        {"a receive that gave up", GAVE_UP, {false, true, false}},
        {"a read that timed out", timed_out, {false}},
        {"a frame answered", answered, {false}},
        {"line errors counted in the recovery", line_errors, {true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const sim::ReplayScript script = sim::read_replay_script(row.trace);
        ASSERT_EQ(script.frames.size(), row.before_purge.size());
        for (std::size_t i = 0; i < script.frames.size(); ++i) {
            EXPECT_EQ(script.frames[i].before_purge, row.before_purge[i]) << i;
        }
    }
}

// The NAK that came is matched as any frame; the one a purge took is
// passed over when the bytes are those of the frame after it, which is
// answered as recorded; bytes that are neither differ, told against the
// frame they matched the longer.
TEST(ReplaySide, GoesOnWhereAFramePurgedBeforeItCameIsMissing) {
    const Bytes close{0xC0, 0x02, 0x02, 0x0B, 0xF1, 0xC1};
    const Bytes closed{0xC0, 0x02, 0x02, 0x0B, 0x00, 0xF1, 0xC1};
    struct Row {
        const char* name;
        Bytes sent;
        Bytes answered;
        bool passed;
        std::string summary;
    };
    const Row rows[] = {
        {"the NAK came", join({NAK, close}), closed, true,
         "replay: 3 host frames matched"},
        {"the NAK was purged", close, closed, true,
         "replay: 2 host frames matched (and 1 purged before they came)"},
        {"another frame in its place",
         {0xC0, 0x02, 0x02, 0x0C, 0xF0, 0xC1},
         {},
         false,
         "replay: frame 3 differs (trace line 7): expected C0 02 02 0B F1 C1 got C0 02 "
         "02 0C F0 C1"},
        {"a NAK that differs",
         {0xC0, 0x81, 0x7E, 0xC1},
         {},
         false,
         "replay: frame 2 differs (trace line 4): expected C0 81 7F C1 got C0 81 7E C1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReplaySide replay = replay_of(GAVE_UP);
        replay.receive(CONNECT, 0, 0);
        const std::vector<LinePiece> answer = replay.receive(row.sent, 0, 0);
        EXPECT_EQ(bytes_of(answer), row.answered);
        EXPECT_EQ(replay.passed(), row.passed);
        EXPECT_EQ(replay.summary(), row.summary);
    }

    // A trace whose last frame may have been purged: a host that ends
    // without it has sent all the others.
    ReplaySide last = replay_of(GAVE_UP.substr(0, GAVE_UP.find("0.410")));
    last.receive(CONNECT, 0, 0);
    EXPECT_TRUE(last.passed());
    EXPECT_EQ(last.summary(),
              "replay: 1 host frames matched (and 1 purged before they came)");
}

TEST(ReplaySide, SaysWhereAHostThatStoppedEarlyOrWentOnLeftTheTrace) {
    ReplaySide early = replay_of(TRACE);
    early.receive(CONNECT, 0, 0);
    EXPECT_FALSE(early.passed());
    EXPECT_EQ(
        early.summary(),
        "replay: 1 host frames matched; the host stopped before frame 2 of 4 (trace "
        "line 8)");
    early.receive({0xC0, 0x02}, 0, 0);
    EXPECT_EQ(
        early.summary(),
        "replay: 1 host frames matched; the host stopped in the middle of frame 2 of "
        "4 (trace line 8)");

    ReplaySide beyond = replay_of(TRACE);
    beyond.receive(join({CONNECT, READ, CLOSE, DISCONNECT, CLOSE}), 0, 0);
    EXPECT_FALSE(beyond.passed());
    EXPECT_EQ(
        beyond.summary(),
        "replay: frame 5 differs (trace line 16): expected nothing more got C0 02 02 "
        "0B F1 C1");

    // A trace that ends before the run did (no "app exit"): a frame after
    // its last one is past its end.
    const std::string cut = TRACE.substr(0, TRACE.find("3021.000 app exit"));
    ReplaySide past = replay_of(cut + "3021.000 app ex");
    const std::vector<LinePiece> after =
        past.receive(join({CONNECT, READ, CLOSE, DISCONNECT, CLOSE}), 0, 0);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after.back().hang_up);
    EXPECT_FALSE(past.passed());
    EXPECT_EQ(past.summary(),
              "replay: frame 5 comes after the end of the trace (trace line 15): got C0 "
              "02 02 0B F1 C1");
}

// A piece told in words: what it does to the host's output, its bytes, its
// pause and a hang-up.
std::string told(const LinePiece& piece) {
    std::string text = piece.host_output == sim::HostOutput::hold     ? "hold "
                       : piece.host_output == sim::HostOutput::let_go ? "let-go "
                                                                      : "";
    if (!piece.bytes.empty()) {
        text += std::to_string(piece.bytes.size()) + " bytes ";
    }
    if (piece.hang_up) {
        text += "hang-up ";
    }
    char pause[32];
    std::snprintf(pause, sizeof pause, "after %.3f", piece.delay_seconds);
    return text + pause;
}

std::vector<std::string> told(const std::vector<LinePiece>& pieces) {
    std::vector<std::string> texts;
    for (const LinePiece& piece : pieces) {
        texts.push_back(told(piece));
    }
    return texts;
}

// Held writes are held: the host's output from before the answer to the
// frame before them (from the line's start for the first), to a moment
// after the recorded end of the last of them, or to the line hung up where
// the device was gone. The host's writes that meet the hold send nothing,
// so the next frame that comes is the one after them.
TEST(ReplaySide, HoldsTheHostsOutputWhereItsWritesDidNotGoOutWhole) {
    const std::string header = OPENING +
                               "100.000 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                               "300.000 port read n=7 C0 00 01 01 00 FE C1\n";
    const std::string held_read =
        "4400.000 port write n=6 sent=0 C0 02 02 0C F0 C1\n4400.000 port timeout "
        "op=write\n"
        "4401.000 port recover\n";
    const std::string close =
        "5400.000 port write n=6 sent=6 C0 02 02 0B F1 C1\n"
        "5500.000 port read n=7 C0 02 02 0B 00 F1 C1\n5600.000 app exit code=0\n";
    struct Row {
        const char* name;
        std::string trace;
        std::vector<std::string> opening;
        Bytes first;  // the first frame the host's write gets out
        std::vector<std::string> answer;
        Bytes then;  // what the host sends after that
        int frames;
    };
    const Row rows[] = {
        {"a write timed out",
         header + held_read + close,
         {},
         CONNECT,
         {"hold after 0.000", "7 bytes after 0.000", "let-go after 5.100"},
         CLOSE,
         3},
        {"two in a row",
         header + held_read +
             "8500.000 port write n=6 sent=3 C0 02 02 0C F0 C1\n8500.000 port timeout "
             "op=write\n" +
             close,
         {},
         CONNECT,
         {"hold after 0.000", "7 bytes after 0.000", "let-go after 9.200"},
         CLOSE,
         4},
        {"the device gone",
         header + "400.000 port write n=6 sent=0 C0 02 02 0C F0 C1\n400.000 port error "
                  "op=write\n"
                  "400.000 port gone\n",
         {},
         CONNECT,
         {"hold after 0.000", "7 bytes after 0.000", "hang-up after 0.100"},
         {},
         2},
        {"the first write",
         OPENING + held_read + close,
         {"hold after 0.000", "let-go after 5.400"},
         CLOSE,
         {"7 bytes after 0.000"},
         {},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReplaySide replay = replay_of(row.trace);
        EXPECT_EQ(told(replay.opening()), row.opening);
        EXPECT_EQ(told(replay.receive(row.first, 0, 0)), row.answer);
        replay.receive(row.then, 0, 0);
        EXPECT_TRUE(replay.passed());
        EXPECT_EQ(replay.summary(),
                  "replay: " + std::to_string(row.frames) + " host frames matched");
    }
}

// Each frame is checked at the line speed of the port settings in force at
// its write, as the host set it when the frame came; a speed the line does
// not tell is not checked.
TEST(ReplaySide, ChecksTheLineSpeedOfEachFrame) {
    const std::string trace =
        OPENING +
        "0.050 port settings baud=38400 data=8 parity=none stop=1\n"
        "100.000 port write n=6 sent=6 C0 00 01 01 FE C1\n"
        "3200.000 port timeout op=read\n"
        "3300.000 port speed baud=19200 accepted=yes\n"
        "3300.000 port settings baud=19200 data=8 parity=none stop=1\n"
        "3400.000 port write n=6 sent=6 C0 00 01 01 FE C1\n"
        "3500.000 port read n=7 C0 00 01 01 00 FE C1\n"
        "3600.000 app exit code=0\n";
    struct Row {
        const char* name;
        std::uint32_t first, second;
        std::string summary;
    };
    const Row rows[] = {
        {"as recorded", 38400, 19200, "replay: 2 host frames matched"},
        {"not told", 0, 0, "replay: 2 host frames matched"},
        {"the first at another", 19200, 19200,
         "replay: frame 1 differs (trace line 3): line speed expected 38400, got 19200"},
        {"the second at another", 38400, 38400,
         "replay: frame 2 differs (trace line 7): line speed expected 19200, got 38400"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReplaySide replay = replay_of(trace);
        const std::vector<LinePiece> first = replay.receive(CONNECT, 0, row.first);
        const std::vector<LinePiece> second = replay.receive(CONNECT, 0, row.second);
        EXPECT_EQ(replay.summary(), row.summary);
        EXPECT_EQ(replay.passed(), row.summary.find("differs") == std::string::npos);
        // A frame at another speed is answered with the end of the line.
        const std::vector<LinePiece>& last = row.first == 19200 ? first : second;
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back().hang_up, !replay.passed());
    }
}

}  // namespace
