#include "camera_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "sim_trace.h"
#include "support/bytes.h"
#include "support/child.h"

namespace sim {

namespace {

using support::hex2;

// The line counts as quiet for settle() after this long without a byte.
constexpr auto SETTLE_QUIET = std::chrono::milliseconds(40);

// The host's receiver gives up after five damaged frames in a row, so one
// frame goes out at most five times: once and for four NAKs.
constexpr int MAX_RESENDS = 4;

// Paced sendings go out in slices of about this long.
constexpr double PACING_SLICE_SECONDS = 0.005;

void set_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return;
    }
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

std::string format_counters(const Counters& c) {
    std::ostringstream out;
    auto row = [&](const char* name, std::uint64_t value) {
        out << name << ' ' << value << '\n';
    };
    row("line_bytes_received", c.line_bytes_received);
    row("line_bytes_sent", c.line_bytes_sent);
    row("frames_received", c.frames_received);
    row("frames_sent", c.frames_sent);
    row("requests", c.requests);
    row("duplicates", c.duplicates);
    row("bad_frames", c.bad_frames);
    row("naks_sent", c.naks_sent);
    row("naks_received", c.naks_received);
    row("retransmissions", c.retransmissions);
    row("naks_unanswered", c.naks_unanswered);
    row("resets_requested", c.resets_requested);
    row("resets_received", c.resets_received);
    row("unexpected_resets", c.unexpected_resets);
    row("missing_resets", c.missing_resets);
    row("unexpected_controls", c.unexpected_controls);
    row("sequence_errors", c.sequence_errors);
    row("faults_applied", c.faults_applied);
    row("unknown_requests", c.unknown_requests);
    row("stray_bytes", c.stray_bytes);
    row("overlong_frames", c.overlong_frames);
    row("bytes_flipped_sent", c.bytes_flipped_sent);
    row("bytes_flipped_received", c.bytes_flipped_received);
    row("connects", c.connects);
    row("files_opened", c.files_opened);
    row("blocks_sent", c.blocks_sent);
    return out.str();
}

CameraSim::CameraSim(SimOptions options) : options_(std::move(options)), rng_(1) {
    if (options_.block_size < 1 || options_.block_size > MAX_BLOCK_SIZE) {
        throw std::invalid_argument("block size must be 1 to 4097");
    }
    state_.cwd = files_.root();
    files_.add_directory(PICTURE_DIRECTORY);
    if (!options_.trace_path.empty()) {
        trace_.open(options_.trace_path, std::ios::out | std::ios::trunc);
        if (!trace_) {
            throw std::runtime_error("cannot write trace " + options_.trace_path);
        }
    }
}

CameraSim::~CameraSim() { stop(); }

// ---------------------------------------------------------------- setup

void CameraSim::add_directory(const std::string& path) {
    std::lock_guard lock(mu_);
    files_.add_directory(path);
}

void CameraSim::add_file(const std::string& directory, const std::string& name,
                         Bytes data) {
    std::lock_guard lock(mu_);
    files_.add_file(directory, name, std::move(data));
}

std::vector<std::string> CameraSim::serve_folder(const std::string& folder,
                                                 const std::string& directory) {
    std::lock_guard lock(mu_);
    return files_.add_disk_folder(directory, folder);
}

void CameraSim::add_fault(Fault fault) {
    if (fault.nth < 1 || fault.times < 0) {
        throw std::invalid_argument("fault counts start at 1");
    }
    std::lock_guard lock(mu_);
    faults_.push_back(ActiveFault{std::move(fault)});
}

void CameraSim::set_reply_controls(Bytes controls) {
    for (std::uint8_t c : controls) {
        if (c & 1) {
            throw std::invalid_argument("data replies need even control bytes");
        }
    }
    std::lock_guard lock(mu_);
    reply_controls_.assign(controls.begin(), controls.end());
}

void CameraSim::set_line_noise(LineNoise noise) {
    std::lock_guard lock(mu_);
    noise_ = noise;
    rng_.seed(noise.seed);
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
    char name[128];
    if (ptsname_r(master_fd_, name, sizeof name) != 0) {
        throw std::runtime_error("cannot name the pseudo-terminal");
    }
    port_path_ = name;
    // Our own slave descriptor keeps the line up while no host has it open.
    slave_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) {
        throw std::runtime_error("cannot open " + port_path_);
    }
    set_raw(slave_fd_);
    set_raw(master_fd_);
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
    stopping_ = false;
    trace_start_ = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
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
    std::uint8_t buffer[4096];
    auto last_byte = Clock::now();
    auto settle_since = last_byte;
    std::uint64_t settle_seen = 0;
    for (;;) {
        int timeout_ms = -1;
        {
            std::unique_lock lock(mu_);
            if (stopping_) {
                return;
            }
            if (hang_up_asked_) {
                // Without a slave of ours the host's end hangs up at once.
                close(master_fd_);
                close(slave_fd_);
                master_fd_ = -1;
                slave_fd_ = -1;
                hang_up_asked_ = false;
                settled_cv_.notify_all();
            }
            if (settle_asked_ != settle_done_) {
                auto now = Clock::now();
                if (settle_seen != settle_asked_) {
                    settle_seen = settle_asked_;
                    settle_since = now;
                }
                auto quiet_from = std::max(last_byte, settle_since);
                if (now - quiet_from >= SETTLE_QUIET) {
                    settle_done_ = settle_asked_;
                    lock.unlock();
                    settled_cv_.notify_all();
                    continue;
                }
                auto left = SETTLE_QUIET - (now - quiet_from);
                timeout_ms =
                    static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(left)
                            .count()) +
                    1;
            }
        }
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
        int ready = poll(fds, 2, timeout_ms);
        if (ready < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            drain_wake();
        }
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(master_fd_, buffer, sizeof buffer);
            if (n > 0) {
                last_byte = Clock::now();
                take_bytes(buffer, static_cast<std::size_t>(n));
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Only while no slave is open; ours is, so this is brief.
            poll(nullptr, 0, 10);
        }
    }
}

