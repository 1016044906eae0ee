// The frame codec against the scripted port: the exact line bytes of the
// frames it writes, and what it makes of the bytes it reads.
#include "link/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "testkit/line_frames.h"
#include "testkit/script_port.h"

namespace {

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        script_port_reset();
        link_set_sequence(0x00);
    }
};

Bytes repeated(int count, std::uint8_t value) {
    return Bytes(static_cast<std::size_t>(count), value);
}

// Bytes that need stuffing and bytes that do not, in a pattern that does
// not repeat with any short period.
Bytes mixed_payload(int count) {
    Bytes bytes;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(state >> 16));
        if (i % 7 == 0) {
            bytes.back() = static_cast<std::uint8_t>(0xC0 + i % 2);
        }
        if (i % 11 == 0) {
            bytes.back() = 0x7D;
        }
    }
    return bytes;
}

// --- Sending ---------------------------------------------------------------

struct EncodeCase {
    const char* name;
    std::uint8_t sequence;
    Bytes payload;
    Bytes line;
};

TEST_F(FrameTest, SendWritesTheExactLineBytesInOneWrite) {
    const std::vector<EncodeCase> cases = {
        {"empty payload", 0x00, {}, {0xC0, 0x00, 0x00, 0xC1}},
        {"plain payload", 0x00, {0x01, 0x02}, {0xC0, 0x00, 0x01, 0x02, 0xFD, 0xC1}},
        {"sequence 02", 0x02, {0x02, 0x06}, {0xC0, 0x02, 0x02, 0x06, 0xF6, 0xC1}},
        {"checksum C0 stuffed", 0x00, {0x40}, {0xC0, 0x00, 0x40, 0x7D, 0xE0, 0xC1}},
        {"checksum 7D stuffed", 0x00, {0x83}, {0xC0, 0x00, 0x83, 0x7D, 0x5D, 0xC1}},
        {"payload C1 7D stuffed",
         0x04,
         {0xC1, 0x7D},
         {0xC0, 0x04, 0x7D, 0xE1, 0x7D, 0x5D, 0xBE, 0xC1}},
        {"control C0 not stuffed", 0xC0, {}, {0xC0, 0xC0, 0x40, 0xC1}},
    };
    for (const EncodeCase& c : cases) {
        script_port_reset();
        link_set_sequence(c.sequence);
        EXPECT_EQ(frame_send(static_cast<int>(c.payload.size()), c.payload.data()), 0)
            << c.name;
        ASSERT_EQ(script_port_writes().size(), 1u) << c.name;
        EXPECT_EQ(script_port_writes()[0], c.line) << c.name;
        EXPECT_EQ(script_port_recovers(), 0) << c.name;
    }
}

TEST_F(FrameTest, SendTakesTheLargestPayloadFullyStuffed) {
    // 64 bytes C1 and the rest C0 sum to 0x40, so the checksum is C0 and
    // every byte after the control byte is stuffed: the worst case.
    Bytes payload = repeated(FRAME_MAX_SEND_PAYLOAD, 0xC0);
    for (int i = 0; i < 64; ++i) {
        payload[static_cast<std::size_t>(i) * 50] = 0xC1;
    }
    ASSERT_EQ(payload.size(), 4108u);
    EXPECT_EQ(frame_send(4108, payload.data()), 0);
    ASSERT_EQ(script_port_writes().size(), 1u);
    const Bytes& line = script_port_writes()[0];
    EXPECT_EQ(line.size(), 2u * 4108u + 5u);
    EXPECT_EQ(line[line.size() - 3], 0x7D);  // the checksum C0, stuffed
    EXPECT_EQ(line[line.size() - 2], 0xE0);
    const HostFrame frame = decode_host_frame(line);
    EXPECT_TRUE(frame.ok) << frame.problem;
    EXPECT_EQ(frame.payload, payload);
}

TEST_F(FrameTest, SendRefusesCountsOutsideTheLimitWithoutWriting) {
    const Bytes payload = repeated(4109, 0x11);
    for (int count : {4109, -1, -4108}) {
        EXPECT_EQ(frame_send(count, payload.data()), STATUS_TOO_LONG) << count;
    }
    EXPECT_TRUE(script_port_writes().empty());
    EXPECT_EQ(script_port_recovers(), 0);
}

TEST_F(FrameTest, ShortWriteOfAFrameRecoversThePort) {
    const Bytes payload = {0x01, 0x02};
    for (int accepted : {0, 5}) {
        script_port_reset();
        script_port_limit_write(accepted);
        EXPECT_EQ(frame_send(2, payload.data()), STATUS_IO) << accepted;
        EXPECT_EQ(script_port_recovers(), 1) << accepted;
    }
}

