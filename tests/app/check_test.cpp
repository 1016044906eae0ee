// The check command over a scripted camera and port: the speeds it tries in
// turn, what it prints for each, what it asks of the camera once one
// answers, and its exit code.
#include "app/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "common/text.h"
#include "doubles/script_camera.h"
#include "doubles/script_port.h"

namespace {

using Calls = std::vector<std::string>;

const std::string FOUND_AT_CHOSEN_SPEED =
    "カメラは 38400 baud で応答しました。画像 2 枚。\n";
const std::string NO_SPEED =
    "どの速度でもカメラから応答がありません。ケーブルと電源を確かめてください。\n";

struct Row {
    const char* name;
    int chosen;                   // the -B selector
    int silent_connects;          // connects before the first that answers (3: none)
    int pictures;                 // entries in the picture directory
    std::vector<int> speeds_set;  // port_change_speed, in order
    std::string printed;          // after the device line
    int exit_code;
};

const Row ROWS[] = {
    {"the chosen speed answers",
     3,
     0,
     2,
     {},
     "38400 baud: 応答あり\n" + FOUND_AT_CHOSEN_SPEED,
     APP_EXIT_OK},
    {"the next speed answers",
     3,
     1,
     2,
     {2},
     "38400 baud: 応答なし\n19200 baud: 応答あり\nカメラは 19200 baud "
     "で応答しました。画像 2 枚。\n-B2 を付けて実行してください。\n",
     APP_EXIT_OK},
    {"from the slowest, the last answers",
     1,
     2,
     1,
     {3, 2},
     "9600 baud: 応答なし\n38400 baud: 応答なし\n19200 baud: 応答あり\nカメラは 19200 "
     "baud で応答しました。画像 1 枚。\n-B2 を付けて実行してください。\n",
     APP_EXIT_OK},
    {"no speed answers",
     2,
     3,
     2,
     {3, 1},
     "19200 baud: 応答なし\n38400 baud: 応答なし\n9600 baud: 応答なし\n" + NO_SPEED,
     APP_EXIT_NO_ANSWER},
    {"an empty picture directory",
     3,
     0,
     0,
     {},
     "38400 baud: 応答あり\nカメラは 38400 baud で応答しました。画像 0 枚。\n",
     APP_EXIT_OK},
};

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
    EXPECT_EQ(exit_code, row.exit_code);
    EXPECT_EQ(script_port_speeds(), row.speeds_set);

    // One connect per speed tried; once one answers, the count and the
    // disconnect.
    Calls calls(
        static_cast<std::size_t>(row.silent_connects < 3 ? row.silent_connects + 1 : 3),
        "connect");
    if (row.exit_code == APP_EXIT_OK) {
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
                             std::string name = row_info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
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
