// Recorded runs as tests: every trace in tests/traces/ (a run of pixfetch
// with -T, against the simulated camera or a user's camera) is replayed to
// the real program, which must send the same frames, print the same output,
// save the same files and end with the same exit code. The run's command
// line is the trace's own, without the program's path, -T and -P: the port
// is the replay's pseudo-terminal. The traces of writes that did not go out
// whole are replayed to a traced program, whose writes must end as the
// recorded ones did; runs over a noisy line that gave a receive up are
// recorded and replayed; a recorded trace cut at many points replays up to
// where it was cut. And camera-sim --replay as a program: the replay of a
// plain -T run, of a trace with one host byte changed, which names that
// frame and its trace line, of a run at another line speed, of a trace in
// each form a user sends one in (CR LF, a byte order mark, gzip), and the
// reason for a file that holds no trace it can read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "sim/sim_replay.h"
#include "sim/trace_file.h"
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

// The names and sizes of saved files, their CRC-32s left out.
std::map<std::string, std::string> sizes_of(const SavedFiles& files) {
    std::map<std::string, std::string> sizes;
    for (const auto& [name, file] : files) {
        sizes[name] = file.bytes;
    }
    return sizes;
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

// A trace is read as camera-sim reads it: a user's, added as it came, may
// be gzip data or begin with a byte order mark.
std::string trace_of(const std::string& name) {
    return sim::trace_text(read_text(fs::path(TRACES_FOLDER) / (name + ".txt")));
}

TEST_P(RecordedTrace, ReplaysWithTheSameFramesOutputFilesAndExitCode) {
    const std::string text = trace_of(GetParam());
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
    // A trace without the pictures gives files of stand-in bytes: their
    // names and sizes are the recorded ones.
    if (sim::read_replay_script(text).redacted) {
        EXPECT_EQ(sizes_of(files_in(work.path())), sizes_of(recorded.saved));
    } else {
        EXPECT_EQ(files_in(work.path()), recorded.saved);
    }
}

INSTANTIATE_TEST_SUITE_P(Traces, RecordedTrace, testing::ValuesIn(trace_names()),
                         row_name);

// ------------------------------------------------------------ noisy lines

// A getall -J over a line that flips bytes both ways (0.002 of them, from a
// seeded sequence), of the sample pictures or of two small ones in blocks
// of 512 bytes (of which some come whole); rows whose runs gave a receive
// up after five damaged frames, which ends with a NAK that the purge after
// it may take from the replay.
struct NoisyLine {
    const char* name;
    std::uint32_t seed;
    bool samples;
};

void PrintTo(const NoisyLine& row, std::ostream* out) { *out << row.name; }

// clang-format off
const NoisyLine NOISY_LINES[] = {
    {"SamplesSeed1", 1, true},
    {"SamplesSeed2", 2, true},
    {"SmallPicturesSeed5", 5, false},
    {"SmallPicturesSeed7", 7, false},
    {"SmallPicturesSeed15", 15, false},
    {"SmallPicturesSeed17", 17, false},
    {"SmallPicturesSeed24", 24, false},
};
// clang-format on

class NoisyLineTrace : public testing::TestWithParam<NoisyLine> {};

// Recorded here with -T, then replayed: the same frames, output, files and
// exit code.
TEST_P(NoisyLineTrace, ReplaysWithTheSameFramesOutputFilesAndExitCode) {
    const NoisyLine& row = GetParam();
    sim::SimOptions sim_options;
    sim_options.block_size = row.samples ? sim::DEFAULT_BLOCK_SIZE : 512;
    sim::CameraSim camera(sim_options);
    if (row.samples) {
        camera.link()->serve_folder(SAMPLES_FOLDER);
    } else {
        camera.link()->add_directory(PICTURES);
        camera.link()->add_file(PICTURES, "PIC00001.PMP", picture(700, 64));
        camera.link()->add_file(PICTURES, "PIC00002.PMP", picture(1500, 128));
    }
    camera.link()->set_line_noise(sim::LineNoise{0.002, 0.002, row.seed});
    camera.start();
    testkit::ScratchFolder work("pixfetch-e2e-noisy");
    const fs::path recorded_folder = fs::path(work.path()) / "recorded";
    fs::create_directory(recorded_folder);
    ToolOptions options;
    options.folder = recorded_folder;
    options.com1_device = camera.port_path();
    const fs::path trace_file = fs::path(work.path()) / "trace.txt";
    const std::string trace_switch =
        "-T" + (testing_windows() ? "Z:" + trace_file.string() : trace_file.string());
    const ToolRun recording = run_tool({trace_switch, "getall", "-J"}, options);
    camera.settle();
    camera.stop();

    const std::string text = read_text(trace_file);
    const std::vector<TraceLine> trace = support::read_trace(text);
    const auto lines_of = [&](const char* source, const char* event) {
        return std::count_if(trace.begin(), trace.end(), [&](const TraceLine& line) {
            return line.source == source && line.event == event;
        });
    };
    ASSERT_GT(lines_of("link", "give-up"), 0) << "the row's run gave nothing up";
    const RecordedRun recorded = recorded_run(trace);
    EXPECT_EQ(recorded.exit_code, recording.exit_code);
    const fs::path replayed_folder = fs::path(work.path()) / "replayed";
    fs::create_directory(replayed_folder);
    const Replayed replay = replayed(text, recorded, replayed_folder);
    EXPECT_TRUE(replay.passed) << replay.summary;
    EXPECT_EQ(replay.run.exit_code, recording.exit_code);
    EXPECT_EQ(replay.run.output, recording.output);
    EXPECT_EQ(files_in(replayed_folder), files_in(recorded_folder));
    EXPECT_EQ(files_in(replayed_folder), recorded.saved);
}

std::string noisy_name(const testing::TestParamInfo<NoisyLine>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Traces, NoisyLineTrace, testing::ValuesIn(NOISY_LINES),
                         noisy_name);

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
    const std::string text = trace_of(GetParam());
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

// camera-sim with arguments in a folder, its standard error (the replay's
// line) kept apart in the file `error`; the output is the host's. The host
// after "--" is the build's pixfetch, which starts as a program of the
// build does (under a cross build's emulator).
ProgramRun camera_sim(const std::vector<std::string>& arguments, const fs::path& folder,
                      const fs::path& error) {
    std::vector<std::string> argv = {CAMERA_SIM_PROGRAM};
    bool host = false;
    for (const std::string& argument : arguments) {
        argv.push_back(argument);
        if (argument == "--" && !host) {
            host = true;
            const std::vector<std::string> emulator = testkit::emulator_words();
            argv.insert(argv.end(), emulator.begin(), emulator.end());
        }
    }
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
    const ProgramRun replayed =
        camera_sim({"--replay", trace.string(), "--", PIXFETCH_BINARY, "check", "-B2"},
                   folder_, folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, 3);
    EXPECT_EQ(replayed.error, "replay: frame 1 differs (trace line " +
                                  std::to_string(line) +
                                  "): line speed expected 38400, got 19200\n");
}

// A user's getall -J of the sample pictures, redacted with --redact as
// README tells: the redacted trace is under 5 % of the full one and holds
// no 12 bytes in a row of any picture, in hex as the trace writes them, but
// its first 12; it replays to the same output and exit code, files of the
// recorded names and sizes, and a closing line that says the files were
// not compared.
TEST_F(ReplayProgram, ARedactedTraceWithholdsThePicturesAndReplaysTheRun) {
    fs::create_directory(folder_ / "recorded");
    const ProgramRun recorded =
        camera_sim({"--folder", SAMPLES_FOLDER, "--", PIXFETCH_BINARY, "-T../trace.txt",
                    "getall", "-J"},
                   folder_ / "recorded", folder_ / "recorded.err");
    ASSERT_EQ(recorded.exit_code, 0) << recorded.error;
    const std::string full = read_text(folder_ / "trace.txt");
    const ProgramRun redact = camera_sim({"--redact", (folder_ / "trace.txt").string()},
                                         folder_, folder_ / "redact.err");
    ASSERT_EQ(redact.exit_code, 0) << redact.error;
    EXPECT_EQ(redact.error, "");
    const std::string redacted = redact.output;
    EXPECT_LT(redacted.size() * 20, full.size())
        << redacted.size() << " bytes of " << full.size();
    // Every 12 bytes in a row of the redacted trace's byte parts, as the
    // trace writes them (a run is no such byte).
    std::set<std::string> twelves;
    for (const TraceLine& line : support::read_trace(redacted)) {
        std::vector<std::string> bytes;
        std::istringstream words(line.text);
        for (std::string word; words >> word;) {
            const bool is_byte = word.size() == 2 && std::isxdigit(word[0]) != 0 &&
                                 std::isxdigit(word[1]) != 0 &&
                                 word == support::hex2(static_cast<std::uint8_t>(
                                             std::stoi(word, nullptr, 16)));
            if (!is_byte) {
                bytes.clear();
                continue;
            }
            bytes.push_back(word);
            if (bytes.size() >= 12) {
                std::string twelve;
                for (std::size_t i = bytes.size() - 12; i < bytes.size(); ++i) {
                    twelve += bytes[i];
                }
                twelves.insert(twelve);
            }
        }
    }
    ASSERT_FALSE(twelves.empty());
    for (const auto& entry : fs::directory_iterator(SAMPLES_FOLDER)) {
        if (entry.path().extension() != ".PMP") {
            continue;
        }
        const std::string data = read_text(entry.path());
        std::size_t found = 0;
        for (std::size_t at = 1; at + 12 <= data.size(); ++at) {
            std::string twelve;
            for (std::size_t i = at; i < at + 12; ++i) {
                twelve += support::hex2(static_cast<std::uint8_t>(data[i]));
            }
            found += twelves.count(twelve);
        }
        EXPECT_EQ(found, 0u) << entry.path().filename();
    }

    write_text(folder_ / "redacted.txt", redacted);
    fs::create_directory(folder_ / "replayed");
    const ProgramRun replayed =
        camera_sim({"--replay", (folder_ / "redacted.txt").string(), "--",
                    PIXFETCH_BINARY, "getall", "-J"},
                   folder_ / "replayed", folder_ / "replayed.err");
    EXPECT_EQ(replayed.exit_code, 0);
    EXPECT_EQ(replayed.output, recorded.output);
    const std::string closing =
        "; files not compared: the trace withholds the pictures\n";
    ASSERT_GT(replayed.error.size(), closing.size());
    EXPECT_EQ(replayed.error.substr(replayed.error.size() - closing.size()), closing)
        << replayed.error;
    EXPECT_EQ(replayed.error.rfind("replay: ", 0), 0u) << replayed.error;
    EXPECT_EQ(sizes_of(files_in(folder_ / "replayed")),
              sizes_of(files_in(folder_ / "recorded")));
    EXPECT_EQ(files_in(folder_ / "replayed").size(), 4u);
    EXPECT_NE(files_in(folder_ / "replayed"), files_in(folder_ / "recorded"));
}

// What --redact cannot redact is told, with exit code 2 and nothing on
// standard output: a trace from the camera's side, by its line; a file that
// cannot be read; --redact with another option or a command.
TEST_F(ReplayProgram, RedactTellsWhatItCannotRedact) {
    write_text(folder_ / "camera.txt",
               "0.010 " + support::trace_opening(support::WHO_CAMERA) + "\n");
    const std::string trace = (folder_ / "camera.txt").string();
    struct Row {
        std::vector<std::string> arguments;
        std::string says;
    };
    const Row rows[] = {
        {{"--redact", trace},
         "camera-sim: " + trace + ": trace line 1: a trace from the camera's"},
        {{"--redact", (folder_ / "missing.txt").string()},
         "camera-sim: cannot read " + (folder_ / "missing.txt").string() + ": "},
        {{"--redact", trace, "--baud", "9600"}, "camera-sim: --redact TRACE goes alone"},
        {{"--redact", trace, "--", PIXFETCH_BINARY, "dir"},
         "camera-sim: --redact TRACE goes alone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        const ProgramRun run = camera_sim(row.arguments, folder_, folder_ / "redact.err");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error.rfind(row.says, 0), 0u) << run.error;
    }
}

// The bytes of a file as gzip makes them (`gzip -c`, no name in them).
std::string gzipped(const fs::path& file) {
    support::ChildSpec spec;
    spec.argv = {"gzip", "-c", "-n", file.string()};
    const support::ChildResult run = support::child_run(spec);
    EXPECT_EQ(run.exit_code, 0) << run.not_started;
    return run.output;
}

std::string with_crlf(const std::string& text) {
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return crlf;
}

// A trace in each form a user sends it in replays, and is redacted, as the
// trace itself is: with CR LF line ends (a Windows editor, mail), a UTF-8
// byte order mark (Notepad), through gzip (its name is no matter: one of
// them is .txt), and all of these at once.
TEST_F(ReplayProgram, ReplaysAndRedactsATraceInEachFormAUserSendsItIn) {
    const fs::path trace = fs::path(TRACES_FOLDER) / "getall-jpeg.txt";
    const std::string text = read_text(trace);
    const std::string bom = "\xEF\xBB\xBF";
    write_text(folder_ / "notepad.txt", bom + with_crlf(text));
    struct Row {
        const char* form;
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"CR LF line ends", "crlf.txt", with_crlf(text)},
        {"a byte order mark", "bom.txt", bom + text},
        {"gzip data", "trace.gz", gzipped(trace)},
        {"gzip data by another name", "trace.txt", gzipped(trace)},
        {"gzip data of Notepad's text", "notepad.txt.gz",
         gzipped(folder_ / "notepad.txt")},
    };
    const std::vector<TraceLine> lines = support::read_trace(text);
    const RecordedRun recorded = recorded_run(lines);
    const std::size_t writes = std::count_if(
        lines.begin(), lines.end(),
        [](const TraceLine& l) { return l.source == "port" && l.event == "write"; });
    const ProgramRun redacted =
        camera_sim({"--redact", trace.string()}, folder_, folder_ / "redact.err");
    ASSERT_EQ(redacted.exit_code, 0) << redacted.error;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        write_text(folder_ / row.name, row.bytes);
        const ProgramRun redact = camera_sim({"--redact", (folder_ / row.name).string()},
                                             folder_, folder_ / "redact.err");
        EXPECT_EQ(redact.exit_code, 0) << redact.error;
        EXPECT_EQ(redact.output, redacted.output);
        fs::create_directory(folder_ / "run");
        const ProgramRun replayed = camera_sim({"--replay", (folder_ / row.name).string(),
                                                "--", PIXFETCH_BINARY, "getall", "-J"},
                                               folder_ / "run", folder_ / "replayed.err");
        EXPECT_EQ(replayed.exit_code, recorded.exit_code);
        EXPECT_EQ(replayed.error,
                  "replay: " + std::to_string(writes) + " host frames matched\n");
        EXPECT_EQ(replayed.output, recorded.output);
        EXPECT_EQ(files_in(folder_ / "run"), recorded.saved);
        fs::remove_all(folder_ / "run");
    }
}

