// Recorded runs as tests: every trace in tests/traces/ (a run of pixfetch
// with -T, against the simulated camera or a user's camera) is replayed to
// the real program, which must send the same frames, print the same output,
// save the same files and end with the same exit code. The run's command
// line is the trace's own, without the program's path, -T and -P: the port
// is the replay's pseudo-terminal. The traces of writes that did not go out
// whole are replayed to a traced program, whose writes must end as the
// recorded ones did; a recorded trace cut at many points replays up to
// where it was cut. And camera-sim --replay as a program: the replay of a
// plain -T run, of a trace with one host byte changed, which names that
// frame and its trace line, of a run at another line speed, and of a trace
// with CR LF line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "sim/sim_replay.h"
#include "support/trace_format.h"

namespace {

using namespace e2e;
using support::TraceLine;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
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
                                                   support::crc32_text(data)};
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

// A trace's camera replayed to the program, run with the trace's command
// line in a folder: the run, the replay's line and whether it passed, and
// the output the recorded run printed as the replayed run prints it (the
// device it names is the replay's; a text recorded in UTF-8 as the program
// under test prints it).
struct Replayed {
    ToolRun run;
    std::string summary;
    bool passed = false;
    std::string recorded_output;
};

Replayed replayed(const std::string& text, const RecordedRun& recorded,
                  const fs::path& folder) {
    sim::ReplaySide replay(sim::read_replay_script(text));
    sim::CameraSim camera(replay, sim::SimOptions{});
    camera.start();
    ToolOptions options;
    options.folder = folder;
    options.com1_device = camera.port_path();
    options.locale = recorded.locale;
    Replayed result;
    result.run = run_tool(recorded.arguments, options);
    camera.settle();
    camera.stop();
    result.summary = replay.summary();
    result.passed = replay.passed();
    const std::string device = testing_windows() ? "COM1" : camera.port_path();
    result.recorded_output = replaced(recorded.output, recorded.device, device);
    if (recorded.utf8) {
        result.recorded_output = tool_text(result.recorded_output, recorded.locale);
    }
    return result;
}

bool hangs_up(const std::vector<TraceLine>& trace) {
    return std::any_of(trace.begin(), trace.end(), [](const TraceLine& line) {
        return line.source == "port" && line.event == "gone";
    });
}

class RecordedTrace : public testing::TestWithParam<std::string> {};

TEST_P(RecordedTrace, ReplaysWithTheSameFramesOutputFilesAndExitCode) {
    const std::string text = read_text(fs::path(TRACES_FOLDER) / (GetParam() + ".txt"));
    const std::vector<TraceLine> trace = support::read_trace(text);
    if (hangs_up(trace) && testing_windows()) {
        GTEST_SKIP() << "a hung-up pseudo-terminal";
    }
    const RecordedRun recorded = recorded_run(trace);
    testkit::ScratchFolder work("pixfetch-e2e-replay");
    const Replayed replay = replayed(text, recorded, work.path());
    EXPECT_TRUE(replay.passed) << replay.summary;
    EXPECT_EQ(replay.run.exit_code, recorded.exit_code);
    EXPECT_EQ(replay.run.output, replay.recorded_output);
    EXPECT_EQ(files_in(work.path()), recorded.saved);
}

INSTANTIATE_TEST_SUITE_P(Traces, RecordedTrace, testing::ValuesIn(trace_names()),
                         row_name);

// What a trace tells of the host's writes: each write's count and how many
// of its bytes went out, and its time-out, failure or the device gone.
std::vector<std::string> writes_told(const std::vector<TraceLine>& trace) {
    std::vector<std::string> told;
    for (const TraceLine& line : trace) {
        if (line.source != "port") {
            continue;
        }
        if (line.event == "write") {
            told.push_back("write n=" + line.field("n") + " sent=" + line.field("sent"));
        } else if (line.event == "gone" || line.field("op") == "write") {
            told.push_back(line.event + " " + line.field("op"));
        }
    }
    return told;
}

class HeldWrite : public testing::TestWithParam<std::string> {};

// The traces of writes that did not go out whole: the replayed program's
// own trace shows every write ending as the recorded one did, the stalled
// write timed out having sent nothing, the device found gone on the write.
TEST_P(HeldWrite, TheReplayedRunsWritesEndAsTheRecordedOnes) {
    const std::string text = read_text(fs::path(TRACES_FOLDER) / (GetParam() + ".txt"));
    const std::vector<TraceLine> trace = support::read_trace(text);
    if (hangs_up(trace) && testing_windows()) {
        GTEST_SKIP() << "a hung-up pseudo-terminal";
    }
    RecordedRun recorded = recorded_run(trace);
    testkit::ScratchFolder work("pixfetch-e2e-replay");
    const fs::path own = fs::path(work.path()) / "own-trace.txt";
    recorded.arguments.push_back("-T" + own.string());
    fs::create_directory(fs::path(work.path()) / "run");
    const Replayed replay = replayed(text, recorded, fs::path(work.path()) / "run");
    EXPECT_TRUE(replay.passed) << replay.summary;
    EXPECT_EQ(writes_told(support::read_trace(read_text(own))), writes_told(trace));
}

