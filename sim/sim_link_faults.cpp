// SimLink's scripted faults: which fault a request meets, and how the
// request is answered when one strikes it.
#include <algorithm>

#include "sim_link.h"

namespace sim {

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

void SimLink::apply_fault(const Fault& fault, const CameraCommand& command,
                          const Bytes& request, double delay, Pieces& out) {
    Bytes reply;
    switch (fault.kind) {
        case FaultKind::control_reply:
            answer_control(fault, delay, out);
            return;
        case FaultKind::silent:
            last_reply_ = LastFrame{};
            return;
        case FaultKind::hang_up:
            last_reply_ = LastFrame{};
            out.push_back(LinePiece{{}, delay, true});
            return;
        case FaultKind::data_reply:
            send_frame(next_reply_control(), fault.bytes, SendKind::reply, {}, delay,
                       out);
            return;
        case FaultKind::corrupt_checksum:
            reply = carry_out(command, request);
            send_frame(next_reply_control(), reply, SendKind::corrupt_reply, {}, delay,
                       out);
            corrupt_sendings_left_ = std::max(0, fault.count - 1);
            return;
        case FaultKind::noise_before:
            reply = carry_out(command, request);
            send_frame(next_reply_control(), reply, SendKind::reply, fault.bytes, delay,
                       out);
            return;
        case FaultKind::over_long:
            reply = carry_out(command, request);
            reply.resize(static_cast<std::size_t>(std::max(0, fault.count)), 0);
            send_frame(next_reply_control(), reply, SendKind::over_long_reply, {}, delay,
                       out);
            return;
        case FaultKind::walk_stuck:
            // One step back: the next entry is the one given last.
            if (starts_with(request, command::dir_next) && state_.walk_pos > 0) {
                state_.walk_pos--;
            }
            reply = carry_out(command, request);
            send_frame(next_reply_control(), reply, SendKind::reply, {}, delay, out);
            return;
        case FaultKind::walk_loop:
            if (starts_with(request, command::dir_next) && state_.walk_dir != nullptr &&
                state_.walk_pos >= state_.walk_dir->entries.size()) {
                state_.walk_pos = 0;
            }
            reply = carry_out(command, request);
            send_frame(next_reply_control(), reply, SendKind::reply, {}, delay, out);
            return;
        case FaultKind::hold_output:
        case FaultKind::hang_up_on_write:
            answer_holding(fault, command, request, delay, out);
            return;
        case FaultKind::wrong_echo:
            reply = carry_out(command, request);
            if (reply.size() < 2) {
                reply.resize(2, 0);
            }
            reply[1] ^= 0x01;
            send_frame(next_reply_control(), reply, SendKind::reply, {}, delay, out);
            return;
    }
}

void SimLink::answer_control(const Fault& fault, double delay, Pieces& out) {
    const bool reset_request = fault.code == CODE_RESET_REQUEST;
    if (reset_request) {
        reset_due_ = true;
        record_.counters.resets_requested++;
    }
    send_frame(fault.code, fault.bytes, SendKind::reply, {}, delay, out);
    if (reset_request) {
        expected_seq_ = 0;
    }
}

void SimLink::answer_holding(const Fault& fault, const CameraCommand& command,
                             const Bytes& request, double delay, Pieces& out) {
    const Bytes reply = carry_out(command, request);
    // Held before the reply goes out: a host that has its reply writes at
    // once, and that write must meet the held line.
    out.push_back(LinePiece{{}, delay, false, HostOutput::hold});
    send_frame(next_reply_control(), reply, SendKind::reply, {}, 0, out);
    if (fault.kind == FaultKind::hang_up_on_write) {
        out.push_back(LinePiece{{}, 0, true});
    } else {
        out.push_back(
            LinePiece{{}, fault.count / MS_PER_SECOND, false, HostOutput::let_go});
    }
}

}  // namespace sim
