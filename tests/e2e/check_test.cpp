// pixfetch check against the simulated camera: it answers at the speed
// asked for, a reply frame of any control code is an answer, a camera that
// listens at one speed is found from each other speed, a silent camera is
// tried twice at every speed with the line set up afresh for each, the
// picture directory is counted only when it was read to its end, a device
// that goes ends the check at once, and a port that does not open ends it
// as every command. The frames are taken from the run's trace, each with
// the line speed it went out at.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "sim/sim_commands.h"
#include "support/trace_format.h"

namespace {

using namespace e2e;
using Frames = std::vector<std::string>;

std::string device_name(const std::string& port_path) {
    return testing_windows() ? std::string("COM1") : port_path;
}

std::string device_line(const std::string& port_path) {
    return tool_text("デバイス " + device_name(port_path) + "\n");
}

std::string device_gone(const std::string& port_path) {
    return tool_text("デバイス " + device_name(port_path) + " との接続が切れました。\n");
}

std::string answers(const std::string& baud) {
    return baud + tool_text(" baud: 応答あり\n");
}
std::string silent(const std::string& baud) {
    return baud + tool_text(" baud: 応答なし\n");
}
std::string found(const std::string& baud, int pictures) {
    return tool_text("カメラは ") + baud + tool_text(" baud で応答しました。画像 ") +
           std::to_string(pictures) + tool_text(" 枚。\n");
}
std::string speed_only(const std::string& baud) {
    return tool_text("カメラは ") + baud + tool_text(" baud で応答しました。\n");
}
const std::string WALK_BROKEN = "ディレクトリを最後まで読めませんでした。\n";
const std::string ODD_CODE_85 =
    "未知のエラーコードです [85]\nカメラをリセットしてください。\n";
const std::string NO_SPEED =
    "どの速度でもカメラから応答がありません。ケーブルと電源を確かめてください。\n";

// The frames the host wrote, in order, each as "BAUD command": the speed
// of the line when it went out (the port's last settings line) and the
// camera command its payload asks for.
Frames frames_at_speed(const std::string& trace) {
    Frames frames;
    std::string baud = "?";
    for (const support::TraceLine& line : support::read_trace(trace)) {
        if (line.source != "port") {
            continue;
        }
        if (line.event == "settings") {
            baud = line.field("baud");
        } else if (line.event == "write") {
            const HostFrame frame = decode_host_frame(line.bytes);
            frames.push_back(baud + " " +
                             (frame.ok ? sim::command_of(frame.payload).name : "?"));
        }
    }
    return frames;
}

// The frames of `count` requests of one command at one speed.
Frames repeated(int count, const std::string& frame) {
    return Frames(static_cast<std::size_t>(count), frame);
}

struct CheckRun {
    ToolRun tool;
    Frames frames;  // from the run's trace
    std::string trace;
};

// check against a camera, with a trace of the run in a scratch folder.
CheckRun run_check(sim::CameraSim& camera, std::vector<std::string> arguments) {
    testkit::ScratchFolder work("pixfetch-e2e-check");
    const std::string trace = work.path() + "/trace.txt";
    arguments.push_back("-T" + (testing_windows() ? "Z:" + trace : trace));
    ToolOptions options;
    options.folder = work.path();
    options.com1_device = camera.port_path();
    CheckRun run{run_tool(arguments, options), {}, {}};
    camera.settle();
    run.trace = read_text(trace);
    run.frames = frames_at_speed(run.trace);
    return run;
}

// The simulated camera answers at whatever speed the host sets, so the
// chosen one answers first. Only the names getall takes are counted.
TEST_F(EndToEnd, CheckFindsTheCameraAtTheSpeedAskedFor) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera_.link()->add_file(PICTURES, "NOTES.TXT", Bytes(5, 'n'));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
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
        camera_.link()->clear_record();
        const CheckRun result = run_check(camera_, row.arguments);
        EXPECT_EQ(result.tool.exit_code, 0);
        EXPECT_EQ(result.tool.output, device_line(camera_.port_path()) +
                                          answers(row.baud) + found(row.baud, 2));
        EXPECT_EQ(requests(), (Requests{CONNECT, cd(PICTURES), first(""), NEXT, NEXT,
                                        NEXT, DISCONNECT}));
        const std::string at = std::string(row.baud) + " ";
        EXPECT_EQ(result.frames,
                  (Frames{at + "connect", at + "cd", at + "first", at + "next",
                          at + "next", at + "next", at + "disconnect"}));
    }
}

