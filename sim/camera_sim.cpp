#include "camera_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "support/child.h"
#include "support/trace_format.h"

#ifndef PIXFETCH_VERSION
#define PIXFETCH_VERSION "unknown"
#endif

namespace sim {

namespace {

// The name of the pseudo-terminal whose master is `fd`, into `name`. ptsname
// answers in a buffer of its own, which cameras starting on other threads
// share: one takes it at a time.
bool name_terminal(int fd, std::string* name) {
    static std::mutex naming;
    const std::lock_guard<std::mutex> hold(naming);
    const char* text = ptsname(fd);
    if (text == nullptr) {
        return false;
    }
    *name = text;
    return true;
}

// The program's name in the trace when it names no command line.
constexpr char PROGRAM_NAME[] = "camera-sim";
// The system the trace's program line names, in the host's words for it.
#if defined(__linux__)
constexpr char PLATFORM[] = "linux";
#else
constexpr char PLATFORM[] = "posix";
#endif

// The line counts as quiet for settle() after this long without a byte.
constexpr auto SETTLE_QUIET = std::chrono::milliseconds(40);

void set_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return;
    }
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

CameraSim::CameraSim(SimOptions options)
    : options_(std::move(options)),
      own_link_(
          std::make_unique<SimLink>(LinkOptions{options_.block_size, options_.baud})),
      side_(*own_link_) {
    if (!options_.trace_path.empty()) {
        errno = 0;
        trace_.open(options_.trace_path, std::ios::out | std::ios::trunc);
        if (!trace_) {
            throw std::runtime_error("cannot write the trace " + options_.trace_path +
                                     ": " +
                                     (errno != 0 ? std::strerror(errno) : "not opened"));
        }
        trace_writer_ = std::make_unique<TraceWriter>(trace_);
        own_link_->set_trace(trace_writer_.get());
    }
}

CameraSim::CameraSim(CameraSide& side, SimOptions options)
    : options_(std::move(options)), side_(side) {
    if (!options_.trace_path.empty()) {
        throw std::invalid_argument("a given camera side keeps its own record");
    }
}

CameraSim::~CameraSim() { stop(); }

SimLink& CameraSim::own_link() const {
    if (!own_link_) {
        throw std::logic_error("this camera serves a camera side it was given");
    }
    return *own_link_;
}

CameraSim::LinkHandle<SimLink> CameraSim::link() { return {mu_, own_link()}; }

CameraSim::LinkHandle<const SimLink> CameraSim::link() const { return {mu_, own_link()}; }

std::string CameraSim::trace_failure() const {
    return tracing() ? trace_writer_->failure() : "";
}

// ---------------------------------------------------------------- the trace

double CameraSim::seconds_now() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
}

// The first lines: whose trace it is, the program, its command line, the
// line the host is to open and how the camera serves it.
void CameraSim::trace_header() {
    TraceWriter& t = *trace_writer_;
    t.line(0, TraceEvent::app_trace)
        .fields(support::opening_fields(support::WHO_CAMERA).str())
        .end();
    std::string name = PROGRAM_NAME;
    if (!options_.trace_args.empty()) {
        name = options_.trace_args[0].substr(options_.trace_args[0].rfind('/') + 1);
    }
    t.line(0, TraceEvent::app_program)
        .text("name", name)
        .word("version", PIXFETCH_VERSION)
        .word("platform", PLATFORM)
        .end();
    if (!options_.trace_args.empty()) {
        TraceWriter::Line args = t.line(0, TraceEvent::app_args);
        for (std::size_t i = 0; i < options_.trace_args.size(); ++i) {
            args.text(std::to_string(i).c_str(), options_.trace_args[i]);
        }
        args.end();
    }
    t.line(0, TraceEvent::app_camera)
        .number("block", options_.block_size)
        .word("pace", options_.baud == 0 ? "off" : std::to_string(options_.baud))
        .word("listen",
              options_.listen_baud == 0 ? "any" : std::to_string(options_.listen_baud))
        .end();
    t.line(0, TraceEvent::port_device).text("path", port_path_).end();
}

// ---------------------------------------------------------------- pty and thread

void CameraSim::start() {
    if (thread_.joinable()) {
        return;
    }
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") +
                                 std::strerror(errno));
    }
    if (!name_terminal(master_fd_, &port_path_)) {
        throw std::runtime_error("cannot name the pseudo-terminal");
    }
    // Our own slave descriptor keeps the line up while no host has it open.
    slave_fd_ = open(port_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) {
        throw std::runtime_error("cannot open " + port_path_);
    }
    set_raw(slave_fd_);
    set_raw(master_fd_);
    if (options_.keep_line_open) {
        keeper_ = std::make_unique<LineKeeper>(port_path_);
    }
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (!support::make_pipe(wake, true)) {
        throw std::runtime_error("cannot make a pipe");
    }
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
    stopping_ = false;
    host_held_ = false;
    started_ = Clock::now();
    if (tracing()) {
        trace_header();
    }
    {
        std::lock_guard lock(mu_);
        opening_ = side_.opening();
    }
    // A host started once this returns finds a line held from the start
    // held already.
    if (!opening_.empty() && opening_.front().delay_seconds <= 0) {
        set_host_output(opening_.front().host_output);
    }
    thread_ = std::thread([this] { serve(); });
}

