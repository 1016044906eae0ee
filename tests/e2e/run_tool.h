// Runs the program under test as a child process and captures what it did.
//
// The program is build/pixfetch unless PIXFETCH_E2E_PROGRAM names another
// (the Windows build, say), and PIXFETCH_E2E_LAUNCHER may name a command put
// in front of it (an emulator). The device of COM1 reaches the program as
// PIXFETCH_COM1; when PIXFETCH_E2E_COM_LINK names a path, that path is made
// a symbolic link to the device instead (an emulator's COM1 mapping).
// PIXFETCH_E2E_NEWLINE=crlf turns the CR LF line ends of a runtime that
// writes them back into LF, and PIXFETCH_E2E_ENCODING (utf-8, shift_jis)
// overrides the encoding the tests expect.
//
//   run_tool    run the program with arguments in a folder, for COM1 = a
//               device, and return its standard output and exit code
//   tool_text   a text as the program prints it under a locale (UTF-8 or
//               Shift_JIS)
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    std::string output;  // everything written to standard output
    int exit_code;       // -1 when it did not exit normally
    long elapsed_ms;
};

struct ToolOptions {
    std::string folder = ".";        // working directory of the run
    std::string com1_device;         // empty: no COM1 given
    std::string locale = "C.UTF-8";  // LC_ALL of the run
};

ToolRun run_tool(const std::vector<std::string>& arguments,
                 const ToolOptions& options = ToolOptions());

// A text of the tool, given in UTF-8, as the tool prints it under a locale.
std::string tool_text(const std::string& utf8, const std::string& locale = "C.UTF-8");
