// The command line: switches anywhere, the last three positional arguments
// kept, the command word matched against the CommandTable.
#include "app/cmdline.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"

const char* const CommandTable[COMMAND_COUNT] = {"dir", "get", "getall", "check"};

namespace {

constexpr char SWITCH_MARK = '-';
constexpr char PATH_SEPARATOR = '/';
constexpr int SPEED_SELECTOR_9600 = 1;
constexpr int SPEED_SELECTOR_19200 = 2;
constexpr int DECIMAL = 10;

// A switch value as a decimal int, saturated at the ends of the int range.
int switch_number(const char* value) {
    const long long number = std::strtoll(value, nullptr, DECIMAL);
    if (number > INT_MAX) {
        return INT_MAX;
    }
    if (number < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

void apply_switch(const char* argument, RunConfig* config) {
    const char* value = argument + 2;
    switch (ascii_fold(argument[1])) {
        case 'B': {
            const int selector = switch_number(value);
            config->speed_selector =
                (selector == SPEED_SELECTOR_9600 || selector == SPEED_SELECTOR_19200)
                    ? selector
                    : DEFAULT_SPEED_SELECTOR;
            break;
        }
        case 'J':
            config->jpeg_mode = 1;
            break;
        case 'N':
            config->skip_existing = 1;
            break;
        case 'T':
            config->trace_path = value;
            break;
        case 'P': {
            if (std::strchr(value, PATH_SEPARATOR) != nullptr) {
                config->device_path = value;
                break;
            }
            const int port = switch_number(value);
            // The last port given, by number or by device, is the one used.
            if (port >= MIN_PORT_NUMBER && port <= MAX_PORT_NUMBER) {
                config->port_number = port;
                config->device_path = nullptr;
            }
            break;
        }
        default:
            break;  // unknown switches and a lone "-" are ignored
    }
}

}  // namespace

RunConfig parse_arguments(int argc, char** argv) {
    // Every field not set here starts as nothing: no text, no flag.
    RunConfig config{};
    config.command_index = COMMAND_NONE;
    config.port_number = DEFAULT_PORT_NUMBER;
    config.speed_selector = DEFAULT_SPEED_SELECTOR;
    config.show_usage = 1;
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
