// The serial port's record, flags and the order of its operations; the
// platform calls themselves are in the backend (port_os.h).
#include "port/port.h"

#include "common/trace.h"
#include "port/port_os.h"

namespace {

SerialPort s_port = {0, 0, PORT_NO_HANDLE, 0, 0, 0, 0, 0, 0};

// The device named for the next open (nullptr: the numbered port's), the
// device the last open tried, and why it failed.
const char* s_chosen_device = nullptr;
const char* s_device_name = "";
PortOpenError s_open_error = {PORT_FAILURE_NONE, 0};

// Set once a backend call found the device gone; from then on every
// operation on the open port fails at once, without a system call.
bool s_lost = false;

// Notes a backend result; true when it says the device has gone. The
// moment it is found gone is a line of the trace.
bool gone(int result) {
    if (result == PORT_OS_LOST && !s_lost) {
        s_lost = true;
        trace_begin(TRACE_PORT_GONE);
        trace_end();
    }
    return s_lost;
}

// What the system showed of the device's adapter at the last open.
PortAdapter s_adapter = {"", "", "", -1};

// The trace's words for a PortFailure, in the enum's order.
const char* const FAILURE_NAMES[] = {"none", "missing",    "permission",
                                     "busy", "not-serial", "other"};

// The trace's lines of the port; each is one test of a flag when no trace
// is on.

void trace_device() {
    trace_begin(TRACE_PORT_DEVICE);
    trace_text("path", s_device_name);
    trace_int("port", s_port.port_number);
    trace_end();
}

void trace_open_failed() {
    trace_begin(TRACE_PORT_OPEN_FAILED);
    trace_word("reason", FAILURE_NAMES[s_open_error.failure]);
    trace_int("code", s_open_error.code);
    trace_text("text", port_os_error_text(s_open_error.code));
    trace_end();
}

// The line settings as the device reports them after a set-up.
void trace_settings() {
    if (!trace_active()) {
        return;
    }
    PortLineFacts facts{};
    port_os_line_facts(s_port.handle, &facts);
    trace_begin(TRACE_PORT_SETTINGS);
    trace_int("baud", facts.baud);
    trace_int("data", facts.data_bits);
    trace_word("parity", facts.parity);
    trace_word("stop", facts.stop_bits);
    trace_word("rtscts", facts.cts_flow != 0   ? (facts.rts_flow != 0 ? "on" : "cts-only")
                         : facts.rts_flow != 0 ? "rts-only"
                                               : "off");
    if (facts.dtr >= 0) {
        trace_word("dtr", facts.dtr == 2 ? "handshake" : facts.dtr != 0 ? "on" : "off");
    }
    trace_word("xonxoff", facts.xon_xoff != 0 ? "on" : "off");
    trace_int("read-ms", facts.read_ms);
    if (facts.read_interval_ms >= 0) {
        trace_int("read-interval-ms", facts.read_interval_ms);
    }
    trace_int("write-ms", facts.write_constant_ms);
    trace_int("write-ms-per-byte", facts.write_ms_per_byte);
    trace_end();
}

void trace_adapter() {
    if (s_adapter.driver[0] == '\0' && s_adapter.vendor[0] == '\0' &&
        s_adapter.latency_ms < 0) {
        return;
    }
    trace_begin(TRACE_PORT_ADAPTER);
    if (s_adapter.driver[0] != '\0') {
        trace_text("driver", s_adapter.driver);
    }
    if (s_adapter.vendor[0] != '\0') {
        trace_text("vendor", s_adapter.vendor);
        trace_text("product", s_adapter.product);
    }
    if (s_adapter.latency_ms >= 0) {
        trace_int("latency-ms", s_adapter.latency_ms);
    }
    trace_end();
}

// A line that names what happened to a transfer: a time-out or a failure.
void trace_event(TraceEvent event, const char* operation) {
    trace_begin(event);
    trace_word("op", operation);
    trace_end();
}

// Clears the device's error state, the line errors it counted traced first;
// true when the device has gone.
bool clear_errors() {
    PortLineErrors errors{};
    if (trace_active() && port_os_line_errors(s_port.handle, &errors) &&
        errors.frame + errors.overrun + errors.parity + errors.brk + errors.overflow >
            0) {
        trace_begin(TRACE_PORT_LINE_ERRORS);
        trace_int("frame", errors.frame);
        trace_int("overrun", errors.overrun);
        trace_int("parity", errors.parity);
        trace_int("break", errors.brk);
        trace_int("overflow", errors.overflow);
        trace_end();
    }
    return gone(port_os_clear_errors(s_port.handle));
}

}  // namespace

Status port_init() {
    s_port.initialised = 1;
    return STATUS_OK;
}

Status port_shutdown() {
    if (s_port.initialised == 0) {
        return STATUS_NOT_INITIALISED;
    }
    if (s_port.open == 1) {
        port_close();
    }
    s_port.initialised = 0;
    return STATUS_OK;
}

