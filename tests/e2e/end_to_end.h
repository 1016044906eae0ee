// What the end-to-end tests share: the requests the host is expected to
// send, test pictures, and a fixture that runs the real program against the
// simulated camera in a scratch folder of its own.
//
//   CONNECT ... open_file   the requests, as payloads: the host's requests
//                           as the command set builds them (sim::request)
//   picture                 a picture with a header and a body the line must
//                           stuff often
//   dots                    a row of progress dots and its line end
//   wait_until              poll a condition until it holds (true) or 30 s
//                           have passed (false)
//   read_text               a file's bytes as they are
//   run_program             run a program of the build other than the tool
//                           (the simulator) with its standard output
//                           captured and its standard error kept apart in
//                           a file, under C.UTF-8, COM2 to COM5 naming the
//                           missing device (through the build's emulator)
//   received_requests       the payloads of the intact data frames a camera
//                           received
//   EndToEnd                the fixture: run (the program against the
//                           camera), run_by_a_pipe and run_through_a_pipe
//                           (a run whose output file is a named pipe,
//                           nobody reading it or a reader), requests
//                           and lines (what the camera received), file,
//                           exists, files (the folder)
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run_tool.h"
#include "sim/camera_sim.h"
#include "support/bytes.h"
#include "support/child.h"
#include "testkit/line_frames.h"
#include "testkit/programs.h"
#include "testkit/scratch.h"

namespace e2e {

namespace fs = std::filesystem;
namespace command = sim::command;
using sim::Bytes;
using sim::Fault;
using support::join;
using support::text_bytes;
using Requests = std::vector<Bytes>;

inline const std::string PICTURES = sim::PICTURE_DIRECTORY;

extern const Bytes CONNECT;
extern const Bytes DISCONNECT;
extern const Bytes NEXT;
extern const Bytes READ;
extern const Bytes CLOSE;
Bytes cd(const std::string& path);
Bytes first(const std::string& path);
Bytes open_file(const std::string& name);
Requests reads(int count);

// Header mark, header length `header` in bytes 10-11, a body of bytes the
// line must stuff often.
Bytes picture(std::size_t size, int header);
std::string dots(int count);
bool wait_until(const std::function<bool()>& condition);
std::string read_text(const fs::path& path);

struct ProgramRun {
    int exit_code = -1;
    std::string output;  // its standard output
    std::string error;   // its standard error
};
// argv[0] is the program; it runs in `folder`, its standard error goes to
// the file `error`.
ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& folder,
                       const fs::path& error);

Requests received_requests(const sim::CameraSim& camera);

class EndToEnd : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Options for a run against the camera in the scratch folder.
    ToolOptions options() const;
    ToolRun run(const std::vector<std::string>& arguments);
    // A run that writes a picture or its trace to the named pipe `pipe`,
    // which nobody reads: it is to end (its disconnect sent) without
    // waiting for a reader. Should it wait, a reader opened on the pipe
    // lets it go on, so that the test ends; *ended says which it was.
    ToolRun run_by_a_pipe(const std::vector<std::string>& arguments, const fs::path& pipe,
                          bool* ended);
    // A run that writes to the named pipe `pipe` with a reader on it: what
    // came through (a short run's fits the pipe's buffer, read once the run
    // has ended); the run's result in *result.
    std::string run_through_a_pipe(const std::vector<std::string>& arguments,
                                   const fs::path& pipe, ToolRun* result);
    // The payloads of the intact data frames the camera received.
    Requests requests() const;
    // The raw frames the camera received, in order.
    std::vector<Bytes> lines() const;
    Bytes file(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> files() const;

    sim::CameraSim camera_;
    std::unique_ptr<testkit::ScratchFolder> scratch_;
    fs::path folder_;
};

}  // namespace e2e
