#include "sim_link.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "support/trace_format.h"

namespace sim {

namespace {

// The host's receiver gives up after five damaged frames in a row, so one
// frame goes out at most five times: once and for four NAKs.
constexpr int MAX_RESENDS = 4;

// 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr double BITS_PER_BYTE = 10.0;

}  // namespace

SimLink::SimLink(LinkOptions options) : options_(options), rng_(1) {
    if (options_.block_size < 1 || options_.block_size > MAX_BLOCK_SIZE) {
        throw std::invalid_argument("block size must be 1 to 4097");
    }
    state_.cwd = files_.root();
    files_.add_directory(PICTURE_DIRECTORY);
}

// ---------------------------------------------------------------- setup

void SimLink::add_directory(const std::string& path) { files_.add_directory(path); }

void SimLink::add_file(const std::string& directory, const std::string& name,
                       Bytes data) {
    files_.add_file(directory, name, std::move(data));
}

std::vector<std::string> SimLink::serve_folder(const std::string& folder,
                                               const std::string& directory) {
    return files_.add_disk_folder(directory, folder);
}

void SimLink::add_fault(Fault fault) {
    if (fault.kind == nullptr) {
        throw std::invalid_argument("a fault needs a kind");
    }
    if (fault.nth < 1 || fault.times < 0) {
        throw std::invalid_argument("fault counts start at 1");
    }
    faults_.push_back(ActiveFault{std::move(fault)});
}

void SimLink::set_reply_controls(Bytes controls) {
    for (std::uint8_t c : controls) {
        if (c & 1) {
            throw std::invalid_argument("data replies need even control bytes");
        }
    }
    reply_controls_.assign(controls.begin(), controls.end());
}

void SimLink::set_line_noise(LineNoise noise) {
    noise_ = noise;
    rng_.seed(noise.seed);
}

// ---------------------------------------------------------------- the line

std::vector<LinePiece> SimLink::receive(const Bytes& bytes, double seconds,
                                        std::uint32_t) {
    now_ = seconds;
    Pieces out;
    for (std::uint8_t byte : bytes) {
        take_byte(byte, out);
    }
    trace_pending();
    return out;
}

void SimLink::receive_garbled(const Bytes& bytes, double seconds) {
    now_ = seconds;
    record_.counters.line_bytes_received += bytes.size();
    record_.counters.wrong_speed_bytes += bytes.size();
}

// Line noise, the same both ways: the byte is XORed with a random non-zero
// value with probability rate.
bool SimLink::flip(std::uint8_t& byte, double rate) {
    if (rate <= 0 || std::uniform_real_distribution<double>(0, 1)(rng_) >= rate) {
        return false;
    }
    byte ^= static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(rng_));
    return true;
}

void SimLink::take_byte(std::uint8_t byte, Pieces& out) {
    record_.counters.line_bytes_received++;
    if (flip(byte, noise_.received_rate)) {
        record_.counters.bytes_flipped_received++;
        flipped_pending_++;
    }
    switch (decoder_.feed(byte)) {
        case FrameDecoder::Event::frame:
            trace_pending();
            handle_frame(decoder_.frame(), out);
            break;
        case FrameDecoder::Event::stray:
            record_.counters.stray_bytes++;
            stray_pending_++;
            break;
        case FrameDecoder::Event::overlong:
            record_.counters.overlong_frames++;
            trace_pending();
            if (trace_) {
                trace_line(TraceEvent::link_frame_overlong)
                    .word("from", "host")
                    .number("decoded", static_cast<long long>(FRAME_MAX_DECODED + 1))
                    .end();
            }
            break;
        case FrameDecoder::Event::none:
            break;
    }
}

double SimLink::line_seconds(std::size_t bytes) const {
    return options_.baud == 0
               ? 0.0
               : static_cast<double>(bytes) * BITS_PER_BYTE / options_.baud;
}

// ---------------------------------------------------------------- the trace

TraceWriter::Line SimLink::trace_line(TraceEvent event) {
    return trace_->line(now_, event);
}

void SimLink::trace_pending() {
    if (trace_ && flipped_pending_ > 0) {
        trace_line(TraceEvent::link_noise)
            .word("from", "host")
            .number("flipped", static_cast<long long>(flipped_pending_))
            .end();
    }
    if (trace_ && stray_pending_ > 0) {
        trace_line(TraceEvent::link_skipped)
            .number("n", static_cast<long long>(stray_pending_))
            .end();
    }
    flipped_pending_ = 0;
    stray_pending_ = 0;
}

