// The check command over a scripted camera and port: the speeds it tries in
// turn, what it prints for each, what it asks of the camera once one
// answers, and its exit code.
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

// The lines check prints, as the texts give them.
std::string answers(int baud) { return std::to_string(baud) + " baud: 応答あり\n"; }
std::string silent(int baud) { return std::to_string(baud) + " baud: 応答なし\n"; }
std::string found(int baud, int pictures) {
    return "カメラは " + std::to_string(baud) + " baud で応答しました。画像 " +
           std::to_string(pictures) + " 枚。\n";
}
std::string use(int selector) {
    return "-B" + std::to_string(selector) + " を付けて実行してください。\n";
}
const std::string NONE =
    "どの速度でもカメラから応答がありません。ケーブルと電源を確かめてください。\n";

struct Row {
    const char* name;
    int chosen;                   // the -B selector
    int silent_connects;          // connects before the first that answers (3: none)
    int pictures;                 // entries in the picture directory
    std::vector<int> speeds_set;  // port_change_speed, in order
    std::string printed;          // after the device line
};

// A failing row is named, not dumped.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// clang-format off
const Row ROWS[] = {
    {"chosen_answers",  3, 0, 2, {},     answers(38400) + found(38400, 2)},
    {"next_answers",    3, 1, 2, {2},    silent(38400) + answers(19200) + found(19200, 2) + use(2)},
    {"last_answers",    1, 2, 1, {3, 2}, silent(9600) + silent(38400) + answers(19200) + found(19200, 1) + use(2)},
    {"none_answers",    2, 3, 2, {3, 1}, silent(19200) + silent(38400) + silent(9600) + NONE},
    {"empty_directory", 3, 0, 0, {},     answers(38400) + found(38400, 0)},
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

TEST_P(Check, TriesTheSpeedsInTurn) {
    const Row& row = GetParam();
    for (int i = 1; i <= row.pictures; ++i) {
        script_camera_add("PIC0000" + std::to_string(i) + ".PMP", {1, 2, 3});
    }
    script_camera_fail_first("connect", STATUS_IO, row.silent_connects);
    testing::internal::CaptureStdout();
    const int exit_code = check_camera(row.chosen);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "デバイス script\n" + row.printed);
    const bool answered = row.silent_connects < 3;
    EXPECT_EQ(exit_code, answered ? APP_EXIT_OK : APP_EXIT_NO_ANSWER);
    EXPECT_EQ(script_port_speeds(), row.speeds_set);

    // One connect per speed tried; once one answers, the count and the
    // disconnect.
    Calls calls(static_cast<std::size_t>(answered ? row.silent_connects + 1 : 3),
                "connect");
    if (answered) {
        calls.insert(calls.end(), {"cd /PIC_CAM/PIC00000", "first "});
        for (int i = 1; i <= row.pictures; ++i) {
            calls.push_back("next");
        }
        calls.push_back("disconnect");
    }
    EXPECT_EQ(script_camera_calls(), calls);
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
