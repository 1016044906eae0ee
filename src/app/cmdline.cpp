// The command line: switches anywhere, the last three positional arguments
// kept, the command word matched against the CommandTable.
#include "app/cmdline.h"

#include <cstdlib>

#include "common/ascii.h"
#include "common/text.h"

const char* const CommandTable[COMMAND_COUNT] = {"dir", "get", "getall"};

namespace {

constexpr char SWITCH_MARK = '-';
constexpr int SPEED_SELECTOR_9600 = 1;
constexpr int SPEED_SELECTOR_19200 = 2;

void apply_switch(const char* argument, RunConfig* config) {
    const char* value = argument + 2;
    switch (ascii_fold(argument[1])) {
        case 'B': {
            const int selector = std::atoi(value);
            config->speed_selector =
                (selector == SPEED_SELECTOR_9600 || selector == SPEED_SELECTOR_19200)
                    ? selector
                    : DEFAULT_SPEED_SELECTOR;
            break;
        }
        case 'J':
            config->jpeg_mode = 1;
            break;
        case 'P': {
            const int port = std::atoi(value);
            if (port >= MIN_PORT_NUMBER && port <= MAX_PORT_NUMBER) {
                config->port_number = port;
            }
            break;
        }
        default:
            break;  // unknown switches and a lone "-" are ignored
    }
}

}  // namespace

RunConfig parse_arguments(int argc, char** argv) {
    RunConfig config = {
        COMMAND_NONE,           nullptr, nullptr, nullptr, DEFAULT_PORT_NUMBER,
        DEFAULT_SPEED_SELECTOR, 0,       1};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == SWITCH_MARK) {
            if (argument[1] != '\0') {
                apply_switch(argument, &config);
            }
            continue;
        }
        if (config.command_word == nullptr) {
            config.command_word = argument;
        } else if (config.option1 == nullptr) {
            config.option1 = argument;
        } else if (config.option2 == nullptr) {
            config.option2 = argument;
        } else {
            config.command_word = config.option1;
            config.option1 = config.option2;
            config.option2 = argument;
        }
    }
    if (config.command_word != nullptr) {
        for (int index = 0; index < COMMAND_COUNT; ++index) {
            if (ascii_same_text(config.command_word, CommandTable[index])) {
                config.command_index = index;
                config.show_usage = 0;
                break;
            }
        }
    }
    return config;
}

RunConfig parse_command_line(int argc, char** argv) {
    const RunConfig config = parse_arguments(argc, argv);
    if (config.show_usage != 0) {
        text_print(TEXT_USAGE);
        std::exit(0);
    }
    return config;
}
