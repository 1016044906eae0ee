// camera-sim: the simulated camera as a program (installed for users as
// pixfetch-sim, the name it is started by in its messages).
//
// With a command after "--" it starts the camera, runs the command with
// PIXFETCH_COM<n> naming the camera's pty, serves until the command ends and
// exits with the command's exit code. Without one it prints the pty's path
// and serves until SIGINT or SIGTERM. Either way the line stays open to the
// next host run after one that was killed outright (line_keeper.h). With
// --replay the camera is the one of a recorded run (sim_replay.h) instead
// of the scripted one, its trace read as users send it (trace_file.h); at
// the end the replay's line goes to standard error, and a replay that
// failed ends with exit code 3. With --redact it writes a trace without the
// pictures to standard output (sim_redact.h) and runs nothing. A command
// line it cannot use, a trace it cannot read or one of its own it cannot
// write is told on standard error with exit code 2 before anything runs; a
// command that cannot be run, with the command's exit code 127, and a trace
// of its own whose writes failed later, at the end.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_sim.h"
#include "sim_redact.h"
#include "sim_replay.h"
#include "trace_file.h"

#ifndef PIXFETCH_VERSION
#define PIXFETCH_VERSION "unknown"
#endif

namespace {

// Exit code for a command line the program cannot use.
constexpr int EXIT_USAGE = 2;
// Exit code of a replay whose host sent other frames, or stopped early.
constexpr int EXIT_REPLAY_FAILED = 3;
// The tool's port numbers, -P1 to -P5.
constexpr long MAX_PORT_NUMBER = 5;

// The name the program was started by, for its messages.
std::string g_name = "camera-sim";

std::string usage() {
    return "usage: " + g_name +
           " [options] [-- command [argument ...]]\n"
           "  Plays the camera on a pseudo-terminal. With a command, runs it with\n"
           "  PIXFETCH_COM<n> set to the terminal and exits with its exit code;\n"
           "  without one, prints the terminal's path and serves until interrupted.\n"
           "options:\n"
           "  --folder DIR       serve DIR's 8.3-named files as /PIC_CAM/PIC00000\n"
           "  --serve PATH=DIR   serve DIR's files as camera directory PATH\n"
           "  --block N          data bytes per read reply, 1 to 4097 (default 4096)\n"
           "  --baud N           pace the line at N baud, 10 bits a byte (default: "
           "unpaced)\n"
           "  --listen-baud N    answer only while the host's line is set to N baud\n"
           "                     (at any other speed its bytes are garbage)\n"
           "  --port N           set PIXFETCH_COM<N> for the command (1 to 5, default "
           "1)\n"
           "  --trace FILE       write the camera's trace (the format of pixfetch -T)\n"
           "  --controls HEX,..  control bytes of the next data replies (even)\n"
           "  --fault FAULT      script a fault (may be repeated; see below)\n"
           "  --noise RATE[:SEED] flip line bytes both ways with probability RATE\n"
           "  --stats            print the camera's counters to standard error at the "
           "end\n"
           "  --replay TRACE     be the camera of a run that pixfetch -T traced: check\n"
           "                     each frame the host sends against the trace and answer\n"
           "                     as the camera did (with --baud, --listen-baud, --port)\n"
           "  --replay-timing    with --replay: keep the recorded gaps\n"
           "  --redact TRACE     write TRACE without the pictures to standard output\n"
           "                     (to send it with a report) and run nothing\n"
           "  -h, --help         this text\n"
           "  --version          the version\n";
}

struct Config {
    sim::SimOptions options;
    std::vector<std::pair<std::string, std::string>> folders;  // camera path, disk folder
    std::vector<sim::Fault> faults;
    sim::Bytes controls;
    sim::LineNoise noise;
    int port_number = 1;
    bool stats = false;
    std::string replay;  // the trace to replay, "" for the scripted camera
    bool replay_timing = false;
    std::string redact;  // the trace to redact, "" for none
    // An option that shapes the scripted camera, which a replay has not.
    std::string scripted_option;
    std::vector<std::string> command;
};

[[noreturn]] void usage_error(const std::string& why) {
    std::cerr << g_name << ": " << why << "\nTry '" << g_name
              << " --help' for the options.\n";
    std::exit(EXIT_USAGE);
}

// What an argument that is no option of ours is.
std::string not_an_option(const std::string& arg) {
    if (arg.size() > 1 && arg[0] == '-') {
        return "unknown option " + arg;
    }
    return "unexpected argument " + arg + " (a command goes after --)";
}

long number(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) {
        usage_error(option + " needs a number from " + std::to_string(low) + " to " +
                    std::to_string(high));
    }
    return value;
}

