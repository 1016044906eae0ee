// The request exchange against the scripted port: the frames it writes in
// answer to each kind of reply, its retry budgets, its sequence byte, and
// the port recoveries after its failures.
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/trace.h"
#include "link/frame.h"
#include "support/bytes.h"
#include "support/trace_format.h"
#include "testkit/line_frames.h"
#include "testkit/scratch.h"
#include "testkit/script_port.h"

namespace {

// Taken before any test has run: the sequence byte a run starts with.
const std::uint8_t sequence_at_start = link_sequence();

constexpr int CAPACITY = 4104;

class ExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        script_port_reset();
        link_set_sequence(0x00);
        reply.assign(CAPACITY, 0xEE);
    }

    int exchange(const Bytes& request) {
        return link_exchange(static_cast<int>(request.size()), request.data(), CAPACITY,
                             reply.data());
    }

    Bytes reply;
};

// Every block written, taken apart as a host frame; fails on a malformed one.
std::vector<HostFrame> written_frames() {
    std::vector<HostFrame> frames;
    for (const Bytes& block : script_port_writes()) {
        frames.push_back(decode_host_frame(block));
        EXPECT_TRUE(frames.back().ok) << frames.back().problem;
    }
    return frames;
}

void feed_repeated(const Bytes& frame, int times) {
    for (int i = 0; i < times; ++i) {
        script_port_feed(frame);
    }
}

const Bytes RESEND = line_frame(0x81, {});
const Bytes RESET_REQUEST = line_frame(0x83, {});

TEST_F(ExchangeTest, RunStartsWithSequenceZero) { EXPECT_EQ(sequence_at_start, 0x00); }

TEST_F(ExchangeTest, DataReplyIsCopiedOverTheReplyBuffer) {
    const Bytes request = {0x01, 0x02, 0x03};
    script_port_feed(line_frame(0x00, {0xC0, 0x7D, 0x09}));
    EXPECT_EQ(exchange(request), 3);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), Bytes({0xC0, 0x7D, 0x09, 0xEE}));
    const std::vector<HostFrame> frames = written_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].control, 0x00);
    EXPECT_EQ(frames[0].payload, request);
    EXPECT_EQ(script_port_recovers(), 0);
}

TEST_F(ExchangeTest, DataReplySetsTheNextRequestsSequenceByte) {
    struct Step {
        std::uint8_t reply_control;
        std::uint8_t next;
    };
    const std::vector<Step> steps = {
        {0x00, 0x02}, {0x0C, 0x0E}, {0x0E, 0x00}, {0x1E, 0x10},
        {0x42, 0x44}, {0xFE, 0xF0}, {0xC0, 0xC2}, {0x08, 0x0A},
    };
    for (const Step& s : steps) {
        script_port_reset();
        link_set_sequence(0x06);
        script_port_feed(line_frame(s.reply_control, {}));  // empty data reply
        script_port_feed(line_frame(0x00, {0x33}));
        EXPECT_EQ(exchange({0x10}), 0) << int(s.reply_control);
        EXPECT_EQ(exchange({0x11}), 1) << int(s.reply_control);
        const std::vector<HostFrame> frames = written_frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].control, 0x06);
        EXPECT_EQ(frames[1].control, s.next) << int(s.reply_control);
        EXPECT_EQ(link_sequence(), 0x02);
    }
}

TEST_F(ExchangeTest, ResendReplyWritesTheSameFrameAgain) {
    link_set_sequence(0x0A);
    script_port_feed(RESEND);
    script_port_feed(line_frame(0x0A, {0x44, 0x55}));
    EXPECT_EQ(exchange({0x01, 0xC1, 0x7D}), 2);
    const std::vector<Bytes>& writes = script_port_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], writes[0]);
    EXPECT_EQ(decode_host_frame(writes[0]).control, 0x0A);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), Bytes({0x44, 0x55}));
    EXPECT_EQ(link_sequence(), 0x0C);
    EXPECT_EQ(script_port_recovers(), 0);
}

