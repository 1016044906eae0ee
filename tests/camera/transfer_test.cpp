// File open, read and close, through the real exchange over the scripted
// port.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/commands.h"
#include "camera_script.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const Bytes READ_REQUEST = {0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
const Bytes CLOSE_REQUEST = {0x02, 0x0B, 0x00, 0x00};

// `length` bytes of file content, different from block to block.
Bytes block_bytes(int length, std::uint8_t seed) {
    Bytes data;
    for (int i = 0; i < length; ++i) {
        data.push_back(static_cast<std::uint8_t>(seed + i * 7));
    }
    return data;
}

// A reply to the read request carrying `data`, with any byte 4.
Bytes read_reply(const Bytes& data, std::uint8_t byte4 = 0x00) {
    const auto length = static_cast<unsigned>(data.size());
    return join({{0x02, 0x0C, 0x00, 0x00, byte4, static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length & 0xFF)},
                 data});
}

const Bytes EMPTY_BLOCK = read_reply({});

// The camera's frames of a case on a line of its own.
void serve_line(const std::vector<Bytes>& frames) {
    script_port_reset();
    for (const Bytes& frame : frames) {
        script_port_feed(frame);
    }
}

std::string too_large_message(int capacity) {
    char text[200];
    std::snprintf(text, sizeof text, text_format(TEXT_PICTURE_TOO_LARGE, TEXT_UTF8),
                  capacity);
    return text;
}

Bytes image_bytes(const ImageBuffer& image) {
    return Bytes(image.data, image.data + image.count);
}

using Transfer = CameraTest;

TEST_F(Transfer, OpenAndCloseRequests) {
    cam_file_open("PIC00001.PMP");
    cam_file_close();
    EXPECT_EQ(host_requests(),
              (std::vector<Bytes>{
                  join({{0x02, 0x0A, 0x00, 0x00}, text_bytes("PIC00001.PMP"), {0x00}}),
                  CLOSE_REQUEST}));
    EXPECT_EQ(host_requests()[0].size(), 17u);
}

TEST_F(Transfer, OpenAndCloseReplies) {
    struct Case {
        bool close;
        Bytes reply;
        Status rc;
    };
    const Case cases[] = {
        {false, {0x02, 0x0A, 0x00, 0x00, 0x00}, 0},
        {false, {0x02, 0x0A, 0x00, 0x00, 0x07}, 7},
        {false, {0x02, 0x0A, 0x00, 0x00, 0xFF, 0x12, 0x34}, 255},
        {false, {0x02, 0x0A, 0x00, 0x00}, -100},
        {false, {0x02, 0x0A, 0x00, 0x01, 0x00}, -100},
        {false, {0x02, 0x0B, 0x00, 0x00, 0x00}, -100},
        {false, {}, -100},
        {true, {0x02, 0x0B, 0x00}, 0},
        {true, {0x02, 0x0B, 0x05}, 5},
        {true, {0x02, 0x0B, 0xFF, 0x01, 0x01}, 255},
        {true, {0x02, 0x0B}, -100},
        {true, {0x02, 0x0A, 0x00}, -100},
        {true, {}, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        script_port_reset();
        feed_reply(c.reply);
        EXPECT_EQ(c.close ? cam_file_close() : cam_file_open("PIC00001.PMP"), c.rc);
    }
}

TEST_F(Transfer, OpenAndCloseTurnEveryFailedExchangeIntoMinusOne) {
    Bytes ten_resends;
    for (int i = 0; i < LINK_RESEND_BUDGET; ++i) {
        ten_resends = join({ten_resends, line_frame(LINK_CODE_RESEND, {})});
    }
    struct Case {
        const char* what;
        Bytes line;
    };
    const Case cases[] = {
        {"time-out", {}},
        {"empty frame (-2)", EMPTY_FRAME},
        {"resend budget spent (-3)", ten_resends},
        {"odd control code (-4)", line_frame(CAMERA_ODD_CODE, {})},
    };
    for (const Case& c : cases) {
        for (bool close : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (close ? ", close" : ", open"));
            script_port_reset();
            script_port_feed(c.line);
            CaptureStdout();
            EXPECT_EQ(close ? cam_file_close() : cam_file_open("A.PMP"), -1);
            GetCapturedStdout();  // the exchange's own message, if any
        }
    }
}

TEST_F(Transfer, OpenNameLongerThanThePacketIsRefusedBeforeSending) {
    const std::string longest(CAM_MAX_OPEN_NAME_LENGTH, 'n');
    ASSERT_EQ(longest.size(), 4099u);
    feed_reply({0x02, 0x0A, 0x00, 0x00, 0x00});
    EXPECT_EQ(cam_file_open(longest.c_str()), 0);
    ASSERT_EQ(host_requests().size(), 1u);
    EXPECT_EQ(host_requests()[0],
              join({{0x02, 0x0A, 0x00, 0x00}, text_bytes(longest), {0x00}}));

    script_port_reset();
    std::memset(cam_packet.bytes, 0x5A, CAM_PACKET_SIZE);
    const std::string too_long(CAM_MAX_OPEN_NAME_LENGTH + 1, 'n');
    EXPECT_EQ(cam_file_open(too_long.c_str()), -1);
    EXPECT_TRUE(script_port_writes().empty());
    EXPECT_EQ(cam_packet.bytes[0], 0x5A);
    EXPECT_EQ(cam_packet.bytes[CAM_PACKET_SIZE - 1], 0x5A);
}