INSTANTIATE_TEST_SUITE_P(Traces, HeldWrite,
                         testing::Values("stalled-write", "hangup-on-write"), row_name);

// ------------------------------------------------------------ cut traces

// Where to cut the recorded trace of a plain "getall -J": in the first line
// whose event and fields begin with `line`, `at` characters from where
// `from` begins in it (the line's start when empty).
struct Cut {
    const char* name;
    const char* line;
    const char* from;
    std::size_t at;
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

// The hex bytes of a line begin at its first " C0 ": k bytes on from there
// is 3k characters.
constexpr std::size_t BYTES = 3;

const Cut CUTS[] = {
    {"InATime", "port write n=21", "", 3},
    {"InASource", "port write n=21", "port", 2},
    {"InAnEvent", "port write n=21", "write", 3},
    {"InAKey", "port write n=21", "sent", 2},
    {"AfterAnEqualsSign", "port write n=21", "sent=", 5},
    {"InABareValue", "port write n=21", "n=21", 3},
    {"InAQuotedText", "app print name=list-next", "text=", 8},
    {"InAnEscape", "app print name=list-first", "\\n", 1},
    {"InAReadAtAByteBoundary", "port read n=528", " C0 ", 100 * BYTES},
    {"InAReadInsideAByte", "port read n=528", " C0 ", 100 * BYTES + 2},
    {"InAWriteAtAByteBoundary", "port write n=12", " C0 ", 6 * BYTES},
    {"InAWriteInsideAByte", "port write n=12", " C0 ", 6 * BYTES + 2},
    {"BeforeALineEnd", "port read n=528", "\n", 0},
    {"AfterALineEnd", "port read n=528", "\n", 1},
    {"BeforeTheRunsEnd", "app exit", "", 0},
};

// The trace cut where the row says.
std::string cut_trace(const std::string& text, const Cut& cut) {
    std::size_t line = 0;
    while (text.compare(text.find(' ', line) + 1, std::strlen(cut.line), cut.line) != 0) {
        line = text.find('\n', line) + 1;
    }
    const std::size_t from = *cut.from == '\0' ? line : text.find(cut.from, line);
    return text.substr(0, from + cut.at);
}

class CutTrace : public testing::TestWithParam<Cut> {};

// A trace cut short is read up to its last whole line, and the program runs
// against the camera it recorded up to there: the frames up to the cut
// match, the output up to the cut is the recorded one, and the frame after
// the last is told as coming after the end of the trace (unless the cut
// left every frame whole).
TEST_P(CutTrace, ReplaysUpToItsLastWholeLine) {
    if (testing_windows()) {
        GTEST_SKIP() << "the replay is the same for the Windows build";
    }
    const std::string whole = read_text(fs::path(TRACES_FOLDER) / "getall-jpeg.txt");
    const std::string text = cut_trace(whole, GetParam());
    ASSERT_LT(text.size(), whole.size());
    const sim::ReplayScript all = sim::read_replay_script(whole);
    const sim::ReplayScript script = sim::read_replay_script(text);
    const int whole_lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(script.last_line, whole_lines);
    std::size_t frames = 0;
    while (frames < all.frames.size() && all.frames[frames].line <= whole_lines) {
        ++frames;
    }
    ASSERT_EQ(script.frames.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(script.frames[i].bytes, all.frames[i].bytes) << i;
    }

    const RecordedRun recorded = recorded_run(support::read_trace(text));
    testkit::ScratchFolder work("pixfetch-e2e-replay");
    const Replayed replay = replayed(text, recorded, work.path());
    EXPECT_EQ(replay.run.output.substr(0, replay.recorded_output.size()),
              replay.recorded_output);
    if (frames == all.frames.size()) {
        const RecordedRun full = recorded_run(support::read_trace(whole));
        EXPECT_TRUE(replay.passed) << replay.summary;
        EXPECT_EQ(replay.run.exit_code, full.exit_code);
        EXPECT_EQ(files_in(work.path()), full.saved);
        return;
    }
    EXPECT_FALSE(replay.passed);
    const std::string past = "replay: frame " + std::to_string(frames + 1) +
                             " comes after the end of the trace (trace line " +
                             std::to_string(whole_lines) + "): got C0 ";
    EXPECT_EQ(replay.summary.substr(0, past.size()), past) << replay.summary;
}

std::string cut_name(const testing::TestParamInfo<Cut>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Traces, CutTrace, testing::ValuesIn(CUTS), cut_name);

// ------------------------------------------------------------ the program

// camera-sim with options, running the build's pixfetch with arguments as
// its host (after "--"), in a folder, its standard error (the replay's
// line) kept apart in the file `error`; the output is the host's.
ProgramRun camera_sim(const std::vector<std::string>& options,
                      const std::vector<std::string>& host_arguments,
                      const fs::path& folder, const fs::path& error) {
    std::vector<std::string> argv = {CAMERA_SIM_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    const std::vector<std::string> host = testkit::program_command(PIXFETCH_BINARY);
    argv.insert(argv.end(), host.begin(), host.end());
    argv.insert(argv.end(), host_arguments.begin(), host_arguments.end());
    return run_program(argv, folder, error);
}

class ReplayProgram : public testing::Test {
protected:
    void SetUp() override {
        if (testing_windows()) {
            GTEST_SKIP() << "camera-sim runs the native program";
        }
        scratch_ = std::make_unique<testkit::ScratchFolder>("pixfetch-e2e-replay");
        folder_ = scratch_->path();
        fs::create_directory(folder_ / "pictures");
        write_text(folder_ / "pictures" / "PIC00001.PMP", std::string(3000, 'p'));
        write_text(folder_ / "pictures" / "PIC00002.PMP", std::string(100, 'q'));
    }
    fs::path folder_;
    std::unique_ptr<testkit::ScratchFolder> scratch_;
};

// A user's run with a plain -T, replayed as README tells: the same output,
// every frame matched, the command's exit code.
TEST_F(ReplayProgram, ReplaysAPlainTraceOfAUsersRun) {
    fs::create_directory(folder_ / "recorded");
    const ProgramRun recorded = camera_sim(
        {"--folder", (folder_ / "pictures").string(), "--block", "1024"},
        {"-T../trace.txt", "getall"}, folder_ / "recorded", folder_ / "recorded.err");
    ASSERT_EQ(recorded.exit_code, 0) << recorded.error;
    const std::string trace = read_text(folder_ / "trace.txt");
    std::size_t writes = 0;
    for (const TraceLine& line : support::read_trace(trace)) {
        writes += line.source == "port" && line.event == "write" ? 1 : 0;
    }

    fs::create_directory(folder_ / "replayed");
    const ProgramRun replayed =
        camera_sim({"--replay", (folder_ / "trace.txt").string()}, {"getall"},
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
        camera_sim({"--replay", (folder_ / "changed.txt").string()}, {"getall", "-J"},
                   folder_, folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, 3);
    EXPECT_EQ(replayed.error, "replay: frame 3 differs (trace line " +
                                  std::to_string(line_index + 1) + "): expected " +
                                  changed_bytes + " got " + bytes + "\n");
}

// The line number of the first port write of a trace.
std::size_t first_write_line(const std::vector<TraceLine>& trace) {
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].source == "port" && trace[i].event == "write") {
            return i + 1;
        }
    }
    return 0;
}

