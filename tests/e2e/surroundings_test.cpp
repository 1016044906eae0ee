// The run against what surrounds the process: closed standard descriptors,
// a reader of its output that goes away, a port another program holds in
// exclusive mode, and interrupts in the middle of a transfer or a save.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "support/trace_format.h"
#include "testkit/terminal.h"

namespace {

using namespace e2e;

// The options of a run whose standard output is the descriptor fd.
ToolOptions writing_to(ToolOptions options, int fd) {
    options.output = support::Stream::descriptor;
    options.output_descriptor = fd;
    return options;
}

std::size_t count_of(const Requests& all, const Bytes& request) {
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), request));
}

class Surroundings : public EndToEnd {
protected:
    void SetUp() override {
        if (testing_windows()) {
            GTEST_SKIP() << "POSIX descriptors, signals and terminals";
        }
        EndToEnd::SetUp();
    }
    // Options for a run as an unprivileged user where this test is root
    // (the camera's terminal and the folder then made open to everyone).
    ToolOptions unprivileged() {
        ToolOptions run_as = options();
        const passwd* nobody = getpwnam("nobody");
        if (geteuid() == 0 && nobody != nullptr) {
            chmod(camera_.port_path().c_str(), 0666);
            chmod(folder_.c_str(), 0777);
            run_as.user = static_cast<int>(nobody->pw_uid);
            run_as.group = static_cast<int>(nobody->pw_gid);
        }
        return run_as;
    }
    // The camera's terminal opens at once for the next run, also for a user
    // whom a leftover exclusive mode would keep out.
    void expect_the_port_opens_for_the_next_run() {
        camera_.link()->clear_record();
        const ToolRun next = run_tool({"dir", "/PIC_CAM"}, unprivileged());
        camera_.settle();
        EXPECT_EQ(next.exit_code, 0);
        EXPECT_EQ(next.output, "\nPIC00000\n\n");
    }
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> names;
        for (const std::string& name : files()) {
            if (name.rfind(".pixfetch-", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
};

// With standard output (and input) closed the port must not land on their
// descriptors: every byte the camera receives is part of a frame.
TEST_F(Surroundings, ClosedStandardDescriptorsKeepTextOffTheLine) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    for (const support::Stream input :
         {support::Stream::inherit, support::Stream::closed}) {
        SCOPED_TRACE(input == support::Stream::closed ? "input closed too"
                                                      : "output closed");
        camera_.link()->clear_record();
        fs::remove(folder_ / "PIC00001.PMP");
        ToolOptions closed = options();
        closed.input = input;
        closed.output = support::Stream::closed;
        const ToolRun result = run_tool({"getall"}, closed);
        camera_.settle();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(camera_.link()->record().counters.stray_bytes, 0u);
        EXPECT_EQ(camera_.link()->record().counters.bad_frames, 0u);
        EXPECT_EQ(
            requests(),
            join<Bytes>({{CONNECT, cd(PICTURES), first(""), open_file("PIC00001.PMP")},
                         reads(3),
                         {CLOSE, NEXT, DISCONNECT}}));
        EXPECT_EQ(file("PIC00001.PMP"), picture(5000, 12));
    }
}

// A listing longer than the output buffer, read by nobody: the failed writes
// go unnoticed and the run still walks to its end and disconnects (on
// Windows too, whose writes to a closed pipe fail without a signal).
TEST_F(EndToEnd, AReaderThatGoesAwayDoesNotEndTheRun) {
    constexpr int ENTRIES = 600;  // some 6000 bytes of listing
    for (int i = 0; i < ENTRIES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d", i);
        camera_.link()->add_file(PICTURES, std::string(name) + ".TXT", Bytes(1, 1));
    }
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const ToolOptions piped = writing_to(options(), out[1]);
    support::Child child = start_tool({"getall"}, piped);
    close(out[1]);
    close(out[0]);  // gone before the first byte
    const ToolRun result = finish_tool(child);
    camera_.settle();
    EXPECT_EQ(result.exit_code, 0);
    const Requests all = requests();
    EXPECT_EQ(count_of(all, NEXT), static_cast<std::size_t>(ENTRIES));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), DISCONNECT);
}