sim::Bytes control_list(const std::string& text) {
    sim::Bytes out;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        std::string item = text.substr(
            from, comma == std::string::npos ? std::string::npos : comma - from);
        char* end = nullptr;
        unsigned long v = std::strtoul(item.c_str(), &end, 16);
        if (item.empty() || *end != '\0' || v > 0xFF || (v & 1)) {
            usage_error("--controls takes even hex bytes, e.g. 0E,FE");
        }
        out.push_back(static_cast<std::uint8_t>(v));
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return out;
}

// --noise RATE[:SEED]: the same rate both ways.
sim::LineNoise noise(const std::string& option, const std::string& value) {
    const std::size_t colon = value.find(':');
    const std::string rate_text = value.substr(0, colon);
    char* end = nullptr;
    const double rate = std::strtod(rate_text.c_str(), &end);
    // Written so that NaN, which no comparison holds for, is refused too.
    if (rate_text.empty() || *end != '\0' || !(rate >= 0 && rate <= 1)) {
        usage_error("--noise takes a rate from 0 to 1");
    }
    sim::LineNoise line_noise;
    line_noise.sent_rate = line_noise.received_rate = rate;
    if (colon != std::string::npos) {
        line_noise.seed = static_cast<std::uint32_t>(
            number(option, value.substr(colon + 1), 0, 0xFFFFFFFFL));
    }
    return line_noise;
}

// An option that takes a value: its name, whether a replay takes it too
// (every other one shapes the scripted camera alone), and what it does with
// the value.
struct ValueOption {
    const char* name;
    bool shared;
    void (*take)(Config& c, const std::string& option, const std::string& value);
};

const ValueOption VALUE_OPTIONS[] = {
    {"--folder", false,
     [](Config& c, const std::string&, const std::string& value) {
         c.folders.emplace_back(sim::PICTURE_DIRECTORY, value);
     }},
    {"--serve", false,
     [](Config& c, const std::string&, const std::string& value) {
         const std::size_t eq = value.find('=');
         if (eq == std::string::npos || eq == 0) {
             usage_error("--serve takes PATH=DIR, a camera path and a folder");
         }
         c.folders.emplace_back(value.substr(0, eq), value.substr(eq + 1));
     }},
    {"--block", false,
     [](Config& c, const std::string& option, const std::string& value) {
         c.options.block_size =
             static_cast<int>(number(option, value, 1, sim::MAX_BLOCK_SIZE));
     }},
    {"--baud", true,
     [](Config& c, const std::string& option, const std::string& value) {
         c.options.baud = static_cast<std::uint32_t>(number(option, value, 1, 4000000));
     }},
    {"--listen-baud", true,
     [](Config& c, const std::string& option, const std::string& value) {
         c.options.listen_baud =
             static_cast<std::uint32_t>(number(option, value, 1, 4000000));
     }},
    {"--port", true,
     [](Config& c, const std::string& option, const std::string& value) {
         c.port_number = static_cast<int>(number(option, value, 1, MAX_PORT_NUMBER));
     }},
    {"--replay", true,
     [](Config& c, const std::string&, const std::string& value) { c.replay = value; }},
    {"--redact", true,
     [](Config& c, const std::string&, const std::string& value) { c.redact = value; }},
    {"--trace", false,
     [](Config& c, const std::string&, const std::string& value) {
         c.options.trace_path = value;
     }},
    {"--controls", false,
     [](Config& c, const std::string&, const std::string& value) {
         c.controls = control_list(value);
     }},
    {"--fault", false,
     [](Config& c, const std::string&, const std::string& value) {
         try {
             c.faults.push_back(sim::parse_fault(value));
         } catch (const std::invalid_argument& e) {
             usage_error(e.what());
         }
     }},
    {"--noise", false,
     [](Config& c, const std::string& option, const std::string& value) {
         c.noise = noise(option, value);
     }},
};

// The option of that name that takes a value, or nullptr.
const ValueOption* value_option(const std::string& name) {
    for (const ValueOption& option : VALUE_OPTIONS) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

Config parse(int argc, char** argv) {
    Config c;
    c.options.keep_line_open = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            c.command.assign(argv + i + 1, argv + argc);
            if (c.command.empty()) {
                usage_error("no command after --");
            }
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << usage() << sim::fault_help();
            std::exit(0);
        }
        if (arg == "--version") {
            std::cout << g_name << " " << PIXFETCH_VERSION << "\n";
            std::exit(0);
        }
        if (arg == "--stats") {
            c.stats = true;
            c.scripted_option = arg;
            continue;
        }
        if (arg == "--replay-timing") {
            c.replay_timing = true;
            continue;
        }
        const ValueOption* option = value_option(arg);
        if (option == nullptr) {
            usage_error(not_an_option(arg));
        }
        if (i + 1 >= argc) {
            usage_error(arg + " needs a value");
        }
        option->take(c, arg, argv[++i]);
        if (!option->shared) {
            c.scripted_option = arg;
        }
    }
    if (!c.redact.empty() && argc != 3) {
        usage_error("--redact TRACE goes alone: it runs no camera and no command");
    }
    if (c.replay_timing && c.replay.empty()) {
        usage_error("--replay-timing goes with --replay");
    }
    if (!c.replay.empty() && !c.scripted_option.empty()) {
        usage_error(c.scripted_option +
                    " shapes the scripted camera: a replay plays the recorded one");
    }
    c.options.trace_args.assign(argv, argv + argc);
    return c;
}