TEST_F(ExchangeTest, ResetRequestWritesTheResetFrameAndRestartsTheSequence) {
    link_set_sequence(0x0A);
    const Bytes request = {0x07, 0x08};
    script_port_feed(RESET_REQUEST);
    script_port_feed(line_frame(0x04, {}));
    EXPECT_EQ(exchange(request), 0);
    const std::vector<Bytes>& writes = script_port_writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], line_frame(0x0A, request));
    EXPECT_EQ(writes[1], LINE_RESET);
    EXPECT_EQ(writes[2], line_frame(0x00, request));
    EXPECT_EQ(link_sequence(), 0x06);
    EXPECT_EQ(script_port_recovers(), 0);
}

TEST_F(ExchangeTest, TenResendRepliesExhaustTheResendBudget) {
    link_set_sequence(0x0A);
    const Bytes request = {0x21};
    feed_repeated(RESEND, 11);
    EXPECT_EQ(exchange(request), STATUS_RETRIES);
    EXPECT_EQ(script_port_writes(), std::vector<Bytes>(10, line_frame(0x0A, request)));
    EXPECT_EQ(script_port_unread(), static_cast<int>(RESEND.size()));
    EXPECT_EQ(link_sequence(), 0x0A);
    EXPECT_EQ(script_port_recovers(), 0);
}

TEST_F(ExchangeTest, FiveResetRequestsExhaustTheResetBudget) {
    link_set_sequence(0x0A);
    const Bytes request = {0x21};
    feed_repeated(RESET_REQUEST, 6);
    EXPECT_EQ(exchange(request), STATUS_RETRIES);
    std::vector<Bytes> expected = {line_frame(0x0A, request)};
    for (int i = 0; i < 4; ++i) {
        expected.push_back(LINE_RESET);
        expected.push_back(line_frame(0x00, request));
    }
    EXPECT_EQ(script_port_writes(), expected);
    EXPECT_EQ(script_port_unread(), static_cast<int>(RESET_REQUEST.size()));
    EXPECT_EQ(link_sequence(), 0x00);
    EXPECT_EQ(script_port_recovers(), 0);
}

TEST_F(ExchangeTest, BudgetsAreSeparateAndFullAtEveryCall) {
    // Nine of each kind is one short of either budget, in one call and in
    // the next: 14 request frames per call, then the data reply.
    for (int call = 0; call < 2; ++call) {
        script_port_reset();
        feed_repeated(RESEND, 9);
        feed_repeated(RESET_REQUEST, 4);
        script_port_feed(line_frame(0x00, {0x66}));
        EXPECT_EQ(exchange({0x31}), 1) << call;
        int requests = 0;
        int resets = 0;
        for (const Bytes& block : script_port_writes()) {
            (block == LINE_RESET ? resets : requests) += 1;
        }
        EXPECT_EQ(requests, 14) << call;
        EXPECT_EQ(resets, 4) << call;
    }
}

TEST_F(ExchangeTest, UnknownControlCodePrintsItAndFails) {
    text_set_encoding(TEXT_UTF8);
    struct Case {
        std::uint8_t control;
        const char* digits;
    };
    for (const Case& c : {Case{0x85, "85"}, Case{0x01, "01"}, Case{0xAF, "af"}}) {
        script_port_reset();
        link_set_sequence(0x0A);
        script_port_feed(line_frame(c.control, {0x12}));
        script_port_feed(line_frame(0x00, {}));
        testing::internal::CaptureStdout();
        const int result = exchange({0x01});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, STATUS_UNKNOWN_CODE) << c.digits;
        EXPECT_EQ(printed, std::string("未知のエラーコードです [") + c.digits +
                               "]\nカメラをリセットしてください。\n");
        EXPECT_EQ(script_port_writes().size(), 1u) << c.digits;
        EXPECT_EQ(link_sequence(), 0x0A) << c.digits;
        EXPECT_EQ(script_port_recovers(), 0) << c.digits;
    }
}

TEST_F(ExchangeTest, SharedBufferResendCarriesWhatTheControlReplyLeft) {
    reply[0] = 0x10;
    reply[1] = 0x20;
    reply[2] = 0x30;
    script_port_feed(line_frame(0x81, {0xAA, 0xBB}));
    script_port_feed(line_frame(0x00, {0x77}));
    EXPECT_EQ(link_exchange(3, reply.data(), CAPACITY, reply.data()), 1);
    const std::vector<HostFrame> frames = written_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, Bytes({0x10, 0x20, 0x30}));
    EXPECT_EQ(frames[1].payload, Bytes({0xAA, 0xBB, 0x30}));
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), Bytes({0x77, 0xBB, 0x30}));
}

