// The serial port's record, flags and the order of its operations; the
// platform calls themselves are in the backend (port_os.h).
#include "port/port.h"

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

// Notes a backend result; true when it says the device has gone.
bool gone(int result) {
    if (result == PORT_OS_LOST) {
        s_lost = true;
    }
    return s_lost;
}

// The baud rate a SpeedSelector picks.
std::uint32_t baud_for_selector(int speed_selector) {
    if (speed_selector == 1) {
        return PORT_BAUD_SELECTOR_1;
    }
    if (speed_selector == 2) {
        return PORT_BAUD_SELECTOR_2;
    }
    return PORT_BAUD_DEFAULT;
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
    s_port.baud_rate = baud_for_selector(speed_selector);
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
    s_lost = false;
    if (port_os_configure(&s_port, s_device_name, &s_open_error, read_interval_ms,
                          read_total_constant_ms, write_total_constant_ms) == 0) {
        return STATUS_IO;
    }
    gone(port_os_clear_errors(s_port.handle));
    return STATUS_OK;
}

// A line that has gone is not purged: there is nothing left to discard, and
// the device is released at once.
Status port_close() {
    if (s_port.open == 0) {
        return STATUS_NOT_OPEN;
    }
    port_purge();
    port_release();
    s_port.open = 0;
    return STATUS_OK;
}

int port_read_byte(std::uint8_t* destination) {
    if (s_lost) {
        return -1;
    }
    const int got = port_os_read_byte(s_port.handle, destination);
    if (got < 0) {
        if (!gone(got)) {
            gone(port_os_clear_errors(s_port.handle));
        }
        return -1;
    }
    return got;
}

int port_write(int count, const std::uint8_t* bytes) {
    if (s_lost) {
        return 0;
    }
    const int sent = port_os_write(s_port.handle, count, bytes);
    if (sent < 0) {
        if (!gone(sent)) {
            gone(port_os_clear_errors(s_port.handle));
        }
        return 0;
    }
    return sent;
}

void port_purge() {
    if (!s_lost) {
        gone(port_os_purge(s_port.handle));
    }
}

void port_recover() {
    if (!s_lost && !gone(port_os_clear_errors(s_port.handle))) {
        port_purge();
    }
}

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