// Each connect waits one read time-out for its reply, and each speed gets
// two; the trace shows the line set to each speed in turn and purged before
// the next try.
TEST_F(EndToEnd, CheckOfASilentCameraTriesEverySpeedTwiceAndExitsWithTwo) {
    camera_.link()->add_fault(Fault::silent().repeat(0));
    const CheckRun result = run_check(camera_, {"check"});
    EXPECT_EQ(result.tool.exit_code, 2);
    EXPECT_EQ(result.tool.output, device_line(camera_.port_path()) + silent("38400") +
                                      silent("19200") + silent("9600") +
                                      tool_text(NO_SPEED));
    EXPECT_EQ(requests(), Requests(6, CONNECT));
    EXPECT_EQ(result.frames, support::join<std::string>({repeated(2, "38400 connect"),
                                                         repeated(2, "19200 connect"),
                                                         repeated(2, "9600 connect")}));

    std::vector<std::string> events;
    for (const support::TraceLine& line : support::read_trace(result.trace)) {
        if (line.source == "port" && (line.event == "settings" || line.event == "purge" ||
                                      line.event == "write")) {
            events.push_back(line.event +
                             (line.has("baud") ? " " + line.field("baud") : ""));
        }
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "settings 38400", "write", "purge", "write", "purge", "settings 19200",
                  "purge", "write", "purge", "write", "purge", "settings 9600", "purge",
                  "write", "purge", "write", "purge", "purge"}));
}

// What check says of the camera and its picture directory when something
// goes wrong on the way: a directory that is not read to its end has no
// count (the speed stands alone after the walk message, exit 0), a device
// that goes ends the check with the device's line and exit 1, a missed
// first connect is sent again.
struct TroubleRow {
    const char* name;
    std::vector<Fault> faults;
    bool hangs_up;  // the fault ends the line (not under the emulator)
    // The output after the device's line; DEVICE_GONE stands for the line
    // that says the device went.
    std::vector<std::string> printed;
    Frames frames;
    int exit_code;
};

void PrintTo(const TroubleRow& row, std::ostream* out) { *out << row.name; }

const std::string DEVICE_GONE = "device gone";

std::vector<TroubleRow> trouble_rows() {
    const std::string cd_failed = tool_text("cdコマンドでエラー: rc = [-1]\n");
    const std::string broken = tool_text(WALK_BROKEN);
    // Each reset request is answered with the reset frame (of no command)
    // and the request again, until the budget of five is gone.
    Frames resets_then_connects;
    for (int reset = 0; reset < 4; ++reset) {
        resets_then_connects.push_back("38400 unknown");
        resets_then_connects.push_back("38400 connect");
    }
    return {
        {"CdSilent",
         {Fault::silent().on_command(command::change_dir)},
         false,
         {answers("38400"), cd_failed, broken, speed_only("38400")},
         {"38400 connect", "38400 cd", "38400 disconnect"},
         0},
        {"WalkSilentAtItsSecondNext",
         {Fault::silent().on_command(command::dir_next, 2)},
         false,
         {answers("38400"), broken, speed_only("38400")},
         {"38400 connect", "38400 cd", "38400 first", "38400 next", "38400 next",
          "38400 disconnect"},
         0},
        {"AReplyThatDoesNotBelong",
         {Fault::wrong_echo().on_command(command::dir_next)},
         false,
         {answers("38400"), broken, speed_only("38400")},
         {"38400 connect", "38400 cd", "38400 first", "38400 next", "38400 disconnect"},
         0},
        {"DeviceGoneOnTheConnect",
         {Fault::hang_up().on_command(command::connect)},
         true,
         {DEVICE_GONE},
         {"38400 connect"},
         1},
        {"DeviceGoneInTheWalk",
         {Fault::hang_up().on_command(command::dir_next)},
         true,
         {answers("38400"), DEVICE_GONE, broken},
         {"38400 connect", "38400 cd", "38400 first", "38400 next"},
         1},
        // A reply frame with a right checksum proves the speed, whatever
        // its control byte; the exchange's own message stays.
        {"ConnectRepliedWithAnOddCode",
         {Fault::control(0x85).on_command(command::connect).repeat(2)},
         false,
         {tool_text(ODD_CODE_85), answers("38400"), found("38400", 2)},
         {"38400 connect", "38400 cd", "38400 first", "38400 next", "38400 next",
          "38400 next", "38400 disconnect"},
         0},
        {"ConnectRepliedWithResendsOnly",
         {Fault::control(0x81).on_command(command::connect).repeat(0)},
         false,
         {answers("38400"), found("38400", 2)},
         support::join<std::string>({repeated(10, "38400 connect"),
                                     {"38400 cd", "38400 first", "38400 next",
                                      "38400 next", "38400 next", "38400 disconnect"}}),
         0},
        {"ConnectRepliedWithResetRequestsOnly",
         {Fault::control(0x83).on_command(command::connect).repeat(0)},
         false,
         {answers("38400"), found("38400", 2)},
         support::join<std::string>({{"38400 connect"},
                                     resets_then_connects,
                                     {"38400 cd", "38400 first", "38400 next",
                                      "38400 next", "38400 next", "38400 disconnect"}}),
         0},
        {"FirstConnectMissed",
         {Fault::silent().on_command(command::connect)},
         false,
         {answers("38400"), found("38400", 2)},
         {"38400 connect", "38400 connect", "38400 cd", "38400 first", "38400 next",
          "38400 next", "38400 next", "38400 disconnect"},
         0},
    };
}

