// The trace of a run (-T) against the simulated camera: the run is the same
// with and without it, the trace holds enough to take the run apart again
// (the frames the host wrote byte for byte, the bytes it read, where it
// timed out, what it printed and saved, its exit code), and a trace file
// that cannot be created is told of while the run goes on.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "testkit/trace_reader.h"

namespace {

using namespace e2e;
using support::read_trace;
using support::TraceLine;

// The CRC-32 of zip and PNG, bit by bit.
std::uint32_t crc32_of(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFF;
}

std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
}

// The lines of one source and event, in order.
std::vector<TraceLine> lines_of(const std::vector<TraceLine>& trace,
                                const std::string& source, const std::string& event) {
    std::vector<TraceLine> found;
    for (const TraceLine& line : trace) {
        if (line.source == source && line.event == event) {
            found.push_back(line);
        }
    }
    return found;
}

// What a run left: its output, exit code, the frames the camera received,
// and each file with its contents.
struct Outcome {
    std::string output;
    int exit_code = -1;
    std::vector<Bytes> frames;
    std::map<std::string, Bytes> files;
};

class Trace : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        traces_ = std::make_unique<support::ScratchFolder>("pixfetch-e2e-trace");
    }
    void TearDown() override {
        traces_.reset();
        EndToEnd::TearDown();
    }
    // A trace file's name as the program under test is given it (a drive
    // and the host's path for the emulated Windows program).
    std::string trace_path(const std::string& name) const {
        const std::string path = traces_->path() + "/" + name;
        return testing_windows() ? "Z:" + path : path;
    }
    std::string trace_text(const std::string& name) const {
        return read_text(traces_->path() + "/" + name);
    }
    // The pictures, and the faults: a damaged reply (the host NAKs it) and a
    // reset request.
    static void set_up_camera(sim::CameraSim& camera) {
        camera.add_file(PICTURES, "PIC00001.PMP", picture(9000, 16));
        camera.add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
        camera.add_fault(Fault::corrupt_checksum().on_command(command::file_read, 2));
        camera.add_fault(Fault::control(0x83).on_command(command::file_open, 2));
    }
    // A run against a camera of its own (whose reply sequence starts afresh)
    // in a fresh folder; standard error to `error_file` when given.
    Outcome run_afresh(const std::vector<std::string>& arguments,
                       const std::string& error_file = "") {
        sim::CameraSim camera;
        set_up_camera(camera);
        camera.start();
        support::ScratchFolder work("pixfetch-e2e-work");
        ToolOptions run_options = options();
        run_options.folder = work.path();
        run_options.com1_device = camera.port_path();
        int error_fd = -1;
        if (!error_file.empty()) {
            error_fd = open((traces_->path() + "/" + error_file).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            run_options.error_descriptor = error_fd;
        }
        const ToolRun result = run_tool(arguments, run_options);
        camera.settle();
        if (error_fd >= 0) {
            close(error_fd);
        }
        Outcome outcome{result.output, result.exit_code, {}, {}};
        for (const sim::LineFrame& frame : camera.received()) {
            outcome.frames.push_back(frame.line);
        }
        camera.stop();
        for (const auto& entry : fs::directory_iterator(work.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            outcome.files[entry.path().filename().string()] = Bytes(
                std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return outcome;
    }
    std::unique_ptr<support::ScratchFolder> traces_;
};

// The same output, exit code, frames on the line and files, whether the
// trace goes to a file, to standard error or nowhere, the switch first or
// last.
TEST_F(Trace, ARunIsTheSameWithAndWithoutIt) {
    const Outcome plain = run_afresh({"getall", "-J"});
    ASSERT_EQ(plain.exit_code, 0);
    ASSERT_EQ(plain.files.size(), 2u);
    const Outcome to_file = run_afresh({"-T" + trace_path("trace.txt"), "getall", "-J"});
    const Outcome to_error = run_afresh({"getall", "-J", "-T"}, "stderr.txt");
    for (const Outcome* traced : {&to_file, &to_error}) {
        EXPECT_EQ(traced->output, plain.output);
        EXPECT_EQ(traced->exit_code, plain.exit_code);
        EXPECT_EQ(traced->frames, plain.frames);
        EXPECT_EQ(traced->files, plain.files);
    }
    // Both traces were written, each to the end of the run.
    for (const std::string& text : {trace_text("trace.txt"), trace_text("stderr.txt")}) {
        EXPECT_NE(text.find(" app trace format=1 who=host\n"), std::string::npos);
        EXPECT_NE(text.find(" app exit code=0\n"), std::string::npos);
    }
}

// From the trace alone: the frames the host wrote, byte for byte; the bytes
// it read; what it printed; what it saved; how it ended. And its header.
TEST_F(Trace, HoldsWhatTheRunWroteReadPrintedAndSaved) {
    set_up_camera(camera_);
    const ToolRun result = run({"getall", "-J", "-T" + trace_path("trace.txt")});
    ASSERT_EQ(result.exit_code, 0);
    const std::vector<TraceLine> trace = read_trace(trace_text("trace.txt"));
    ASSERT_FALSE(trace.empty());
    long long before = 0;
    for (const TraceLine& line : trace) {
        ASSERT_TRUE(line.ok) << line.problem << ": " << line.text.substr(0, 120);
        EXPECT_GE(line.us, before) << line.text.substr(0, 120);
        before = line.us;
    }

    // The header.
    EXPECT_EQ(trace.front().text.substr(trace.front().text.find(' ')),
              " app trace format=1 who=host");
    const TraceLine program = lines_of(trace, "app", "program").at(0);
    EXPECT_EQ(program.field("name"), "pixfetch");
    EXPECT_EQ(program.field("version"), PROJECT_VERSION);
    // The commit of the build, changed sources marked, or none known.
    EXPECT_TRUE(std::regex_match(program.field("build"),
                                 std::regex("[0-9a-f]{7,40}(-dirty)?|unknown")))
        << program.field("build");
    EXPECT_EQ(program.field("platform"), testing_windows() ? "windows" : "linux");
    const TraceLine args = lines_of(trace, "app", "args").at(0);
    EXPECT_EQ(args.field("1"), "getall");
    EXPECT_EQ(args.field("3"), "-T" + trace_path("trace.txt"));
    EXPECT_TRUE(args.has("0"));
    EXPECT_FALSE(args.has("4"));
    const TraceLine texts = lines_of(trace, "app", "texts").at(0);
    EXPECT_EQ(texts.field("encoding"), testing_windows() ? "shift-jis" : "utf-8");
    const TraceLine run_line = lines_of(trace, "app", "run").at(0);
    EXPECT_EQ(run_line.field("command"), "getall");
    EXPECT_EQ(run_line.field("baud"), "38400");
    EXPECT_EQ(run_line.field("jpeg"), "1");
    const TraceLine device = lines_of(trace, "port", "device").at(0);
    EXPECT_EQ(device.field("path"), testing_windows() ? "COM1" : camera_.port_path());
    const TraceLine settings = lines_of(trace, "port", "settings").at(0);
    // Wine's emulated port reports RTS merely held on.
    const std::string rtscts = testing_windows() ? "cts-only" : "on";
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"baud", "38400"},
                                                          {"data", "8"},
                                                          {"parity", "none"},
                                                          {"stop", "1"},
                                                          {"rtscts", rtscts},
                                                          {"xonxoff", "off"},
                                                          {"read-ms", "3010"},
                                                          {"write-ms", "4000"}}) {
        EXPECT_EQ(settings.field(key), value) << key;
    }

    // Every frame the host wrote, byte for byte, one write each, each
    // announced by the link's frame line.
    std::vector<Bytes> written;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].source == "port" && trace[i].event == "write") {
            written.push_back(trace[i].bytes);
            EXPECT_EQ(trace[i].field("sent"), trace[i].field("n"));
            ASSERT_GT(i, 0u);
            EXPECT_EQ(trace[i - 1].event, "frame");
            EXPECT_EQ(trace[i - 1].field("from"), "host");
        }
    }
    EXPECT_EQ(written, lines());

    // Every byte the camera sent, read in the pieces of the read lines.
    Bytes sent;
    for (const sim::LineFrame& frame : camera_.sent()) {
        sent.insert(sent.end(), frame.line.begin(), frame.line.end());
    }
    Bytes read;
    for (const TraceLine& line : lines_of(trace, "port", "read")) {
        EXPECT_EQ(line.field("n"), std::to_string(line.bytes.size()));
        read.insert(read.end(), line.bytes.begin(), line.bytes.end());
    }
    EXPECT_EQ(read, sent);

    // The frames from the camera as the link decoded them: one damaged, and
    // what the link decided about it and about the reset request.
    std::size_t bad = 0;
    for (const TraceLine& line : lines_of(trace, "link", "frame")) {
        bad += line.field("from") == "camera" && line.field("sum") == "bad" ? 1 : 0;
    }
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(lines_of(trace, "link", "nak").size(), 1u);
    EXPECT_EQ(lines_of(trace, "link", "reset").size(), 1u);

    // What was printed, text by text, is the output.
    std::string printed;
    for (const TraceLine& line : lines_of(trace, "app", "print")) {
        EXPECT_EQ(line.field("bytes"), std::to_string(line.field("text").size()));
        printed += line.field("text");
    }
    EXPECT_EQ(printed, result.output);

    // What was saved: each file by name, size and CRC-32.
    const std::vector<TraceLine> saves = lines_of(trace, "app", "save");
    ASSERT_EQ(saves.size(), 2u);
    for (const TraceLine& save : saves) {
        SCOPED_TRACE(save.field("name"));
        const Bytes data = file(save.field("name"));
        EXPECT_EQ(save.field("result"), "saved");
        EXPECT_EQ(save.field("bytes"), std::to_string(data.size()));
        EXPECT_EQ(save.field("crc32"), hex8(crc32_of(data)));
    }
    EXPECT_EQ(trace.back().source + " " + trace.back().event, "app exit");
    EXPECT_EQ(trace.back().field("code"), "0");
}

