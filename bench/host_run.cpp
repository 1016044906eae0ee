// Spawning and measuring the host program; see host_run.h.
#include "host_run.h"

#include "support/child.h"
#include "testkit/scratch.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The program's peak resident size as /proc shows it, or 0.
long peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

}  // namespace

MeasuredRun run_measured(const std::vector<std::string>& argv,
                         const std::string& port_path, const std::string& workdir,
                         bool keep_output) {
    // Everything the child needs is made before the fork: between fork and
    // exec a child of a multi-threaded process may only make system calls.
    support::ChildSpec spec;
    spec.argv = argv;
    spec.set_env = {"PIXFETCH_COM1=" + port_path};
    spec.folder = workdir;
    spec.output = keep_output ? support::Stream::capture : support::Stream::null_device;
    support::Launch launch(spec);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        // Traced only to be stopped as it exits, when its peak is read.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(127);
        }
        launch.become();
    }
    const int output = launch.output();

    MeasuredRun run;
    std::thread reader;
    if (output >= 0) {
        reader = std::thread([&run, fd = output] {
            char chunk[4096];
            for (;;) {
                const ssize_t n = read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    run.output.append(chunk, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    break;
                }
            }
            close(fd);
        });
    }

    // Stops: once after exec (set the options), once as it exits (read its
    // peak), and for any signal, which is passed on.
    int status = 0;
    rusage usage{};
    bool options_set = false;
    for (;;) {
        if (wait4(pid, &status, 0, &usage) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (!WIFSTOPPED(status)) {
            break;
        }
        int pass_signal = 0;
        if (!options_set) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            options_set = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.max_rss_kib = peak_rss_kib(pid);
        } else {
            pass_signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr,
               reinterpret_cast<void*>(static_cast<long>(pass_signal)));
    }
    run.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reader.joinable()) {
        reader.join();
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.wait4_max_rss_kib = usage.ru_maxrss;
    return run;
}

std::string make_temp_folder(const std::string& prefix) {
    return testkit::make_folder(prefix);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}