void CameraSim::take_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        std::vector<Sending> out;
        {
            std::lock_guard lock(mu_);
            for (; i < count && out.empty(); ++i) {
                std::uint8_t b = bytes[i];
                counters_.line_bytes_received++;
                if (noise_.received_rate > 0 && std::uniform_real_distribution<double>(
                                                    0, 1)(rng_) < noise_.received_rate) {
                    b ^= static_cast<std::uint8_t>(
                        std::uniform_int_distribution<int>(1, 255)(rng_));
                    counters_.bytes_flipped_received++;
                }
                switch (decoder_.feed(b)) {
                    case FrameDecoder::Event::frame:
                        handle_frame(decoder_.frame(), out);
                        break;
                    case FrameDecoder::Event::stray:
                        counters_.stray_bytes++;
                        break;
                    case FrameDecoder::Event::overlong:
                        counters_.overlong_frames++;
                        trace("host>", {}, "over-long frame dropped");
                        break;
                    case FrameDecoder::Event::none:
                        break;
                }
            }
        }
        for (const Sending& s : out) {
            write_line(s);
        }
    }
}

double CameraSim::line_seconds(std::size_t bytes) const {
    // 8N1: a start bit, eight data bits and a stop bit per byte.
    return options_.baud == 0 ? 0.0 : static_cast<double>(bytes) * 10.0 / options_.baud;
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
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fd{wake_read_fd_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(std::max<long long>(left, 1))) > 0) {
            drain_wake();
        }
    }
}

bool CameraSim::write_all(const std::uint8_t* data, std::size_t length) {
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
            return false;
        }
        // The host's input queue is full: wait until it reads, or we stop.
        if (is_stopping()) {
            return false;
        }
        pollfd fds[2] = {{master_fd_, POLLOUT, 0}, {wake_read_fd_, POLLIN, 0}};
        if (poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) {
            drain_wake();
        }
    }
    return true;
}