struct FailureCase {
    const char* name;
    int count;
    std::function<void()> arrange;
    int result;
    int writes;
    int recovers;  // frame codec's own, plus one by the exchange where due
};

TEST_F(ExchangeTest, FailuresAndTheRecoveriesAfterThem) {
    const Bytes bad = line_frame_with_sum(0x00, {0x01}, 0x00);
    const std::vector<FailureCase> cases = {
        {"request too long", 4109, [] {}, STATUS_TOO_LONG, 0, 1},
        {"negative count", -1, [] {}, STATUS_TOO_LONG, 0, 1},
        {"request written short", 2, [] { script_port_limit_write(3); }, STATUS_IO, 1, 2},
        {"no reply", 2, [] {}, STATUS_IO, 1, 1},
        {"reply broken off", 2,
         [] {
             script_port_feed({0xC0, 0x00, 0x01});
             script_port_feed_timeout();
         },
         STATUS_IO, 1, 2},
        {"empty reply frame", 2,
         [] {
             script_port_feed({0xC0, 0xC1});
         },
         STATUS_TOO_LONG, 1, 1},
        {"reply too long", 2,
         [] { script_port_feed(line_frame(0x00, Bytes(4105, 0x01))); }, STATUS_TOO_LONG,
         1, 1},
        {"five bad replies", 2, [&bad] { feed_repeated(bad, 5); }, STATUS_RETRIES, 6, 1},
        {"NAK written short", 2,
         [&bad] {
             script_port_feed(bad);
             script_port_on_write([](const Bytes&) { script_port_limit_write(1); });
         },
         STATUS_IO, 2, 2},
        {"reset frame written short", 2,
         [] {
             script_port_feed(RESET_REQUEST);
             script_port_on_write([](const Bytes&) { script_port_limit_write(1); });
         },
         STATUS_IO, 2, 1},
    };
    const Bytes request(4109, 0x42);
    for (const FailureCase& c : cases) {
        script_port_reset();
        link_set_sequence(0x0A);
        c.arrange();
        EXPECT_EQ(link_exchange(c.count, request.data(), CAPACITY, reply.data()),
                  c.result)
            << c.name;
        EXPECT_EQ(static_cast<int>(script_port_writes().size()), c.writes) << c.name;
        EXPECT_EQ(script_port_recovers(), c.recovers) << c.name;
        EXPECT_EQ(link_sequence(), 0x0A) << c.name;
    }
}

// Whether a reply frame came whole, with a right checksum, whatever its
// control byte and however the exchange ended; each exchange asks afresh.
TEST_F(ExchangeTest, HeardIsAFrameWithARightChecksumWhateverItSaid) {
    const Bytes bad = line_frame_with_sum(0x00, {0x01}, 0x00);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Status result;
        bool heard;
    };
    const Case cases[] = {
        {"a data reply", [] { script_port_feed(line_frame(0x00, {0x01})); }, 1, true},
        {"resends until the budget is gone", [] { feed_repeated(RESEND, 10); },
         STATUS_RETRIES, true},
        {"resets until the budget is gone", [] { feed_repeated(RESET_REQUEST, 5); },
         STATUS_RETRIES, true},
        {"an unknown code", [] { script_port_feed(line_frame(0x85, {})); },
         STATUS_UNKNOWN_CODE, true},
        {"a damaged reply, then a whole one",
         [&bad] {
             script_port_feed(bad);
             script_port_feed(line_frame(0x00, {0x01}));
         },
         1, true},
        {"no reply", [] {}, STATUS_IO, false},
        {"damaged replies only", [&bad] { feed_repeated(bad, 5); }, STATUS_RETRIES,
         false},
        {"an empty frame",
         [] {
             script_port_feed({0xC0, 0xC1});
         },
         STATUS_TOO_LONG, false},
    };
    text_set_encoding(TEXT_UTF8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exchange before had a reply: nothing of it is left.
        script_port_reset();
        script_port_feed(line_frame(0x00, {}));
        exchange({0x02, 0x06});
        ASSERT_TRUE(link_heard());
        script_port_reset();
        c.arrange();
        testing::internal::CaptureStdout();  // the unknown code's message
        const Status result = exchange({0x02, 0x06});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(link_heard(), c.heard);
    }
}