// A file that holds no trace the replay can read is refused before the
// program runs, with the file and the reason, and exit code 2.
TEST_F(ReplayProgram, AFileItCannotReadIsRefusedWithTheReason) {
    const fs::path trace = fs::path(TRACES_FOLDER) / "getall-jpeg.txt";
    const std::string gz = gzipped(trace);
    std::string newer = read_text(trace);
    const std::string format = "format=" + std::to_string(support::TRACE_FORMAT);
    const std::string next = std::to_string(support::TRACE_FORMAT + 1);
    newer.replace(newer.find(format), format.size(), "format=" + next);
    struct Row {
        const char* what;
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const Row rows[] = {
        {"gzip data cut short", "cut.gz", gz.substr(0, gz.size() / 2),
         "gzip data cut short"},
        {"a picture", "PIC00001.txt", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\n", 12),
         "not text (byte FF at offset 0; a trace is ASCII text)"},
        {"a newer format", "newer.txt", newer,
         "trace line 1: a trace of format " + next + ", this simulator reads up to " +
             std::to_string(support::TRACE_FORMAT) +
             " (a newer pixfetch-sim replays it)"},
        {"no trace", "notes.txt", "Dear developers,\n",
         "trace line 1: not a trace of pixfetch -T (no \"app trace\" line)"},
    };
    // The host, had it run, would leave its trace there first thing.
    const fs::path mark = folder_ / "ran";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write_text(folder_ / row.name, row.bytes);
        const ProgramRun replayed =
            camera_sim({"--replay", (folder_ / row.name).string(), "--", PIXFETCH_BINARY,
                        "-T" + mark.string(), "dir"},
                       folder_, folder_ / "replayed.err");
        EXPECT_EQ(replayed.exit_code, 2);
        EXPECT_FALSE(fs::exists(mark));
        EXPECT_EQ(replayed.error, "camera-sim: " + (folder_ / row.name).string() + ": " +
                                      row.reason + "\n");
    }
}

// A redaction whose standard output cannot be written (a full disk) says so
// and ends with exit code 2, never with success and nothing written.
TEST_F(ReplayProgram, ARedactionItCannotWriteOutIsTold) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const fs::path error = folder_ / "redact.err";
    std::FILE* error_file = std::fopen(error.c_str(), "wb");
    support::ChildSpec spec;
    spec.argv = testkit::program_command(CAMERA_SIM_PROGRAM);
    spec.argv.push_back("--redact");
    spec.argv.push_back(std::string(TRACES_FOLDER) + "/paced-get.txt");
    spec.output = support::Stream::descriptor;
    spec.output_descriptor = fileno(full);
    spec.error = support::Stream::descriptor;
    spec.error_descriptor = fileno(error_file);
    const support::ChildResult result = support::child_run(spec);
    std::fclose(full);
    std::fclose(error_file);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(read_text(error),
              "camera-sim: could not write the trace without the pictures to standard "
              "output\n");
}

}  // namespace