TEST_F(Surroundings, APortAnotherProgramHoldsExclusivelyIsRefusedAndKeepsItsMode) {
    const std::string unreported = testkit::exclusive_mode_unreported();
    if (!unreported.empty()) {
        GTEST_SKIP() << unreported;
    }
    const int other = open(camera_.port_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    const ToolRun result = run({"dir"});  // as this test's user, root included
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output,
              tool_text("ポートオープンエラーです。\nデバイス " + camera_.port_path() +
                        ": ほかのプログラムが使っています\n"));
    EXPECT_TRUE(testkit::exclusive(other));
    EXPECT_TRUE(lines().empty());
    ioctl(other, TIOCNXCL);
    close(other);
}

// Interrupted while waiting for the camera: the process ends by the signal,
// leaves no file, and the port is free at once.
TEST_F(Surroundings, AnInterruptInTheMiddleOfATransferReleasesThePort) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(20000, 12));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        camera_.link()->clear_record();
        camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
        support::Child child = start_tool({"getall"}, options());
        ASSERT_TRUE(wait_until([&] { return count_of(requests(), READ) == 2; }));
        kill(child.pid, signal_number);
        const ToolRun result = finish_tool(child);
        EXPECT_EQ(result.exit_code, 128 + signal_number);
        EXPECT_TRUE(files().empty());
        expect_the_port_opens_for_the_next_run();
    }
}

// Interrupted in the middle of a save (stopped there by the preloaded
// library): the save is finished first, nothing temporary is left, and the
// port is free at once.
TEST_F(Surroundings, AnInterruptInTheMiddleOfASaveWaitsForTheSave) {
    const Bytes data = picture(5000, 12);
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", data);
    for (const int signal_number : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        std::ofstream(folder_ / "PIC00001.PMP", std::ios::binary) << "an older picture";
        ToolOptions stopping = options();
        stopping.environment = {std::string("LD_PRELOAD=") + STOP_AT_SYNC_LIBRARY,
                                "ASAN_OPTIONS=verify_asan_link_order=0"};
        support::Child child = start_tool({"get", "PIC00001.PMP"}, stopping);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(temporary_files().size(), 1u);
        EXPECT_EQ(file("PIC00001.PMP"), text_bytes("an older picture"));

        kill(child.pid, signal_number);
        kill(child.pid, SIGCONT);
        const ToolRun result = finish_tool(child);
        EXPECT_EQ(result.exit_code, 128 + signal_number);
        EXPECT_TRUE(temporary_files().empty());
        EXPECT_EQ(file("PIC00001.PMP"), data);
        expect_the_port_opens_for_the_next_run();
    }
}