class CheckInTrouble : public testing::TestWithParam<TroubleRow> {};

TEST_P(CheckInTrouble, SaysWhatItFoundAndNoMore) {
    const TroubleRow& row = GetParam();
    if (row.hangs_up && testing_windows()) {
        GTEST_SKIP() << "a hung-up pseudo-terminal";
    }
    // A camera of its own: a line that has gone does not come back.
    sim::CameraSim camera;
    camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera.link()->add_file(PICTURES, "NOTES.TXT", Bytes(5, 'n'));
    camera.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    for (const Fault& fault : row.faults) {
        camera.link()->add_fault(fault);
    }
    camera.start();
    const CheckRun result = run_check(camera, {"check"});

    std::string expected = device_line(camera.port_path());
    for (const std::string& line : row.printed) {
        expected += line == DEVICE_GONE ? device_gone(camera.port_path()) : line;
    }
    EXPECT_EQ(result.tool.exit_code, row.exit_code);
    EXPECT_EQ(result.tool.output, expected);
    EXPECT_EQ(result.frames, row.frames);
    camera.stop();
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckInTrouble, testing::ValuesIn(trouble_rows()),
                         [](const testing::TestParamInfo<TroubleRow>& row_info) {
                             return std::string(row_info.param.name);
                         });

// A camera that listens at one speed, and the tool starting at another:
// each speed that the camera does not listen at goes unanswered twice (the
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
    camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera.start();
    const CheckRun result = run_check(camera, row.arguments);

    std::string expected = device_line(camera.port_path());
    Frames frames;
    for (const char* baud : row.silent) {
        expected += silent(baud);
        const Frames tries = repeated(2, std::string(baud) + " connect");
        frames.insert(frames.end(), tries.begin(), tries.end());
    }
    expected += answers(row.answers) + found(row.answers, 2) + row.use +
                tool_text(" を付けて実行してください。\n");
    for (const char* command : {"connect", "cd", "first", "next", "next", "disconnect"}) {
        frames.push_back(std::string(row.answers) + " " + command);
    }
    EXPECT_EQ(result.tool.exit_code, 0);
    EXPECT_EQ(result.tool.output, expected);
    EXPECT_EQ(result.frames, frames);
    // The connect requests at the other speeds never reached the camera as
    // frames.
    Requests requests;
    for (const auto received = camera.link()->record().received;
         const sim::LineFrame& frame : received) {
        requests.push_back(frame.payload);
    }
    EXPECT_EQ(requests,
              (Requests{CONNECT, cd(PICTURES), first(""), NEXT, NEXT, DISCONNECT}));
    EXPECT_EQ(camera.link()->record().counters.wrong_speed_bytes,
              2 * row.silent.size() * line_frame(0x00, CONNECT).size());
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

// A camera that listens at 19200 baud and answers each connect with an odd
// code: the chosen speed answers at its first connect, and check goes on
// with the directory, advising no other speed.
TEST(Check, ACameraThatAnswersTheConnectOnlyWithAnOddCodeIsFoundAtItsSpeed) {
    sim::SimOptions sim_options;
    sim_options.listen_baud = 19200;
    sim::CameraSim camera(sim_options);
    camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    camera.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    camera.link()->add_fault(Fault::control(0x85).on_command(command::connect).repeat(0));
    camera.start();
    const CheckRun result = run_check(camera, {"-B2", "check"});
    EXPECT_EQ(result.tool.exit_code, 0);
    EXPECT_EQ(result.tool.output, device_line(camera.port_path()) +
                                      tool_text(ODD_CODE_85) + answers("19200") +
                                      found("19200", 2));
    EXPECT_EQ(result.frames, (Frames{"19200 connect", "19200 cd", "19200 first",
                                     "19200 next", "19200 next", "19200 disconnect"}));
    camera.stop();
}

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
