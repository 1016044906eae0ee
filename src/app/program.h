// The program's flow: one run, one command.
//
// run_program prepares the process (process.h), parses the command line,
// starts the trace that -T asks for (run_trace.h), prints the usage text
// (exit code 0) when no known command word was given, opens the port (exit
// code 1 with the port-open message and a line naming the device and the
// reason when it cannot), connects to the camera (telling when it does not
// answer), runs dir, get or getall, disconnects, closes the port and ends the
// process with exit code 0 whatever the command achieved. A device that went
// away at the connect request ends the command there, with no further
// request: the device's line, then what the command lost, as an unplug inside
// it tells it (the walk's message; for get the picture's). A device that went
// away without a message after it is told of last. check (check.h) makes its
// own connects and gives its own exit code. list_directory is the dir
// command.
//
//   run_program     the process entry point; never returns
//   list_directory  print one camera directory (a walk: walk.h): a blank
//                   line, one name per line, a blank line; nothing when the
//                   camera reports no first entry; the walk-broke message
//                   after the listing (or alone) when the walk ends before
//                   the end of the directory
#pragma once

#include <cstdint>

// Time-outs handed to the port, in milliseconds.
constexpr std::uint32_t APP_READ_INTERVAL_MS = 5000;
constexpr std::uint32_t APP_READ_TOTAL_CONSTANT_MS = 3000;
constexpr std::uint32_t APP_WRITE_TOTAL_CONSTANT_MS = 4000;
constexpr int APP_BYTE_SIZE = 8;
constexpr int APP_EXIT_OK = 0;
constexpr int APP_EXIT_PORT_ERROR = 1;
constexpr int APP_EXIT_NO_ANSWER = 2;  // check: the camera answered at no speed

[[noreturn]] void run_program(int argc, char** argv);
void list_directory(const char* directory);
