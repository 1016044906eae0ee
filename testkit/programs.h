// The build's own programs (the tool, the simulated camera) as a test starts
// them. A cross build's programs run on the build machine under the emulator
// the build was configured with (CMAKE_CROSSCOMPILING_EMULATOR: qemu-user
// for the ARM builds), which cannot follow an exec into another program of
// the target; so every test that starts one of them, or hands one to the
// simulated camera to start, starts it through the emulator.
//
//   command_words    the words of a command line written with spaces
//                    between them (an emulator's, as the build or a test's
//                    environment names it)
//   emulator_words   the words that run a program of the build: the
//                    emulator's command line, empty in a native build
//   program_command  the command that starts a program of the build: the
//                    emulator's words, then the program's path
#pragma once

#include <string>
#include <vector>

namespace testkit {

std::vector<std::string> command_words(const std::string& line);
std::vector<std::string> emulator_words();
std::vector<std::string> program_command(const std::string& program);

}  // namespace testkit
