#include "sim_link.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim_trace.h"
#include "testkit/bytes.h"

namespace sim {

namespace {

using support::hex2;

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

std::vector<LinePiece> SimLink::receive(const Bytes& bytes, double seconds) {
    now_ = seconds;
    Pieces out;
    for (std::uint8_t byte : bytes) {
        take_byte(byte, out);
    }
    return out;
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
    }
    switch (decoder_.feed(byte)) {
        case FrameDecoder::Event::frame:
            handle_frame(decoder_.frame(), out);
            break;
        case FrameDecoder::Event::stray:
            record_.counters.stray_bytes++;
            break;
        case FrameDecoder::Event::overlong:
            record_.counters.overlong_frames++;
            record_.note_dropped("over-long frame dropped", now_);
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

// ---------------------------------------------------------------- frames

void SimLink::note_received(const DecodedFrame& frame, const std::string& note) {
    record_.note_received(frame, note, now_);
}

void SimLink::handle_frame(const DecodedFrame& frame, Pieces& out) {
    record_.counters.frames_received++;
    const double delay = line_seconds(frame.line.size());
    if (!frame.checksum_ok) {
        record_.counters.bad_frames++;
        note_received(frame, "damaged frame, answered with NAK");
        record_.counters.naks_sent++;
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
        handle_reset(frame);
        return;
    }
    record_.counters.unexpected_controls++;
    note_received(frame, "unexpected " + describe_control(frame.control));
}

void SimLink::handle_nak(const DecodedFrame& frame, double delay, Pieces& out) {
    record_.counters.naks_received++;
    if (last_frame_.line.empty()) {
        note_received(frame, "NAK with nothing to send again");
        return;
    }
    if (resends_left_ == 0) {
        record_.counters.naks_unanswered++;
        note_received(frame, "NAK, not answered: the frame went out five times");
        return;
    }
    resends_left_--;
    note_received(frame, "NAK, last frame sent again");
    record_.counters.retransmissions++;
    const bool corrupt = corrupt_sendings_left_ > 0;
    if (corrupt) {
        corrupt_sendings_left_--;
    }
    const LastFrame again = last_frame_;
    Bytes line = corrupt ? encode_frame(again.control, again.payload, true) : again.line;
    emit(again.control, again.payload, std::move(line), !corrupt,
         corrupt ? "sent again after NAK, bad checksum (fault)" : "sent again after NAK",
         delay, out);
    if (!corrupt && again.accepted) {
        expected_seq_ = sequence_after(again.control);
    }
}

void SimLink::handle_reset(const DecodedFrame& frame) {
    if (reset_due_) {
        record_.counters.resets_received++;
        reset_due_ = false;
        note_received(frame, "reset");
    } else {
        record_.counters.unexpected_resets++;
        note_received(frame, "reset frame not asked for");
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

void SimLink::answer_resend(const DecodedFrame& frame, const std::string& note,
                            double delay, Pieces& out) {
    record_.counters.duplicates++;
    note_received(frame, note + " [resend of the last request, last reply sent again]");
    const LastFrame again = last_reply_;
    emit(again.control, again.payload, again.line, true, "last reply sent again", delay,
         out);
    last_frame_ = again;
    resends_left_ = MAX_RESENDS;
    expected_seq_ = sequence_after(again.control);
}

void SimLink::handle_request(const DecodedFrame& frame, Pieces& out) {
    const Bytes& request = frame.payload;
    const std::uint8_t seq = frame.control;
    const double delay = line_seconds(frame.line.size());
    std::string note = "seq " + hex2(seq) + " " + describe_request(request);

    const bool fresh_run = starts_with(request, command::connect) && seq == 0;
    if (sequence_checked() && expected_seq_ && seq != *expected_seq_ && !fresh_run) {
        record_.counters.sequence_errors++;
        note += " [sequence error: expected " + hex2(*expected_seq_) + "]";
    }
    if (is_resend(frame)) {
        answer_resend(frame, note, delay, out);
        return;
    }
    if (reset_due_) {
        record_.counters.missing_resets++;
        reset_due_ = false;
        note += " [no reset frame before it]";
    }
    record_.counters.requests++;
    expected_seq_ = seq;
    last_request_ = request;
    last_request_control_ = seq;

    ActiveFault* active = due_fault(request);
    if (!active) {
        const Bytes reply = carry_out_noted(frame, note);
        send_frame(next_reply_control(), reply, SendKind::reply, {}, "", delay, out);
        return;
    }
    active->struck++;
    record_.counters.faults_applied++;
    apply_fault(active->fault, frame, note, delay, out);
}

Bytes SimLink::carry_out_noted(const DecodedFrame& frame, const std::string& note) {
    CommandReply done = carry_out(files_, static_cast<std::size_t>(options_.block_size),
                                  state_, frame.payload);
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
    note_received(frame, note);
    return std::move(done.payload);
}

// ---------------------------------------------------------------- faults

SimLink::ActiveFault* SimLink::due_fault(const Bytes& request) {
    ActiveFault* chosen = nullptr;
    for (ActiveFault& f : faults_) {
        if (!starts_with(request, f.fault.match)) {
            continue;
        }
        f.seen++;
        const bool due =
            f.seen >= f.fault.nth && (f.fault.times == 0 || f.struck < f.fault.times);
        if (due && !chosen) {
            chosen = &f;
        }
    }
    return chosen;
}

void SimLink::apply_fault(const Fault& fault, const DecodedFrame& frame,
                          const std::string& note, double delay, Pieces& out) {
    Bytes reply;
    switch (fault.kind) {
        case FaultKind::control_reply:
            answer_control(fault, frame, note, delay, out);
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

void SimLink::answer_control(const Fault& fault, const DecodedFrame& frame,
                             const std::string& note, double delay, Pieces& out) {
    note_received(frame, note + " [fault: control reply " + hex2(fault.code) + "]");
    const bool reset_request = fault.code == CODE_RESET_REQUEST;
    if (reset_request) {
        reset_due_ = true;
        record_.counters.resets_requested++;
    }
    send_frame(fault.code, fault.bytes, SendKind::reply, {}, "(fault)", delay, out);
    if (reset_request) {
        expected_seq_ = 0;
    }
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
                         const Bytes& noise, const std::string& note, double delay,
                         Pieces& out) {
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
    emit(control, payload, std::move(line), !corrupt, note, delay, out);
    if (accepted && !corrupt) {
        expected_seq_ = sequence_after(control);
    }
}

void SimLink::emit(std::uint8_t control, const Bytes& payload, Bytes line,
                   bool checksum_ok, const std::string& note, double delay, Pieces& out) {
    std::size_t flipped = 0;
    for (std::uint8_t& b : line) {
        flipped += flip(b, noise_.sent_rate) ? 1 : 0;
    }
    record_.counters.bytes_flipped_sent += flipped;
    record_.counters.frames_sent++;
    record_.counters.line_bytes_sent += line.size();
    std::string meaning = (control & 1)
                              ? describe_control(control)
                              : "seq " + hex2(control) + " " + describe_reply(payload);
    if (!note.empty()) {
        meaning += " " + note;
    }
    if (flipped) {
        meaning += " [" + std::to_string(flipped) + " bytes flipped]";
    }
    record_.note_sent(LineFrame{control, payload, line, checksum_ok, meaning}, now_);
    out.push_back(LinePiece{std::move(line), delay});
}

}  // namespace sim
