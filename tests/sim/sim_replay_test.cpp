// The replay of a recorded run without a line: a trace's text in, the
// host's bytes in, the camera's pieces out. What a trace gives a replay
// (its frames, their answers, time-outs and a device gone), the check of
// each host frame byte for byte, the gaps kept or not, and the one line of
// the end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/sim_replay.h"
#include "testkit/bytes.h"
#include "testkit/line_frames.h"

namespace {

using sim::Bytes;
using sim::LinePiece;
using sim::ReplaySide;
using support::cat;
using support::join;

// A host's trace: a connect answered in two pieces, a read whose reply
// never came, a close answered, then the device gone while the host
// waited for the disconnect's reply.
const char TRACE[] =
    "0.010 app trace format=1 who=host\n"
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

// What a replay cannot use is refused with the trace line that shows it; a
// last line cut in the middle (a run that crashed) is not.
TEST(ReplayScript, RefusesATraceItCannotUseNamingTheLine) {
    struct Row {
        std::string trace;
        const char* says;
    };
    const Row rows[] = {
        {"", "trace line 1: the trace is empty"},
        {"0.010 app trace format=1 who=camera\n",
         "trace line 1: a trace from the camera's"},
        {"0.010 app trace format=2 who=host\n", "trace line 1: format 2 is not"},
        {"0.010 app program name=pixfetch\n", "trace line 1: not a trace of pixfetch -T"},
        {with_line(TRACE, "3022.000 port read n=4 C0 00 …\n3023.000 app exit code=0\n"),
         "trace line 17: neither a key=value field nor a hex byte"},
        {with_line(TRACE, "3022.000 port read n=4 C0 00\n"),
         "trace line 17: a read whose n= is not its bytes'"},
        {with_line(TRACE, "3022.000 port write n=2 C0 C1\n"),
         "trace line 17: no count sent="},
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
    EXPECT_EQ(sim::read_replay_script(with_line(TRACE, "3022.000 port read n=4 C0 0"))
                  .frames.size(),
              4u);
}

// A write the device took nothing of is no frame the camera saw.
TEST(ReplayScript, AWriteThatSentNothingIsNoFrame) {
    const sim::ReplayScript script = sim::read_replay_script(
        "0.010 app trace format=1 who=host\n"
        "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
        "0.300 port read n=7 C0 00 01 01 00 FE C1\n"
        "0.400 port write n=6 sent=0 C0 02 01 02 FB C1\n"
        "0.400 port error op=write\n"
        "0.400 port gone\n");
    ASSERT_EQ(script.frames.size(), 1u);
    ASSERT_EQ(script.frames[0].answer.size(), 2u);
    EXPECT_TRUE(script.frames[0].answer[1].hang_up);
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

TEST(ReplaySide, KeepsTheGapsAfterATimeOutOrWithTiming) {
    const std::string late =
        "0.010 app trace format=1 who=host\n"
        "1.000 port write n=6 sent=6 C0 00 01 01 FE C1\n"
        "3011.000 port timeout op=read\n"
        "3500.000 port read n=2 55 AA\n"
        "4000.000 port gone\n";
    struct Row {
        const char* name;
        std::string trace;
        bool timing;
        std::vector<double> delays;
    };
    const Row rows[] = {
        {"pieces at once", TRACE, false, {0, 0}},
        {"pieces with their gaps", TRACE, true, {0.0005, 0.0002}},
        {"after a time-out, with their gaps", late, false, {3.499, 0.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReplaySide replay = replay_of(row.trace, row.timing);
        const std::vector<LinePiece> pieces = replay.receive(CONNECT, 0, 0);
        ASSERT_EQ(pieces.size(), row.delays.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_NEAR(pieces[i].delay_seconds, row.delays[i], 1e-9) << i;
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
}

}  // namespace