TEST_F(FrameTest, ControlFramesAreTheFixedFourBytes) {
    EXPECT_EQ(frame_send_control(FRAME_CODE_NAK), 0);
    EXPECT_EQ(frame_send_control(FRAME_CODE_RESET), 0);
    ASSERT_EQ(script_port_writes().size(), 2u);
    EXPECT_EQ(script_port_writes()[0], LINE_NAK);
    EXPECT_EQ(script_port_writes()[1], LINE_RESET);

    script_port_limit_write(3);
    EXPECT_EQ(frame_send_control(FRAME_CODE_RESET), STATUS_IO);
    EXPECT_EQ(script_port_recovers(), 1);
}

// --- Receiving -------------------------------------------------------------

struct DecodeCase {
    const char* name;
    Bytes line;
    int result;
    std::uint8_t control;
    Bytes payload;
};

TEST_F(FrameTest, ReceiveUnstuffsAndHandsOverControlAndPayload) {
    const std::vector<DecodeCase> cases = {
        {"garbage before the start byte",
         {0x01, 0xC1, 0x7D, 0xFF, 0xC0, 0x00, 0x01, 0x02, 0xFD, 0xC1},
         2,
         0x00,
         {0x01, 0x02}},
        {"control frame, empty payload", {0xC0, 0x81, 0x7F, 0xC1}, 0, 0x81, {}},
        {"7D E1 is C1", {0xC0, 0x00, 0x7D, 0xE1, 0x3F, 0xC1}, 1, 0x00, {0xC1}},
        {"7D 7D is 5D", {0xC0, 0x00, 0x7D, 0x7D, 0xA3, 0xC1}, 1, 0x00, {0x5D}},
        {"stuffed control byte", {0xC0, 0x7D, 0xE0, 0x40, 0xC1}, 0, 0xC0, {}},
        {"start byte inside is data", {0xC0, 0x00, 0xC0, 0x40, 0xC1}, 1, 0x00, {0xC0}},
        {"escape before the end byte is dropped",
         {0xC0, 0x02, 0xFE, 0x7D, 0xC1},
         0,
         0x02,
         {}},
    };
    for (const DecodeCase& c : cases) {
        script_port_reset();
        script_port_feed(c.line);
        Bytes out(8, 0xEE);
        std::uint8_t control = 0x55;
        EXPECT_EQ(frame_receive(8, out.data(), &control), c.result) << c.name;
        EXPECT_EQ(control, c.control) << c.name;
        Bytes expected = c.payload;
        expected.resize(8, 0xEE);  // the rest of the buffer is left alone
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_TRUE(script_port_writes().empty()) << c.name;
        EXPECT_EQ(script_port_recovers(), 0) << c.name;
        EXPECT_EQ(script_port_unread(), 0) << c.name;
    }
}

struct FailureCase {
    const char* name;
    Bytes line;
    int ending;  // 0 nothing, 1 a read that times out, 2 a read that fails
    int result;
    int recovers;
};

TEST_F(FrameTest, ReceiveFailuresAndWhichOfThemRecover) {
    const std::vector<FailureCase> cases = {
        {"empty frame", {0xC0, 0xC1}, 0, STATUS_TOO_LONG, 0},
        {"one zero byte", {0xC0, 0x00, 0xC1}, 0, STATUS_IO, 0},
        {"silence before a start byte", {}, 1, STATUS_IO, 0},
        {"garbage, then silence", {0x00, 0xC1, 0x7D}, 1, STATUS_IO, 0},
        {"read failure before a start byte", {0x12}, 2, STATUS_IO, 0},
        {"silence inside a frame", {0xC0, 0x00, 0x01}, 1, STATUS_IO, 1},
        {"silence after an escape", {0xC0, 0x00, 0x7D}, 1, STATUS_IO, 1},
        {"read failure inside a frame", {0xC0, 0x00}, 2, STATUS_IO, 1},
    };
    for (const FailureCase& c : cases) {
        script_port_reset();
        script_port_feed(c.line);
        if (c.ending == 1) {
            script_port_feed_timeout();
        } else if (c.ending == 2) {
            script_port_feed_failure();
        }
        // A good frame after the failure shows that nothing read past it.
        script_port_feed({0xC0, 0x00, 0x00, 0xC1});
        Bytes out(8);
        std::uint8_t control = 0;
        EXPECT_EQ(frame_receive(8, out.data(), &control), c.result) << c.name;
        EXPECT_EQ(script_port_recovers(), c.recovers) << c.name;
        EXPECT_TRUE(script_port_writes().empty()) << c.name;
        EXPECT_EQ(script_port_unread(), 4) << c.name;
    }
}

struct LengthCase {
    int capacity;
    int payload_length;
    int result;
    int unread;  // line bytes the receiver must leave on the line
};

