// Frame codec: builds data frames into a fixed line buffer and writes each
// with one port write; reads frames byte by byte into a fixed buffer of
// decoded bytes, unstuffing and summing as it goes.
#include "link/frame.h"

#include <cstring>

#include "common/trace.h"
#include "link/exchange.h"
#include "port/port.h"

namespace {

// A data frame as it goes on the line, worst case every byte stuffed.
std::uint8_t s_line_bytes[FRAME_MAX_LINE_BYTES];

// The decoded bytes of the frame being received: control, payload, checksum.
std::uint8_t s_decoded[FRAME_MAX_DECODED];

// Who sent a frame, in the trace's words.
constexpr char FROM_HOST[] = "host";
constexpr char FROM_CAMERA[] = "camera";

const char* frame_code_name(std::uint8_t code) {
    switch (code) {
        case FRAME_CODE_NAK:
            return "nak";
        case LINK_CODE_RESET_REQUEST:
            return "reset-request";
        case FRAME_CODE_RESET:
            return "reset";
        default:
            return "unknown";
    }
}

// One frame line of the trace.
void frame_trace(const char* from, std::uint8_t control, int length, bool sum_ok) {
    if (!trace_active()) {
        return;
    }
    trace_begin(TRACE_LINK_FRAME);
    trace_word("from", from);
    if ((control & FRAME_CONTROL_BIT) == 0) {
        trace_word("type", "data");
        trace_hex2("seq", control);
    } else {
        trace_word("type", "control");
        trace_hex2("code", control);
        trace_word("name", frame_code_name(control));
    }
    trace_int("length", length);
    trace_word("sum", sum_ok ? "ok" : "bad");
    trace_end();
}

// A received frame that ended before its end byte: why, and how much of it
// was decoded.
void frame_trace_broken(TraceEvent event, int decoded) {
    trace_begin(event);
    trace_word("from", FROM_CAMERA);
    trace_int("decoded", decoded);
    trace_end();
}

bool frame_needs_escape(std::uint8_t value) {
    return value == FRAME_START || value == FRAME_END || value == FRAME_ESCAPE;
}

// Appends value to s_line_bytes at position at, stuffed; returns the new end.
int frame_put_stuffed(int at, std::uint8_t value) {
    if (frame_needs_escape(value)) {
        s_line_bytes[at++] = FRAME_ESCAPE;
        s_line_bytes[at++] = static_cast<std::uint8_t>(value ^ FRAME_ESCAPE_XOR);
    } else {
        s_line_bytes[at++] = value;
    }
    return at;
}

// Writes a whole frame with one port write. A short write leaves part of a
// frame on the line, so the port is recovered before the failure is given.
Status frame_write(int length, const std::uint8_t* bytes) {
    if (port_write(length, bytes) == length) {
        return STATUS_OK;
    }
    port_recover();
    return STATUS_IO;
}

// Reads the rest of a frame after its start byte into s_decoded, unstuffing
// and summing, up to and including the end byte; an escape still pending at
// the end byte is dropped. Every call starts afresh, also after a bad frame
// that ended with an escape byte. Returns the number of decoded bytes and
// stores their sum, or:
//   STATUS_IO        the port gave no byte in mid-frame; the part of a frame
//                    left on the line is cleared by recovering the port here
//   STATUS_TOO_LONG  the frame is over-long; the port is not recovered, the
//                    rest of the frame stays on the line for the caller
Status frame_read_rest(int capacity, std::uint8_t* sum_out) {
    int count = 0;
    std::uint8_t sum = 0;
    bool escape_pending = false;
    for (;;) {
        std::uint8_t value = 0;
        if (port_read_byte(&value) != 1) {
            frame_trace_broken(TRACE_LINK_FRAME_CUT, count);
            port_recover();
            return STATUS_IO;
        }
        if (value == FRAME_END) {
            *sum_out = sum;
            return count;
        }
        if (escape_pending) {
            value = static_cast<std::uint8_t>(value ^ FRAME_ESCAPE_XOR);
            escape_pending = false;
        } else if (value == FRAME_ESCAPE) {
            escape_pending = true;
            continue;
        }
        // Anything else, a start byte included, is data.
        s_decoded[count++] = value;
        sum = static_cast<std::uint8_t>(sum + value);
        if (count >= FRAME_MAX_DECODED || count - FRAME_DECODED_OVERHEAD > capacity) {
            frame_trace_broken(TRACE_LINK_FRAME_OVERLONG, count);
            return STATUS_TOO_LONG;
        }
    }
}

}  // namespace

