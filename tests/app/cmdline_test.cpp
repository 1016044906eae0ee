// The command-line rules, one row per argument list.
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string> arguments;  // after the program name
    int command_index;
    const char* option1;  // nullptr: none
    const char* option2;
    int port_number;
    int speed_selector;
    int jpeg_mode;
};

std::string text_or_none(const char* text) { return text ? text : "(none)"; }

// The arguments as one text, "[a][b]", to name a row.
std::string shown(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += "[" + argument + "]";
    }
    return text;
}

// The RunConfig of a command line: the program's name, then the arguments.
RunConfig parsed(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>("pixfetch")};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    return parse_arguments(static_cast<int>(argv.size()), argv.data());
}

const Case kCases[] = {
    {{}, -1, nullptr, nullptr, 1, 3, 0},
    {{"-J", "-P2", "-B1"}, -1, nullptr, nullptr, 2, 1, 1},
    {{"dir"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"DIR", "/PIC_CAM"}, 0, "/PIC_CAM", nullptr, 1, 3, 0},
    {{"Get", "A.PMP", "a.jpg"}, 1, "A.PMP", "a.jpg", 1, 3, 0},
    {{"GETALL"}, 2, nullptr, nullptr, 1, 3, 0},
    {{"check"}, 3, nullptr, nullptr, 1, 3, 0},
    {{"Check", "-B1"}, 3, nullptr, nullptr, 1, 1, 0},
    {{"checks"}, -1, nullptr, nullptr, 1, 3, 0},
    {{"getal"}, -1, nullptr, nullptr, 1, 3, 0},
    {{"dirx"}, -1, nullptr, nullptr, 1, 3, 0},
    {{"get "}, -1, nullptr, nullptr, 1, 3, 0},
    {{"g\xc5t"}, -1, nullptr, nullptr, 1, 3, 0},  // only A-Z fold
    // The window keeps the last three positional arguments.
    {{"get", "A", "B", "C"}, -1, "B", "C", 1, 3, 0},
    {{"x", "get", "A", "B"}, 1, "A", "B", 1, 3, 0},
    {{"getall", "extra"}, 2, "extra", nullptr, 1, 3, 0},
    {{"", "dir"}, -1, "dir", nullptr, 1, 3, 0},
    // Port: 1 to 5 taken, anything else ignored; the last valid one wins.
    {{"dir", "-P5"}, 0, nullptr, nullptr, 5, 3, 0},
    {{"dir", "-P0"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-P6"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-P-1"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-P"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-P3", "-P9"}, 0, nullptr, nullptr, 3, 3, 0},
    {{"dir", "-p2x"}, 0, nullptr, nullptr, 2, 3, 0},
    {{"dir", "-P 4"}, 0, nullptr, nullptr, 4, 3, 0},
    // Speed: 1 and 2 taken, anything else selects 38400; the last one wins.
    {{"dir", "-B1"}, 0, nullptr, nullptr, 1, 1, 0},
    {{"dir", "-b2"}, 0, nullptr, nullptr, 1, 2, 0},
    {{"dir", "-B+2"}, 0, nullptr, nullptr, 1, 2, 0},
    {{"dir", "-B"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-B0"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-B4"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-Bx"}, 0, nullptr, nullptr, 1, 3, 0},
    {{"dir", "-B1", "-B"}, 0, nullptr, nullptr, 1, 3, 0},
    // Jpeg mode and ignored switches.
    {{"dir", "-Jxyz"}, 0, nullptr, nullptr, 1, 3, 1},
    {{"dir", "-j"}, 0, nullptr, nullptr, 1, 3, 1},
    {{"dir", "-X", "-"}, 0, nullptr, nullptr, 1, 3, 0},
    // Switches anywhere.
    {{"-J", "get", "-P2", "A.PMP"}, 1, "A.PMP", nullptr, 2, 3, 1},
    {{"get", "A.PMP", "-P2", "-J"}, 1, "A.PMP", nullptr, 2, 3, 1},
};

TEST(CommandLine, EveryRowGivesItsRunConfig) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(shown(c.arguments));
        const RunConfig config = parsed(c.arguments);
        EXPECT_EQ(config.command_index, c.command_index);
        EXPECT_EQ(config.show_usage, c.command_index < 0 ? 1 : 0);
        EXPECT_EQ(text_or_none(config.option1), text_or_none(c.option1));
        EXPECT_EQ(text_or_none(config.option2), text_or_none(c.option2));
        EXPECT_EQ(config.port_number, c.port_number);
        EXPECT_EQ(config.speed_selector, c.speed_selector);
        EXPECT_EQ(config.jpeg_mode, c.jpeg_mode);
    }
}

