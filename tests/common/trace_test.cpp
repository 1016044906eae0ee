// The trace's lines: their leading shape, the forms of the fields (escaped
// texts, hex bytes, CRC-32), the pieces read grouped up to the next line
// with the times of their first and last, a line longer than the line
// buffer, the print, signal and exit lines (the reads held written before
// the signal's where the handler may), a trace file that cannot be created,
// a write that fails, and the trace's knowledge of its own file.
#include "common/trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/trace_format.h"
#include "testkit/scratch.h"

namespace {

// Each test writes a trace of its own into a scratch folder.
class Trace : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testkit::ScratchFolder>("pixfetch-trace");
        path_ = folder_->path() + "/trace.txt";
        ASSERT_TRUE(trace_start(path_.c_str()));
        ASSERT_TRUE(trace_active());
    }
    void TearDown() override { trace_stop(); }
    // The trace's lines after their times, once it has been stopped: each
    // has the format's shape (as the test side reads it), its time has no
    // leading zero, and the times never go back (a read line's last= among
    // them). A read line's last= is checked so and left out.
    std::vector<std::string> lines() {
        trace_stop();
        std::ifstream in(path_, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        EXPECT_TRUE(all.empty() || all.back() == '\n');
        std::vector<std::string> rests;
        long long before = 0;
        for (const support::TraceLine& line : support::read_trace(all)) {
            EXPECT_TRUE(line.ok) << line.problem << ": " << line.text.substr(0, 80);
            EXPECT_TRUE(line.text[0] != '0' || line.text[1] == '.')
                << line.text.substr(0, 80);
            EXPECT_GE(line.us, before) << line.text.substr(0, 80);
            before = line.us;
            std::string rest = line.text.substr(line.text.find(' ') + 1);
            if (line.has(support::FIELD_LAST)) {
                long long last = 0;
                EXPECT_TRUE(support::trace_time(line.field(support::FIELD_LAST), last))
                    << rest.substr(0, 80);
                EXPECT_GT(last, line.us) << rest.substr(0, 80);
                before = last;
                const std::size_t at = rest.find(" last=");
                rest.replace(at, rest.find(' ', at + 1) - at, " last=");
            }
            rests.push_back(rest);
        }
        return rests;
    }
    std::unique_ptr<testkit::ScratchFolder> folder_;
    std::string path_;
};

void print_line(const char* name, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    trace_print(name, format, arguments);
    va_end(arguments);
}

TEST_F(Trace, FieldsTakeTheirForms) {
    trace_begin(TRACE_LINK, "frame");
    trace_word("from", "host");
    trace_hex2("seq", 0x0A);
    trace_int("length", -3);
    trace_end();
    trace_begin(TRACE_CAM, "open");
    trace_text("name", "a\"b\\c\n\t\r\x83\x7F~ ");
    trace_text_bytes("raw", "x\0y", 3);
    trace_end();
    trace_begin(TRACE_PORT, "write");
    trace_int("n", 3);
    const std::uint8_t frame[] = {0xC0, 0x00, 0x7D, 0xC1};
    trace_bytes(frame, 4);
    trace_end();
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    trace_begin(TRACE_APP, "save");
    trace_crc("crc32", check, sizeof check);
    trace_crc("empty", check, 0);
    trace_end();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "link frame from=host seq=0A length=-3",
                           R"(cam open name="a\"b\\c\n\t\r\x83\x7F~ " raw="x\x00y")",
                           "port write n=3 C0 00 7D C1",
                           "app save crc32=CBF43926 empty=00000000",
                       }));
}

// The pieces read one after the other make one read line, the time of the
// first its own and of the last in last= (where later), up to the next
// other line or TRACE_GROUP_SIZE bytes, a piece cut there; held until then,
// and written when the trace stops.
TEST_F(Trace, PiecesReadAreGroupedUpToTheNextLineOrTheGroupsSize) {
    const std::uint8_t first[] = {0x01, 0x02};
    const std::uint8_t stuffed = 0xC0;
    trace_read(first, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    trace_read(&stuffed, 1);
    trace_begin(TRACE_PORT, "timeout");
    trace_end();
    trace_read(&stuffed, 1);
    trace_begin(TRACE_LINK, "frame");
    trace_end();
    // Two pieces of half the group's size and one more byte each: the group
    // is full within the second, whose last three bytes begin the next.
    std::vector<std::uint8_t> block(TRACE_GROUP_SIZE / 2 + 1, 0xAA);
    trace_read(block.data(), static_cast<int>(block.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    block.push_back(0x55);
    trace_read(block.data(), static_cast<int>(block.size()));
    std::string full = "port read n=" + std::to_string(TRACE_GROUP_SIZE) + " last=";
    for (int i = 0; i < TRACE_GROUP_SIZE; ++i) {
        full += " AA";
    }
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"port read n=3 last= 01 02 C0", "port timeout",
                                        "port read n=1 C0", "link frame", full,
                                        "port read n=3 AA AA 55"}));
}

