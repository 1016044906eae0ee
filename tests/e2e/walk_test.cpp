// A directory walk always ends, and walks only the directory it was meant
// for: dir and getall against a camera that gives a name again, one whose
// walk does not advance and one that loops over its two names; getall
// after a change of directory the camera did not take. The walk stops at the repeated
// name, which is neither listed nor downloaded again, says that it broke off, and the run
// disconnects as after any broken walk; no request is added.
//
// Each fault strikes a hundred times and then lets the walk go on, so that
// a walk that did not stop at the repeat would end as a wrong output rather
// than a test that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end.h"

namespace {

using namespace e2e;

const std::string WALK_BROKEN = "ディレクトリを最後まで読めませんでした。\n";
constexpr int FAULT_TIMES = 100;

struct Row {
    const char* name;
    std::vector<std::string> pictures;  // the picture directory, in order
    Fault fault;
    std::vector<std::string> arguments;
    std::string output;
    Requests requests;
    std::vector<std::string> files;  // the folder after the run
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> THREE = {"PIC00001.PMP", "PIC00002.PMP", "PIC00003.PMP"};
const std::vector<std::string> TWO = {"PIC00001.PMP", "PIC00002.PMP"};

// The second next entry gives the second name again.
Fault stuck() {
    return Fault::walk_stuck().on_command(command::dir_next, 2).repeat(FAULT_TIMES);
}

// At the end of the directory the walk starts over.
Fault looping() {
    return Fault::walk_loop().on_command(command::dir_next).repeat(FAULT_TIMES);
}

// getall of the first two pictures, each between two directory requests,
// and nothing after the next that repeats a name.
Requests two_downloads() {
    return join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                        reads(2),
                        {CLOSE, NEXT, open_file("PIC00002.PMP")},
                        reads(2),
                        {CLOSE, NEXT, DISCONNECT}});
}

std::vector<Row> rows() {
    const std::string listed =
        "\nPIC00001.PMP\nPIC00002.PMP\n\n" + tool_text(WALK_BROKEN);
    const std::string downloaded = "\nPIC00001.PMP\n" + dots(2) + "PIC00002.PMP\n" +
                                   dots(2) + tool_text(WALK_BROKEN);
    const Requests listing = {CONNECT, first(PICTURES), NEXT, NEXT, DISCONNECT};
    return {
        {"DirWhoseNextEntryRepeatsTheLast",
         THREE,
         stuck(),
         {"dir", PICTURES},
         listed,
         listing,
         {}},
        {"DirLoopingOverTwoNames",
         TWO,
         looping(),
         {"dir", PICTURES},
         listed,
         listing,
         {}},
        {"GetAllWhoseNextEntryRepeatsTheLast",
         THREE,
         stuck(),
         {"getall"},
         downloaded,
         two_downloads(),
         TWO},
        {"GetAllLoopingOverTwoNames",
         TWO,
         looping(),
         {"getall"},
         downloaded,
         two_downloads(),
         TWO},
    };
}

class WalkGivingANameAgain : public testing::TestWithParam<Row> {};

TEST_P(WalkGivingANameAgain, EndsAtTheRepeatedName) {
    const Row& row = GetParam();
    // A camera of its own: a fault that has not struck all its times would
    // stay with the next run.
    sim::CameraSim camera;
    for (const std::string& name : row.pictures) {
        camera.link()->add_file(PICTURES, name, picture(100, 12));
    }
    camera.link()->add_fault(row.fault);
    camera.start();
    testkit::ScratchFolder work("pixfetch-e2e-walk");
    ToolOptions options;
    options.folder = work.path();
    options.com1_device = camera.port_path();
    const ToolRun result = run_tool(row.arguments, options);
    camera.settle();

    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, row.output);
    Requests requests;
    for (const auto frames = camera.link()->record().received;
         const sim::LineFrame& frame : frames) {
        requests.push_back(frame.payload);
    }
    EXPECT_EQ(requests, row.requests);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(work.path())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, row.files);
    EXPECT_LT(result.elapsed_ms, 30000);
    camera.stop();
}

INSTANTIATE_TEST_SUITE_P(Walks, WalkGivingANameAgain, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& row_info) {
                             return std::string(row_info.param.name);
                         });

// A change to the picture directory the camera did not take (no answer, an
// unknown code): getall walks no other directory, and says so after the cd
// message; get goes on with the name it was given (which the camera, still
// in its root directory, does not have).
TEST_F(EndToEnd, AfterAFailedCdGetAllWalksNothingAndGetGoesOn) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    struct Step {
        const char* what;
        Fault fault;
        std::vector<std::string> arguments;
        std::string output;
        Requests requests;
        std::vector<std::string> files;
    };
    const std::string unknown_87 =
        "未知のエラーコードです [87]\nカメラをリセットしてください。\n";
    const Step steps[] = {
        {"getall, no answer to the cd",
         Fault::silent().on_command(command::change_dir),
         {"getall"},
         tool_text("cdコマンドでエラー: rc = [-1]\n" + WALK_BROKEN),
         {CONNECT, cd(PICTURES), DISCONNECT},
         {}},
        {"getall, an unknown code for the cd",
         Fault::control(0x87).on_command(command::change_dir),
         {"getall", "-J"},
         tool_text(unknown_87 + "cdコマンドでエラー: rc = [-4]\n" + WALK_BROKEN),
         {CONNECT, cd(PICTURES), DISCONNECT},
         {}},
        {"get, no answer to the cd",
         Fault::silent().on_command(command::change_dir),
         {"get", "PIC00001.PMP"},
         tool_text("cdコマンドでエラー: rc = [-1]\n") + dots(1) +
             tool_text("PIC00001.PMP を開けませんでした。\n"),
         {CONNECT, cd(PICTURES), open_file("PIC00001.PMP"), READ, CLOSE, DISCONNECT},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        camera_.link()->clear_record();
        camera_.link()->add_fault(step.fault);
        const ToolRun result = run(step.arguments);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, step.output);
        EXPECT_EQ(requests(), step.requests);
        EXPECT_EQ(files(), step.files);
    }
}

}  // namespace