// A picture whose next block never comes: the read time-out stands right
// after the read request the host wrote, and the link gives up with it.
TEST_F(Trace, MarksWhereTheHostTimedOut) {
    camera_.add_file(PICTURES, "PIC00001.PMP", picture(10000, 12));
    camera_.add_fault(Fault::silent().on_command(command::file_read, 2));
    const ToolRun result = run({"-T" + trace_path("trace.txt"), "get", "PIC00001.PMP"});
    EXPECT_EQ(result.exit_code, 0);
    const std::vector<TraceLine> trace = read_trace(trace_text("trace.txt"));
    std::size_t timeout = 0;
    while (timeout < trace.size() &&
           !(trace[timeout].event == "timeout" && trace[timeout].field("op") == "read")) {
        ++timeout;
    }
    ASSERT_LT(timeout, trace.size());
    std::size_t write = timeout;
    while (write > 0 && trace[write].event != "write") {
        --write;
    }
    // The last frame the host wrote before it: the second read request.
    EXPECT_EQ(trace[write].bytes, lines().at(4));
    EXPECT_EQ(camera_.received().at(4).payload, READ);
    // The port is recovered, and the link gives up with the time-out's code.
    std::size_t link = timeout;
    while (link < trace.size() && trace[link].source != "link") {
        ++link;
    }
    ASSERT_LT(link, trace.size());
    EXPECT_EQ(trace[timeout + 1].event, "recover");
    EXPECT_EQ(trace[link].event, "give-up");
    EXPECT_EQ(trace[link].field("code"), "-1");
    EXPECT_EQ(trace[link].field("why"), "receive");
    const std::vector<TraceLine> prints = lines_of(trace, "app", "print");
    EXPECT_EQ(prints.back().field("name"), "read-failed");
}

