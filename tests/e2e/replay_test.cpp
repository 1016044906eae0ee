// Recorded runs as tests: every trace in tests/traces/ (a run of pixfetch
// with -T, against the simulated camera or a user's camera) is replayed to
// the real program, which must send the same frames, print the same output,
// save the same files and end with the same exit code. The run's command
// line is the trace's own, without the program's path, -T and -P: the port
// is the replay's pseudo-terminal. And camera-sim --replay as a program:
// the replay of a plain -T run, and of a trace with one host byte changed,
// which names that frame and its trace line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "sim/sim_replay.h"
#include "testkit/trace_reader.h"

namespace {

using namespace e2e;
using support::TraceLine;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The CRC-32 of zip and PNG, bit by bit, as the trace gives it.
std::string crc32_text(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc ^ 0xFFFFFFFF);
    return text;
}

// A saved file as the trace names it: its size and CRC-32.
struct SavedFile {
    std::string bytes;
    std::string crc32;
    bool operator==(const SavedFile&) const = default;
};
using SavedFiles = std::map<std::string, SavedFile>;

void PrintTo(const SavedFile& file, std::ostream* out) {
    *out << file.bytes << " bytes, CRC-32 " << file.crc32;
}

// What a trace says of its run.
struct RecordedRun {
    std::vector<std::string> arguments;  // without the program, -T and -P
    std::string locale;                  // one that prints as the run did
    bool utf8 = true;                    // the run printed UTF-8
    std::string device;                  // the device it opened
    std::string output;                  // every text it printed
    SavedFiles saved;
    int exit_code = -1;
};

RecordedRun recorded_run(const std::vector<TraceLine>& trace) {
    RecordedRun run;
    bool english = false;
    for (const TraceLine& line : trace) {
        const std::string event = line.source + " " + line.event;
        if (event == "app args") {
            for (std::size_t i = 1; line.has(std::to_string(i)); ++i) {
                const std::string argument = line.field(std::to_string(i));
                if (argument.rfind("-T", 0) != 0 && argument.rfind("-P", 0) != 0 &&
                    argument.rfind("-p", 0) != 0 && argument.rfind("-t", 0) != 0) {
                    run.arguments.push_back(argument);
                }
            }
        } else if (event == "app texts") {
            run.utf8 = line.field("encoding") == "utf-8";
            english = line.field("language") == "en";
        } else if (event == "port device") {
            run.device = line.field("path");
        } else if (event == "app print") {
            run.output += line.field("text");
        } else if (event == "app save" && line.field("result") == "saved") {
            run.saved[line.field("name")] = {line.field("bytes"), line.field("crc32")};
        } else if (event == "app exit") {
            run.exit_code = std::stoi(line.field("code"));
        }
    }
    // Locales are judged by their names: these need not be installed.
    run.locale =
        english ? (run.utf8 ? "en_US.UTF-8" : "en_US") : (run.utf8 ? "C.UTF-8" : "C");
    return run;
}

// Every occurrence of one text replaced by another.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return text;
    }
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

SavedFiles files_in(const fs::path& folder) {
    SavedFiles files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
        files[entry.path().filename().string()] = {std::to_string(data.size()),
                                                   crc32_text(data)};
    }
    return files;
}

