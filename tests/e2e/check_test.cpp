// pixfetch check against the simulated camera: it answers at the speed
// asked for, a camera that listens at one speed is found from each other
// speed, a silent camera is tried at every speed with the line set up
// afresh for each, and a port that does not open ends it as every command.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "testkit/trace_reader.h"

namespace {

using namespace e2e;

std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
}

std::string device_line(const std::string& port_path) {
    return tool_text("デバイス " + (testing_windows() ? std::string("COM1") : port_path) +
                     "\n");
}

// The simulated camera answers at whatever speed the host sets, so the
// chosen one answers first.
TEST_F(EndToEnd, CheckFindsTheCameraAtTheSpeedAskedFor) {
    camera_.add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.add_file(PICTURES, "NOTES.TXT", Bytes(5, 'n'));
    camera_.add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    struct Row {
        std::vector<std::string> arguments;
        const char* baud;
    };
    const Row rows[] = {
        {{"check"}, "38400"},
        {{"-B1", "CHECK"}, "9600"},
        {{"check", "-B2"}, "19200"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.baud);
        camera_.clear_record();
        const ToolRun result = run(row.arguments);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, device_line(camera_.port_path()) + row.baud +
                                     tool_text(" baud: 応答あり\nカメラは ") + row.baud +
                                     tool_text(" baud で応答しました。画像 3 枚。\n"));
        EXPECT_EQ(requests(), (Requests{CONNECT, cd(PICTURES), first(""), NEXT, NEXT,
                                        NEXT, DISCONNECT}));
    }
}

// Each speed waits one read time-out for the connect reply; the trace shows
// the line set to each speed in turn and purged before the next try.
TEST_F(EndToEnd, CheckOfASilentCameraTriesEverySpeedAndExitsWithTwo) {
    camera_.add_fault(Fault::silent().repeat(0));
    support::ScratchFolder traces("pixfetch-e2e-trace");
    const std::string trace = traces.path() + "/trace.txt";
    const ToolRun result =
        run({"check", "-T" + (testing_windows() ? "Z:" + trace : trace)});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output,
              device_line(camera_.port_path()) +
                  tool_text("38400 baud: 応答なし\n19200 baud: 応答なし\n9600 baud: "
                            "応答なし\nどの速度でもカメラから応答がありません。"
                            "ケーブルと電源を確かめてください。\n"));
    EXPECT_EQ(requests(), (Requests{CONNECT, CONNECT, CONNECT}));

    std::vector<std::string> events;
    for (const support::TraceLine& line : support::read_trace(read_file_text(trace))) {
        if (line.source == "port" && (line.event == "settings" || line.event == "purge" ||
                                      line.event == "write")) {
            events.push_back(line.event +
                             (line.has("baud") ? " " + line.field("baud") : ""));
        }
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "settings 38400", "write", "purge", "settings 19200", "purge", "write",
                  "purge", "settings 9600", "purge", "write", "purge", "purge"}));
}

// A camera that listens at one speed, and the tool starting at another:
// each speed that the camera does not listen at goes unanswered (the
// camera makes nothing of the bytes), the camera's speed answers, and the
// tool names the switch to give.
struct OtherSpeedRow {
    const char* name;
    std::uint32_t listen;
    std::vector<std::string> arguments;
    std::vector<const char*> silent;  // the speeds tried in vain, in order
    const char* answers;
    const char* use;  // the -B switch the tool names
};

void PrintTo(const OtherSpeedRow& row, std::ostream* out) { *out << row.name; }

class CheckAtAnotherSpeed : public testing::TestWithParam<OtherSpeedRow> {};

TEST_P(CheckAtAnotherSpeed, FindsTheCamerasSpeedAndNamesItsSwitch) {
    const OtherSpeedRow& row = GetParam();
    sim::SimOptions sim_options;
    sim_options.listen_baud = row.listen;
    sim::CameraSim camera(sim_options);
    camera.add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera.add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera.start();
    support::ScratchFolder work("pixfetch-e2e-check");
    ToolOptions options;
    options.folder = work.path();
    options.com1_device = camera.port_path();
    const ToolRun result = run_tool(row.arguments, options);
    camera.settle();

    std::string expected = device_line(camera.port_path());
    for (const char* baud : row.silent) {
        expected += baud + tool_text(" baud: 応答なし\n");
    }
    expected += row.answers + tool_text(" baud: 応答あり\nカメラは ") + row.answers +
                tool_text(" baud で応答しました。画像 2 枚。\n") + row.use +
                tool_text(" を付けて実行してください。\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, expected);
    // The connect requests at the other speeds never reached the camera as
    // frames.
    Requests requests;
    for (const sim::LineFrame& frame : camera.received()) {
        requests.push_back(frame.payload);
    }
    EXPECT_EQ(requests,
              (Requests{CONNECT, cd(PICTURES), first(""), NEXT, NEXT, DISCONNECT}));
    EXPECT_EQ(camera.counters().wrong_speed_bytes,
              row.silent.size() * line_frame(0x00, CONNECT).size());
    camera.stop();
}

std::string other_speed_name(const testing::TestParamInfo<OtherSpeedRow>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Speeds, CheckAtAnotherSpeed,
                         testing::Values(OtherSpeedRow{"CameraAt9600ToolFrom38400",
                                                       9600,
                                                       {"check"},
                                                       {"38400", "19200"},
                                                       "9600",
                                                       "-B1"},
                                         OtherSpeedRow{"CameraAt19200ToolFrom9600",
                                                       19200,
                                                       {"-B1", "check"},
                                                       {"9600", "38400"},
                                                       "19200",
                                                       "-B2"},
                                         OtherSpeedRow{"CameraAt38400ToolFrom19200",
                                                       38400,
                                                       {"check", "-B2"},
                                                       {"19200"},
                                                       "38400",
                                                       "-B3"}),
                         other_speed_name);

TEST(Check, APortThatDoesNotOpenEndsItWithExitCodeOne) {
    ToolOptions options;
    options.com1_device = missing_device();
    const ToolRun result = run_tool({"check"}, options);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output.rfind(tool_text("ポートオープンエラーです。\nデバイス "), 0),
              0u)
        << result.output;
}

}  // namespace
