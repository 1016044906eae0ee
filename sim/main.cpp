// camera-sim: the simulated camera as a program.
//
// With a command after "--" it starts the camera, runs the command with
// PIXFETCH_COM<n> naming the camera's pty, serves until the command ends and
// exits with the command's exit code. Without one it prints the pty's path
// and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "camera_sim.h"

namespace {

// Exit code for a command line the program cannot use.
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: camera-sim [options] [-- command [argument ...]]\n"
    "  Plays the camera on a pseudo-terminal. With a command, runs it with\n"
    "  PIXFETCH_COM<n> set to the terminal and exits with its exit code;\n"
    "  without one, prints the terminal's path and serves until interrupted.\n"
    "options:\n"
    "  --folder DIR       serve DIR's 8.3-named files as /PIC_CAM/PIC00000\n"
    "  --serve PATH=DIR   serve DIR's files as camera directory PATH\n"
    "  --block N          data bytes per read reply, 1 to 4097 (default 4096)\n"
    "  --baud N           pace the line at N baud, 10 bits a byte (default: unpaced)\n"
    "  --port N           set PIXFETCH_COM<N> for the command (default 1)\n"
    "  --trace FILE       write every frame, both ways, to FILE\n"
    "  --controls HEX,..  control bytes of the next data replies (even)\n"
    "  --fault FAULT      script a fault (may be repeated; see below)\n"
    "  --noise RATE[:SEED] flip line bytes both ways with probability RATE\n"
    "  --stats            print the camera's counters to standard error at the end\n"
    "  --help             this text\n";

struct Config {
    sim::SimOptions options;
    std::vector<std::pair<std::string, std::string>> folders;  // camera path, disk folder
    std::vector<sim::Fault> faults;
    sim::Bytes controls;
    sim::LineNoise noise;
    int port_number = 1;
    bool stats = false;
    std::vector<std::string> command;
};

[[noreturn]] void usage_error(const std::string& why) {
    std::cerr << "camera-sim: " << why << "\n" << USAGE << sim::fault_help();
    std::exit(EXIT_USAGE);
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
    if (rate_text.empty() || *end != '\0' || rate < 0 || rate > 1) {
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

// One option that takes a value.
void take_option(Config& c, const std::string& option, const std::string& value) {
    if (option == "--folder") {
        c.folders.emplace_back(sim::PICTURE_DIRECTORY, value);
    } else if (option == "--serve") {
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos) {
            usage_error("--serve takes PATH=DIR");
        }
        c.folders.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (option == "--block") {
        c.options.block_size =
            static_cast<int>(number(option, value, 1, sim::MAX_BLOCK_SIZE));
    } else if (option == "--baud") {
        c.options.baud = static_cast<std::uint32_t>(number(option, value, 1, 4000000));
    } else if (option == "--port") {
        c.port_number = static_cast<int>(number(option, value, 1, 99));
    } else if (option == "--trace") {
        c.options.trace_path = value;
    } else if (option == "--controls") {
        c.controls = control_list(value);
    } else if (option == "--fault") {
        try {
            c.faults.push_back(sim::parse_fault(value));
        } catch (const std::invalid_argument& e) {
            usage_error(e.what());
        }
    } else if (option == "--noise") {
        c.noise = noise(option, value);
    } else {
        usage_error("unknown option " + option);
    }
}

Config parse(int argc, char** argv) {
    Config c;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            c.command.assign(argv + i + 1, argv + argc);
            if (c.command.empty()) {
                usage_error("no command after --");
            }
            break;
        }
        if (arg == "--help") {
            std::cout << USAGE << sim::fault_help();
            std::exit(0);
        }
        if (arg == "--stats") {
            c.stats = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage_error(arg + " needs a value");
        }
        take_option(c, arg, argv[++i]);
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    Config config = parse(argc, argv);
    try {
        sim::CameraSim camera(config.options);
        for (const auto& [path, folder] : config.folders) {
            for (const std::string& name : camera.serve_folder(folder, path)) {
                std::cerr << "camera-sim: " << name
                          << " is not an 8.3 name, not served\n";
            }
        }
        for (const sim::Fault& f : config.faults) {
            camera.add_fault(f);
        }
        if (!config.controls.empty()) {
            camera.set_reply_controls(config.controls);
        }
        camera.set_line_noise(config.noise);

        int exit_code = 0;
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
        } else {
            camera.start();
            sim::HostOptions host;
            host.port_number = config.port_number;
            host.capture_output = false;
            exit_code = camera.run_host(config.command, host).exit_code;
        }
        camera.stop();
        if (config.stats) {
            std::cerr << sim::format_counters(camera.counters());
        }
        return exit_code;
    } catch (const std::exception& e) {
        std::cerr << "camera-sim: " << e.what() << "\n";
        return EXIT_USAGE;
    }
}