void CameraSim::write_line(const Sending& sending) {
    auto begin = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(sending.delay_seconds));
    if (!sleep_until(begin)) {
        return;
    }
    if (options_.baud == 0) {
        write_all(sending.line.data(), sending.line.size());
        return;
    }
    std::size_t slice = std::max<std::size_t>(
        1, static_cast<std::size_t>(options_.baud / 10.0 * PACING_SLICE_SECONDS));
    auto start = Clock::now();
    for (std::size_t done = 0; done < sending.line.size();) {
        std::size_t n = std::min(slice, sending.line.size() - done);
        if (!write_all(sending.line.data() + done, n)) {
            return;
        }
        done += n;
        auto due = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(line_seconds(done)));
        if (!sleep_until(due)) {
            return;
        }
    }
}

// ---------------------------------------------------------------- the protocol

void CameraSim::trace(const char* who, const Bytes& line, const std::string& meaning) {
    if (!trace_.is_open()) {
        return;
    }
    double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%10.3f ", now - trace_start_);
    trace_ << stamp << who << ' ' << hex_bytes(line) << "  " << meaning << '\n';
    trace_.flush();
}

std::uint8_t CameraSim::next_reply_control() {
    if (!reply_controls_.empty()) {
        reply_control_ = reply_controls_.front();
        reply_controls_.pop_front();
    }
    std::uint8_t control = reply_control_;
    reply_control_ = static_cast<std::uint8_t>(reply_control_ + 2);
    return control;
}

bool CameraSim::sequence_checked() const {
    return noise_.sent_rate <= 0 && noise_.received_rate <= 0;
}

void CameraSim::note_received(const DecodedFrame& frame, const std::string& note) {
    received_.push_back(
        LineFrame{frame.control, frame.payload, frame.line, frame.checksum_ok, note});
    trace("host>", frame.line, note);
}

void CameraSim::handle_frame(const DecodedFrame& frame, std::vector<Sending>& out) {
    counters_.frames_received++;
    double delay = line_seconds(frame.line.size());
    if (!frame.checksum_ok) {
        counters_.bad_frames++;
        note_received(frame, "damaged frame, answered with NAK");
        counters_.naks_sent++;
        send_frame(CODE_NAK, {}, SendKind::nak, {}, "", delay, out);
        return;
    }
    if (!(frame.control & 1)) {
        handle_request(frame, out);
        return;
    }
    if (frame.control == CODE_NAK) {
        handle_nak(frame, delay, out);
        return;
    }
    if (frame.control == CODE_RESET) {
        if (reset_due_) {
            counters_.resets_received++;
            reset_due_ = false;
            note_received(frame, "reset");
        } else {
            counters_.unexpected_resets++;
            note_received(frame, "reset frame not asked for");
        }
        expected_seq_ = 0;
        return;
    }
    counters_.unexpected_controls++;
    note_received(frame, "unexpected " + describe_control(frame.control));
}

void CameraSim::handle_nak(const DecodedFrame& frame, double delay,
                           std::vector<Sending>& out) {
    counters_.naks_received++;
    if (last_frame_.line.empty()) {
        note_received(frame, "NAK with nothing to send again");
        return;
    }
    if (resends_left_ == 0) {
        counters_.naks_unanswered++;
        note_received(frame, "NAK, not answered: the frame went out five times");
        return;
    }
    resends_left_--;
    note_received(frame, "NAK, last frame sent again");
    counters_.retransmissions++;
    bool corrupt = corrupt_sendings_left_ > 0;
    if (corrupt) {
        corrupt_sendings_left_--;
    }
    LastFrame again = last_frame_;
    Bytes line = corrupt ? encode_frame(again.control, again.payload, true) : again.line;
    emit(again.control, again.payload, std::move(line), !corrupt,
         corrupt ? "sent again after NAK, bad checksum (fault)" : "sent again after NAK",
         delay, out);
    if (!corrupt && again.accepted) {
        expected_seq_ = sequence_after(again.control);
    }
}

CameraSim::ActiveFault* CameraSim::due_fault(const Bytes& request) {
    ActiveFault* chosen = nullptr;
    for (ActiveFault& f : faults_) {
        if (!starts_with(request, f.fault.match)) {
            continue;
        }
        f.seen++;
        bool due =
            f.seen >= f.fault.nth && (f.fault.times == 0 || f.struck < f.fault.times);
        if (due && !chosen) {
            chosen = &f;
        }
    }
    return chosen;
}