std::vector<std::string> trace_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TRACES_FOLDER)) {
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A trace's test is named after its file, in the letters a test name takes.
std::string row_name(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

class RecordedTrace : public testing::TestWithParam<std::string> {};

TEST_P(RecordedTrace, ReplaysWithTheSameFramesOutputFilesAndExitCode) {
    const std::string text = read_text(fs::path(TRACES_FOLDER) / (GetParam() + ".txt"));
    const std::vector<TraceLine> trace = support::read_trace(text);
    const RecordedRun recorded = recorded_run(trace);
    bool hangs_up = false;
    for (const TraceLine& line : trace) {
        hangs_up = hangs_up || (line.source == "port" && line.event == "gone");
    }
    if (hangs_up && testing_windows()) {
        GTEST_SKIP() << "a hung-up pseudo-terminal";
    }

    sim::ReplaySide replay(sim::read_replay_script(text));
    sim::CameraSim camera(replay, sim::SimOptions{});
    camera.start();
    support::ScratchFolder work("pixfetch-e2e-replay");
    ToolOptions options;
    options.folder = work.path();
    options.com1_device = camera.port_path();
    options.locale = recorded.locale;
    const ToolRun run = run_tool(recorded.arguments, options);
    camera.settle();
    camera.stop();

    EXPECT_TRUE(replay.passed()) << replay.summary();
    EXPECT_EQ(run.exit_code, recorded.exit_code);
    // The device the replayed run names is the replay's; a text recorded
    // in UTF-8 is printed as the program under test prints it.
    const std::string device = testing_windows() ? "COM1" : camera.port_path();
    std::string expected = replaced(recorded.output, recorded.device, device);
    if (recorded.utf8) {
        expected = tool_text(expected, recorded.locale);
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(files_in(work.path()), recorded.saved);
}

INSTANTIATE_TEST_SUITE_P(Traces, RecordedTrace, testing::ValuesIn(trace_names()),
                         row_name);

// ------------------------------------------------------------ the program

// camera-sim with arguments in a folder, its standard error (the replay's
// line) kept apart in the file `error`; the output is the host's.
ProgramRun camera_sim(const std::vector<std::string>& arguments, const fs::path& folder,
                      const fs::path& error) {
    std::vector<std::string> argv = {CAMERA_SIM_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, folder, error);
}

class ReplayProgram : public testing::Test {
protected:
    void SetUp() override {
        if (testing_windows()) {
            GTEST_SKIP() << "camera-sim runs the native program";
        }
        scratch_ = std::make_unique<support::ScratchFolder>("pixfetch-e2e-replay");
        folder_ = scratch_->path();
        fs::create_directory(folder_ / "pictures");
        write_text(folder_ / "pictures" / "PIC00001.PMP", std::string(3000, 'p'));
        write_text(folder_ / "pictures" / "PIC00002.PMP", std::string(100, 'q'));
    }
    fs::path folder_;
    std::unique_ptr<support::ScratchFolder> scratch_;
};

// A user's run with a plain -T, replayed as README tells: the same output,
// every frame matched, the command's exit code.
TEST_F(ReplayProgram, ReplaysAPlainTraceOfAUsersRun) {
    fs::create_directory(folder_ / "recorded");
    const ProgramRun recorded =
        camera_sim({"--folder", (folder_ / "pictures").string(), "--block", "1024", "--",
                    PIXFETCH_BINARY, "-T../trace.txt", "getall"},
                   folder_ / "recorded", folder_ / "recorded.err");
    ASSERT_EQ(recorded.exit_code, 0) << recorded.error;
    const std::string trace = read_text(folder_ / "trace.txt");
    std::size_t writes = 0;
    for (const TraceLine& line : support::read_trace(trace)) {
        writes += line.source == "port" && line.event == "write" ? 1 : 0;
    }

    fs::create_directory(folder_ / "replayed");
    const ProgramRun replayed = camera_sim(
        {"--replay", (folder_ / "trace.txt").string(), "--", PIXFETCH_BINARY, "getall"},
        folder_ / "replayed", folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, 0);
    EXPECT_EQ(replayed.error,
              "replay: " + std::to_string(writes) + " host frames matched\n");
    EXPECT_EQ(replayed.output, recorded.output);
    EXPECT_EQ(files_in(folder_ / "replayed"), files_in(folder_ / "recorded"));
    EXPECT_EQ(files_in(folder_ / "replayed").size(), 2u);
}

// One byte of a host frame changed in the trace: the replay names that
// frame and its line, shows both, and fails; the host ends at once.
TEST_F(ReplayProgram, AChangedHostByteFailsNamingItsFrameAndTraceLine) {
    const std::string text = read_text(fs::path(TRACES_FOLDER) / "getall-jpeg.txt");
    const std::vector<TraceLine> trace = support::read_trace(text);
    // The third write: the first entry's request; its payload's last byte
    // before the checksum is the path's terminating zero.
    std::size_t line_index = 0;
    for (std::size_t i = 0, writes = 0; i < trace.size(); ++i) {
        if (trace[i].source == "port" && trace[i].event == "write" && ++writes == 3) {
            line_index = i;
            break;
        }
    }
    ASSERT_GT(line_index, 0u);
    const std::string original = trace[line_index].text;
    const std::string bytes = original.substr(original.find("C0 "));
    std::string changed_bytes = bytes;
    changed_bytes.replace(changed_bytes.size() - 8, 2, "01");
    std::string changed = text;
    changed.replace(changed.find(original), original.size(),
                    original.substr(0, original.find("C0 ")) + changed_bytes);
    write_text(folder_ / "changed.txt", changed);

    const ProgramRun replayed =
        camera_sim({"--replay", (folder_ / "changed.txt").string(), "--", PIXFETCH_BINARY,
                    "getall", "-J"},
                   folder_, folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, 3);
    EXPECT_EQ(replayed.error, "replay: frame 3 differs (trace line " +
                                  std::to_string(line_index + 1) + "): expected " +
                                  changed_bytes + " got " + bytes + "\n");
}

}  // namespace
