// SimLink's scripted faults: which fault a request meets, and how the
// request is answered when one strikes it.
#include <algorithm>

#include "sim_link.h"
#include "testkit/bytes.h"

namespace sim {

using support::hex2;

namespace {

constexpr double MS_PER_SECOND = 1000.0;

}  // namespace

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
        case FaultKind::hang_up:
            note_received(frame, note + " [fault: the line hangs up]");
            last_reply_ = LastFrame{};
            out.push_back(LinePiece{{}, delay, true});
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
        case FaultKind::walk_stuck:
            // One step back: the next entry is the one given last.
            if (starts_with(frame.payload, command::dir_next) && state_.walk_pos > 0) {
                state_.walk_pos--;
            }
            reply = carry_out_noted(frame, note);
            send_frame(next_reply_control(), reply, SendKind::reply, {},
                       "(fault: the walk does not advance)", delay, out);
            return;
        case FaultKind::walk_loop:
            if (starts_with(frame.payload, command::dir_next) &&
                state_.walk_dir != nullptr &&
                state_.walk_pos >= state_.walk_dir->entries.size()) {
                state_.walk_pos = 0;
            }
            reply = carry_out_noted(frame, note);
            send_frame(next_reply_control(), reply, SendKind::reply, {},
                       "(fault: the walk starts over)", delay, out);
            return;
        case FaultKind::hold_output:
        case FaultKind::hang_up_on_write:
            answer_holding(fault, frame, note, delay, out);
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

void SimLink::answer_holding(const Fault& fault, const DecodedFrame& frame,
                             const std::string& note, double delay, Pieces& out) {
    const Bytes reply = carry_out_noted(frame, note);
    // Held before the reply goes out: a host that has its reply writes at
    // once, and that write must meet the held line.
    out.push_back(LinePiece{{}, delay, false, HostOutput::hold});
    send_frame(next_reply_control(), reply, SendKind::reply, {},
               "(fault: the host's output held)", 0, out);
    if (fault.kind == FaultKind::hang_up_on_write) {
        out.push_back(LinePiece{{}, 0, true});
    } else {
        out.push_back(
            LinePiece{{}, fault.count / MS_PER_SECOND, false, HostOutput::let_go});
    }
}

}  // namespace sim
