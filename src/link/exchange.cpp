// The request exchange and the sequence byte it keeps for the whole run.
#include "link/exchange.h"

#include "common/text.h"
#include "common/trace.h"
#include "link/frame.h"
#include "port/port.h"

namespace {

// The next sequence byte keeps the reply's high nibble and steps its low
// nibble by two, wrapping within the nibble.
constexpr std::uint8_t LINK_SEQUENCE_HIGH = 0xF0;
constexpr std::uint8_t LINK_SEQUENCE_LOW = 0x0F;
constexpr int LINK_SEQUENCE_STEP = 2;

// Carried by every data frame the host sends; even at all times.
std::uint8_t s_sequence_byte = 0;

// Set once the loss of the port's device has been made the notice: the
// device is named once in a run, however many exchanges fail after it.
bool s_loss_told = false;

// Whether the last exchange received a whole frame with a right checksum,
// whatever its control byte: the camera is there and hears this line.
bool s_heard = false;

std::uint8_t link_next_sequence(std::uint8_t control) {
    return static_cast<std::uint8_t>(
        (control & LINK_SEQUENCE_HIGH) |
        ((control + LINK_SEQUENCE_STEP) & LINK_SEQUENCE_LOW));
}

// The trace's line for the end of an exchange that failed: its code and why.
Status link_give_up(Status code, const char* why) {
    trace_begin(TRACE_LINK, "give-up");
    trace_int("code", code);
    trace_word("why", why);
    trace_end();
    return code;
}

// The trace's line for a control reply that asks for the request again.
void link_trace_ask(const char* event, int left) {
    trace_begin(TRACE_LINK, event);
    trace_int("left", left);
    trace_end();
}

// The frames of one exchange: the request, its reply, and the resends and
// resets the camera's control replies ask for.
Status exchange_frames(int count, const std::uint8_t* request, int capacity,
                       std::uint8_t* reply) {
    int resends_left = LINK_RESEND_BUDGET;
    int resets_left = LINK_RESET_BUDGET;
    for (;;) {
        // Each pass encodes the request anew, with the sequence byte of the
        // moment and whatever a control reply left in a shared buffer.
        const Status sent = frame_send(count, request);
        if (sent < 0) {
            port_recover();
            return link_give_up(sent, "send");
        }
        std::uint8_t control = 0;
        const Status received = frame_receive(capacity, reply, &control);
        if (received < 0) {
            port_recover();
            return link_give_up(received, "receive");
        }
        s_heard = true;
        if ((control & FRAME_CONTROL_BIT) == 0) {
            s_sequence_byte = link_next_sequence(control);
            trace_begin(TRACE_LINK, "reply");
            trace_int("length", received);
            trace_hex2("next-seq", s_sequence_byte);
            trace_end();
            return received;
        }
        if (control == LINK_CODE_RESEND) {
            if (--resends_left <= 0) {
                return link_give_up(STATUS_RETRIES, "resends");
            }
            link_trace_ask("resend", resends_left);
            continue;
        }
        if (control == LINK_CODE_RESET_REQUEST) {
            if (--resets_left <= 0) {
                return link_give_up(STATUS_RETRIES, "resets");
            }
            link_trace_ask("reset", resets_left);
            if (frame_send_control(FRAME_CODE_RESET) < 0) {
                // the port has been recovered already
                return link_give_up(STATUS_IO, "reset-frame");
            }
            s_sequence_byte = 0;
            continue;
        }
        text_print(TEXT_UNKNOWN_CODE, static_cast<unsigned>(control));
        return link_give_up(STATUS_UNKNOWN_CODE, "unknown-code");
    }
}

}  // namespace

std::uint8_t link_sequence() { return s_sequence_byte; }

bool link_heard() { return s_heard; }

void link_set_sequence(std::uint8_t value) { s_sequence_byte = value; }

// An exchange that failed because the device has gone makes that the
// notice before the next message: the caller's message says what the loss
// cost, this one why.
Status link_exchange(int count, const std::uint8_t* request, int capacity,
                     std::uint8_t* reply) {
    s_heard = false;
    const Status rc = exchange_frames(count, request, capacity, reply);
    if (rc < 0 && !s_loss_told && port_lost()) {
        s_loss_told = true;
        text_hold_notice(TEXT_DEVICE_GONE, port_device_name());
    }
    return rc;
}
