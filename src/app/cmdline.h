// The command line: the tool's only configuration.
//
// parse_arguments turns the process arguments into one RunConfig. Switches
// start with "-" and may stand anywhere: -Bm the line speed (1: 9600,
// 2: 19200, anything else 38400), -J jpeg mode, -N no download of a picture
// whose local file is there already, -Pn the COM port (1 to 5, other values
// ignored) or -P<device> with a value holding "/" (the device itself),
// -T<file> a trace of the run written to the file (-T alone: to standard
// error); any other switch is ignored. Numbers are read as decimal (leading blanks, a
// sign, digits up to the first other character; none gives 0), and a value
// beyond the range of an int counts as the nearest end of that range, so it
// is out of range for both switches. Every other argument is
// positional, and the last three kept are the command word and its two
// options. The command word is matched against the CommandTable as a whole
// word, ignoring the case of A-Z only.
//
//   parse_arguments     fill a RunConfig from the arguments; never exits
//                       (show_usage says whether a known command word came)
//
// The RunConfig's texts point into the argument vector; nothing is copied.
#pragma once

enum CommandIndex {
    COMMAND_NONE = -1,
    COMMAND_DIR = 0,
    COMMAND_GET = 1,
    COMMAND_GETALL = 2,
    COMMAND_CHECK = 3
};

constexpr int COMMAND_COUNT = 4;
extern const char* const CommandTable[COMMAND_COUNT];

constexpr int DEFAULT_PORT_NUMBER = 1;
constexpr int MIN_PORT_NUMBER = 1;
constexpr int MAX_PORT_NUMBER = 5;
constexpr int DEFAULT_SPEED_SELECTOR = 3;

struct RunConfig {
    int command_index;         // CommandIndex once the word is recognised
    const char* command_word;  // first kept positional argument, or nullptr
    const char* option1;       // directory for dir, camera name for get
    const char* option2;       // local name for get
    int port_number;           // 1 to 5
    int speed_selector;        // 1, 2 or 3
    int jpeg_mode;             // 1 with -J
    int show_usage;            // cleared when the command word is known
    int skip_existing;         // 1 with -N
    const char* device_path;   // the value of a -P naming a device, or nullptr
    const char* trace_path;    // the value of -T ("" for standard error), or
                               // nullptr for no trace
};

RunConfig parse_arguments(int argc, char** argv);