// A frame line as the host's trace has it.
void SimLink::trace_frame(const char* from, std::uint8_t control, std::size_t length,
                          bool checksum_ok) {
    trace_line(TraceEvent::link_frame).frame(from, control, length, checksum_ok).end();
}

// A frame of fewer than two decoded bytes has no control byte to tell.
void SimLink::trace_received(const DecodedFrame& frame) {
    if (!trace_) {
        return;
    }
    if (frame.decoded < 2) {
        trace_line(TraceEvent::link_frame_short)
            .word("from", "host")
            .number("decoded", static_cast<long long>(frame.decoded))
            .end();
        return;
    }
    trace_frame("host", frame.control, frame.payload.size(), frame.checksum_ok);
}

// ---------------------------------------------------------------- frames

void SimLink::handle_frame(const DecodedFrame& frame, Pieces& out) {
    record_.counters.frames_received++;
    record_.note_received(frame);
    trace_received(frame);
    const double delay = line_seconds(frame.line.size());
    if (!frame.checksum_ok) {
        record_.counters.bad_frames++;
        record_.counters.naks_sent++;
        if (trace_) {
            trace_line(TraceEvent::link_nak).end();
        }
        send_frame(CODE_NAK, {}, SendKind::nak, {}, delay, out);
        return;
    }
    if (!(frame.control & 1)) {
        handle_request(frame, out);
        return;
    }
    if (frame.control == CODE_NAK) {
        handle_nak(delay, out);
        return;
    }
    if (frame.control == CODE_RESET) {
        handle_reset();
        return;
    }
    record_.counters.unexpected_controls++;
}

void SimLink::handle_nak(double delay, Pieces& out) {
    record_.counters.naks_received++;
    if (last_frame_.line.empty()) {
        if (trace_) {
            trace_line(TraceEvent::link_unanswered).word("why", "nothing-sent").end();
        }
        return;
    }
    if (resends_left_ == 0) {
        record_.counters.naks_unanswered++;
        if (trace_) {
            trace_line(TraceEvent::link_unanswered).word("why", "sent-five-times").end();
        }
        return;
    }
    resends_left_--;
    if (trace_) {
        trace_line(TraceEvent::link_again)
            .word("why", "nak")
            .number("left", resends_left_)
            .end();
    }
    record_.counters.retransmissions++;
    const bool corrupt = corrupt_sendings_left_ > 0;
    if (corrupt) {
        corrupt_sendings_left_--;
    }
    const LastFrame again = last_frame_;
    Bytes line = corrupt ? encode_frame(again.control, again.payload, true) : again.line;
    emit(again.control, again.payload, std::move(line), !corrupt, delay, out);
    if (!corrupt && again.accepted) {
        expected_seq_ = sequence_after(again.control);
    }
}

void SimLink::handle_reset() {
    if (trace_) {
        trace_line(TraceEvent::link_reset).word("asked", reset_due_ ? "yes" : "no").end();
    }
    if (reset_due_) {
        record_.counters.resets_received++;
        reset_due_ = false;
    } else {
        record_.counters.unexpected_resets++;
    }
    expected_seq_ = 0;
}

// ---------------------------------------------------------------- requests

bool SimLink::sequence_checked() const {
    return noise_.sent_rate <= 0 && noise_.received_rate <= 0;
}

bool SimLink::is_resend(const DecodedFrame& frame) const {
    // The host sends a request again with the same sequence byte only when
    // it did not get our reply; a new request would carry the next value.
    return last_reply_.accepted && frame.control == last_request_control_ &&
           frame.payload == last_request_ &&
           sequence_after(last_reply_.control) != frame.control;
}

void SimLink::answer_resend(double delay, Pieces& out) {
    record_.counters.duplicates++;
    if (trace_) {
        trace_line(TraceEvent::link_again).word("why", "resend").end();
    }
    const LastFrame again = last_reply_;
    emit(again.control, again.payload, again.line, true, delay, out);
    last_frame_ = again;
    resends_left_ = MAX_RESENDS;
    expected_seq_ = sequence_after(again.control);
}

