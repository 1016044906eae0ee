// The directory walk over a scripted camera: the names it hands on, how it
// ends, and the requests it makes on the way, also for a camera that gives
// a name again or a directory larger than a walk reads.
#include "app/walk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/text.h"
#include "script_camera.h"

namespace {

using Names = std::vector<std::string>;
using Calls = std::vector<std::string>;

// One whole walk of the current directory: the names handed on, and how it
// ended.
WalkStep walk_all(Names* given) {
    char name[APP_NAME_BUFFER_SIZE];
    walk_begin("");
    WalkStep step;
    while ((step = walk_next(name)) == WALK_NAME) {
        given->push_back(name);
    }
    return step;
}

// The camera's requests of a walk that made `nexts` next requests.
Calls walk_calls(std::size_t nexts) {
    Calls calls{"first "};
    calls.insert(calls.end(), nexts, "next");
    return calls;
}

struct Row {
    const char* name;
    Names entries;        // the camera's directory, in the order it gives them
    const char* failing;  // a command that fails every time, or nullptr
    Status failure;
    Names given;
    WalkStep end;
    std::size_t nexts;  // next requests made
};

// A failing row is named, not dumped.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// clang-format off
const Row ROWS[] = {
    {"ToTheEnd",              {"A.PMP", "B.TXT"},                  nullptr, 0, {"A.PMP", "B.TXT"}, WALK_END, 2},
    {"EmptyDirectory",        {},                                  nullptr, 0, {},                 WALK_END, 0},
    {"FirstRequestFails",     {"A.PMP"},                           "first", STATUS_IO, {},         WALK_FAILED, 0},
    {"NextReplyDoesNotBelong",{"A.PMP", "B.PMP"},                  "next", STATUS_WRONG_REPLY, {"A.PMP"}, WALK_FAILED, 1},
    {"LastNameAgain",         {"A.PMP", "B.PMP", "B.PMP", "C.PMP"}, nullptr, 0, {"A.PMP", "B.PMP"}, WALK_REPEAT, 2},
    {"TwoNamesInALoop",       {"A.PMP", "B.PMP", "A.PMP", "B.PMP"}, nullptr, 0, {"A.PMP", "B.PMP"}, WALK_REPEAT, 2},
    {"FirstNameAtTheEnd",     {"A", "B", "C", "D", "A"},           nullptr, 0, {"A", "B", "C", "D"}, WALK_REPEAT, 4},
    {"BlankNameAgain",        {"", "X", ""},                       nullptr, 0, {"", "X"},          WALK_REPEAT, 2},
    // Names that differ only in their last character or their length are
    // not the same name.
    {"NearNamesAreNew",       {"PIC00001.PMP", "PIC00001.PMQ", "PIC00001.PM", "PIC00001", "PIC0000"},
                              nullptr, 0, {"PIC00001.PMP", "PIC00001.PMQ", "PIC00001.PM", "PIC00001", "PIC0000"}, WALK_END, 5},
};
// clang-format on

class Walk : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        script_camera_reset();
        text_set_encoding(TEXT_UTF8);
    }
};

TEST_P(Walk, HandsOnEachNewNameAndSaysHowItEnded) {
    const Row& row = GetParam();
    for (const std::string& entry : row.entries) {
        script_camera_add(entry, {});
    }
    if (row.failing != nullptr) {
        script_camera_fail(row.failing, row.failure);
    }
    Names given;
    EXPECT_EQ(walk_all(&given), row.end);
    EXPECT_EQ(given, row.given);
    EXPECT_EQ(script_camera_calls(), walk_calls(row.nexts));
}

INSTANTIATE_TEST_SUITE_P(Rows, Walk, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<Row>& row_info) {
                             return std::string(row_info.param.name);
                         });

// A directory of more names than a walk gives: the walk hands on
// WALK_MAX_NAMES of them and asks for no further entry. A walk after it
// forgets the names of the one before.
TEST(WalkBound, EndsAfterTheMostNamesWithoutAFurtherRequest) {
    script_camera_reset();
    for (int i = 0; i <= WALK_MAX_NAMES; ++i) {
        script_camera_add("N" + std::to_string(i) + ".PMP", {});
    }
    for (const char* which : {"first walk", "second walk"}) {
        SCOPED_TRACE(which);
        Names given;
        EXPECT_EQ(walk_all(&given), WALK_BOUND);
        ASSERT_EQ(given.size(), static_cast<std::size_t>(WALK_MAX_NAMES));
        EXPECT_EQ(given.front(), "N0.PMP");
        EXPECT_EQ(given.back(), "N" + std::to_string(WALK_MAX_NAMES - 1) + ".PMP");
        EXPECT_EQ(script_camera_calls(),
                  walk_calls(static_cast<std::size_t>(WALK_MAX_NAMES - 1)));
        script_camera_clear_calls();
    }
}

}  // namespace
