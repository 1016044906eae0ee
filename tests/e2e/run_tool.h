// Runs the program under test as a child process and captures what it did.
//
// The program is build/pixfetch unless PIXFETCH_E2E_PROGRAM names another
// (the Windows build, say), and PIXFETCH_E2E_LAUNCHER may name a command put
// in front of it (an emulator: wine); without it, a cross build's program
// runs under the emulator of its build (testkit/programs.h). The device of
// COM1 reaches the program as PIXFETCH_COM1, and COM2 to COM5 are always set
// to a path that does not exist, so that no run reaches a serial port of the
// machine; when PIXFETCH_E2E_COM_LINK names a path, that path is made a
// symbolic link to the COM1 device instead (an emulator's COM1 mapping).
// PIXFETCH_E2E_NEWLINE=crlf turns the CR LF line ends of a runtime that
// writes them back into LF, PIXFETCH_E2E_ENCODING (utf-8, shift_jis)
// overrides the encoding the tests expect, and PIXFETCH_E2E_PLATFORM=windows
// says that the program is the Windows build (run by wine).
// Every run sets LC_ALL (the run's locale) and takes LANGUAGE, LC_MESSAGES
// and LANG out of the environment it inherits, so that only the test
// chooses the language.
//
//   run_tool          run the program with arguments in a folder, for COM1 =
//                     a device, and return its standard output and exit code
//   start_tool        start such a run and return at once (to interrupt it)
//   finish_tool       wait for a started run and return what run_tool does
//   tool_text         a text as the program prints it under a locale (UTF-8
//                     or Shift_JIS)
//   testing_windows   whether the program under test is the Windows build
//   missing_device    the path that COM2 to COM5 name: it does not exist
//   reachable_copy    a copy of a file of the build (the program, a library
//                     to preload) that another user may open, for a run
//                     with ToolOptions::user
#pragma once

#include <string>
#include <vector>

#include "support/child.h"

namespace e2e {

struct ToolRun {
    std::string output;  // everything written to standard output
    int exit_code;       // 128 + the signal's number when a signal ended it
    long elapsed_ms;
};

struct ToolOptions {
    std::string folder = ".";              // working directory of the run
    std::string com1_device;               // empty: no COM1 given
    std::string locale = "C.UTF-8";        // LC_ALL of the run
    std::vector<std::string> environment;  // further "NAME=value" settings
    // The Windows build alone: settings of the program's own environment
    // ("NAME=value"; "NAME=" takes NAME out), made by wine's command
    // interpreter in front of the program. Wine takes the user's interface
    // language from the locale it is started under (locale, environment),
    // and these let the program's variables differ from it.
    std::vector<std::string> windows_environment;
    support::Stream input = support::Stream::inherit;
    support::Stream output = support::Stream::capture;
    int output_descriptor = -1;  // with support::Stream::descriptor
    int error_descriptor = -1;   // standard error goes here when set
    long long file_size_limit = -1;
    bool file_size_signal = false;  // with a limit: SIGXFSZ at its default
    int user = -1;  // run as this user and group (needs root), from a copy
                    // of the program in a folder open to everyone
    int group = -1;
};

ToolRun run_tool(const std::vector<std::string>& arguments,
                 const ToolOptions& options = ToolOptions());
support::Child start_tool(const std::vector<std::string>& arguments,
                          const ToolOptions& options = ToolOptions());
ToolRun finish_tool(support::Child& child);

// A text of the tool, given in UTF-8, as the tool prints it under a locale.
std::string tool_text(const std::string& utf8, const std::string& locale = "C.UTF-8");
bool testing_windows();
std::string missing_device();
std::string reachable_copy(const std::string& file);

}  // namespace e2e
