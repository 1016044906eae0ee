// The check command over a scripted camera and port: the speeds it tries in
// turn (two connects each), what it prints for each, the walk of the
// picture directory once one answers and what it says of it, a device that
// goes on the way, and the exit code.
#include "app/check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/text.h"
#include "script_camera.h"
#include "testkit/script_port.h"

namespace {

using Calls = std::vector<std::string>;
using Names = std::vector<std::string>;

// The lines check prints, as the texts give them.
std::string answers(int baud) { return std::to_string(baud) + " baud: 応答あり\n"; }
std::string silent(int baud) { return std::to_string(baud) + " baud: 応答なし\n"; }
std::string found(int baud, int pictures) {
    return "カメラは " + std::to_string(baud) + " baud で応答しました。画像 " +
           std::to_string(pictures) + " 枚。\n";
}
std::string speed(int baud) {
    return "カメラは " + std::to_string(baud) + " baud で応答しました。\n";
}
std::string use(int selector) {
    return "-B" + std::to_string(selector) + " を付けて実行してください。\n";
}
const std::string NONE =
    "どの速度でもカメラから応答がありません。ケーブルと電源を確かめてください。\n";
const std::string BROKEN = "ディレクトリを最後まで読めませんでした。\n";

// The camera's calls: `connects` connect requests, then the rest.
Calls calls(int connects, const Calls& rest) {
    Calls all(static_cast<std::size_t>(connects), "connect");
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}
const std::string CD = "cd /PIC_CAM/PIC00000";
const std::string FIRST = "first ";
const std::string NEXT = "next";
const std::string END = "disconnect";

const Names TWO = {"PIC00001.PMP", "PIC00002.PMP"};

// A command of the camera and its nth call, where the device goes.
struct Call {
    const char* command;
    int nth;
};

struct Row {
    const char* name;
    int chosen;                   // the -B selector
    int silent_connects;          // connects that fail before one answers (6: none)
    Names entries;                // the picture directory
    const char* failing;          // a command whose every call fails (nullptr: none)
    Status failure;               // with this result
    Call lost;                    // the device goes at this call, or NEVER
    std::vector<int> speeds_set;  // port_change_speed, in order
    std::string printed;          // after the device line
    Calls camera;                 // the camera's calls
    int exit_code;
    bool heard = false;  // the failing command's replies came whole
};

// A failing row is named, not dumped.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The device never goes.
constexpr Call NEVER = {nullptr, 0};

// clang-format off
const Row ROWS[] = {
    {"ChosenAnswers",            3, 0, TWO, nullptr, 0, NEVER, {},     answers(38400) + found(38400, 2), calls(1, {CD, FIRST, NEXT, NEXT, END}), APP_EXIT_OK},
    {"FirstConnectMissed",       3, 1, TWO, nullptr, 0, NEVER, {},     answers(38400) + found(38400, 2), calls(2, {CD, FIRST, NEXT, NEXT, END}), APP_EXIT_OK},
    {"NextSpeedAnswers",         3, 2, TWO, nullptr, 0, NEVER, {2},    silent(38400) + answers(19200) + found(19200, 2) + use(2), calls(3, {CD, FIRST, NEXT, NEXT, END}), APP_EXIT_OK},
    {"LastSpeedAnswers",         1, 4, {"PIC00001.PMP"}, nullptr, 0, NEVER, {3, 2}, silent(9600) + silent(38400) + answers(19200) + found(19200, 1) + use(2), calls(5, {CD, FIRST, NEXT, END}), APP_EXIT_OK},
    {"NoSpeedAnswers",           2, 6, TWO, nullptr, 0, NEVER, {3, 1}, silent(19200) + silent(38400) + silent(9600) + NONE, calls(6, {}), APP_EXIT_NO_ANSWER},
    {"EmptyDirectory",           3, 0, {},  nullptr, 0, NEVER, {},     answers(38400) + found(38400, 0), calls(1, {CD, FIRST, END}), APP_EXIT_OK},
    {"OnlyPicturesCounted",      3, 0, {"PIC00001.PMP", "NOTES.TXT", "PIC00002.pmp", "PMP", "PIC00003.PMP"}, nullptr, 0, NEVER, {}, answers(38400) + found(38400, 2), calls(1, {CD, FIRST, NEXT, NEXT, NEXT, NEXT, NEXT, END}), APP_EXIT_OK},
    {"CdFails",                  3, 0, TWO, "cd", STATUS_IO, NEVER, {}, answers(38400) + BROKEN + speed(38400), calls(1, {CD, END}), APP_EXIT_OK},
    {"WalkFailsAtNext",          3, 0, TWO, "next", STATUS_IO, NEVER, {}, answers(38400) + BROKEN + speed(38400), calls(1, {CD, FIRST, NEXT, END}), APP_EXIT_OK},
    {"ReplyNotBelongingAtOtherSpeed", 3, 2, TWO, "first", STATUS_WRONG_REPLY, NEVER, {2}, silent(38400) + answers(19200) + BROKEN + speed(19200) + use(2), calls(3, {CD, FIRST, END}), APP_EXIT_OK},
    {"NameGivenAgain",           3, 0, {"PIC00001.PMP", "PIC00001.PMP"}, nullptr, 0, NEVER, {}, answers(38400) + BROKEN + speed(38400), calls(1, {CD, FIRST, NEXT, END}), APP_EXIT_OK},
    {"ConnectRepliedWithAnOddCode", 3, 0, TWO, "connect", STATUS_UNKNOWN_CODE, NEVER, {}, answers(38400) + found(38400, 2), calls(1, {CD, FIRST, NEXT, NEXT, END}), APP_EXIT_OK, true},
    {"ConnectRepliedWithResendsOnly", 2, 0, TWO, "connect", STATUS_RETRIES, NEVER, {}, answers(19200) + found(19200, 2), calls(1, {CD, FIRST, NEXT, NEXT, END}), APP_EXIT_OK, true},
    {"DeviceGoneOnTheConnect",   3, 0, TWO, nullptr, 0, {"connect", 1}, {}, "", calls(1, {}), APP_EXIT_PORT_ERROR},
    {"DeviceGoneOnTheSecondConnect", 3, 1, TWO, nullptr, 0, {"connect", 2}, {}, "", calls(2, {}), APP_EXIT_PORT_ERROR},
    {"DeviceGoneAtTheNextSpeed", 3, 2, TWO, nullptr, 0, {"connect", 3}, {2}, silent(38400), calls(3, {}), APP_EXIT_PORT_ERROR},
    {"DeviceGoneOnTheCd",        3, 0, TWO, nullptr, 0, {"cd", 1}, {}, answers(38400) + BROKEN, calls(1, {CD, END}), APP_EXIT_PORT_ERROR},
    {"DeviceGoneInTheWalk",      3, 0, TWO, nullptr, 0, {"next", 1}, {}, answers(38400) + BROKEN, calls(1, {CD, FIRST, NEXT, END}), APP_EXIT_PORT_ERROR},
};
// clang-format on

class Check : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        script_camera_reset();
        script_port_reset();
        text_set_encoding(TEXT_UTF8);
    }
};