void SimLink::handle_request(const DecodedFrame& frame, Pieces& out) {
    const Bytes& request = frame.payload;
    const std::uint8_t seq = frame.control;
    const double delay = line_seconds(frame.line.size());

    const bool fresh_run = starts_with(request, command::connect) && seq == 0;
    if (sequence_checked() && expected_seq_ && seq != *expected_seq_ && !fresh_run) {
        record_.counters.sequence_errors++;
        if (trace_) {
            trace_line(TraceEvent::link_sequence_error)
                .hex("expected", *expected_seq_)
                .end();
        }
    }
    if (is_resend(frame)) {
        answer_resend(delay, out);
        return;
    }
    if (reset_due_) {
        record_.counters.missing_resets++;
        reset_due_ = false;
        if (trace_) {
            trace_line(TraceEvent::link_missing_reset).end();
        }
    }
    record_.counters.requests++;
    expected_seq_ = seq;
    last_request_ = request;
    last_request_control_ = seq;

    const CameraCommand& command = command_of(request);
    ActiveFault* active = due_fault(request);
    if (!active) {
        const Bytes reply = carry_out(command, request);
        send_frame(next_reply_control(), reply, SendKind::reply, {}, delay, out);
        return;
    }
    active->struck++;
    record_.counters.faults_applied++;
    if (trace_) {
        TraceWriter::Line line = trace_line(TraceEvent::cam_fault);
        line.word("kind", active->fault.kind->name).word("command", command.name);
        if (active->fault.kind->traces_code) {
            line.hex("code", active->fault.code);
        }
        line.end();
    }
    strike(active->fault, command, request, delay, out);
}

Bytes SimLink::carry_out(const CameraCommand& command, const Bytes& request) {
    CommandReply done = command.carry_out(
        CommandScope{files_, static_cast<std::size_t>(options_.block_size)}, state_,
        request);
    switch (done.event) {
        case CommandEvent::connected:
            record_.counters.connects++;
            break;
        case CommandEvent::file_opened:
            record_.counters.files_opened++;
            break;
        case CommandEvent::block_sent:
            record_.counters.blocks_sent++;
            break;
        case CommandEvent::unknown_request:
            record_.counters.unknown_requests++;
            break;
        case CommandEvent::none:
            break;
    }
    if (trace_) {
        trace_->request(now_, command.name)
            .fields(command.describe_request(request) +
                    command.describe_reply(done.payload))
            .end();
    }
    return std::move(done.payload);
}

// ---------------------------------------------------------------- sending

std::uint8_t SimLink::next_reply_control() {
    if (!reply_controls_.empty()) {
        reply_control_ = reply_controls_.front();
        reply_controls_.pop_front();
    }
    const std::uint8_t control = reply_control_;
    reply_control_ = static_cast<std::uint8_t>(reply_control_ + 2);
    return control;
}

void SimLink::send_frame(std::uint8_t control, const Bytes& payload, SendKind kind,
                         const Bytes& noise, double delay, Pieces& out) {
    const Bytes intact = encode_frame(control, payload);
    const bool corrupt = kind == SendKind::corrupt_reply;
    Bytes line = noise;
    const Bytes framed = corrupt ? encode_frame(control, payload, true) : intact;
    line.insert(line.end(), framed.begin(), framed.end());

    const bool accepted =
        !(control & 1) && kind != SendKind::over_long_reply && kind != SendKind::nak;
    last_frame_ = LastFrame{control, payload, intact, accepted};
    corrupt_sendings_left_ = 0;
    resends_left_ = MAX_RESENDS;
    if (kind != SendKind::nak) {
        last_reply_ = last_frame_;
    }
    emit(control, payload, std::move(line), !corrupt, delay, out);
    if (accepted && !corrupt) {
        expected_seq_ = sequence_after(control);
    }
}

void SimLink::emit(std::uint8_t control, const Bytes& payload, Bytes line,
                   bool checksum_ok, double delay, Pieces& out) {
    std::size_t flipped = 0;
    for (std::uint8_t& b : line) {
        flipped += flip(b, noise_.sent_rate) ? 1 : 0;
    }
    record_.counters.bytes_flipped_sent += flipped;
    record_.counters.frames_sent++;
    record_.counters.line_bytes_sent += line.size();
    if (trace_) {
        trace_frame("camera", control, payload.size(), checksum_ok);
        if (flipped) {
            trace_line(TraceEvent::link_noise)
                .word("from", "camera")
                .number("flipped", static_cast<long long>(flipped))
                .end();
        }
    }
    record_.note_sent(LineFrame{control, payload, line, checksum_ok});
    out.push_back(LinePiece{std::move(line), delay});
}

}  // namespace sim
