// pixfetch-sim as a user meets it, a program of the package: its command
// line (what it says of an option it does not know, a value left out or
// out of range, a trace it cannot read or write, each before anything runs;
// a trace whose writes fail later and a command that cannot be run; --help
// and --version, under the name it was started by), and a standalone
// camera that a host run killed outright leaves serving, its line open at
// once to the next run.
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "testkit/programs.h"
#include "testkit/terminal.h"

namespace {

using namespace e2e;

// The simulator program with arguments, its standard error kept in a file
// of the scratch folder.
ProgramRun run_sim(const std::string& program, const std::vector<std::string>& arguments,
                   const fs::path& scratch) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, scratch, scratch / "error.txt");
}

class SimProgram : public testing::Test {
protected:
    void SetUp() override {
        if (testing_windows()) {
            GTEST_SKIP() << "the simulator runs the native program";
        }
        scratch_ = std::make_unique<testkit::ScratchFolder>("pixfetch-sim-program");
        folder_ = scratch_->path();
    }
    std::unique_ptr<testkit::ScratchFolder> scratch_;
    fs::path folder_;
};

// Each row is refused before anything runs: the command after "--" of the
// rows that give one would leave its mark.
TEST_F(SimProgram, ACommandLineItCannotUseIsNamedWithAPointerToHelp) {
    fs::create_directory(folder_ / "a-folder");
    const std::string folder_trace = (folder_ / "a-folder").string();
    const std::string missing_trace = (folder_ / "no-trace.txt").string();
    const std::string unwritable_trace = (folder_ / "no-folder" / "trace.txt").string();
    const std::string sim = CAMERA_SIM_PROGRAM;
    const std::string installed = PIXFETCH_SIM_PROGRAM;
    const fs::path mark = folder_ / "ran";
    const auto then_run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--", "touch", mark.string()});
        return arguments;
    };
    struct Row {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::string error;  // after "NAME: "
        bool pointer;       // followed by the pointer to --help
    };
    // clang-format off
    const Row rows[] = {
        {"unknown option", sim, {"--bogus"}, "unknown option --bogus", true},
        {"unknown option with a value", sim, {"-x", "1"}, "unknown option -x", true},
        {"under the installed name", installed, {"--bogus"}, "unknown option --bogus", true},
        {"an argument before --", sim, {"pixfetch"},
         "unexpected argument pixfetch (a command goes after --)", true},
        {"a value left out", sim, {"--folder"}, "--folder needs a value", true},
        {"port above 5", sim, {"--port", "6"}, "--port needs a number from 1 to 5", true},
        {"port 0", sim, {"--port", "0"}, "--port needs a number from 1 to 5", true},
        {"a folder as trace", sim, {"--replay", folder_trace},
         "cannot read " + folder_trace + ": Is a directory", false},
        {"a missing trace", sim, {"--replay", missing_trace},
         "cannot read " + missing_trace + ": No such file or directory", false},
        {"a noise rate that is not a number", sim, then_run({"--noise", "nan"}),
         "--noise takes a rate from 0 to 1", true},
        {"a folder served as no camera path", sim, then_run({"--serve", "=samples"}),
         "--serve takes PATH=DIR, a camera path and a folder", true},
        {"a reply longer than a frame carries", sim,
         then_run({"--fault", "overlong=999999999@first"}),
         "bad fault 'overlong=999999999@first': '999999999' is out of range: "
         "overlong takes 0 to 65535", true},
        {"no bad checksum", sim, then_run({"--fault", "checksum=0@1"}),
         "bad fault 'checksum=0@1': '0' is out of range: checksum takes 1 to 2147483647",
         true},
        {"an empty reply", sim, then_run({"--fault", "reply=@1"}),
         "bad fault 'reply=@1': hex bytes needed, none given", true},
        {"a request number past any", sim, then_run({"--fault", "silent@99999999999"}),
         "bad fault 'silent@99999999999': '99999999999' is out of range: a request "
         "number takes 1 to 2147483647", true},
        {"a trace it cannot write", sim, then_run({"--trace", unwritable_trace}),
         "cannot write the trace " + unwritable_trace + ": No such file or directory",
         false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = fs::path(row.program).filename().string();
        const ProgramRun run = run_sim(row.program, row.arguments, folder_);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_FALSE(fs::exists(mark));
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(
            run.error,
            name + ": " + row.error + "\n" +
                (row.pointer ? "Try '" + name + " --help' for the options.\n" : ""));
    }
}

// What goes wrong once the camera serves is told on standard error and
// leaves the command's exit code as it was: a trace whose writes fail (a
// full disk), with the file and the system's words, and a command that
// cannot be run, with the command and why (exit code 127, as a shell's).
TEST_F(SimProgram, ATraceCutShortAndACommandThatCannotRunAreTold) {
    const std::string sim = CAMERA_SIM_PROGRAM;
    // The tool as the camera starts it (under a cross build's emulator).
    std::vector<std::string> full_disk = {"--trace", "/dev/full", "--"};
    for (const std::string& word : testkit::program_command(PIXFETCH_BINARY)) {
        full_disk.push_back(word);
    }
    full_disk.push_back("dir");
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        int exit_code;
        std::string error;  // after "camera-sim: "
    };
    // clang-format off
    const Row rows[] = {
        {"a full disk", full_disk, 0,
         "could not write the trace /dev/full to its end: No space left on device"},
        {"no such command", {"--", "/nonexistent/cmd", "getall"}, 127,
         "cannot run /nonexistent/cmd: No such file or directory"},
        {"a command that is no program", {"--", (folder_ / "plain.txt").string()}, 127,
         "cannot run " + (folder_ / "plain.txt").string() + ": Permission denied"},
    };
    // clang-format on
    std::ofstream(folder_ / "plain.txt") << "text\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ProgramRun run = run_sim(sim, row.arguments, folder_);
        EXPECT_EQ(run.exit_code, row.exit_code);
        EXPECT_EQ(run.error, "camera-sim: " + row.error + "\n");
    }
}