// On a terminal each dot is shown as it is printed: it can be read before
// the next request reaches the camera (a terminal's own line buffering would
// hold it back until the line end, which here comes only after the camera
// has stayed silent for a read time-out).
TEST_F(Surroundings, ProgressDotsReachATerminalAsTheyArePrinted) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(10000, 12));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const ToolOptions on_terminal = writing_to(options(), terminal);
    support::Child child = start_tool({"get", "PIC00001.PMP"}, on_terminal);
    close(terminal);

    ASSERT_TRUE(wait_until([&] { return count_of(requests(), READ) == 2; }));
    pollfd entry{master, POLLIN, 0};
    std::string shown;
    if (poll(&entry, 1, 1500) > 0) {
        char chunk[64];
        const ssize_t got = read(master, chunk, sizeof chunk);
        shown.assign(chunk, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    EXPECT_EQ(shown, ".");
    finish_tool(child);
    close(master);
}

// Output through a pipe is read as it is printed, while the run goes on;
// output to a file keeps everything printed before a signal ended the run.
TEST_F(Surroundings, RedirectedOutputIsWrittenAsItIsPrinted) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(10000, 12));
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const ToolOptions piped = writing_to(options(), out[1]);
    support::Child child = start_tool({"getall"}, piped);
    close(out[1]);
    ASSERT_TRUE(wait_until([&] { return count_of(requests(), READ) == 2; }));
    // The camera stays silent for a read time-out: what was printed must be
    // in the pipe now.
    std::string shown;
    pollfd entry{out[0], POLLIN, 0};
    while (shown.size() < 15 && poll(&entry, 1, 1500) > 0) {
        char chunk[64];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        shown.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(shown, "\nPIC00001.PMP\n.");
    kill(child.pid, SIGTERM);
    finish_tool(child);
    close(out[0]);

    const fs::path log = folder_ / "log";
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    camera_.link()->clear_record();
    camera_.link()->add_fault(Fault::silent().on_command(command::file_read, 2));
    const ToolOptions to_file = writing_to(options(), file);
    child = start_tool({"getall"}, to_file);
    close(file);
    ASSERT_TRUE(wait_until([&] { return count_of(requests(), READ) == 2; }));
    kill(child.pid, SIGINT);
    EXPECT_EQ(finish_tool(child).exit_code, 128 + SIGINT);
    std::ifstream in(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "\nPIC00001.PMP\n.");
}

// A file-size limit with SIGXFSZ at its default, as a shell's ulimit -f sets
// it: the write fails, the run says so and goes on, no temporary file is
// left, and the port is free for the next run.
TEST_F(Surroundings, AFileSizeLimitMakesTheSaveFailAndTheRunGoOn) {
    camera_.link()->add_file(PICTURES, "PIC00001.PMP", picture(5000, 12));
    camera_.link()->add_file(PICTURES, "PIC00002.PMP", picture(500, 12));
    ToolOptions limited = options();
    limited.file_size_limit = 1000;
    limited.file_size_signal = true;
    const ToolRun result = run_tool({"getall"}, limited);
    camera_.settle();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output,
              "\nPIC00001.PMP\n" + dots(3) +
                  tool_text("ファイル PIC00001.PMP に書き込めませんでした。\n") +
                  "PIC00002.PMP\n" + dots(2) +
                  tool_text("1 枚の画像を保存できませんでした。\n"));
    EXPECT_EQ(files(), (std::vector<std::string>{"PIC00002.PMP"}));
    expect_the_port_opens_for_the_next_run();
}

// The adapter unplugged (the camera's side of the pty closed) while the
// host waits for a reply, in a picture's transfer and between two directory
// requests: the device is named once, right before the first message the
// loss causes, and the run ends at once, without waiting for a time-out.
TEST_F(Surroundings, AnUnpluggedAdapterIsNamedAndTheRunEndsAtOnce) {
    struct Row {
        const char* what;
        Fault fault;
        Bytes waiting_for;  // the request the host waits on when the line goes
        std::size_t count;
        std::string before;  // the output before the device's line
        std::string after;   // the messages after it
    };
    const Row rows[] = {
        {"in a transfer", Fault::silent().on_command(command::file_read, 4), READ, 4,
         "\nPIC00001.PMP\n" + dots(2) + "PIC00002.PMP\n" + dots(1),
         "PIC00002.PMP を受信できませんでした。\n"
         "ディレクトリを最後まで読めませんでした。\n"
         "1 枚の画像を保存できませんでした。\n"},
        {"between directory requests", Fault::silent().on_command(command::dir_next, 2),
         NEXT, 2, "\nPIC00001.PMP\n" + dots(2) + "PIC00002.PMP\n" + dots(3),
         "ディレクトリを最後まで読めませんでした。\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A camera of its own: a line that has gone does not come back.
        sim::CameraSim camera;
        for (const char* name :
             {"PIC00001.PMP", "PIC00002.PMP", "PIC00003.PMP", "PIC00004.PMP"}) {
            camera.link()->add_file(PICTURES, name,
                                    picture(name[7] == '2' ? 5000 : 100, 12));
        }
        camera.link()->add_fault(row.fault);
        camera.start();
        ToolOptions unplugged = options();
        unplugged.com1_device = camera.port_path();
        support::Child child = start_tool({"getall"}, unplugged);
        ASSERT_TRUE(wait_until([&] {
            std::size_t seen = 0;
            for (const auto frames = camera.link()->record().received;
                 const sim::LineFrame& frame : frames) {
                seen += frame.payload == row.waiting_for ? 1 : 0;
            }
            return seen == row.count;
        }));
        const auto loss = std::chrono::steady_clock::now();
        camera.hang_up();
        const ToolRun result = finish_tool(child);
        const auto after_loss = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - loss);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output,
                  row.before + tool_text("デバイス " + camera.port_path() +
                                         " との接続が切れました。\n" + row.after));
        // Well within the read time-out of 3 s that a silent line would cost.
        EXPECT_LT(after_loss.count(), 2000);
        camera.stop();
    }
}

