// One way to start a program as a child process; see child.h.
#include "support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace support {

namespace {

constexpr int EXIT_NOT_STARTED = 127;
constexpr int SIGNAL_STATUS_BASE = 128;
constexpr int RESET_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr char NULL_DEVICE[] = "/dev/null";

// Held while a pipe's ends are made close-on-exec, and around every fork.
std::mutex s_pipe_or_fork;

// The program's path: as given when it holds a "/", else the first
// executable of that name on PATH.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= folders.size()) {
        std::size_t colon = folders.find(':', from);
        if (colon == std::string::npos) {
            colon = folders.size();
        }
        const std::string folder = folders.substr(from, colon - from);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = colon + 1;
    }
    throw std::runtime_error("no program " + name + " on PATH");
}

bool named(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

// Sets up the standard descriptor `target` as `stream` asks: `given` is the
// descriptor to put there for a captured or given stream, `flags` the null
// device's open mode.
bool set_stream(Stream stream, int target, int given, int flags) {
    switch (stream) {
        case Stream::inherit:
            return true;
        case Stream::closed:
            close(target);
            return true;
        case Stream::null_device: {
            const int fd = open(NULL_DEVICE, flags);
            return fd >= 0 && dup2(fd, target) >= 0;
        }
        case Stream::capture:
        case Stream::descriptor:
            return given >= 0 && dup2(given, target) >= 0;
    }
    return false;
}

}  // namespace

Launch::Launch(const ChildSpec& spec) : spec_(spec) {
    if (spec_.argv.empty()) {
        throw std::runtime_error("a child needs a program");
    }
    program_ = find_program(spec_.argv[0]);
    arg_texts_ = spec_.argv;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const std::string& name : spec_.unset_env) {
            keep = keep && !named(*entry, name);
        }
        for (const std::string& setting : spec_.set_env) {
            keep = keep && !named(*entry, setting.substr(0, setting.find('=')));
        }
        if (keep) {
            env_texts_.emplace_back(*entry);
        }
    }
    env_texts_.insert(env_texts_.end(), spec_.set_env.begin(), spec_.set_env.end());
    for (std::string& text : arg_texts_) {
        args_.push_back(text.data());
    }
    args_.push_back(nullptr);
    for (std::string& text : env_texts_) {
        env_.push_back(text.data());
    }
    env_.push_back(nullptr);
    if (spec_.output == Stream::capture && !make_pipe(pipe_, false)) {
        throw std::runtime_error("cannot make a pipe");
    }
}

Launch::~Launch() {
    for (int& fd : pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void Launch::become() const {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal_number : RESET_SIGNALS) {
        signal(signal_number, SIG_DFL);
    }
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int given =
        spec_.output == Stream::capture ? pipe_[1] : spec_.output_descriptor;
    if (!set_stream(spec_.input, STDIN_FILENO, -1, O_RDONLY) ||
        !set_stream(spec_.output, STDOUT_FILENO, given, O_WRONLY) ||
        !set_stream(spec_.error, STDERR_FILENO, spec_.error_descriptor, O_WRONLY)) {
        _exit(EXIT_NOT_STARTED);
    }
    if (!spec_.folder.empty() && chdir(spec_.folder.c_str()) != 0) {
        _exit(EXIT_NOT_STARTED);
    }
    if (spec_.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(spec_.file_size_limit),
                           static_cast<rlim_t>(spec_.file_size_limit)};
        if (!spec_.file_size_signal) {
            signal(SIGXFSZ, SIG_IGN);
        }
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(EXIT_NOT_STARTED);
        }
    }
    if (spec_.user >= 0) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(spec_.group)) != 0 ||
            setuid(static_cast<uid_t>(spec_.user)) != 0) {
            _exit(EXIT_NOT_STARTED);
        }
    }
    execve(program_.c_str(), args_.data(), env_.data());
    _exit(EXIT_NOT_STARTED);
}

int Launch::output() {
    if (pipe_[1] >= 0) {
        close(pipe_[1]);
        pipe_[1] = -1;
    }
    const int fd = pipe_[0];
    pipe_[0] = -1;
    return fd;
}

Child child_start(const ChildSpec& spec) {
    Launch launch(spec);
    Child child;
    child.started = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(s_pipe_or_fork);
        child.pid = fork();
    }
    if (child.pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child.pid == 0) {
        launch.become();
    }
    child.output = launch.output();
    return child;
}

ChildResult child_finish(Child& child) {
    ChildResult result;
    if (child.output >= 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(child.output, chunk, sizeof chunk);
            if (got > 0) {
                result.output.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        close(child.output);
        child.output = -1;
    }
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.elapsed_ms =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - child.started)
                              .count());
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.exit_code = SIGNAL_STATUS_BASE + result.signal;
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

ChildResult child_run(const ChildSpec& spec) {
    Child child = child_start(spec);
    return child_finish(child);
}

bool make_pipe(int ends[2], bool nonblocking) {
    const std::lock_guard lock(s_pipe_or_fork);
    if (pipe(ends) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        const int status = fcntl(ends[i], F_GETFL);
        if (fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0 || status == -1 ||
            (nonblocking && fcntl(ends[i], F_SETFL, status | O_NONBLOCK) != 0)) {
            close(ends[0]);
            close(ends[1]);
            ends[0] = -1;
            ends[1] = -1;
            return false;
        }
    }
    return true;
}

}  // namespace support
