#include "run_tool.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>

#include "testkit/programs.h"
#include "testkit/scratch.h"

namespace e2e {

namespace {

constexpr int LAST_PORT = 5;
constexpr char MISSING_DEVICE[] = "/nonexistent/pixfetch-no-such-port";
// Besides LC_ALL, the variables that choose the program's language.
const char* const LANGUAGE_VARIABLES[] = {"LANGUAGE", "LC_MESSAGES", "LANG"};
// Wine's drive for the host's root folder.
constexpr char WINE_ROOT_DRIVE[] = "Z:";

std::string environment_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

// UTF-8 under a UTF-8 locale, else Shift_JIS, unless PIXFETCH_E2E_ENCODING
// says how an emulated program picks its encoding.
bool tool_prints_utf8_under(const std::string& locale) {
    const std::string forced = environment_or("PIXFETCH_E2E_ENCODING", "");
    if (!forced.empty()) {
        return forced == "utf-8";
    }
    return locale.find("UTF-8") != std::string::npos;
}

// A runtime that writes every line end as CR LF.
std::string without_carriage_returns(const std::string& output) {
    std::string lines;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (!(output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')) {
            lines += output[i];
        }
    }
    return lines;
}

// A path of the host as the Windows program names it under wine.
std::string windows_path(const std::string& path) {
    std::string named = WINE_ROOT_DRIVE + path;
    std::replace(named.begin(), named.end(), '/', '\\');
    return named;
}

// The command line by which wine's command interpreter changes the
// program's environment, then runs it.
std::vector<std::string> through_command_interpreter(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& settings) {
    std::string line;
    for (const std::string& setting : settings) {
        line += "set " + setting + "& ";
    }
    line += windows_path(program);
    for (const std::string& argument : arguments) {
        line += " " + argument;
    }
    return {"cmd", "/c", line};
}

}  // namespace

std::string tool_text(const std::string& utf8, const std::string& locale) {
    if (tool_prints_utf8_under(locale)) {
        return utf8;
    }
    iconv_t converter = iconv_open("CP932", "UTF-8");
    std::string in = utf8;
    std::string out(in.size() + 1, '\0');
    char* in_pointer = in.data();
    char* out_pointer = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left);
    iconv_close(converter);
    out.resize(out.size() - out_left);
    return out;
}

bool testing_windows() {
    return environment_or("PIXFETCH_E2E_PLATFORM", "") == "windows";
}

std::string missing_device() { return MISSING_DEVICE; }

// The build folder may lie in a folder that only this test's user can enter
// (a clone in a private folder), so a run as another user starts a copy of
// the program, and preloads copies of libraries, kept in a folder open to
// everyone for the rest of the test program.
std::string reachable_copy(const std::string& file) {
    namespace fs = std::filesystem;
    static std::unique_ptr<testkit::ScratchFolder> folder;
    if (folder == nullptr) {
        folder = std::make_unique<testkit::ScratchFolder>("pixfetch-program");
        fs::permissions(folder->path(), fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec |
                                            fs::perms::others_read |
                                            fs::perms::others_exec);
    }
    const fs::path copy = fs::path(folder->path()) / fs::path(file).filename();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

support::Child start_tool(const std::vector<std::string>& arguments,
                          const ToolOptions& options) {
    support::ChildSpec spec;
    const char* launcher = std::getenv("PIXFETCH_E2E_LAUNCHER");
    spec.argv = launcher != nullptr ? testkit::command_words(launcher)
                                    : testkit::emulator_words();
    std::string program = environment_or("PIXFETCH_E2E_PROGRAM", PIXFETCH_BINARY);
    if (program[0] != '/') {  // the run changes folder: make it absolute
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            program = std::string(here) + "/" + program;
        }
    }
    if (!options.windows_environment.empty()) {
        if (!testing_windows()) {
            throw std::runtime_error("a Windows environment needs the Windows build");
        }
        const std::vector<std::string> line =
            through_command_interpreter(program, arguments, options.windows_environment);
        spec.argv.insert(spec.argv.end(), line.begin(), line.end());
    } else {
        spec.argv.push_back(options.user >= 0 ? reachable_copy(program) : program);
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    }

    const std::string com_link = environment_or("PIXFETCH_E2E_COM_LINK", "");
    if (!com_link.empty() && !options.com1_device.empty()) {
        unlink(com_link.c_str());
        if (symlink(options.com1_device.c_str(), com_link.c_str()) != 0) {
            throw std::runtime_error("cannot link " + com_link);
        }
    }
    spec.set_env.push_back("LC_ALL=" + options.locale);
    spec.unset_env.assign(std::begin(LANGUAGE_VARIABLES), std::end(LANGUAGE_VARIABLES));
    for (int port = 2; port <= LAST_PORT; ++port) {
        spec.set_env.push_back("PIXFETCH_COM" + std::to_string(port) + "=" +
                               MISSING_DEVICE);
    }
    if (!options.com1_device.empty() && com_link.empty()) {
        spec.set_env.push_back("PIXFETCH_COM1=" + options.com1_device);
    } else {
        spec.unset_env.push_back("PIXFETCH_COM1");
    }
    spec.set_env.insert(spec.set_env.end(), options.environment.begin(),
                        options.environment.end());
    spec.folder = options.folder;
    spec.input = options.input;
    spec.output = options.output;
    spec.output_descriptor = options.output_descriptor;
    if (options.error_descriptor >= 0) {
        spec.error = support::Stream::descriptor;
        spec.error_descriptor = options.error_descriptor;
    }
    spec.file_size_limit = options.file_size_limit;
    spec.file_size_signal = options.file_size_signal;
    spec.user = options.user;
    spec.group = options.group;
    return support::child_start(spec);
}

ToolRun finish_tool(support::Child& child) {
    const support::ChildResult result = support::child_finish(child);
    ToolRun run{result.output, result.exit_code, result.elapsed_ms};
    if (environment_or("PIXFETCH_E2E_NEWLINE", "") == "crlf") {
        run.output = without_carriage_returns(run.output);
    }
    return run;
}

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options) {
    support::Child child = start_tool(arguments, options);
    return finish_tool(child);
}

}  // namespace e2e
