// The trace of a run (-T) against the simulated camera: the run is the same
// with and without it, the trace holds enough to take the run apart again
// (the frames the host wrote byte for byte, the bytes it read, where it
// timed out, what it printed and saved, its exit code), a trace file that
// cannot be created (a named pipe that nobody reads among them) is told of
// while the run goes on, a trace that cannot be written to its end is told
// of last, and the trace's file is never taken for a picture.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "sim/sim_replay.h"
#include "support/trace_format.h"

namespace {

using namespace e2e;
using support::read_trace;
using support::TraceLine;

// The host's first line, between its time and its line end.
const std::string OPENING = " " + support::trace_opening(support::WHO_HOST) + "\n";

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
        traces_ = std::make_unique<testkit::ScratchFolder>("pixfetch-e2e-trace");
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
        camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(9000, 16));
        camera.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
        camera.link()->add_fault(
            Fault::corrupt_checksum().on_command(command::file_read, 2));
        camera.link()->add_fault(Fault::control(0x83).on_command(command::file_open, 2));
    }
    // A run against a camera of its own (whose reply sequence starts afresh)
    // in a fresh folder; standard error to `error_file` when given; the run's
    // options as `adjust` makes them.
    Outcome run_afresh(const std::vector<std::string>& arguments,
                       const std::string& error_file = "",
                       const std::function<void(ToolOptions&)>& adjust = nullptr) {
        sim::CameraSim camera;
        set_up_camera(camera);
        camera.start();
        testkit::ScratchFolder work("pixfetch-e2e-work");
        ToolOptions run_options = options();
        run_options.folder = work.path();
        run_options.com1_device = camera.port_path();
        int error_fd = -1;
        if (!error_file.empty()) {
            error_fd = open((traces_->path() + "/" + error_file).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            run_options.error_descriptor = error_fd;
        }
        if (adjust) {
            adjust(run_options);
        }
        const ToolRun result = run_tool(arguments, run_options);
        camera.settle();
        if (error_fd >= 0) {
            close(error_fd);
        }
        Outcome outcome{result.output, result.exit_code, {}, {}};
        for (const auto frames = camera.link()->record().received;
             const sim::LineFrame& frame : frames) {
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
    // A getall -J traced to `trace` (as -T names it), whose trace cannot be
    // written to its end: the run is the one without a trace, byte for byte
    // (under the same options), with one line more at its end.
    void expect_the_run_as_without_it(
        const std::string& trace, const std::string& told_name,
        const std::function<void(ToolOptions&)>& adjust = nullptr) {
        const Outcome plain = run_afresh({"getall", "-J"}, "", adjust);
        ASSERT_EQ(plain.files.size(), 2u);
        const Outcome traced = run_afresh({"getall", "-J", "-T" + trace}, "", adjust);
        EXPECT_EQ(traced.output,
                  plain.output + tool_text("トレースファイル " + told_name +
                                           " に最後まで書き込めませんでした。\n"));
        EXPECT_EQ(traced.exit_code, plain.exit_code);
        EXPECT_EQ(traced.frames, plain.frames);
        EXPECT_EQ(traced.files, plain.files);
    }
    std::unique_ptr<testkit::ScratchFolder> traces_;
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
        EXPECT_NE(text.find(OPENING), std::string::npos);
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
    EXPECT_EQ(trace.front().text.substr(trace.front().text.find(' ') + 1),
              support::trace_opening(support::WHO_HOST));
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
    for (const auto frames = camera_.link()->record().sent;
         const sim::LineFrame& frame : frames) {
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
        EXPECT_EQ(save.field("crc32"), support::crc32_text(data));
    }
    EXPECT_EQ(trace.back().source + " " + trace.back().event, "app exit");
    EXPECT_EQ(trace.back().field("code"), "0");
}

// A picture whose next block never comes: the read time-out stands right
// after the read request the host wrote, and the link gives up with it.
TEST_F(Trace, MarksWhereTheHostTimedOut) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(10000, 12));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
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
    EXPECT_EQ(camera_.link()->record().received.at(4).payload, READ);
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
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(20000, 12));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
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

