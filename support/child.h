// Running a program as a child process, for the end-to-end tests, the
// simulated camera and the benchmarks: one way to start a program, and one
// way to make a pipe that no child inherits (POSIX).
//
// A ChildSpec says everything about the run. A Launch builds from it, before
// any fork, the argument and environment arrays, the program's full path and
// the pipe for its output, so that the child, forked from a process whose
// other threads (the simulated camera's) go on running, makes nothing but
// system calls between fork and exec. The child starts with no signal
// blocked, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE at their default
// actions, and no core file size (a run a test ends by SIGQUIT leaves none).
//
//   Launch::Launch      prepare a run (throws std::runtime_error when the
//                       program is not found or a pipe cannot be made)
//   Launch::become      in the forked child: set up and exec; never returns
//                       (exit code 127 when the exec fails)
//   Launch::output      in the parent after the fork: the read end of the
//                       child's captured output (-1 when not captured)
//   child_start         fork and exec a ChildSpec
//   child_finish        read the child's output to its end, wait for it
//   child_run           child_start, then child_finish
//   make_pipe           a pipe whose ends no child inherits (close-on-exec),
//                       and when asked non-blocking: false when the system
//                       refused one, and then nothing is open
//
// make_pipe sets its ends' flags once the pipe is there (pipe and fcntl,
// which every POSIX system has); a fork in between would leave them open in
// that child's program. child_start does not fork while make_pipe is at it,
// so no child it starts keeps a pipe of another.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace support {

// What a standard stream of the child is.
enum class Stream {
    inherit,      // the parent's
    capture,      // a pipe the parent reads (standard output only)
    closed,       // no descriptor at all
    null_device,  // /dev/null
    descriptor,   // a descriptor the parent gives
};

struct ChildSpec {
    std::vector<std::string> argv;       // argv[0] is searched on PATH without a "/"
    std::vector<std::string> set_env;    // "NAME=value", replacing NAME
    std::vector<std::string> unset_env;  // names taken out
    std::string folder;                  // working folder; "" = this one
    Stream input = Stream::inherit;
    Stream output = Stream::capture;
    int output_descriptor = -1;      // with Stream::descriptor
    Stream error = Stream::inherit;  // inherit, closed, null_device or descriptor
    int error_descriptor = -1;       // with Stream::descriptor
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; SIGXFSZ is then ignored
    bool file_size_signal = false;   // with a limit: SIGXFSZ left at its default
    int user = -1;                   // run as this user and group (needs root)
    int group = -1;
};

class Launch {
public:
    explicit Launch(const ChildSpec& spec);
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    [[noreturn]] void become() const;
    int output();

private:
    ChildSpec spec_;
    std::string program_;
    std::vector<std::string> arg_texts_;
    std::vector<std::string> env_texts_;
    std::vector<char*> args_;
    std::vector<char*> env_;
    int pipe_[2] = {-1, -1};
};

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of the captured output, or -1
    std::chrono::steady_clock::time_point started;
};

struct ChildResult {
    int exit_code = -1;  // 128 + the signal's number when a signal ended it
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string output;  // what it wrote to a captured standard output
    long elapsed_ms = 0;
};

Child child_start(const ChildSpec& spec);
ChildResult child_finish(Child& child);
ChildResult child_run(const ChildSpec& spec);
bool make_pipe(int ends[2], bool nonblocking);

}  // namespace support
