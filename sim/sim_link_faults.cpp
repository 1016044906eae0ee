// SimLink's scripted faults: which fault a request meets, and the link's
// side of answering a request a fault struck (what each kind does is its
// row in sim_faults.cpp).
#include <utility>

#include "sim_link.h"

namespace sim {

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

// The pieces go out in the order the kind asks for them; the request's line
// time goes before the first.
class SimLink::Answer : public FaultAnswer {
public:
    Answer(SimLink& link, const CameraCommand& command, const Bytes& request,
           double delay, Pieces& out)
        : link_(link), command_(command), request_(request), delay_(delay), out_(out) {}

    const CameraCommand& command() const override { return command_; }
    CameraState& state() override { return link_.state_; }
    Bytes carry_out() override { return link_.carry_out(command_, request_); }

    void reply(const Bytes& payload, const ReplyForm& form) override {
        const SendKind kind = form.bad_sendings > 0 ? SendKind::corrupt_reply
                              : form.too_long       ? SendKind::over_long_reply
                                                    : SendKind::reply;
        link_.send_frame(link_.next_reply_control(), payload, kind, form.noise_before,
                         take_delay(), out_);
        if (form.bad_sendings > 0) {
            link_.corrupt_sendings_left_ = form.bad_sendings - 1;
        }
    }

    void control_reply(std::uint8_t code, const Bytes& payload) override {
        const bool reset_request = code == CODE_RESET_REQUEST;
        if (reset_request) {
            link_.reset_due_ = true;
            link_.record_.counters.resets_requested++;
        }
        link_.send_frame(code, payload, SendKind::reply, {}, take_delay(), out_);
        if (reset_request) {
            link_.expected_seq_ = 0;
        }
    }

    void no_reply() override { link_.last_reply_ = LastFrame{}; }

    void hold_host() override {
        out_.push_back(LinePiece{{}, take_delay(), false, HostOutput::hold});
    }

    void let_go_host(double seconds) override {
        out_.push_back(LinePiece{{}, take_delay() + seconds, false, HostOutput::let_go});
    }

    void hang_up() override { out_.push_back(LinePiece{{}, take_delay(), true}); }

private:
    // The request's line time for the first piece, none for the others.
    double take_delay() { return std::exchange(delay_, 0.0); }

    SimLink& link_;
    const CameraCommand& command_;
    const Bytes& request_;
    double delay_;
    Pieces& out_;
};

void SimLink::strike(const Fault& fault, const CameraCommand& command,
                     const Bytes& request, double delay, Pieces& out) {
    Answer answer(*this, command, request, delay, out);
    fault.kind->strike(fault, answer);
}

}  // namespace sim
