// The platform half of the serial port, used only by port.cpp.
//
// port.cpp keeps the SerialPort record, its flags and the order of every
// operation; a backend (port_posix.cpp or port_win32.cpp, picked by the
// build) turns each step into the platform's serial calls.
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