bool CameraSim::is_resend(const DecodedFrame& frame) const {
    // The host sends a request again with the same sequence byte only when
    // it did not get our reply; a new request would carry the next value.
    return last_reply_.accepted && frame.control == last_request_control_ &&
           frame.payload == last_request_ &&
           sequence_after(last_reply_.control) != frame.control;
}

void CameraSim::answer_resend(const DecodedFrame& frame, const std::string& note,
                              double delay, std::vector<Sending>& out) {
    counters_.duplicates++;
    note_received(frame, note + " [resend of the last request, last reply sent again]");
    LastFrame again = last_reply_;
    emit(again.control, again.payload, again.line, true, "last reply sent again", delay,
         out);
    last_frame_ = again;
    resends_left_ = MAX_RESENDS;
    expected_seq_ = sequence_after(again.control);
}

void CameraSim::handle_request(const DecodedFrame& frame, std::vector<Sending>& out) {
    const Bytes& request = frame.payload;
    const std::uint8_t seq = frame.control;
    double delay = line_seconds(frame.line.size());
    std::string note = "seq " + hex2(seq) + " " + describe_request(request);

    bool fresh_run = starts_with(request, command::connect) && seq == 0;
    if (sequence_checked() && expected_seq_ && seq != *expected_seq_ && !fresh_run) {
        counters_.sequence_errors++;
        note += " [sequence error: expected " + hex2(*expected_seq_) + "]";
    }

    if (is_resend(frame)) {
        answer_resend(frame, note, delay, out);
        return;
    }
    if (reset_due_) {
        counters_.missing_resets++;
        reset_due_ = false;
        note += " [no reset frame before it]";
    }
    counters_.requests++;
    expected_seq_ = seq;
    last_request_ = request;
    last_request_control_ = seq;

    ActiveFault* active = due_fault(request);
    if (!active) {
        Bytes reply = carry_out_noted(frame, note);
        send_frame(next_reply_control(), reply, SendKind::reply, {}, "", delay, out);
        return;
    }
    active->struck++;
    counters_.faults_applied++;
    apply_fault(active->fault, frame, note, delay, out);
}

void CameraSim::apply_fault(const Fault& fault, const DecodedFrame& frame,
                            const std::string& note, double delay,
                            std::vector<Sending>& out) {
    Bytes reply;
    switch (fault.kind) {
        case FaultKind::control_reply:
            note_received(frame,
                          note + " [fault: control reply " + hex2(fault.code) + "]");
            if (fault.code == CODE_RESET_REQUEST) {
                reset_due_ = true;
                counters_.resets_requested++;
            }
            send_frame(fault.code, fault.bytes, SendKind::reply, {}, "(fault)", delay,
                       out);
            if (fault.code == CODE_RESET_REQUEST) {
                expected_seq_ = 0;
            }
            return;
        case FaultKind::silent:
            note_received(frame, note + " [fault: no reply]");
            last_reply_ = LastFrame{};
            return;
        case FaultKind::data_reply:
            note_received(frame, note + " [fault: scripted reply]");
            send_frame(next_reply_control(), fault.bytes, SendKind::reply, {}, "(fault)",
                       delay, out);
            return;
        case FaultKind::corrupt_checksum:
            reply = carry_out_noted(frame, note);
            send_frame(next_reply_control(), reply, SendKind::corrupt_reply, {},
                       "(fault: bad checksum)", delay, out);
            corrupt_sendings_left_ = std::max(0, fault.count - 1);
            return;
        case FaultKind::noise_before:
            reply = carry_out_noted(frame, note);
            send_frame(next_reply_control(), reply, SendKind::reply, fault.bytes,
                       "(fault: noise before it)", delay, out);
            return;
        case FaultKind::over_long:
            reply = carry_out_noted(frame, note);
            reply.resize(static_cast<std::size_t>(std::max(0, fault.count)), 0);
            send_frame(next_reply_control(), reply, SendKind::over_long_reply, {},
                       "(fault: over-long)", delay, out);
            return;
        case FaultKind::wrong_echo:
            reply = carry_out_noted(frame, note);
            if (reply.size() < 2) {
                reply.resize(2, 0);
            }
            reply[1] ^= 0x01;
            send_frame(next_reply_control(), reply, SendKind::reply, {},
                       "(fault: wrong echo)", delay, out);
            return;
    }
}