TEST_F(Trace, PrintSignalAndExitLines) {
    print_line("open-failed", "%s \xE3\x82\x92 %d\n", "A.PMP", 7);
    const std::string long_name(20000, 'n');
    print_line("name-too-long", "%s\n", long_name.c_str());
    trace_signal(2, false);
    trace_finish(130);
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0],
              R"(app print name=open-failed bytes=12 text="A.PMP \xE3\x82\x92 7\n")");
    EXPECT_EQ(all[1], "app print name=name-too-long bytes=20001 shown=" +
                          std::to_string(TRACE_PRINT_SHOWN) + " text=\"" +
                          std::string(TRACE_PRINT_SHOWN, 'n') + "\"");
    EXPECT_EQ(all[2], "app signal number=2");
    EXPECT_EQ(all[3], "app exit code=130");
}

// A handler on the run's own thread writes the reads held before the
// signal's line; one on a thread of its own leaves them to the run (which
// ends with the process: here the trace is read before it stops).
TEST_F(Trace, ASignalWritesTheReadsHeldWhereItMay) {
    const std::uint8_t piece[] = {0xC0, 0x02};
    trace_read(piece, 2);
    trace_signal(15, true);
    trace_read(piece, 2);
    trace_signal(2, false);
    std::ifstream in(path_, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::vector<std::string> events;
    for (const support::TraceLine& line : support::read_trace(written)) {
        events.push_back(line.text.substr(line.text.find(' ') + 1));
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"port read n=2 C0 02", "app signal number=15",
                                        "app signal number=2"}));
}

// Far longer than the line buffer: still one line, whole.
TEST_F(Trace, ALineLongerThanTheBufferIsWrittenWhole) {
    const std::string argument(100000, 'a');
    trace_begin(TRACE_APP, "args");
    trace_text("0", argument.c_str());
    trace_end();
    trace_begin(TRACE_APP, "exit");
    trace_end();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"app args 0=\"" + argument + "\"", "app exit"}));
}

// The trace's own file, by its name and through links; no other file, none
// once the trace has ended, and no device.
TEST_F(Trace, KnowsItsOwnFile) {
    namespace fs = std::filesystem;
    const std::string other = folder_->path() + "/other.txt";
    std::ofstream(other) << "another file";
    EXPECT_TRUE(trace_is_file(path_.c_str()));
    EXPECT_FALSE(trace_is_file(other.c_str()));
    EXPECT_FALSE(trace_is_file((folder_->path() + "/missing.txt").c_str()));
    const std::string hard = folder_->path() + "/hard.txt";
    fs::create_hard_link(path_, hard);
    EXPECT_TRUE(trace_is_file(hard.c_str()));
#ifndef _WIN32
    const std::string soft = folder_->path() + "/soft.txt";
    fs::create_symlink(path_, soft);
    EXPECT_TRUE(trace_is_file(soft.c_str()));
#endif
    trace_stop();
    EXPECT_FALSE(trace_is_file(path_.c_str()));
#ifndef _WIN32
    // A device holds no trace: a picture may still go to /dev/null.
    ASSERT_TRUE(trace_start("/dev/null"));
    EXPECT_FALSE(trace_is_file("/dev/null"));
#endif
}

TEST(TraceStart, AFileThatCannotBeCreatedGivesNoTrace) {
    EXPECT_FALSE(trace_start("/nonexistent/folder/trace.txt"));
    EXPECT_FALSE(trace_active());
    trace_begin(TRACE_APP, "exit");  // nothing to write to, nothing written
    trace_int("code", 0);
    trace_end();
    EXPECT_FALSE(trace_active());
}

#ifndef _WIN32
// The first write that fails ends the trace for good, and is kept to be
// told after it has stopped, until the next trace starts.
TEST(TraceStart, AWriteThatFailsStopsTheTrace) {
    ASSERT_TRUE(trace_start("/dev/full"));
    EXPECT_FALSE(trace_failed());
    trace_begin(TRACE_APP, "exit");
    trace_int("code", 0);
    trace_end();
    EXPECT_TRUE(trace_failed());
    EXPECT_FALSE(trace_active());
    trace_stop();
    EXPECT_TRUE(trace_failed());
    testkit::ScratchFolder folder("pixfetch-trace");
    ASSERT_TRUE(trace_start((folder.path() + "/trace.txt").c_str()));
    EXPECT_FALSE(trace_failed());
    trace_finish(0);
    trace_stop();
    EXPECT_FALSE(trace_failed());
}

TEST(TraceStart, NoFileNameMeansStandardError) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(trace_start(""));
    trace_finish(0);
    trace_stop();
    const std::string written = testing::internal::GetCapturedStderr();
    const std::vector<support::TraceLine> read = support::read_trace(written);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].ok) << read[0].problem;
    EXPECT_EQ(read[0].text.substr(read[0].text.find(' ') + 1), "app exit code=0");
    EXPECT_EQ(written.back(), '\n');
}
#endif

}  // namespace
