// The simulated camera's command set without a line: sessions of requests in
// and replies out over one small file tree, each starting from a fresh
// state, and the state each leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/camera_sim.h"
#include "sim/sim_commands.h"

namespace {

using sim::Bytes;
using sim::CommandEvent;
namespace command = sim::command;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A request of leading bytes and a zero-terminated text.
Bytes with_text(const Bytes& head, const std::string& s) {
    return head + text(s) + Bytes{0};
}

const std::string IDENTITY = "PIXF     PXF-1001         1.00";
const Bytes OPEN_HEAD{0x02, 0x0A, 0x00, 0x00};
const Bytes READ{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
const Bytes CLOSE{0x02, 0x0B, 0x00, 0x00};
const Bytes NO_ENTRY_NEXT{0x02, 0x06, 0x01};
const Bytes READ_NO_FILE{0x02, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00};

// The camera's files: two pictures in the picture directory, read in blocks
// of three bytes.
constexpr std::size_t BLOCK_SIZE = 3;
const Bytes FIRST_DATA = text("ABCDE");
const Bytes SECOND_DATA = text("XY");

struct Step {
    Bytes request;
    Bytes reply;
    CommandEvent event = CommandEvent::none;
};

struct Session {
    const char* name;
    std::vector<Step> steps;
    std::string directory_after;  // the current directory at the end
};

class CameraCommands : public testing::TestWithParam<Session> {
protected:
    CameraCommands() {
        files_.add_directory(sim::PICTURE_DIRECTORY);
        files_.add_file(sim::PICTURE_DIRECTORY, "PIC00001.PMP", FIRST_DATA);
        files_.add_file(sim::PICTURE_DIRECTORY, "PIC00002.PMP", SECOND_DATA);
        state_.cwd = files_.root();
    }
    sim::CameraFiles files_;
    sim::CameraState state_;
};

TEST_P(CameraCommands, RepliesInTurn) {
    const Session& session = GetParam();
    for (std::size_t i = 0; i < session.steps.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        const Step& step = session.steps[i];
        sim::CommandReply done = sim::carry_out(files_, BLOCK_SIZE, state_, step.request);
        EXPECT_EQ(done.payload, step.reply);
        EXPECT_EQ(done.event, step.event);
    }
    EXPECT_EQ(files_.path_of(state_.cwd), session.directory_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CameraCommands,
    testing::Values(
        // Connect keeps the identity and starts afresh: back at the root, the
        // open file and the walk gone.
        Session{
            "ConnectStartsASession",
            {{with_text(command::change_dir, sim::PICTURE_DIRECTORY), {0x02, 0x02, 0x00}},
             {with_text(command::dir_first, ""),
              Bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x00} + text("PIC00001PMP") +
                  Bytes{0x00, 0x00, 0x00, 0x05}},
             {with_text(OPEN_HEAD, "PIC00001.PMP"),
              {0x02, 0x0A, 0x00, 0x00, 0x00},
              CommandEvent::file_opened},
             {command::connect + text(IDENTITY),
              {0x01, 0x01, 0x00},
              CommandEvent::connected},
             {READ, READ_NO_FILE},
             {command::dir_next, NO_ENTRY_NEXT}},
            "/"},
        // A missing directory leaves the current one where it was.
        Session{
            "ChangeToAMissingDirectory",
            {{with_text(command::change_dir, "/PIC_CAM"), {0x02, 0x02, 0x00}},
             {with_text(command::change_dir, "NOWHERE"), {0x02, 0x02, 0x01}},
             {with_text(command::change_dir, "PIC00000/NOWHERE"), {0x02, 0x02, 0x01}}},
            "/PIC_CAM"},
        Session{
            "WalkToItsEnd",
            {{with_text(command::dir_first, sim::PICTURE_DIRECTORY),
              Bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x00} + text("PIC00001PMP") +
                  Bytes{0x00, 0x00, 0x00, 0x05}},
             {command::dir_next, Bytes{0x02, 0x06, 0x00, 0x20, 0x00, 0x00} +
                                     text("PIC00002PMP") + Bytes{0x00, 0x00, 0x00, 0x02}},
             {command::dir_next, NO_ENTRY_NEXT},
             {command::dir_next, NO_ENTRY_NEXT},
             // A walk of the root lists the directory; one of a missing
             // directory has no entries.
             {with_text(command::dir_first, "/"),
              Bytes{0x02, 0x05, 0x00, 0x10, 0x00, 0x00} + text("PIC_CAM    ") +
                  Bytes{0x00, 0x00, 0x00, 0x00}},
             {with_text(command::dir_first, "/NOWHERE"), {0x02, 0x05, 0x01}},
             {command::dir_next, NO_ENTRY_NEXT}},
            "/"},
        // Reads go on from where the last one ended, in blocks, to an empty
        // block at the end; close closes once.
        Session{
            "OpenReadClose",
            {{with_text(command::change_dir, sim::PICTURE_DIRECTORY), {0x02, 0x02, 0x00}},
             {with_text(OPEN_HEAD, "PIC00001.PMP"),
              {0x02, 0x0A, 0x00, 0x00, 0x00},
              CommandEvent::file_opened},
             {READ, Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x03} + text("ABC"),
              CommandEvent::block_sent},
             {READ, Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x02} + text("DE"),
              CommandEvent::block_sent},
             {READ, {0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}},
             {CLOSE, {0x02, 0x0B, 0x00}},
             {CLOSE, {0x02, 0x0B, 0x01}},
             {READ, READ_NO_FILE}},
            sim::PICTURE_DIRECTORY},
        // Names with a path, in any case; a missing name and a directory
        // open nothing, and the file opened before stays open.
        Session{"OpenByPathAndRefusals",
                {{with_text(OPEN_HEAD, "/pic_cam/pic00000/pic00002.pmp"),
                  {0x02, 0x0A, 0x00, 0x00, 0x00},
                  CommandEvent::file_opened},
                 {with_text(OPEN_HEAD, "PIC00009.PMP"), {0x02, 0x0A, 0x00, 0x00, 0x01}},
                 {with_text(OPEN_HEAD, "/PIC_CAM"), {0x02, 0x0A, 0x00, 0x00, 0x02}},
                 {with_text(OPEN_HEAD, "/NOWHERE/PIC00001.PMP"),
                  {0x02, 0x0A, 0x00, 0x00, 0x01}},
                 {READ, Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x02} + text("XY"),
                  CommandEvent::block_sent}},
                "/"},
        // Disconnect ends the walk and closes the file.
        Session{"DisconnectClosesTheFileAndTheWalk",
                {{with_text(command::dir_first, sim::PICTURE_DIRECTORY),
                  Bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x00} + text("PIC00001PMP") +
                      Bytes{0x00, 0x00, 0x00, 0x05}},
                 {with_text(OPEN_HEAD, "/PIC_CAM/PIC00000/PIC00001.PMP"),
                  {0x02, 0x0A, 0x00, 0x00, 0x00},
                  CommandEvent::file_opened},
                 {command::disconnect, {0x01, 0x02, 0x00}},
                 {command::dir_next, NO_ENTRY_NEXT},
                 {CLOSE, {0x02, 0x0B, 0x01}}},
                "/"},
        // Unknown requests get their first two bytes (as many as there are)
        // and the unknown status, and change nothing.
        Session{"UnknownRequests",
                {{with_text(command::change_dir, "/PIC_CAM"), {0x02, 0x02, 0x00}},
                 {{0x03, 0x07, 0x09},
                  {0x03, 0x07, sim::STATUS_UNKNOWN},
                  CommandEvent::unknown_request},
                 {{0x02}, {0x02, sim::STATUS_UNKNOWN}, CommandEvent::unknown_request},
                 {{}, {sim::STATUS_UNKNOWN}, CommandEvent::unknown_request}},
                "/PIC_CAM"}),
    [](const testing::TestParamInfo<Session>& param_info) {
        return std::string(param_info.param.name);
    });

// The identity is the 30 bytes after the command, cut short with the request.
TEST(CameraCommandsIdentity, ConnectKeepsTheHostIdentity) {
    sim::CameraFiles files;
    sim::CameraState state;
    state.cwd = files.root();
    sim::carry_out(files, BLOCK_SIZE, state, command::connect + text(IDENTITY + "tail"));
    EXPECT_EQ(state.host_identity, IDENTITY);
    sim::carry_out(files, BLOCK_SIZE, state, command::connect + text("SHORT"));
    EXPECT_EQ(state.host_identity, "SHORT");
}

}  // namespace
