// Connect, disconnect, change directory and the directory walk, through the
// real exchange over the scripted port.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "camera/commands.h"
#include "camera_script.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string PICTURE_DIR = "/PIC_CAM/PIC00000";
const char UNTOUCHED[] = "untouched";

// A directory-entry reply: echo, result byte, three bytes of no meaning,
// then the 8-byte name field and the 3-byte extension field.
Bytes entry_reply(Bytes echo, std::uint8_t result, const std::string& name,
                  const std::string& extension, Bytes tail = {}) {
    return join({echo,
                 {result, 0x00, 0x00, 0x00},
                 text_bytes(name),
                 text_bytes(extension),
                 tail});
}

const Bytes FIRST_ECHO = {0x02, 0x05};
const Bytes NEXT_ECHO = {0x02, 0x06};

// How the camera answers a command whose reply the host ignores.
enum class Answer { none, data, odd_code };

void feed_answer(Answer answer) {
    if (answer == Answer::data) {
        feed_reply({0x01, 0x01, 0xFF});
    } else if (answer == Answer::odd_code) {
        script_port_feed(line_frame(CAMERA_ODD_CODE, {}));
    }
}

using Directory = CameraTest;

// Connect tells only whether the exchange failed; disconnect tells nothing.
TEST_F(Directory, ConnectAndDisconnectSendTheirPacketsWhateverTheAnswer) {
    const Bytes connect = {0x01, 0x01, 0x50, 0x49, 0x58, 0x46, 0x20, 0x20,
                           0x20, 0x20, 0x20, 0x50, 0x58, 0x46, 0x2D, 0x31,
                           0x30, 0x30, 0x31, 0x20, 0x20, 0x20, 0x20, 0x20,
                           0x20, 0x20, 0x20, 0x20, 0x31, 0x2E, 0x30, 0x30};
    const std::pair<Answer, Status> answers[] = {{Answer::none, STATUS_IO},
                                                 {Answer::data, 0},
                                                 {Answer::odd_code, STATUS_UNKNOWN_CODE}};
    for (const auto& [answer, connected] : answers) {
        SCOPED_TRACE(static_cast<int>(answer));
        script_port_reset();
        feed_answer(answer);
        CaptureStdout();
        EXPECT_EQ(cam_connect(), connected);
        feed_answer(answer);
        EXPECT_EQ(cam_disconnect(), 0);
        const std::string printed = GetCapturedStdout();
        EXPECT_EQ(host_requests(), (std::vector<Bytes>{connect, {0x01, 0x02}}));
        // Only the exchange's own message for an odd code, nothing of theirs.
        EXPECT_EQ(printed,
                  answer == Answer::odd_code ? ODD_CODE_MESSAGE + ODD_CODE_MESSAGE : "");
    }
    EXPECT_EQ(std::string(HostIdentity), "PIXF     PXF-1001         1.00");
}

TEST_F(Directory, ChangeDirSendsThePathAndIgnoresAnyReply) {
    const Bytes request = join({{0x02, 0x02}, text_bytes(PICTURE_DIR), {0x00}});
    ASSERT_EQ(request.size(), 20u);
    for (const Bytes& reply :
         std::vector<Bytes>{{0x02, 0x02, 0x00}, {0x02, 0x02, 0x01}, {0xFF}, {}}) {
        script_port_reset();
        feed_reply(reply);
        CaptureStdout();
        EXPECT_EQ(cam_change_dir(PICTURE_DIR.c_str()), 0);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(host_requests(), std::vector<Bytes>{request});
    }
}