// The device gone in the middle of a reply: the exchange fails at once,
// writes nothing more (no NAK, no resend), and holds the notice that names
// the device, which comes before the caller's message and only once
// however many exchanges fail after it.
TEST_F(ExchangeTest, ALostDeviceIsNamedOnceBeforeTheNextMessage) {
    script_port_feed({0xC0, 0x00, 0x01});
    script_port_feed_loss();
    text_set_encoding(TEXT_UTF8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(exchange({0x02, 0x06}), STATUS_IO);
    EXPECT_EQ(exchange({0x02, 0x06}), STATUS_IO);
    EXPECT_EQ(script_port_writes().size(), 1u);  // the first request alone
    text_print(TEXT_WALK_BROKEN);
    EXPECT_EQ(exchange({0x01, 0x02}), STATUS_IO);
    text_print(TEXT_WALK_BROKEN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "デバイス script との接続が切れました。\n"
              "ディレクトリを最後まで読めませんでした。\n"
              "ディレクトリを最後まで読めませんでした。\n");
}

}  // namespace

namespace {

// The link's lines of a trace of one exchange, frames left out: each as its
// event and its fields, as written.
std::vector<std::string> traced_decisions(const std::function<void()>& script) {
    testkit::ScratchFolder folder("pixfetch-link-trace");
    const std::string path = folder.path() + "/trace.txt";
    script_port_reset();
    link_set_sequence(0x00);
    script();
    EXPECT_TRUE(trace_start(path.c_str()));
    Bytes reply(CAPACITY);
    const Bytes request{0x02, 0x06};
    testing::internal::CaptureStdout();  // the unknown code's message
    link_exchange(static_cast<int>(request.size()), request.data(), CAPACITY,
                  reply.data());
    testing::internal::GetCapturedStdout();
    trace_stop();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> decisions;
    for (const support::TraceLine& line : support::read_trace(text)) {
        EXPECT_TRUE(line.ok) << line.problem;
        if (line.source != "link" || line.event == "frame") {
            continue;
        }
        std::string decision = line.event;
        for (const auto& [key, value] : line.fields) {
            decision += " " + key + "=" + value;
        }
        decisions.push_back(decision);
    }
    return decisions;
}

// What the link decides is in the trace, with the budget left and, for a
// give-up, its code.
TEST(ExchangeTrace, EveryDecisionIsALine) {
    const Bytes data = line_frame(0x0E, {0x02, 0x06});
    const Bytes damaged = line_frame_with_sum(0x00, {0x02, 0x06}, 0x00);
    struct Row {
        const char* name;
        std::function<void()> script;
        std::vector<std::string> decisions;
    };
    using support::cat;
    const std::string accepted = "reply length=2 next-seq=00";
    // clang-format off
    const Row rows[] = {
        {"data", [&] { script_port_feed(data); }, {accepted}},
        {"noise first", [&] { script_port_feed(cat({0x11, 0x22}, data)); }, {"skipped n=2", accepted}},
        {"damaged", [&] { script_port_feed(cat(damaged, data)); }, {"nak attempts-left=4", accepted}},
        {"resend", [&] { script_port_feed(cat(RESEND, data)); }, {"resend left=9", accepted}},
        {"reset", [&] { script_port_feed(cat(RESET_REQUEST, data)); }, {"reset left=4", accepted}},
        {"unknown code", [&] { script_port_feed(line_frame(0x85, {})); }, {"give-up code=-4 why=unknown-code"}},
        {"silence", [] {}, {"give-up code=-1 why=receive"}},
        {"ten resends", [&] { feed_repeated(RESEND, 10); }, {"resend left=9", "resend left=8", "resend left=7", "resend left=6", "resend left=5", "resend left=4", "resend left=3", "resend left=2", "resend left=1", "give-up code=-3 why=resends"}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(traced_decisions(row.script), row.decisions);
    }
    // Five damaged frames: a NAK for each, then the receiver gives up.
    std::vector<std::string> naks;
    for (int left = 4; left >= 0; --left) {
        naks.push_back("nak attempts-left=" + std::to_string(left));
    }
    naks.push_back("give-up code=-3 why=receive");
    EXPECT_EQ(traced_decisions([&] { feed_repeated(damaged, 5); }), naks);
}

}  // namespace