// Interrupted in the middle of a frame: the bytes read of it, held for
// their read line, are that line, before the signal's. The camera is a
// replay that answers the connect with the frame's first three bytes
// alone.
TEST_F(Trace, AnInterruptedRunWritesTheReadsItHeldBeforeTheSignal) {
    if (testing_windows()) {
        GTEST_SKIP() << "POSIX signals";
    }
    const Bytes connect = line_frame(0x00, CONNECT);
    std::string written;
    for (const std::uint8_t byte : connect) {
        written += " " + support::hex2(byte);
    }
    const std::string recorded =
        "0.010 " + support::trace_opening(support::WHO_HOST) +
        "\n0.100 port write n=" + std::to_string(connect.size()) +
        " sent=" + std::to_string(connect.size()) + written +
        "\n0.200 port read n=3 C0 00 01\n";
    sim::ReplaySide replay(sim::read_replay_script(recorded));
    sim::CameraSim camera(replay, sim::SimOptions{});
    camera.start();
    ToolOptions run_options = options();
    run_options.com1_device = camera.port_path();
    support::Child child =
        start_tool({"-T" + trace_path("trace.txt"), "dir"}, run_options);
    ASSERT_TRUE(wait_until([&] { return replay.frames_matched() == 1; }));
    // The host takes the three bytes at once, then waits 3 s for the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child.pid, SIGINT);
    const ToolRun result = finish_tool(child);
    EXPECT_EQ(result.exit_code, 128 + SIGINT);
    camera.settle();
    camera.stop();

    const std::vector<TraceLine> trace = read_trace(trace_text("trace.txt"));
    ASSERT_GE(trace.size(), 2u);
    const TraceLine& read = trace[trace.size() - 2];
    EXPECT_EQ(read.source + " " + read.event, "port read") << read.text;
    EXPECT_EQ(read.bytes, (Bytes{0xC0, 0x00, 0x01}));
    EXPECT_EQ(trace.back().source + " " + trace.back().event, "app signal");
}

// An adapter unplugged in a transfer: the moment the port finds its device
// gone is one line, and no port operation is traced after it but the close.
TEST_F(Trace, TheMomentTheDeviceGoesIsALine) {
    if (testing_windows()) {
        GTEST_SKIP() << "a hung-up pseudo-terminal";
    }
    sim::CameraSim camera;  // a line that has gone does not come back
    camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    camera.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
    camera.start();
    ToolOptions unplugged = options();
    unplugged.com1_device = camera.port_path();
    support::Child child =
        start_tool({"-T" + trace_path("trace.txt"), "get", "PIC00001.PMP"}, unplugged);
    ASSERT_TRUE(wait_until([&] {
        std::size_t reads_seen = 0;
        for (const auto frames = camera.link()->record().received;
             const sim::LineFrame& frame : frames) {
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
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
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

// A trace that cannot be written to its end: /dev/full, a file-size limit
// (SIGXFSZ at its default, as a shell's ulimit -f leaves it), standard
// error a pipe whose reader has gone (SIGPIPE at its default). No signal
// ends the run, which is the same as without a trace, and its last line
// says so.
TEST_F(Trace, AWriteThatFailsStopsItAndTheRunGoesOnAndSaysSoLast) {
    {
        SCOPED_TRACE("/dev/full");
        const std::string full = testing_windows() ? "Z:/dev/full" : "/dev/full";
        expect_the_run_as_without_it(full, full);
    }
    if (!testing_windows()) {  // a file-size limit does not reach an emulated program
        SCOPED_TRACE("a file-size limit");
        expect_the_run_as_without_it(trace_path("trace.txt"), trace_path("trace.txt"),
                                     [](ToolOptions& limited) {
                                         limited.file_size_limit = 16384;
                                         limited.file_size_signal = true;
                                     });
        // What was written before the limit is the trace's beginning.
        const std::string text = trace_text("trace.txt");
        EXPECT_EQ(text.size(), 16384u);
        EXPECT_NE(text.find(OPENING), std::string::npos);
        EXPECT_EQ(text.find(" app exit "), std::string::npos);
    }
    {
        SCOPED_TRACE("standard error, a pipe whose reader has gone");
        int error_pipe[2];
        ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
        close(error_pipe[0]);
        expect_the_run_as_without_it(
            "", "", [&](ToolOptions& piped) { piped.error_descriptor = error_pipe[1]; });
        close(error_pipe[1]);
    }
}

// A trace on a small file system that fills up in the middle of the run.
TEST_F(Trace, ATraceOnAFullDiskStopsThereAndTheRunSaysSoLast) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs a small file system of its own (root)";
    }
    const std::string small = traces_->path() + "/small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    expect_the_run_as_without_it(trace_path("small/trace.txt"),
                                 trace_path("small/trace.txt"));
    const std::string text = read_text(small + "/trace.txt");
    EXPECT_EQ(umount(small.c_str()), 0);
    EXPECT_EQ(text.size(), 16384u);
    EXPECT_EQ(text.find(" app exit "), std::string::npos);
}

// A named pipe that nobody reads is not waited for: it is a trace file that
// cannot be created. One with a reader is traced.
TEST_F(Trace, ANamedPipeIsNeverWaitedForAndOneWithAReaderIsTraced) {
    if (testing_windows()) {
        // Windows has no named pipes among its files (its own, \\.\pipe\,
        // fail at once without a server); wine opens this one as a file.
        GTEST_SKIP() << "named pipes of the file system";
    }
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
    const std::string fifo = traces_->path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool ended = false;
    const ToolRun result =
        run_by_a_pipe({"get", "PIC00001.PMP", "-T" + trace_path("fifo")}, fifo, &ended);
    ASSERT_TRUE(ended) << "the run waited for a reader of its trace";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, tool_text("トレースファイル " + trace_path("fifo") +
                                       " を作れませんでした。\n") +
                                 dots(2));
    EXPECT_EQ(file("PIC00001.PMP"), picture(100, 12));

    // With a reader: the whole trace comes through the pipe (a short run's
    // trace fits the pipe's buffer, read once the run has ended).
    camera_.link()->clear_record();
    ToolRun traced;
    const std::string text = run_through_a_pipe(
        {"get", "PIC00001.PMP", "-T" + trace_path("fifo")}, fifo, &traced);
    EXPECT_EQ(traced.output, dots(2));
    const std::vector<TraceLine> trace = read_trace(text);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().event, "trace");
    EXPECT_EQ(trace.back().source + " " + trace.back().event, "app exit");
}