// A check traced at the default speed against a camera listening at 19200
// baud, replayed to a check that starts at 19200 (-B2): its first frame
// comes at a speed the recorded one did not, and the replay says so.
TEST_F(ReplayProgram, AFrameAtAnotherLineSpeedFailsNamingBothSpeeds) {
    const fs::path trace = fs::path(TRACES_FOLDER) / "check-other-speed.txt";
    const std::size_t line = first_write_line(support::read_trace(read_text(trace)));
    ASSERT_GT(line, 0u);
    const ProgramRun replayed = camera_sim({"--replay", trace.string()}, {"check", "-B2"},
                                           folder_, folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, 3);
    EXPECT_EQ(replayed.error, "replay: frame 1 differs (trace line " +
                                  std::to_string(line) +
                                  "): line speed expected 38400, got 19200\n");
}

// A trace whose lines end in CR LF, as a Windows editor or mail leaves it,
// replays as the trace itself does.
TEST_F(ReplayProgram, ReplaysATraceWithCrLfLineEnds) {
    const std::string text = read_text(fs::path(TRACES_FOLDER) / "getall-jpeg.txt");
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    write_text(folder_ / "crlf.txt", crlf);
    const std::vector<TraceLine> trace = support::read_trace(text);
    const RecordedRun recorded = recorded_run(trace);
    const std::size_t writes = std::count_if(
        trace.begin(), trace.end(),
        [](const TraceLine& l) { return l.source == "port" && l.event == "write"; });
    const ProgramRun replayed =
        camera_sim({"--replay", (folder_ / "crlf.txt").string()}, {"getall", "-J"},
                   folder_, folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, recorded.exit_code);
    EXPECT_EQ(replayed.error,
              "replay: " + std::to_string(writes) + " host frames matched\n");
    EXPECT_EQ(replayed.output, recorded.output);
}

}  // namespace