Status frame_send(int count, const std::uint8_t* payload) {
    if (count < 0 || count > FRAME_MAX_SEND_PAYLOAD) {
        return STATUS_TOO_LONG;
    }
    const std::uint8_t control = link_sequence();
    int length = 0;
    s_line_bytes[length++] = FRAME_START;
    s_line_bytes[length++] = control;  // never stuffed
    std::uint8_t checksum = static_cast<std::uint8_t>(0 - control);
    for (int i = 0; i < count; ++i) {
        checksum = static_cast<std::uint8_t>(checksum - payload[i]);
        length = frame_put_stuffed(length, payload[i]);
    }
    length = frame_put_stuffed(length, checksum);
    s_line_bytes[length++] = FRAME_END;
    frame_trace(FROM_HOST, control, count, true);
    return frame_write(length, s_line_bytes);
}

Status frame_send_control(std::uint8_t code) {
    const std::uint8_t frame[FRAME_CONTROL_LENGTH] = {
        FRAME_START, code, static_cast<std::uint8_t>(0x100 - code), FRAME_END};
    frame_trace(FROM_HOST, code, 0, true);
    return frame_write(FRAME_CONTROL_LENGTH, frame);
}

// Bytes skipped before the marker are one trace line.
Status frame_wait_start(std::uint8_t marker) {
    std::uint8_t value = 0;
    long skipped = -1;
    Status result = STATUS_OK;
    do {
        ++skipped;
        if (port_read_byte(&value) != 1) {
            result = STATUS_IO;
            break;
        }
    } while (value != marker);
    if (skipped > 0 && trace_active()) {
        trace_begin(TRACE_LINK_SKIPPED);
        trace_int("n", skipped);
        trace_end();
    }
    return result;
}

Status frame_receive(int capacity, std::uint8_t* payload_out, std::uint8_t* control_out) {
    int attempts_left = FRAME_RECEIVE_ATTEMPTS;
    for (;;) {
        if (frame_wait_start(FRAME_START) < 0) {
            return STATUS_IO;  // nothing of a frame came: the line is clean
        }
        std::uint8_t sum = 0;
        const Status count = frame_read_rest(capacity, &sum);
        if (count < 0) {
            return count;
        }
        if (count < FRAME_DECODED_OVERHEAD) {
            frame_trace_broken(TRACE_LINK_FRAME_SHORT, count);
        } else {
            frame_trace(FROM_CAMERA, s_decoded[0], count - FRAME_DECODED_OVERHEAD,
                        sum == 0);
        }
        if (sum != 0) {
            trace_begin(TRACE_LINK_NAK);
            trace_int("attempts-left", attempts_left - 1);
            trace_end();
            if (frame_send_control(FRAME_CODE_NAK) < 0) {
                return STATUS_IO;
            }
            if (--attempts_left <= 0) {
                return STATUS_RETRIES;
            }
            continue;  // the peer sends the frame again
        }
        if (count == 0) {
            return STATUS_TOO_LONG;
        }
        if (count == 1) {
            return STATUS_IO;
        }
        const int length = count - FRAME_DECODED_OVERHEAD;
        *control_out = s_decoded[0];
        if (length > 0) {
            std::memcpy(payload_out, s_decoded + 1, length);
        }
        return length;
    }
}