// Serves until the command ends, or without one until SIGINT or SIGTERM;
// the command's exit code (0 without one).
int serve(sim::CameraSim& camera, const Config& config) {
    if (config.command.empty()) {
        // Every thread, the camera's included, leaves these to sigwait.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
        camera.start();
        std::cout << camera.port_path() << std::endl;
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        camera.settle();
        camera.stop();
        return 0;
    }
    camera.start();
    sim::HostOptions host;
    host.port_number = config.port_number;
    host.capture_output = false;
    const sim::HostRun run = camera.run_host(config.command, host);
    camera.stop();
    if (!run.not_started.empty()) {
        std::cerr << g_name << ": " << run.not_started << "\n";
    }
    return run.exit_code;
}

int run_scripted(const Config& config) {
    sim::CameraSim camera(config.options);
    for (const auto& [path, folder] : config.folders) {
        for (const std::string& name : camera.link()->serve_folder(folder, path)) {
            std::cerr << g_name << ": " << name << " is not an 8.3 name, not served\n";
        }
    }
    for (const sim::Fault& f : config.faults) {
        camera.link()->add_fault(f);
    }
    if (!config.controls.empty()) {
        camera.link()->set_reply_controls(config.controls);
    }
    camera.link()->set_line_noise(config.noise);
    const int exit_code = serve(camera, config);
    if (config.stats) {
        std::cerr << sim::format_counters(camera.link()->record().counters);
    }
    if (const std::string why = camera.trace_failure(); !why.empty()) {
        std::cerr << g_name << ": could not write the trace " << config.options.trace_path
                  << " to its end: " << why << "\n";
    }
    return exit_code;
}

// A trace's text as the user sent it (gzip, a byte order mark, CR LF), for
// the replay or the redaction; false, told on standard error, when the file
// cannot be read or holds no trace's text.
bool load_trace(const std::string& path, std::string& text) {
    try {
        text = sim::trace_text(sim::read_trace_file(path));
        return true;
    } catch (const std::runtime_error& e) {
        std::cerr << g_name << ": " << e.what() << "\n";
    } catch (const std::invalid_argument& e) {
        std::cerr << g_name << ": " << path << ": " << e.what() << "\n";
    }
    return false;
}

int run_replay(const Config& config) {
    std::string text;
    if (!load_trace(config.replay, text)) {
        return EXIT_USAGE;
    }
    sim::ReplayScript script;
    try {
        script = sim::read_replay_script(text);
    } catch (const std::invalid_argument& e) {
        std::cerr << g_name << ": " << config.replay << ": " << e.what() << "\n";
        return EXIT_USAGE;
    }
    sim::ReplaySide side(std::move(script), sim::ReplayOptions{config.replay_timing});
    // With --replay, parse took no option of the scripted camera's (a block
    // size, a trace): the options are the replay's as they stand.
    sim::CameraSim camera(side, config.options);
    const int exit_code = serve(camera, config);
    std::cerr << side.summary() << std::endl;
    return side.passed() ? exit_code : EXIT_REPLAY_FAILED;
}

// The trace without the pictures to standard output.
int run_redact(const Config& config) {
    std::string text;
    if (!load_trace(config.redact, text)) {
        return EXIT_USAGE;
    }
    const sim::Redaction redaction = sim::redact_trace(text);
    if (!redaction.ok) {
        std::cerr << g_name << ": " << config.redact << ": " << redaction.problem << "\n";
        return EXIT_USAGE;
    }
    std::cout << redaction.text << std::flush;
    if (!std::cout) {
        std::cerr << g_name << ": could not write the trace without the pictures to "
                  << "standard output\n";
        return EXIT_USAGE;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0) {
        const std::string started_as = argv[0];
        g_name = started_as.substr(started_as.rfind('/') + 1);
    }
    const Config config = parse(argc, argv);
    try {
        if (!config.redact.empty()) {
            return run_redact(config);
        }
        return config.replay.empty() ? run_scripted(config) : run_replay(config);
    } catch (const std::exception& e) {
        std::cerr << g_name << ": " << e.what() << "\n";
        return EXIT_USAGE;
    }
}