// The open flag goes up before the device is tried, so that port_shutdown
// releases whatever a failed open left behind (a device whose settings were
// refused stays open until then).
Status port_open(int port_number, int speed_selector, int byte_size,
                 std::uint32_t read_interval_ms, std::uint32_t read_total_constant_ms,
                 std::uint32_t write_total_constant_ms) {
    s_port.open = 1;
    s_port.baud_rate = port_baud_for_selector(speed_selector);
    s_port.port_number = static_cast<std::uint8_t>(port_number);
    s_port.handle = PORT_NO_HANDLE;
    s_port.byte_size = static_cast<std::uint8_t>(byte_size);
    s_port.parity = PORT_NO_PARITY;
    s_port.stop_bits = PORT_ONE_STOP_BIT;
    s_port.flow_bits = PORT_FLOW_CTS_RTS;
    s_device_name = s_chosen_device != nullptr
                        ? s_chosen_device
                        : port_os_numbered_device(s_port.port_number);
    s_open_error = {PORT_FAILURE_NONE, 0};
    s_adapter = {"", "", "", -1};
    s_lost = false;
    trace_device();
    if (port_os_configure(&s_port, s_device_name, &s_open_error, read_interval_ms,
                          read_total_constant_ms, write_total_constant_ms) == 0) {
        trace_open_failed();
        return STATUS_IO;
    }
    gone(port_os_clear_errors(s_port.handle));
    port_os_adapter(s_device_name, &s_adapter);
    trace_settings();
    trace_adapter();
    return STATUS_OK;
}

// A line that has gone is not purged: there is nothing left to discard, and
// the device is released at once.
Status port_close() {
    if (s_port.open == 0) {
        return STATUS_NOT_OPEN;
    }
    port_purge();
    trace_begin(TRACE_PORT_CLOSE);
    trace_end();
    port_release();
    s_port.open = 0;
    return STATUS_OK;
}

// The bytes themselves are traced by the backend, in the pieces in which it
// took them from the platform. Once the device has gone nothing more is
// traced: every operation fails at once.
int port_read_byte(std::uint8_t* destination) {
    if (s_lost) {
        return -1;
    }
    const int got = port_os_read_byte(s_port.handle, destination);
    if (got < 0) {
        trace_event(TRACE_PORT_ERROR, "read");
        if (!gone(got)) {
            clear_errors();
        }
        return -1;
    }
    if (got == 0) {
        trace_event(TRACE_PORT_TIMEOUT, "read");
    }
    return got;
}

int port_write(int count, const std::uint8_t* bytes) {
    if (s_lost) {
        return 0;
    }
    const int sent = port_os_write(s_port.handle, count, bytes);
    if (trace_active()) {
        trace_begin(TRACE_PORT_WRITE);
        trace_int("n", count);
        trace_int("sent", sent < 0 ? 0 : sent);
        trace_bytes(bytes, count);
        trace_end();
        if (sent >= 0 && sent < count) {
            trace_event(TRACE_PORT_TIMEOUT, "write");
        }
    }
    if (sent < 0) {
        trace_event(TRACE_PORT_ERROR, "write");
        if (!gone(sent)) {
            clear_errors();
        }
        return 0;
    }
    return sent;
}

void port_purge() {
    if (s_lost) {
        return;
    }
    if (trace_active()) {
        trace_begin(TRACE_PORT_PURGE);
        const int unread = port_os_unread(s_port.handle);
        if (unread >= 0) {
            trace_int("unread", unread);
        }
        trace_end();
    }
    gone(port_os_purge(s_port.handle));
}

void port_recover() {
    if (s_lost) {
        return;
    }
    trace_begin(TRACE_PORT_RECOVER);
    trace_end();
    if (!clear_errors()) {
        port_purge();
    }
}

Status port_change_speed(int speed_selector) {
    if (s_lost) {
        return STATUS_IO;
    }
    s_port.baud_rate = port_baud_for_selector(speed_selector);
    const int accepted = port_os_set_line(&s_port);
    trace_begin(TRACE_PORT_SPEED);
    trace_int("baud", s_port.baud_rate);
    trace_word("accepted", accepted != 0 ? "yes" : "no");
    trace_end();
    trace_settings();
    port_purge();
    return accepted != 0 ? STATUS_OK : STATUS_IO;
}

const PortAdapter* port_adapter() { return &s_adapter; }

bool port_lost() { return s_lost; }

void port_use_device(const char* path) { s_chosen_device = path; }

const char* port_device_name() { return s_device_name; }

PortFailure port_failure() { return s_open_error.failure; }

const char* port_failure_text() { return port_os_error_text(s_open_error.code); }

// The handle is forgotten before the device is released, so that a release
// interrupted by a signal whose handler releases again closes it only once.
void port_release() {
    const PortHandle handle = s_port.handle;
    s_port.handle = PORT_NO_HANDLE;
    port_os_close(handle);
}