TEST_F(FrameTest, OverLongFrameStopsAtTheByteThatMakesItTooLong) {
    // A rejected frame carries plain bytes and a wrong checksum: it must
    // be refused by length alone, with no NAK, its tail left unread.
    const std::vector<LengthCase> cases = {
        {4104, 4104, 4104, 0},
        {4104, 4105, STATUS_TOO_LONG, 1},    // refused at its checksum
        {4104, 5000, STATUS_TOO_LONG, 896},  // at payload byte 4106
        {8000, 4109, 4109, 0},               // 4111 decoded bytes
        {8000, 4110, STATUS_TOO_LONG, 1},    // 4112 decoded bytes
        {8000, 6000, STATUS_TOO_LONG, 1891},
        {0, 0, 0, 0},
        {0, 1, STATUS_TOO_LONG, 1},
    };
    for (const LengthCase& c : cases) {
        script_port_reset();
        const bool accepted = c.result >= 0;
        const Bytes payload =
            accepted ? mixed_payload(c.payload_length) : repeated(c.payload_length, 0x01);
        script_port_feed(accepted ? line_frame(0x02, payload)
                                  : line_frame_with_sum(0x02, payload, 0x00));
        // The buffer is exactly capacity bytes, so that a write beyond it
        // shows under the address sanitizer.
        Bytes out(static_cast<std::size_t>(c.capacity));
        std::uint8_t control = 0;
        const std::string name =
            std::to_string(c.capacity) + "/" + std::to_string(c.payload_length);
        EXPECT_EQ(frame_receive(c.capacity, out.data(), &control), c.result) << name;
        EXPECT_EQ(script_port_unread(), c.unread) << name;
        EXPECT_TRUE(script_port_writes().empty()) << name;
        EXPECT_EQ(script_port_recovers(), 0) << name;
        if (accepted) {
            EXPECT_EQ(control, 0x02) << name;
            out.resize(static_cast<std::size_t>(c.payload_length));
            EXPECT_EQ(out, payload) << name;
        }
    }
}

TEST_F(FrameTest, BadChecksumIsAnsweredWithANakAndTheResentFrameTaken) {
    const Bytes good = {0xC0, 0x00, 0x01, 0x02, 0xFD, 0xC1};
    // Each bad frame is followed by line noise, which the receiver skips
    // up to the resent frame's start byte.
    const std::vector<Bytes> bad_frames = {
        {0xC0, 0x00, 0x01, 0x03, 0xFD, 0xC1, 0x42},
        {0xC0, 0x00, 0x01, 0x7D, 0xC1, 0x7D},  // ends with a pending escape
        {0xC0, 0x05, 0xC1},
    };
    for (const Bytes& bad : bad_frames) {
        script_port_reset();
        script_port_feed(bad);
        script_port_feed(good);
        Bytes out(4);
        std::uint8_t control = 0xFF;
        EXPECT_EQ(frame_receive(4, out.data(), &control), 2);
        EXPECT_EQ(control, 0x00);
        EXPECT_EQ(out, Bytes({0x01, 0x02, 0x00, 0x00}));
        EXPECT_EQ(script_port_writes(), std::vector<Bytes>({LINE_NAK}));
        EXPECT_EQ(script_port_recovers(), 0);
    }
}

TEST_F(FrameTest, FiveBadFramesInOneReceiveGiveUp) {
    const Bytes bad = line_frame_with_sum(0x00, {0x01}, 0x00);
    const Bytes good = line_frame(0x00, {0x01});
    for (int bad_count : {4, 5}) {
        script_port_reset();
        for (int i = 0; i < bad_count; ++i) {
            script_port_feed(bad);
        }
        script_port_feed(good);
        Bytes out(4);
        std::uint8_t control = 0;
        const int result = frame_receive(4, out.data(), &control);
        EXPECT_EQ(script_port_writes(),
                  std::vector<Bytes>(static_cast<std::size_t>(bad_count), LINE_NAK))
            << bad_count;
        EXPECT_EQ(script_port_recovers(), 0) << bad_count;
        if (bad_count < FRAME_RECEIVE_ATTEMPTS) {
            EXPECT_EQ(result, 1) << bad_count;
            EXPECT_EQ(script_port_unread(), 0) << bad_count;
        } else {
            EXPECT_EQ(result, STATUS_RETRIES) << bad_count;
            EXPECT_EQ(script_port_unread(), static_cast<int>(good.size()));
        }
    }
}

TEST_F(FrameTest, ShortNakWriteRecoversAndFails) {
    const Bytes good = line_frame(0x00, {0x01});
    script_port_feed(line_frame_with_sum(0x00, {0x01}, 0x00));
    script_port_feed(good);
    script_port_limit_write(2);
    Bytes out(4);
    std::uint8_t control = 0;
    EXPECT_EQ(frame_receive(4, out.data(), &control), STATUS_IO);
    EXPECT_EQ(script_port_writes(), std::vector<Bytes>({LINE_NAK}));
    EXPECT_EQ(script_port_recovers(), 1);
    EXPECT_EQ(script_port_unread(), static_cast<int>(good.size()));
}

}  // namespace
