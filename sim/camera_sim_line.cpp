// CameraSim's line, byte by byte: what came in is handed to the camera side
// with the speed the host set (or dropped as garbage at a speed the camera
// does not listen at), and what the side answers goes out piece by piece,
// after its pause, the host's output held or let go where the piece says,
// paced at the line's speed when one is set, with the line hung up after a
// piece that asks for it once the host has read what came before.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "camera_sim.h"
#include "support/trace_format.h"

namespace sim {

namespace {

// How long a hang-up waits for the host to read what was sent before it,
// and how often it looks.
constexpr auto READ_WAIT_LIMIT = std::chrono::seconds(10);
constexpr int READ_WAIT_STEP_MS = 10;

// The speeds a termios line can be set to that a camera line may run at.
struct SpeedCode {
    speed_t code;
    std::uint32_t baud;
};
constexpr SpeedCode SPEED_CODES[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
};

constexpr long long NS_PER_SECOND = 1000000000;

// Paced sendings go out in slices of about this long.
constexpr double PACING_SLICE_SECONDS = 0.005;

// 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr double BITS_PER_BYTE = 10.0;

}  // namespace

std::uint32_t CameraSim::host_baud() const {
    termios t{};
    if (tcgetattr(master_fd_, &t) != 0) {
        return 0;
    }
    const speed_t code = cfgetospeed(&t);
    for (const SpeedCode& s : SPEED_CODES) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return 0;
}

// Hands the bytes to the camera side, then sends what it answers, in order.
// Bytes that came while the host's line ran at another speed than the one
// the camera listens at reach the side as garbage, and are not answered.
void CameraSim::take_in(const Bytes& bytes) {
    const double seconds = std::chrono::duration<double>(last_byte_ - started_).count();
    const std::uint32_t baud = host_baud();
    if (tracing()) {
        trace_writer_->line(seconds, TraceEvent::port_read)
            .number(support::FIELD_N, static_cast<long long>(bytes.size()))
            .bytes(bytes)
            .end();
    }
    std::vector<LinePiece> pieces;
    {
        std::lock_guard lock(mu_);
        if (options_.listen_baud != 0 && baud != options_.listen_baud) {
            if (tracing()) {
                trace_writer_->line(seconds, TraceEvent::port_wrong_speed)
                    .number("baud", baud)
                    .number("listen", options_.listen_baud)
                    .number("n", static_cast<long long>(bytes.size()))
                    .end();
            }
            side_.receive_garbled(bytes, seconds);
            return;
        }
        pieces = side_.receive(bytes, seconds, baud);
    }
    for (const LinePiece& piece : pieces) {
        if (!write_piece(piece)) {
            return;
        }
    }
}

double CameraSim::line_seconds(std::size_t bytes) const {
    return options_.baud == 0
               ? 0.0
               : static_cast<double>(bytes) * BITS_PER_BYTE / options_.baud;
}

bool CameraSim::sleep_until(Clock::time_point deadline) {
    for (;;) {
        if (is_stopping()) {
            return false;
        }
        auto now = Clock::now();
        if (now >= deadline) {
            return true;
        }
        // To the microsecond: a replay's many short gaps, each rounded up to
        // a millisecond, would add up to seconds.
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        const timespec wait{static_cast<time_t>(left / NS_PER_SECOND),
                            static_cast<long>(left % NS_PER_SECOND)};
        // pselect, as the one wait to the nanosecond that every POSIX system has.
        fd_set wake;
        FD_ZERO(&wake);
        FD_SET(wake_read_fd_, &wake);
        if (pselect(wake_read_fd_ + 1, &wake, nullptr, nullptr, &wait, nullptr) > 0) {
            drain_wake();
        }
    }
}

std::size_t CameraSim::write_all(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = write(master_fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return done;
        }
        // The host's input queue is full: wait until it reads, or we stop.
        if (is_stopping()) {
            return done;
        }
        pollfd fds[2] = {{master_fd_, POLLOUT, 0}, {wake_read_fd_, POLLIN, 0}};
        if (poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) {
            drain_wake();
        }
    }
    return done;
}

// The host has read every byte once the slave's input queue stays empty
// (a byte written by the master may take a moment to reach that queue).
void CameraSim::wait_until_read() {
    const auto give_up = Clock::now() + READ_WAIT_LIMIT;
    int empty_looks = 0;
    while (empty_looks < 2 && Clock::now() < give_up && !is_stopping()) {
        poll(nullptr, 0, READ_WAIT_STEP_MS);
        int queued = 0;
        if (ioctl(slave_fd_, FIONREAD, &queued) != 0) {
            return;
        }
        empty_looks = queued == 0 ? empty_looks + 1 : 0;
    }
}

// Stops or restarts the output of the host's end of the line, as the
// camera's CTS would: on the terminal's side, through our own descriptor of
// it (the setting belongs to the terminal, whoever opened it).
void CameraSim::set_host_output(HostOutput output) {
    const bool hold = output == HostOutput::hold;
    if (output == HostOutput::as_is || hold == host_held_ || slave_fd_ < 0) {
        return;
    }
    host_held_ = hold;
    tcflow(slave_fd_, hold ? TCOOFF : TCOON);
    if (tracing()) {
        trace_writer_
            ->line(seconds_now(), hold ? TraceEvent::port_hold : TraceEvent::port_let_go)
            .end();
    }
}

// Writes one piece after its pause, the host's output held or let go first
// where it says, paced at the line speed when there is one, then hangs the
// line up when the piece says so; false when the camera stopped, the line
// failed first or has been hung up.
bool CameraSim::write_piece(const LinePiece& piece) {
    const auto begin =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(piece.delay_seconds));
    if (!sleep_until(begin)) {
        return false;
    }
    set_host_output(piece.host_output);
    if (!piece.bytes.empty()) {
        const std::size_t sent = options_.baud == 0
                                     ? write_all(piece.bytes.data(), piece.bytes.size())
                                     : write_paced(piece.bytes);
        if (tracing()) {
            trace_writer_->line(seconds_now(), TraceEvent::port_write)
                .number(support::FIELD_N, static_cast<long long>(piece.bytes.size()))
                .number(support::FIELD_SENT, static_cast<long long>(sent))
                .bytes(piece.bytes)
                .end();
        }
        if (sent < piece.bytes.size()) {
            return false;
        }
    }
    if (piece.hang_up) {
        wait_until_read();
        std::lock_guard lock(mu_);
        if (master_fd_ >= 0) {
            close_line();
        }
        return false;
    }
    return true;
}

// Writes bytes in slices, each when the line at its speed would have
// carried the ones before it; the count written.
std::size_t CameraSim::write_paced(const Bytes& bytes) {
    const std::size_t slice = std::max<std::size_t>(
        1,
        static_cast<std::size_t>(options_.baud / BITS_PER_BYTE * PACING_SLICE_SECONDS));
    const auto start = Clock::now();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::min(slice, bytes.size() - done);
        const std::size_t wrote = write_all(bytes.data() + done, n);
        done += wrote;
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(line_seconds(done)));
        if (wrote < n || !sleep_until(due)) {
            return done;
        }
    }
    return done;
}

}  // namespace sim
