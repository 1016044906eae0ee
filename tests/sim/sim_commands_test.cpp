// The simulated camera's command set without a line: sessions of requests in
// and replies out over one small file tree, each starting from a fresh
// state, and the state each leaves behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/sim_commands.h"
#include "support/bytes.h"

namespace {

using sim::Bytes;
using sim::CommandEvent;
namespace command = sim::command;

using support::join;
using support::text_bytes;
namespace request = sim::request;

const Bytes NO_ENTRY_NEXT{0x02, 0x06, 0x01};
const Bytes READ_NO_FILE{0x02, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00};

// The camera's files: two pictures in the picture directory, read in blocks
// of three bytes.
constexpr std::size_t BLOCK_SIZE = 3;
const Bytes FIRST_DATA = text_bytes("ABCDE");
const Bytes SECOND_DATA = text_bytes("XY");

// One request carried out by the command it begins with, as the link does.
sim::CommandReply carry_out(const sim::CameraFiles& files, sim::CameraState& state,
                            const Bytes& request) {
    return sim::command_of(request).carry_out(sim::CommandScope{files, BLOCK_SIZE}, state,
                                              request);
}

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

// A failing row is named, not dumped.
void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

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
        sim::CommandReply done = carry_out(files_, state_, step.request);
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
        Session{"ConnectStartsASession",
                {{request::change_dir(sim::PICTURE_DIRECTORY), {0x02, 0x02, 0x00}},
                 {request::dir_first(""),
                  join({Bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x00},
                        text_bytes("PIC00001PMP"), Bytes{0x00, 0x00, 0x00, 0x05}})},
                 {request::file_open("PIC00001.PMP"),
                  {0x02, 0x0A, 0x00, 0x00, 0x00},
                  CommandEvent::file_opened},
                 {request::connect(), {0x01, 0x01, 0x00}, CommandEvent::connected},
                 {request::file_read(), READ_NO_FILE},
                 {request::dir_next(), NO_ENTRY_NEXT}},
                "/"},
        // A missing directory leaves the current one where it was.
        Session{"ChangeToAMissingDirectory",
                {{request::change_dir("/PIC_CAM"), {0x02, 0x02, 0x00}},
                 {request::change_dir("NOWHERE"), {0x02, 0x02, 0x01}},
                 {request::change_dir("PIC00000/NOWHERE"), {0x02, 0x02, 0x01}}},
                "/PIC_CAM"},
        Session{"WalkToItsEnd",
                {{request::dir_first(sim::PICTURE_DIRECTORY),
                  join({Bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x00},
                        text_bytes("PIC00001PMP"), Bytes{0x00, 0x00, 0x00, 0x05}})},
                 {request::dir_next(),
                  join({Bytes{0x02, 0x06, 0x00, 0x20, 0x00, 0x00},
                        text_bytes("PIC00002PMP"), Bytes{0x00, 0x00, 0x00, 0x02}})},
                 {request::dir_next(), NO_ENTRY_NEXT},
                 {request::dir_next(), NO_ENTRY_NEXT},
                 // A walk of the root lists the directory; one of a missing
                 // directory has no entries.
                 {request::dir_first("/"),
                  join({Bytes{0x02, 0x05, 0x00, 0x10, 0x00, 0x00},
                        text_bytes("PIC_CAM    "), Bytes{0x00, 0x00, 0x00, 0x00}})},
                 {request::dir_first("/NOWHERE"), {0x02, 0x05, 0x01}},
                 {request::dir_next(), NO_ENTRY_NEXT}},
                "/"},
        // Reads go on from where the last one ended, in blocks, to an empty
        // block at the end; close closes once.
        Session{
            "OpenReadClose",
            {{request::change_dir(sim::PICTURE_DIRECTORY), {0x02, 0x02, 0x00}},
             {request::file_open("PIC00001.PMP"),
              {0x02, 0x0A, 0x00, 0x00, 0x00},
              CommandEvent::file_opened},
             {request::file_read(),
              join({Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x03}, text_bytes("ABC")}),
              CommandEvent::block_sent},
             {request::file_read(),
              join({Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x02}, text_bytes("DE")}),
              CommandEvent::block_sent},
             {request::file_read(), {0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}},
             {request::file_close(), {0x02, 0x0B, 0x00}},
             {request::file_close(), {0x02, 0x0B, 0x01}},
             {request::file_read(), READ_NO_FILE}},
            sim::PICTURE_DIRECTORY},
        // Names with a path, in any case; a missing name and a directory
        // open nothing, and the file opened before stays open.
        Session{
            "OpenByPathAndRefusals",
            {{request::file_open("/pic_cam/pic00000/pic00002.pmp"),
              {0x02, 0x0A, 0x00, 0x00, 0x00},
              CommandEvent::file_opened},
             {request::file_open("PIC00009.PMP"), {0x02, 0x0A, 0x00, 0x00, 0x01}},
             {request::file_open("/PIC_CAM"), {0x02, 0x0A, 0x00, 0x00, 0x02}},
             {request::file_open("/NOWHERE/PIC00001.PMP"),
              {0x02, 0x0A, 0x00, 0x00, 0x01}},
             {request::file_read(),
              join({Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x02}, text_bytes("XY")}),
              CommandEvent::block_sent}},
            "/"},
        // Disconnect ends the walk and closes the file.
        Session{"DisconnectClosesTheFileAndTheWalk",
                {{request::dir_first(sim::PICTURE_DIRECTORY),
                  join({Bytes{0x02, 0x05, 0x00, 0x20, 0x00, 0x00},
                        text_bytes("PIC00001PMP"), Bytes{0x00, 0x00, 0x00, 0x05}})},
                 {request::file_open("/PIC_CAM/PIC00000/PIC00001.PMP"),
                  {0x02, 0x0A, 0x00, 0x00, 0x00},
                  CommandEvent::file_opened},
                 {request::disconnect(), {0x01, 0x02, 0x00}},
                 {request::dir_next(), NO_ENTRY_NEXT},
                 {request::file_close(), {0x02, 0x0B, 0x01}}},
                "/"},
        // Unknown requests get their first two bytes (as many as there are)
        // and the unknown status, and change nothing.
        Session{"UnknownRequests",
                {{request::change_dir("/PIC_CAM"), {0x02, 0x02, 0x00}},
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
    carry_out(files, state, request::connect(sim::HOST_IDENTITY + "tail"));
    EXPECT_EQ(state.host_identity, sim::HOST_IDENTITY);
    carry_out(files, state, request::connect("SHORT"));
    EXPECT_EQ(state.host_identity, "SHORT");
}

}  // namespace