TEST_F(Directory, ChangeDirPrintsTheExchangeCodeAndReturnsIt) {
    struct Case {
        const char* what;
        Bytes line;
        Status result;
        std::string printed;
    };
    const Case cases[] = {
        {"time-out", {}, STATUS_IO, "cdコマンドでエラー: rc = [-1]\n"},
        {"empty frame", EMPTY_FRAME, STATUS_TOO_LONG, "cdコマンドでエラー: rc = [-2]\n"},
        {"odd control code", line_frame(CAMERA_ODD_CODE, {}), STATUS_UNKNOWN_CODE,
         ODD_CODE_MESSAGE + "cdコマンドでエラー: rc = [-4]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script_port_reset();
        script_port_feed(c.line);
        CaptureStdout();
        EXPECT_EQ(cam_change_dir(PICTURE_DIR.c_str()), c.result);
        EXPECT_EQ(GetCapturedStdout(), c.printed);
    }
}

TEST_F(Directory, WalkRequests) {
    char name[CAM_NAME_SIZE];
    cam_dir_first("", name);
    cam_dir_next(name);
    cam_dir_first(PICTURE_DIR.c_str(), name);
    EXPECT_EQ(
        host_requests(),
        (std::vector<Bytes>{{0x02, 0x05, 0x00},
                            {0x02, 0x06},
                            join({{0x02, 0x05}, text_bytes(PICTURE_DIR), {0x00}})}));
}

TEST_F(Directory, EntryReplies) {
    struct Case {
        const char* what;
        bool next;  // cam_dir_next, else cam_dir_first("")
        Bytes reply;
        Status rc;
        const char* name;  // what the buffer holds afterwards
    };
    const Case cases[] = {
        {"longest name", false, entry_reply(FIRST_ECHO, 0, "PIC00001", "PMP"), 0,
         "PIC00001.PMP"},
        {"no extension", false, entry_reply(FIRST_ECHO, 0, "ABCD    ", "   "), 0, "ABCD"},
        {"inner blank dropped", false, entry_reply(FIRST_ECHO, 0, "A B     ", "TXT"), 0,
         "AB.TXT"},
        {"no dot after a blank byte 14", false,
         entry_reply(FIRST_ECHO, 0, "AB      ", " XY"), 0, "ABXY"},
        {"all blank", false, entry_reply(FIRST_ECHO, 0, "        ", "   "), 0, ""},
        {"zero byte ends the text", false,
         entry_reply(FIRST_ECHO, 0, std::string("AB\0CD   ", 8), "PMP"), 0, "AB"},
        {"bytes 3-5 and after 16 ignored", false,
         join({FIRST_ECHO,
               {0x00, 0xC0, 0x7D, 0xFF},
               text_bytes("PIC00001PMP"),
               {0xC1, 0x00, 0x20}}),
         0, "PIC00001.PMP"},
        {"next entry", true, entry_reply(NEXT_ECHO, 0, "PIC00002", "PMP"), 0,
         "PIC00002.PMP"},
        {"short reply: missing fields are blanks", false, {0x02, 0x05, 0x00}, 0, ""},
        {"short reply: part of the name", false,
         join({FIRST_ECHO, {0, 0, 0, 0}, text_bytes("ABCD")}), 0, "ABCD"},
        {"short reply: one extension byte", false,
         join({FIRST_ECHO, {0, 0, 0, 0}, text_bytes("ABCDEFGHJ")}), 0, "ABCDEFGH.J"},
        {"no entry", false, {0x02, 0x05, 0x01}, STATUS_NO_ENTRY, UNTOUCHED},
        {"no entry, fields present", false,
         entry_reply(FIRST_ECHO, 0x02, "PIC00001", "PMP"), STATUS_NO_ENTRY, UNTOUCHED},
        {"no entry after next", true, {0x02, 0x06, 0xFF}, STATUS_NO_ENTRY, UNTOUCHED},
        {"echo only", false, {0x02, 0x05}, -100, UNTOUCHED},
        {"empty reply", false, {}, -100, UNTOUCHED},
        {"first answered as next", false, entry_reply(NEXT_ECHO, 0, "PIC00001", "PMP"),
         -100, UNTOUCHED},
        {"next answered as first", true, entry_reply(FIRST_ECHO, 0, "PIC00001", "PMP"),
         -100, UNTOUCHED},
        {"wrong class byte", false, entry_reply({0x01, 0x05}, 0, "PIC00001", "PMP"), -100,
         UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script_port_reset();
        feed_reply(c.reply);
        char name[CAM_NAME_SIZE];
        std::strcpy(name, UNTOUCHED);
        const Status rc = c.next ? cam_dir_next(name) : cam_dir_first("", name);
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(Directory, FailedExchangeCodePassesUnchanged) {
    struct Case {
        const char* what;
        Bytes line;
        Status rc;
    };
    const Case cases[] = {
        {"time-out", {}, -1},
        {"empty frame", EMPTY_FRAME, -2},
        {"odd control code", line_frame(CAMERA_ODD_CODE, {}), -4},
    };
    for (const Case& c : cases) {
        for (bool next : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (next ? ", next" : ", first"));
            script_port_reset();
            script_port_feed(c.line);
            char name[CAM_NAME_SIZE];
            std::strcpy(name, UNTOUCHED);
            CaptureStdout();
            EXPECT_EQ(next ? cam_dir_next(name) : cam_dir_first("", name), c.rc);
            GetCapturedStdout();  // the exchange's own message, if any
            EXPECT_STREQ(name, UNTOUCHED);
        }
    }
}

// A short entry reply leaves the rest of cam_packet as an earlier, longer
// reply wrote it; none of those bytes may reach the name.
TEST_F(Directory, ShortReplyNeverTakesAnEarlierReplysBytes) {
    char name[CAM_NAME_SIZE];
    feed_reply(entry_reply(FIRST_ECHO, 0, "PIC00001", "PMP"));
    ASSERT_EQ(cam_dir_first("", name), 0);
    ASSERT_STREQ(name, "PIC00001.PMP");

    feed_reply({0x02, 0x06, 0x00});
    EXPECT_EQ(cam_dir_next(name), 0);
    EXPECT_STREQ(name, "");

    feed_reply(join({NEXT_ECHO, {0, 0, 0, 0}, text_bytes("AB")}));
    EXPECT_EQ(cam_dir_next(name), 0);
    EXPECT_STREQ(name, "AB");
}

TEST_F(Directory, PathLongerThanThePacketIsRefusedBeforeSending) {
    const std::string longest(CAM_MAX_PATH_LENGTH, 'p');
    const std::string too_long(CAM_MAX_PATH_LENGTH + 1, 'p');
    ASSERT_EQ(longest.size(), 4101u);

    // The longest path fills cam_packet exactly and goes out.
    char name[CAM_NAME_SIZE];
    EXPECT_EQ(cam_dir_first(longest.c_str(), name), -1);  // no answer
    CaptureStdout();
    cam_change_dir(longest.c_str());
    EXPECT_EQ(GetCapturedStdout(), "cdコマンドでエラー: rc = [-1]\n");
    const Bytes first = join({{0x02, 0x05}, text_bytes(longest), {0x00}});
    const Bytes change = join({{0x02, 0x02}, text_bytes(longest), {0x00}});
    EXPECT_EQ(host_requests(), (std::vector<Bytes>{first, change}));
    EXPECT_EQ(first.size(), 4104u);

    // One character more: nothing sent, cam_packet unchanged.
    script_port_reset();
    std::memset(cam_packet.bytes, 0x5A, CAM_PACKET_SIZE);
    std::strcpy(name, UNTOUCHED);
    EXPECT_EQ(cam_dir_first(too_long.c_str(), name), -2);
    EXPECT_STREQ(name, UNTOUCHED);
    CaptureStdout();
    EXPECT_EQ(cam_change_dir(too_long.c_str()), STATUS_TOO_LONG);
    EXPECT_EQ(GetCapturedStdout(), "cdコマンドでエラー: rc = [-2]\n");
    EXPECT_TRUE(script_port_writes().empty());
    EXPECT_EQ(
        std::vector<std::uint8_t>(cam_packet.bytes, cam_packet.bytes + CAM_PACKET_SIZE),
        std::vector<std::uint8_t>(CAM_PACKET_SIZE, 0x5A));
}

}  // namespace
