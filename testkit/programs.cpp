// The build's programs as a test starts them; see programs.h. The build
// hands the emulator over as one text, its words between spaces.
#include "testkit/programs.h"

#include <sstream>

namespace testkit {

std::vector<std::string> command_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> emulator_words() { return command_words(PIXFETCH_EMULATOR); }

std::vector<std::string> program_command(const std::string& program) {
    std::vector<std::string> command = emulator_words();
    command.push_back(program);
    return command;
}

}  // namespace testkit
