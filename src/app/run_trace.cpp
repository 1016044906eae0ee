// The trace's first lines and its last, from the program's side.
#include "app/run_trace.h"

#include <cstdio>
#include <cstdlib>

#include "common/build_info.h"
#include "common/text.h"
#include "common/trace.h"
#include "port/port.h"

namespace {

constexpr char PROGRAM_NAME[] = "pixfetch";
#if defined(_WIN32)
constexpr char PLATFORM[] = "windows";
#elif defined(__linux__)
constexpr char PLATFORM[] = "linux";
#else
constexpr char PLATFORM[] = "posix";
#endif

constexpr int KEY_SIZE = 16;

// The trace's name as -T gave it ("" for standard error), once it started.
const char* s_trace_name = nullptr;

void trace_header() {
    trace_begin(TRACE_APP_TRACE);
    trace_int("format", TRACE_FORMAT);
    trace_word("who", "host");
    trace_end();
    trace_begin(TRACE_APP_PROGRAM);
    trace_word("name", PROGRAM_NAME);
    trace_word("version", build_version());
    trace_word("platform", PLATFORM);
    // Added after the fields of the first format, at the end of the line.
    trace_word("build", build_commit());
    trace_end();
}

// Each argument is a field of its own, keyed by its position.
void trace_arguments(int argc, char** argv) {
    trace_begin(TRACE_APP_ARGS);
    for (int i = 0; i < argc; ++i) {
        char key[KEY_SIZE];
        std::snprintf(key, sizeof key, "%d", i);
        trace_text(key, argv[i]);
    }
    trace_end();
}

void trace_run(const RunConfig& config) {
    trace_begin(TRACE_APP_TEXTS);
    trace_word("encoding", text_encoding() == TEXT_UTF8 ? "utf-8" : "shift-jis");
    trace_word("language", text_language() == TEXT_ENGLISH ? "en" : "ja");
    trace_end();
    trace_begin(TRACE_APP_RUN);
    trace_word("command",
               config.show_usage != 0 ? "usage" : CommandTable[config.command_index]);
    trace_int("port", config.port_number);
    if (config.device_path != nullptr) {
        trace_text("device", config.device_path);
    }
    trace_int("baud", port_baud_for_selector(config.speed_selector));
    trace_int("jpeg", config.jpeg_mode);
    trace_int("skip", config.skip_existing);
    trace_end();
}

}  // namespace

void start_run_trace(const RunConfig& config, int argc, char** argv) {
    if (config.trace_path == nullptr) {
        return;
    }
    if (!trace_start(config.trace_path)) {
        text_print(TEXT_TRACE_FAILED, config.trace_path);
        return;
    }
    s_trace_name = config.trace_path;
    trace_header();
    trace_arguments(argc, argv);
    trace_run(config);
}

void end_run(int exit_code) {
    trace_finish(exit_code);
    trace_stop();
    // A trace that stopped short is the run's last word, after everything
    // else it printed.
    if (s_trace_name != nullptr && trace_failed()) {
        text_print(TEXT_TRACE_INCOMPLETE, s_trace_name);
    }
    std::exit(exit_code);
}
