// The platform half of the serial port, used only by port.cpp.
//
// port.cpp keeps the SerialPort record, its flags and the order of every
// operation; a backend (port_posix.cpp or port_win32.cpp, picked by the
// build) turns each step into the platform's serial calls. What the system
// shows of an adapter is a file of its own, also picked by the build:
// port_sysfs.cpp on Linux, port_no_adapter.cpp everywhere else.
//
//   port_os_numbered_device  the device of a port number, as a name that
//                         lives for the whole run
//   port_os_configure     open the named device, storing the handle in
//                         port->handle at once, then set up queues,
//                         time-outs and line settings; nonzero when the
//                         device is open and its settings were accepted,
//                         else 0 with the reason in *error
//   port_os_error_text    the system's own words for an error code
//   port_os_code_means_lost  whether a failed call's error code says the
//                         device has gone (an unplugged adapter)
//   port_os_read_byte     one byte: 1 stored, 0 time-out, -1 failure
//   port_os_write         one block: the count that went out, -1 failure
//   port_os_clear_errors  clear the device's error state, bits discarded;
//                         0 done
//   port_os_purge         end transfers and discard both queues; 0 done
//   port_os_close         release the device, undoing the exclusive mode
//                         the open set (and only that); uses nothing but
//                         system calls, so a signal handler may call it
//   port_os_set_line      apply the record's line settings to the open
//                         device again; nonzero when it accepted them
//   port_os_line_facts    the line settings as the device reports them
//   port_os_adapter       what the system shows of a device's adapter
//   port_os_line_errors   the line errors the device counted since the last
//                         call (or the open); false where it keeps no count
//   port_os_unread        bytes received and not yet read (the driver's
//                         queue and any read ahead); -1 when unknown
//
// The last five serve the check and the trace; of them only
// port_os_set_line changes the line.
//
// Every call but port_os_configure takes the stored handle and must be
// harmless when it is PORT_NO_HANDLE. Read, write, clear and purge report
// PORT_OS_LOST instead of their failure when the device has gone: a hung-up
// line (end of file on a read where a terminal gives none otherwise) or a
// call failing with an error code that port_os_code_means_lost accepts.
#pragma once

#include <cstdint>

#include "port/port.h"

// Why port_os_configure failed, and the platform's error code (errno, or
// GetLastError on Windows).
struct PortOpenError {
    PortFailure failure;
    int code;
};

// The line settings of an open device, as it reports them; -1 (or an empty
// text) where it does not.
struct PortLineFacts {
    std::uint32_t baud;     // 0 when the device's speed is none of the tool's
    int data_bits;          // 5 to 8
    const char* parity;     // none, odd, even, mark, space
    const char* stop_bits;  // 1, 1.5, 2
    int cts_flow;           // 1 the host sends only while CTS is on, 0 not
    int rts_flow;           // 1 RTS follows the input queue, 0 not
    int dtr;                // 1 DTR held on, 0 off, 2 the DTR/DSR handshake
    int xon_xoff;           // 1 XON/XOFF flow control is on, 0 off
    int read_ms;            // longest wait for a one-byte read
    int read_interval_ms;   // longest gap between two bytes of one read
    int write_ms_per_byte;  // a write of n bytes waits at most
    int write_constant_ms;  // n * per byte + constant
};

// Line errors a device counts.
struct PortLineErrors {
    unsigned frame;
    unsigned overrun;  // the device's own receiver
    unsigned parity;
    unsigned brk;       // a break condition
    unsigned overflow;  // the driver's input queue
};

// A backend call's result when the device has gone; nothing done on it
// afterwards can succeed.
constexpr int PORT_OS_LOST = -2;

const char* port_os_numbered_device(std::uint8_t port_number);
int port_os_configure(SerialPort* port, const char* device, PortOpenError* error,
                      std::uint32_t read_interval_ms,
                      std::uint32_t read_total_constant_ms,
                      std::uint32_t write_total_constant_ms);
const char* port_os_error_text(int code);
bool port_os_code_means_lost(int code);
int port_os_read_byte(PortHandle handle, std::uint8_t* destination);
int port_os_write(PortHandle handle, int count, const std::uint8_t* bytes);
int port_os_clear_errors(PortHandle handle);
int port_os_purge(PortHandle handle);
void port_os_close(PortHandle handle);
int port_os_set_line(const SerialPort* port);
void port_os_line_facts(PortHandle handle, PortLineFacts* facts);
void port_os_adapter(const char* device, PortAdapter* adapter);
bool port_os_line_errors(PortHandle handle, PortLineErrors* errors);
int port_os_unread(PortHandle handle);