void CameraSim::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    settled_cv_.notify_all();
    wake();
    thread_.join();
    keeper_.reset();
    if (tracing() && master_fd_ >= 0) {
        trace_writer_->line(seconds_now(), TraceEvent::port_close).end();
    }
    for (int* fd : {&master_fd_, &slave_fd_, &wake_read_fd_, &wake_write_fd_}) {
        if (*fd >= 0) {
            close(*fd);
        }
        *fd = -1;
    }
}

// The serving thread closes the descriptors itself, so that none of them
// is closed under its poll; this waits until it has.
void CameraSim::hang_up() {
    std::unique_lock lock(mu_);
    if (!thread_.joinable() || master_fd_ < 0) {
        return;
    }
    hang_up_asked_ = true;
    lock.unlock();
    wake();
    lock.lock();
    settled_cv_.wait(lock, [&] { return !hang_up_asked_ || stopping_; });
}

void CameraSim::wake() {
    std::uint8_t byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_write_fd_, &byte, 1);
}

void CameraSim::drain_wake() {
    std::uint8_t bytes[64];
    while (read(wake_read_fd_, bytes, sizeof bytes) > 0) {
    }
}

bool CameraSim::is_stopping() {
    std::lock_guard lock(mu_);
    return stopping_;
}

void CameraSim::serve() {
    last_byte_ = settle_since_ = Clock::now();
    for (const LinePiece& piece : opening_) {
        if (!write_piece(piece)) {
            break;
        }
    }
    for (;;) {
        int timeout_ms = -1;
        {
            std::unique_lock lock(mu_);
            if (stopping_) {
                return;
            }
            if (hang_up_asked_) {
                close_line();
            }
            if (settle_reached(timeout_ms)) {
                settle_done_ = settle_asked_;
                lock.unlock();
                settled_cv_.notify_all();
                continue;
            }
        }
        poll_line(timeout_ms);
    }
}

// Closes the camera's side of the pty for hang_up: without a slave of ours
// the host's end hangs up at once. Called with mu_ held.
void CameraSim::close_line() {
    if (tracing() && master_fd_ >= 0) {
        trace_writer_->line(seconds_now(), TraceEvent::port_hang_up).end();
    }
    close(master_fd_);
    close(slave_fd_);
    master_fd_ = -1;
    slave_fd_ = -1;
    hang_up_asked_ = false;
    settled_cv_.notify_all();
}

// Whether the settle asked for last is reached: the line has been quiet for
// SETTLE_QUIET since it was asked for and since the last byte. If not, and
// one is asked for, timeout_ms is how long until it may be. Called with mu_
// held.
bool CameraSim::settle_reached(int& timeout_ms) {
    if (settle_asked_ == settle_done_) {
        return false;
    }
    const auto now = Clock::now();
    if (settle_seen_ != settle_asked_) {
        settle_seen_ = settle_asked_;
        settle_since_ = now;
    }
    const auto quiet_from = std::max(last_byte_, settle_since_);
    if (now - quiet_from >= SETTLE_QUIET) {
        return true;
    }
    const auto left = SETTLE_QUIET - (now - quiet_from);
    timeout_ms =
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) +
        1;
    return false;
}

// Waits up to timeout_ms (-1: no limit) for bytes from the host or a wake-up,
// and takes in what came.
void CameraSim::poll_line(int timeout_ms) {
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) < 0) {
        return;
    }
    if (fds[1].revents & POLLIN) {
        drain_wake();
    }
    if (fds[0].revents & POLLIN) {
        std::uint8_t buffer[4096];
        const ssize_t n = read(master_fd_, buffer, sizeof buffer);
        if (n > 0) {
            last_byte_ = Clock::now();
            take_in(Bytes(buffer, buffer + n));
        }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
        // Only while no slave is open; ours is, so this is brief.
        poll(nullptr, 0, 10);
    }
}

// ---------------------------------------------------------------- settling

void CameraSim::settle() {
    std::unique_lock lock(mu_);
    if (!thread_.joinable() || stopping_) {
        return;
    }
    std::uint64_t ticket = ++settle_asked_;
    lock.unlock();
    wake();
    lock.lock();
    settled_cv_.wait(lock, [&] { return settle_done_ >= ticket || stopping_; });
}

// ---------------------------------------------------------------- host runs

HostRun CameraSim::run_host(const std::vector<std::string>& argv,
                            const HostOptions& options) {
    if (argv.empty()) {
        throw std::invalid_argument("run_host needs a program");
    }
    if (port_path_.empty()) {
        throw std::runtime_error("the camera is not started");
    }

    if (tracing()) {
        TraceWriter::Line line = trace_writer_->line(seconds_now(), TraceEvent::app_host);
        for (std::size_t i = 0; i < argv.size(); ++i) {
            line.text(std::to_string(i).c_str(), argv[i]);
        }
        line.end();
    }
    support::ChildSpec spec;
    spec.argv = argv;
    spec.set_env = {"PIXFETCH_COM" + std::to_string(options.port_number) + "=" +
                    port_path_};
    spec.folder = options.workdir;
    spec.output =
        options.capture_output ? support::Stream::capture : support::Stream::inherit;
    const support::ChildResult result = support::child_run(spec);
    HostRun run;
    run.exit_code = result.exit_code;
    run.output = result.output;
    run.not_started = result.not_started;
    settle();
    if (tracing()) {
        trace_writer_->line(seconds_now(), TraceEvent::app_host_exit)
            .number("code", run.exit_code)
            .end();
    }
    std::lock_guard lock(mu_);
    side_.host_ended();
    return run;
}

}  // namespace sim