// Interrupted while the camera is silent: every line up to the signal is in
// the trace, whole, and the signal is the last line.
TEST_F(Trace, AnInterruptedRunLeavesEverythingUpToTheSignal) {
    if (testing_windows()) {
        GTEST_SKIP() << "POSIX signals";
    }
    camera_.add_file(PICTURES, "PIC00001.PMP", picture(20000, 12));
    camera_.add_fault(Fault::silent().on_command(command::file_read, 2));
    support::Child child =
        start_tool({"-T" + trace_path("trace.txt"), "getall"}, options());
    // Until the second read request has been written and its line made.
    ASSERT_TRUE(wait_until([&] {
        const std::string text = trace_text("trace.txt");
        std::size_t writes = 0;
        for (std::size_t at = text.find(" port write "); at != std::string::npos;
             at = text.find(" port write ", at + 1)) {
            ++writes;
        }
        return writes == 6;  // connect, cd, first, open, read, read
    }));
    kill(child.pid, SIGINT);
    const ToolRun result = finish_tool(child);
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    camera_.settle();

    const std::vector<TraceLine> trace = read_trace(trace_text("trace.txt"));
    std::vector<Bytes> written;
    for (const TraceLine& line : trace) {
        ASSERT_TRUE(line.ok) << line.problem << ": " << line.text.substr(0, 120);
        if (line.event == "write") {
            written.push_back(line.bytes);
        }
    }
    EXPECT_EQ(written, lines());
    EXPECT_EQ(trace.back().source + " " + trace.back().event, "app signal");
    EXPECT_EQ(trace.back().field("number"), std::to_string(SIGINT));
}

