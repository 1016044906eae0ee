#include "run_tool.h"

#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string environment_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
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

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options) {
    std::vector<std::string> command =
        split_words(environment_or("PIXFETCH_E2E_LAUNCHER", ""));
    std::string program = environment_or("PIXFETCH_E2E_PROGRAM", PIXFETCH_BINARY);
    if (program[0] != '/') {  // the run changes folder: make it absolute
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            program = std::string(here) + "/" + program;
        }
    }
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string com_link = environment_or("PIXFETCH_E2E_COM_LINK", "");
    if (!com_link.empty() && !options.com1_device.empty()) {
        unlink(com_link.c_str());
        if (symlink(options.com1_device.c_str(), com_link.c_str()) != 0) {
            return {"symlink failed", -1, 0};
        }
    }

    int out[2];
    if (pipe(out) != 0) {
        return {"pipe failed", -1, 0};
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(options.folder.c_str()) != 0) {
            _exit(126);
        }
        setenv("LC_ALL", options.locale.c_str(), 1);
        unsetenv("PIXFETCH_COM1");
        if (!options.com1_device.empty() && com_link.empty()) {
            setenv("PIXFETCH_COM1", options.com1_device.c_str(), 1);
        }
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    ToolRun run{"", -1, 0};
    char chunk[4096];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0) {
        run.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.elapsed_ms =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (environment_or("PIXFETCH_E2E_NEWLINE", "") == "crlf") {
        // A program whose runtime writes every line end as CR LF.
        std::string lines;
        for (std::size_t i = 0; i < run.output.size(); ++i) {
            if (!(run.output[i] == '\r' && i + 1 < run.output.size() &&
                  run.output[i + 1] == '\n')) {
                lines += run.output[i];
            }
        }
        run.output = lines;
    }
    return run;
}