TEST_F(SimProgram, HelpAndVersionUnderTheNameItWasStartedBy) {
    for (const std::string program : {CAMERA_SIM_PROGRAM, PIXFETCH_SIM_PROGRAM}) {
        const std::string name = fs::path(program).filename().string();
        SCOPED_TRACE(name);
        const ProgramRun help = run_sim(program, {"--help"}, folder_);
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.output.rfind("usage: " + name + " [options] [-- command", 0), 0u)
            << help.output;
        EXPECT_NE(help.output.find("  -h, --help "), std::string::npos);
        EXPECT_NE(help.output.find("  --version "), std::string::npos);
        EXPECT_EQ(help.error, "");
        const ProgramRun short_help = run_sim(program, {"-h"}, folder_);
        EXPECT_EQ(short_help.exit_code, 0);
        EXPECT_EQ(short_help.output, help.output);

        const ProgramRun version = run_sim(program, {"--version"}, folder_);
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.output, name + " " + PROJECT_VERSION + "\n");
        EXPECT_EQ(version.error, "");
    }
}

// The camera as a user starts it without a command: it prints its
// terminal's path, then serves until SIGTERM.
class StandaloneCamera {
public:
    explicit StandaloneCamera(const std::vector<std::string>& arguments) {
        support::ChildSpec spec;
        spec.argv = testkit::program_command(CAMERA_SIM_PROGRAM);
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        child_ = support::child_start(spec);
        path_ = read_until(child_.output, "\n");
        if (!path_.empty()) {
            path_.pop_back();
        }
    }
    ~StandaloneCamera() {
        kill(child_.pid, SIGTERM);
        support::child_finish(child_);
    }
    const std::string& path() const { return path_; }

    // What comes from fd until it ends in `end` (less when fd ends first, or
    // after 10 s).
    static std::string read_until(int fd, const std::string& end) {
        std::string text;
        for (int waits = 0; waits < 1000 && !text.ends_with(end);) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) {
                ++waits;
                continue;
            }
            char c = 0;
            if (read(fd, &c, 1) != 1) {
                break;
            }
            text += c;
        }
        return text;
    }

private:
    support::Child child_;
    std::string path_;
};

// The first run is killed with SIGKILL while it waits for the camera in
// the middle of a picture, holding the line in exclusive mode, which it can
// no longer give back. The camera goes on serving, and the next run, at
// once and also as a user whom the kernel keeps out of a line in exclusive
// mode, opens the line and downloads the picture whole.
TEST_F(SimProgram, AStandaloneCameraServesTheNextRunAfterAHostKilledOutright) {
    const Bytes data = picture(6000, 12);
    fs::create_directory(folder_ / "pictures");
    std::ofstream(folder_ / "pictures" / "PIC00001.PMP", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    // The reply to the second read never comes: the first run waits there,
    // as the camera's trace shows.
    const fs::path trace = folder_ / "camera-trace.txt";
    StandaloneCamera camera({"--folder", (folder_ / "pictures").string(), "--fault",
                             "silent@read#2", "--trace", trace.string()});
    ASSERT_EQ(camera.path().rfind("/dev/pts/", 0), 0u) << camera.path();

    fs::create_directory(folder_ / "killed");
    ToolOptions killed;
    killed.folder = (folder_ / "killed").string();
    killed.com1_device = camera.path();
    ToolOptions next;
    next.folder = (folder_ / "next").string();
    next.com1_device = camera.path();
    fs::create_directory(next.folder);
    // A user whom the mode keeps out needs the camera to clear it, which it
    // can only where the system reports the mode; root is let in anyway.
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() == 0 && nobody != nullptr &&
        testkit::exclusive_mode_unreported().empty()) {
        chmod(camera.path().c_str(), 0666);
        chmod(next.folder.c_str(), 0777);
        next.user = static_cast<int>(nobody->pw_uid);
        next.group = static_cast<int>(nobody->pw_gid);
    }
    support::Child first = start_tool({"getall"}, killed);
    ASSERT_TRUE(wait_until([&] {
        return read_text(trace).find(" cam fault kind=silent command=read\n") !=
               std::string::npos;
    }));
    kill(first.pid, SIGKILL);
    const ToolRun killed_run = finish_tool(first);
    EXPECT_EQ(killed_run.exit_code, 128 + SIGKILL);
    EXPECT_EQ(killed_run.output, "\nPIC00001.PMP\n.");
    const ToolRun run = run_tool({"getall"}, next);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "\nPIC00001.PMP\n" + dots(3));
    std::ifstream in(fs::path(next.folder) / "PIC00001.PMP", std::ios::binary);
    EXPECT_EQ(
        Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
        data);
}

}  // namespace