TEST_P(Check, TriesTheSpeedsThenWalksThePictures) {
    const Row& row = GetParam();
    for (const std::string& entry : row.entries) {
        script_camera_add(entry, {1, 2, 3});
    }
    script_camera_fail_first("connect", STATUS_IO, row.silent_connects);
    if (row.failing != nullptr && row.heard) {
        script_camera_fail_heard(row.failing, row.failure);
    } else if (row.failing != nullptr) {
        script_camera_fail(row.failing, row.failure);
    }
    if (row.lost.command != nullptr) {
        script_camera_lose_device(row.lost.command, row.lost.nth);
    }
    testing::internal::CaptureStdout();
    const int exit_code = check_camera(row.chosen);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "デバイス script\n" + row.printed);
    EXPECT_EQ(exit_code, row.exit_code);
    EXPECT_EQ(script_port_speeds(), row.speeds_set);
    EXPECT_EQ(script_camera_calls(), row.camera);
}

INSTANTIATE_TEST_SUITE_P(Rows, Check, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<Row>& row_info) {
                             return std::string(row_info.param.name);
                         });

// What the system shows of the adapter, each fact on a line of its own;
// facts it does not show are left out.
TEST(CheckDevice, TheAdaptersFactsThatAreKnown) {
    struct Case {
        PortAdapter adapter;
        const char* printed;
    };
    const Case cases[] = {
        {{"ftdi_sio", "0403", "6001", 16},
         "デバイス script\nドライバ ftdi_sio\nUSB ID 0403:6001\nレイテンシタイマ 16 "
         "ms\n"},
        {{"cdc_acm", "2341", "0043", -1},
         "デバイス script\nドライバ cdc_acm\nUSB ID 2341:0043\n"},
        {{"serial8250", "", "", -1}, "デバイス script\nドライバ serial8250\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter.driver);
        script_camera_reset();
        script_port_reset();
        script_port_set_adapter(c.adapter);
        text_set_encoding(TEXT_UTF8);
        testing::internal::CaptureStdout();
        check_camera(3);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.substr(0, std::string(c.printed).size()), c.printed);
        EXPECT_EQ(printed.substr(std::string(c.printed).size(), 7), "38400 b");
    }
}

}  // namespace
