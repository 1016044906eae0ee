// Shared helpers of the camera command tests: the camera's replies as data
// frames on the scripted line, and the request payloads the host wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "link/exchange.h"
#include "support/bytes.h"
#include "testkit/line_frames.h"
#include "testkit/script_port.h"

// Any even control byte marks a data reply; the host does not compare it
// with the sequence byte it sent.
constexpr std::uint8_t CAMERA_DATA = 0x02;

inline void feed_reply(const Bytes& payload) {
    script_port_feed(line_frame(CAMERA_DATA, payload));
}

using support::join;
using support::text_bytes;

// The payload of every frame the host wrote, in order; a block that is not
// one well-formed data frame fails the test.
inline std::vector<Bytes> host_requests() {
    std::vector<Bytes> payloads;
    for (const Bytes& block : script_port_writes()) {
        const HostFrame frame = decode_host_frame(block);
        EXPECT_TRUE(frame.ok) << frame.problem;
        payloads.push_back(frame.payload);
    }
    return payloads;
}

// Every test starts from an empty line, the first sequence byte of a run
// and UTF-8 messages.
class CameraTest : public testing::Test {
protected:
    void SetUp() override {
        script_port_reset();
        link_set_sequence(0);
        text_set_encoding(TEXT_UTF8);
    }
};

// A reply frame that is empty (start byte, end byte): the exchange fails
// with its own code for it, unlike a time-out.
inline const Bytes EMPTY_FRAME = {0xC0, 0xC1};

// A control reply of no meaning to the host, and the message the exchange
// prints for it.
constexpr std::uint8_t CAMERA_ODD_CODE = 0x05;
inline const std::string ODD_CODE_MESSAGE =
    "未知のエラーコードです [05]\nカメラをリセットしてください。\n";