// An adapter unplugged in a transfer: the moment the port finds its device
// gone is one line, and no port operation is traced after it but the close.
TEST_F(Trace, TheMomentTheDeviceGoesIsALine) {
    if (testing_windows()) {
        GTEST_SKIP() << "a hung-up pseudo-terminal";
    }
    sim::CameraSim camera;  // a line that has gone does not come back
    camera.add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    camera.add_fault(Fault::silent().on_command(command::file_read, 2));
    camera.start();
    ToolOptions unplugged = options();
    unplugged.com1_device = camera.port_path();
    support::Child child =
        start_tool({"-T" + trace_path("trace.txt"), "get", "PIC00001.PMP"}, unplugged);
    ASSERT_TRUE(wait_until([&] {
        std::size_t reads_seen = 0;
        for (const sim::LineFrame& frame : camera.received()) {
            reads_seen += frame.payload == READ ? 1 : 0;
        }
        return reads_seen == 2;
    }));
    camera.hang_up();
    const ToolRun result = finish_tool(child);
    camera.stop();
    EXPECT_EQ(result.exit_code, 0);

    const std::vector<TraceLine> trace = read_trace(trace_text("trace.txt"));
    std::size_t gone = trace.size();
    std::size_t gone_lines = 0;
    std::vector<std::string> port_after;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        ASSERT_TRUE(trace[i].ok) << trace[i].problem;
        if (trace[i].source == "port" && trace[i].event == "gone") {
            gone = i;
            ++gone_lines;
        } else if (i > gone && trace[i].source == "port") {
            port_after.push_back(trace[i].event);
        }
    }
    EXPECT_EQ(gone_lines, 1u);
    EXPECT_EQ(port_after, std::vector<std::string>{"close"});
    std::vector<std::string> printed;
    for (const TraceLine& line : lines_of(trace, "app", "print")) {
        printed.push_back(line.field("name"));
    }
    EXPECT_NE(std::find(printed.begin(), printed.end(), "device-gone"), printed.end());
    EXPECT_EQ(trace.back().field("code"), "0");
}

TEST_F(Trace, AFileThatCannotBeCreatedIsToldOfAndTheRunGoesOn) {
    camera_.add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    const std::string unwritable = testing_windows() ? "Z:/nonexistent/folder/trace.txt"
                                                     : "/nonexistent/folder/trace.txt";
    const ToolRun result = run({"get", "PIC00001.PMP", "-T" + unwritable});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output,
              tool_text("トレースファイル " + unwritable + " を作れませんでした。\n") +
                  dots(2));
    EXPECT_EQ(file("PIC00001.PMP"), picture(100, 12));
    EXPECT_EQ(requests(), join({{CONNECT, cd(PICTURES), open_file("PIC00001.PMP")},
                                reads(2),
                                {CLOSE, DISCONNECT}}));
}

}  // namespace