// The adapter gone at the connect request, in dir, get and getall: nothing
// more is asked of the device (the trace has no camera command after the
// connect), and the only lines after the device's are what the command
// lost, as after an unplug at its own first requests: the walk's message,
// the picture's. Beside each, that unplug inside the command.
TEST_F(Surroundings, AnAdapterGoneAtTheConnectEndsTheCommandAsAnUnplugInsideIt) {
    const std::string broken = "ディレクトリを最後まで読めませんでした。\n";
    const std::string not_opened = "PIC00001.PMP を開けませんでした。\n";
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        Bytes struck;  // the command whose request the line goes in
        std::string after;
        Requests received;
        std::vector<std::string> commands;  // the trace's camera commands
    };
    const Row rows[] = {
        {"dir, at the connect",
         {"dir"},
         command::connect,
         broken,
         {CONNECT},
         {"connect"}},
        {"dir, at the first entry",
         {"dir"},
         command::dir_first,
         broken,
         {CONNECT, first("")},
         {"connect", "first", "disconnect"}},
        {"get, at the connect",
         {"get", "PIC00001.PMP"},
         command::connect,
         not_opened,
         {CONNECT},
         {"connect"}},
        {"get, at the open",
         {"get", "PIC00001.PMP"},
         command::file_open,
         not_opened,
         {CONNECT, cd(PICTURES), open_file("PIC00001.PMP")},
         {"connect", "cd", "open", "disconnect"}},
        {"getall, at the connect",
         {"getall", "-J"},
         command::connect,
         broken,
         {CONNECT},
         {"connect"}},
        {"getall, at the first entry",
         {"getall", "-J"},
         command::dir_first,
         broken,
         {CONNECT, cd(PICTURES), first("")},
         {"connect", "cd", "first", "disconnect"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A camera of its own: a line that has gone does not come back.
        sim::CameraSim camera;
        camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(100, 12));
        camera.link()->add_fault(Fault::hang_up().on_command(row.struck));
        camera.start();
        testkit::ScratchFolder work("pixfetch-e2e-unplugged");
        ToolOptions unplugged = options();
        unplugged.folder = work.path();
        unplugged.com1_device = camera.port_path();
        std::vector<std::string> arguments = row.arguments;
        arguments.push_back("-T" + work.path() + "/trace.txt");
        const ToolRun result = run_tool(arguments, unplugged);
        camera.settle();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, tool_text("デバイス " + camera.port_path() +
                                           " との接続が切れました。\n" + row.after));
        EXPECT_EQ(received_requests(camera), row.received);
        std::vector<std::string> commands;
        for (const support::TraceLine& line :
             support::read_trace(read_text(work.path() + "/trace.txt"))) {
            if (line.source == "cam" && line.event != "file") {
                commands.push_back(line.event);
            }
        }
        EXPECT_EQ(commands, row.commands);
        EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), {}),
                  1);  // the trace
        camera.stop();
    }
}

}  // namespace