// Values beyond the int range are out of range, not wrapped; -N; -P naming
// a device, the last port given winning.
TEST(CommandLine, LargeNumbersSkipAndDevices) {
    struct Row {
        std::vector<std::string> arguments;
        int port_number;
        int speed_selector;
        int skip_existing;
        const char* device_path;  // nullptr: none
    };
    const Row rows[] = {
        {{"dir", "-P4294967298"}, 1, 3, 0, nullptr},
        {{"dir", "-P2", "-P-4294967294"}, 2, 3, 0, nullptr},
        {{"dir", "-P99999999999999999999999"}, 1, 3, 0, nullptr},
        {{"dir", "-B4294967297"}, 1, 3, 0, nullptr},
        {{"dir", "-B-4294967294"}, 1, 3, 0, nullptr},
        {{"dir", "-B \t+1x"}, 1, 1, 0, nullptr},
        {{"get", "-N"}, 1, 3, 1, nullptr},
        {{"get", "-nothing"}, 1, 3, 1, nullptr},
        {{"dir", "-P/dev/ttyUSB0"}, 1, 3, 0, "/dev/ttyUSB0"},
        {{"dir", "-p./tty"}, 1, 3, 0, "./tty"},
        {{"dir", "-P3", "-P/dev/ttyACM0"}, 3, 3, 0, "/dev/ttyACM0"},
        {{"dir", "-P/dev/ttyACM0", "-P2"}, 2, 3, 0, nullptr},
        {{"dir", "-P/dev/ttyACM0", "-P9"}, 1, 3, 0, "/dev/ttyACM0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(shown(row.arguments));
        const RunConfig config = parsed(row.arguments);
        EXPECT_EQ(config.port_number, row.port_number);
        EXPECT_EQ(config.speed_selector, row.speed_selector);
        EXPECT_EQ(config.skip_existing, row.skip_existing);
        EXPECT_EQ(text_or_none(config.device_path), text_or_none(row.device_path));
    }
}

// -T<file> names the trace file, -T alone standard error (""); the last
// one wins, and it changes nothing else of the run.
TEST(CommandLine, TheTraceSwitch) {
    struct Row {
        std::vector<std::string> arguments;
        const char* trace_path;  // nullptr: no trace
        int command_index;
    };
    const Row rows[] = {
        {{"getall"}, nullptr, 2},
        {{"-Ttrace.txt", "getall"}, "trace.txt", 2},
        {{"getall", "-T"}, "", 2},
        {{"-t/tmp/a b.txt", "dir", "/PIC_CAM"}, "/tmp/a b.txt", 0},
        {{"-Tfirst", "get", "A.PMP", "-Tsecond"}, "second", 1},
        {{"-Tfirst", "check", "-T"}, "", 3},
        {{"-Ttrace.txt"}, "trace.txt", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(shown(row.arguments));
        const RunConfig config = parsed(row.arguments);
        EXPECT_EQ(text_or_none(config.trace_path), text_or_none(row.trace_path));
        EXPECT_EQ(config.command_index, row.command_index);
        EXPECT_EQ(config.port_number, 1);
        EXPECT_EQ(config.speed_selector, 3);
        EXPECT_EQ(config.jpeg_mode, 0);
        EXPECT_EQ(config.skip_existing, 0);
    }
}

TEST(CommandLine, TextsPointIntoTheArguments) {
    char program[] = "pixfetch";
    char word[] = "get";
    char camera[] = "PIC00001.PMP";
    char* argv[] = {program, word, camera};
    const RunConfig config = parse_arguments(3, argv);
    EXPECT_EQ(config.command_word, word);
    EXPECT_EQ(config.option1, camera);
}

}  // namespace