// The trace's file is never a picture: a picture whose local name is that
// file, by its own name, a symbolic or a hard link, is received and then
// told of as a file that cannot be written, and counted; -N does not take
// the trace for a picture saved before (but skips the picture that is,
// after its first block).
// The trace stays whole.
TEST_F(Trace, ThePicturesNeverGoIntoTheTracesFile) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(9000, 16));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(100, 12));
    const std::string first_refused =
        "\nPIC00001.PMP\n" + dots(4) + "head = 16\n" +
        tool_text("ファイル PIC00001.JPG に書き込めませんでした。\n") + "PIC00002.PMP\n";
    const std::string counted = tool_text("1 枚の画像を保存できませんでした。\n");
    const Requests first_requests =
        join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                     reads(4),
                     {CLOSE, NEXT}});
    std::ofstream(folder_ / "trace.txt") << "a trace of before";
    fs::create_symlink("trace.txt", folder_ / "soft.JPG");
    fs::create_hard_link(folder_ / "trace.txt", folder_ / "hard.JPG");
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::string output;
        Requests requests;
    };
    const Row rows[] = {
        {"getall, the trace under a picture's name",
         {"getall", "-J", "-TPIC00001.JPG"},
         first_refused + dots(2) + "head = 12\n" + counted,
         join<Bytes>({first_requests,
                      {open_file("PIC00002.PMP")},
                      reads(2),
                      {CLOSE, NEXT, DISCONNECT}})},
        {"getall -N, the trace there first",
         {"getall", "-J", "-N", "-TPIC00001.JPG"},
         first_refused + tool_text("PIC00002.JPG はもうあるので飛ばします。\n") + counted,
         join<Bytes>({first_requests,
                      {open_file("PIC00002.PMP"), READ, CLOSE, NEXT, DISCONNECT}})},
        {"get to a symbolic link to the trace",
         {"get", "PIC00002.PMP", "soft.JPG", "-Ttrace.txt"},
         dots(2) + tool_text("ファイル soft.JPG に書き込めませんでした。\n"),
         join<Bytes>({{CONNECT, cd(PICTURES), open_file("PIC00002.PMP")},
                      reads(2),
                      {CLOSE, DISCONNECT}})},
        {"get -N to a hard link to the trace",
         {"get", "PIC00002.PMP", "hard.JPG", "-N", "-Ttrace.txt"},
         dots(2) + tool_text("ファイル hard.JPG に書き込めませんでした。\n"),
         join<Bytes>({{CONNECT, cd(PICTURES), open_file("PIC00002.PMP")},
                      reads(2),
                      {CLOSE, DISCONNECT}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        camera_.link()->clear_record();
        const ToolRun result = run(row.arguments);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(requests(), row.requests);
        const std::string trace_name =
            row.arguments.back().substr(2);  // -T's name, in the run's folder
        const std::vector<TraceLine> trace =
            read_trace(read_text((folder_ / trace_name).string()));
        ASSERT_FALSE(trace.empty());
        for (const TraceLine& line : trace) {
            ASSERT_TRUE(line.ok) << line.problem << ": " << line.text.substr(0, 120);
        }
        EXPECT_EQ(trace.front().event, "trace");
        EXPECT_EQ(trace.back().source + " " + trace.back().event, "app exit");
        const std::vector<TraceLine> refused = lines_of(trace, "app", "save");
        ASSERT_FALSE(refused.empty());
        EXPECT_EQ(refused.front().field("result"), "failed");
        EXPECT_EQ(refused.front().field("why"), "trace");
    }
    const Bytes second = picture(100, 12);
    EXPECT_EQ(file("PIC00002.JPG"), Bytes(second.begin() + 12, second.end()));
}

}  // namespace