Bytes CameraSim::carry_out_noted(const DecodedFrame& frame, const std::string& note) {
    CommandReply done = carry_out(files_, static_cast<std::size_t>(options_.block_size),
                                  state_, frame.payload);
    switch (done.event) {
        case CommandEvent::connected:
            counters_.connects++;
            break;
        case CommandEvent::file_opened:
            counters_.files_opened++;
            break;
        case CommandEvent::block_sent:
            counters_.blocks_sent++;
            break;
        case CommandEvent::unknown_request:
            counters_.unknown_requests++;
            break;
        case CommandEvent::none:
            break;
    }
    note_received(frame, note);
    return done.payload;
}

void CameraSim::send_frame(std::uint8_t control, const Bytes& payload, SendKind kind,
                           const Bytes& noise, const std::string& note, double delay,
                           std::vector<Sending>& out) {
    Bytes intact = encode_frame(control, payload);
    bool corrupt = kind == SendKind::corrupt_reply;
    Bytes line = noise;
    Bytes framed = corrupt ? encode_frame(control, payload, true) : intact;
    line.insert(line.end(), framed.begin(), framed.end());

    bool accepted =
        !(control & 1) && kind != SendKind::over_long_reply && kind != SendKind::nak;
    last_frame_ = LastFrame{control, payload, intact, accepted};
    corrupt_sendings_left_ = 0;
    resends_left_ = MAX_RESENDS;
    if (kind != SendKind::nak) {
        last_reply_ = last_frame_;
    }
    emit(control, payload, std::move(line), !corrupt, note, delay, out);
    if (accepted && !corrupt) {
        expected_seq_ = sequence_after(control);
    }
}

void CameraSim::emit(std::uint8_t control, const Bytes& payload, Bytes line,
                     bool checksum_ok, const std::string& note, double delay,
                     std::vector<Sending>& out) {
    std::size_t flipped = 0;
    if (noise_.sent_rate > 0) {
        for (std::uint8_t& b : line) {
            if (std::uniform_real_distribution<double>(0, 1)(rng_) < noise_.sent_rate) {
                b ^= static_cast<std::uint8_t>(
                    std::uniform_int_distribution<int>(1, 255)(rng_));
                flipped++;
            }
        }
    }
    counters_.bytes_flipped_sent += flipped;
    counters_.frames_sent++;
    counters_.line_bytes_sent += line.size();
    std::string meaning = (control & 1)
                              ? describe_control(control)
                              : "seq " + hex2(control) + " " + describe_reply(payload);
    if (!note.empty()) {
        meaning += " " + note;
    }
    if (flipped) {
        meaning += " [" + std::to_string(flipped) + " bytes flipped]";
    }
    trace("cam> ", line, meaning);
    sent_.push_back(LineFrame{control, payload, line, checksum_ok, meaning});
    out.push_back(Sending{std::move(line), delay});
}

// ---------------------------------------------------------------- record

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

std::vector<LineFrame> CameraSim::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

std::vector<LineFrame> CameraSim::sent() const {
    std::lock_guard lock(mu_);
    return sent_;
}

Counters CameraSim::counters() const {
    std::lock_guard lock(mu_);
    return counters_;
}

std::string CameraSim::host_identity() const {
    std::lock_guard lock(mu_);
    return state_.host_identity;
}

std::string CameraSim::current_directory() const {
    std::lock_guard lock(mu_);
    return files_.path_of(state_.cwd);
}

void CameraSim::clear_record() {
    std::lock_guard lock(mu_);
    received_.clear();
    sent_.clear();
    counters_ = Counters{};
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
    settle();
    return run;
}

}  // namespace sim