TEST_F(Transfer, ReadGathersBlocksUntilAnEmptyOne) {
    const Bytes first = block_bytes(300, 0x11);
    const Bytes second = {0xC0, 0x7D};  // stuffed on the line, plain here
    // 300 bytes go out as block length 01 2C; byte 4 carries no meaning.
    const Bytes first_reply = read_reply(first, 0xAB);
    ASSERT_EQ(first_reply[5], 0x01);
    ASSERT_EQ(first_reply[6], 0x2C);
    feed_reply(first_reply);
    feed_reply(read_reply(second, 0xFF));
    feed_reply(EMPTY_BLOCK);

    cam_image.count = 12345;
    CaptureStdout();
    EXPECT_EQ(cam_file_read_all(CAM_IMAGE_SIZE, &cam_image), 0);
    EXPECT_EQ(GetCapturedStdout(), "...\n");
    EXPECT_EQ(host_requests(), std::vector<Bytes>(3, READ_REQUEST));
    EXPECT_EQ(cam_image.count, 302);
    EXPECT_EQ(image_bytes(cam_image), join({first, second}));
}

TEST_F(Transfer, ReadFailures) {
    const Bytes two = {0x21, 0x22};
    struct Case {
        const char* what;
        std::vector<Bytes> line;  // the camera's frames, in order
        Status rc;
        std::string printed;
        Bytes image;   // what the count covers afterwards
        int requests;  // read requests sent
    };
    const Case cases[] = {
        {"empty file", {line_frame(CAMERA_DATA, EMPTY_BLOCK)}, 0, ".\n", {}, 1},
        {"wrong echo mid-file",
         {line_frame(CAMERA_DATA, read_reply(two)),
          line_frame(CAMERA_DATA, {0x02, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00})},
         -100,
         ".\n",
         two,
         2},
        {"silence on the third read",
         {line_frame(CAMERA_DATA, read_reply(two)),
          line_frame(CAMERA_DATA, read_reply(two))},
         -1,
         "..\n",
         join({two, two}),
         3},
        {"four-byte reply",
         {line_frame(CAMERA_DATA, {0x02, 0x0C, 0x00, 0x00})},
         -100,
         "\n",
         {},
         1},
        {"five-byte reply: no block length",
         {line_frame(CAMERA_DATA, {0x02, 0x0C, 0x00, 0x00, 0x00})},
         -100,
         "\n",
         {},
         1},
        {"six-byte reply: half a block length",
         {line_frame(CAMERA_DATA, {0x02, 0x0C, 0x00, 0x00, 0x00, 0x00})},
         -100,
         "\n",
         {},
         1},
        {"block runs past the reply",
         {line_frame(CAMERA_DATA, read_reply(two)),
          line_frame(CAMERA_DATA,
                     {0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x03, 0x31, 0x32})},
         -100,
         ".\n",
         two,
         2},
        // -2 of the exchange is passed on as it is, with no too-large message.
        {"empty frame",
         {line_frame(CAMERA_DATA, read_reply(two)), EMPTY_FRAME},
         -2,
         ".\n",
         two,
         2},
        {"odd control code",
         {line_frame(CAMERA_ODD_CODE, {})},
         -4,
         ODD_CODE_MESSAGE + "\n",
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve_line(c.line);
        // Bytes an earlier reply left in cam_packet must not become data.
        std::memset(cam_packet.bytes, 0x77, CAM_PACKET_SIZE);
        CaptureStdout();
        EXPECT_EQ(cam_file_read_all(CAM_IMAGE_SIZE, &cam_image), c.rc);
        EXPECT_EQ(GetCapturedStdout(), c.printed);
        EXPECT_EQ(image_bytes(cam_image), c.image);
        EXPECT_EQ(host_requests(),
                  std::vector<Bytes>(static_cast<std::size_t>(c.requests), READ_REQUEST));
    }
}

// The first block alone, then the rest: the first read sends one request
// and prints nothing, the file stays open; reading on prints that block's
// dot first and ends as the whole read ends, with the same requests, dots
// and data. A first block that failed, or was the empty one, sends nothing
// more.
TEST_F(Transfer, FirstBlockThenTheRest) {
    const Bytes first = block_bytes(300, 0x31);
    const Bytes second = {0x41, 0x42};
    struct Case {
        const char* what;
        std::vector<Bytes> line;  // the camera's frames, in order
        int capacity;
        Status first_rc;
        Bytes first_image;  // what the count covers after the first block
        Status rc;
        std::string printed;  // by reading on
        Bytes image;
        int requests;  // read requests sent in all
    };
    const Case cases[] = {
        {"two blocks",
         {line_frame(CAMERA_DATA, read_reply(first)),
          line_frame(CAMERA_DATA, read_reply(second)),
          line_frame(CAMERA_DATA, EMPTY_BLOCK)},
         CAM_IMAGE_SIZE,
         300,
         first,
         0,
         "...\n",
         join({first, second}),
         3},
        {"empty file",
         {line_frame(CAMERA_DATA, EMPTY_BLOCK)},
         CAM_IMAGE_SIZE,
         0,
         {},
         0,
         ".\n",
         {},
         1},
        {"no answer to the first read", {}, CAM_IMAGE_SIZE, -1, {}, -1, "\n", {}, 1},
        {"a first block past the capacity",
         {line_frame(CAMERA_DATA, read_reply(first))},
         299,
         STATUS_TOO_LARGE,
         {},
         STATUS_TOO_LARGE,
         "\n" + too_large_message(299),
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve_line(c.line);
        cam_image.count = 12345;
        CaptureStdout();
        const Status first_rc = cam_file_read_first(c.capacity, &cam_image);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(first_rc, c.first_rc);
        EXPECT_EQ(image_bytes(cam_image), c.first_image);
        EXPECT_EQ(script_port_writes().size(), 1u);
        CaptureStdout();
        EXPECT_EQ(cam_file_read_on(c.capacity, &cam_image, first_rc), c.rc);
        EXPECT_EQ(GetCapturedStdout(), c.printed);
        EXPECT_EQ(image_bytes(cam_image), c.image);
        EXPECT_EQ(host_requests(),
                  std::vector<Bytes>(static_cast<std::size_t>(c.requests), READ_REQUEST));
    }
}

// A file larger than the capacity: the block that would pass it is not
// taken, nothing lands beyond it and no further request goes out.
TEST_F(Transfer, ReadStopsAtTheCapacity) {
    struct Case {
        int capacity;
        Status rc;
        std::string printed;
        int count;
        int requests;
    };
    const Case cases[] = {
        {302, 0, "...\n", 302, 3},
        {301, STATUS_TOO_LARGE, ".\n" + too_large_message(301), 300, 2},
        {0, STATUS_TOO_LARGE, "\n" + too_large_message(0), 0, 1},
    };
    const Bytes first = block_bytes(300, 0x01);
    const Bytes second = {0x41, 0x42};
    const Bytes file = join({first, second});
    auto image = std::make_unique<ImageBuffer>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        script_port_reset();
        feed_reply(read_reply(first));
        feed_reply(read_reply(second));
        feed_reply(EMPTY_BLOCK);
        std::memset(image->data, 0xEE, CAM_IMAGE_SIZE);
        CaptureStdout();
        EXPECT_EQ(cam_file_read_all(c.capacity, image.get()), c.rc);
        EXPECT_EQ(GetCapturedStdout(), c.printed);
        EXPECT_EQ(image->count, c.count);
        EXPECT_EQ(image_bytes(*image), Bytes(file.begin(), file.begin() + c.count));
        EXPECT_EQ(image->data[c.count], 0xEE);
        EXPECT_EQ(static_cast<int>(script_port_writes().size()), c.requests);
    }
}

// The whole ImageBuffer: a file of exactly its size is read, one byte more
// is refused with the count still covering the blocks taken (a write past
// data would land on the count).
TEST_F(Transfer, ReadFillsTheImageBufferAndNotOneByteMore) {
    constexpr int BLOCK = 4096;
    constexpr int FULL_BLOCKS = CAM_IMAGE_SIZE / BLOCK;  // 37
    constexpr int REST = CAM_IMAGE_SIZE - FULL_BLOCKS * BLOCK;
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        script_port_reset();
        for (int i = 0; i < FULL_BLOCKS; ++i) {
            const auto seed = static_cast<std::uint8_t>(i);
            feed_reply(read_reply(block_bytes(BLOCK, seed)));
        }
        const Bytes last = block_bytes(REST + extra, 0x99);
        feed_reply(read_reply(last));
        feed_reply(EMPTY_BLOCK);

        CaptureStdout();
        const Status rc = cam_file_read_all(CAM_IMAGE_SIZE, &cam_image);
        const std::string printed = GetCapturedStdout();
        const std::string dots(FULL_BLOCKS, '.');
        if (extra == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(printed, dots + "..\n");
            EXPECT_EQ(cam_image.count, CAM_IMAGE_SIZE);
            EXPECT_EQ(cam_image.data[CAM_IMAGE_SIZE - 1], last.back());
        } else {
            EXPECT_EQ(rc, STATUS_TOO_LARGE);
            EXPECT_EQ(printed, dots + "\n" + too_large_message(CAM_IMAGE_SIZE));
            EXPECT_EQ(cam_image.count, FULL_BLOCKS * BLOCK);
            EXPECT_EQ(static_cast<int>(script_port_writes().size()), FULL_BLOCKS + 1);
        }
    }
}

}  // namespace
