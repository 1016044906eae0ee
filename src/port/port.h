// The serial port: the one line through which the host talks to the camera.
//
// The module owns a single SerialPort record for the whole run. It opens a
// port by number, sets up the line (8N1 at 9600/19200/38400 baud, RTS/CTS
// handshake, DTR on, no XON/XOFF, raw bytes both ways), reads one byte and
// writes one block, each bounded by a fixed time-out, discards queued data
// and clears line errors after a failure, and closes the port. It knows
// nothing of frames or camera commands and prints nothing.
//
//   port_init         mark the module ready; returns 0
//   port_shutdown     close the port if open, mark the module not ready
//   port_open         store the line settings, open and set up the device
//   port_close        purge and close the device
//   port_read_byte    read one byte: 1 a byte, 0 time-out, -1 failure
//   port_write        write one block: the number of bytes that went out
//   port_purge        discard both queues, ending any transfer
//   port_recover      clear the line's error state, then purge
//   port_use_device   name the device the next port_open opens instead of
//                     the numbered port's (nullptr: the numbered port's)
//   port_device_name  the device the last port_open tried
//   port_failure      why the last port_open failed (PORT_FAILURE_NONE
//                     when it did not)
//   port_failure_text the system's own words for that failure
//   port_release      close the device at once, undoing the lock and the
//                     exclusive mode the open took; safe in a signal handler
//   port_lost         whether the open device has gone (an unplugged
//                     adapter, a hung-up line)
//   port_change_speed set the open line up afresh at another speed, then
//                     purge both queues
//   port_adapter      what the system shows of the open device's adapter
//                     (driver, USB vendor and product, latency timer)
//   port_baud_for_selector  the baud rate a SpeedSelector picks
//
// When a trace is on (common/trace.h) the module reports, as source port,
// the device and the line settings read back from it after each set-up,
// the adapter, every write and every read as hex in the pieces the
// platform moved them, and every time-out, purge, line error and failure,
// and the moment the device is found gone.
//
// Results: >= 0 success, < 0 a Status code (STATUS_IO, STATUS_NOT_INITIALISED,
// STATUS_NOT_OPEN), except port_read_byte and port_write, which report counts
// as above; port_change_speed gives STATUS_IO when the device refuses the
// speed. Only port_open and port_shutdown test the module's flags;
// read, write, purge and recover act on the stored device and may be called
// only after a successful port_open. Once the device has gone, every one of
// them fails at once (a read -1, a write 0, purge and recover nothing)
// without touching the device, until the next port_open; a line that is only
// silent (a camera switched off) is not gone, its reads time out.
//
// Port n opens a device chosen by the platform backend: on POSIX systems the
// path in the environment variable PIXFETCH_COM<n>, else /dev/ttyS<n-1>; on
// Windows the device "COM<n>". A device named with port_use_device is opened
// as named. The device is held for this process alone: a device that
// another program holds, in exclusive mode or by our lock, is refused
// (PORT_FAILURE_BUSY), also for a privileged user.
#pragma once

#include <cstdint>

#include "common/status.h"

// A device handle wide enough for a file descriptor or a Win32 HANDLE; all
// bits set means no device is open.
using PortHandle = std::intptr_t;
constexpr PortHandle PORT_NO_HANDLE = -1;

// Handshake selection in SerialPort::flow_bits.
using FlowBits = std::uint8_t;
constexpr FlowBits PORT_FLOW_DSR_DTR = 0x01;
constexpr FlowBits PORT_FLOW_CTS_RTS = 0x02;
constexpr FlowBits PORT_FLOW_XON_XOFF = 0x04;

// Parity and stop bits in the Win32 coding, the record's own; the tool always
// asks for no parity and one stop bit.
constexpr std::uint8_t PORT_NO_PARITY = 0;
constexpr std::uint8_t PORT_ONE_STOP_BIT = 0;

// Line speeds picked by a SpeedSelector: 1 and 2, anything else the fastest.
constexpr std::uint32_t PORT_BAUD_SELECTOR_1 = 9600;
constexpr std::uint32_t PORT_BAUD_SELECTOR_2 = 19200;
constexpr std::uint32_t PORT_BAUD_DEFAULT = 38400;

// Driver queue sizes asked for, and the per-byte parts of the time-outs.
constexpr std::uint32_t PORT_QUEUE_SIZE = 4096;
constexpr std::uint32_t PORT_READ_MS_PER_BYTE = 10;
constexpr std::uint32_t PORT_WRITE_MS_PER_BYTE = 10;

struct SerialPort {
    std::int32_t initialised;  // 1 after port_init, 0 after port_shutdown
    std::int32_t open;         // 1 from the start of port_open to port_close
    PortHandle handle;         // the device, or PORT_NO_HANDLE
    std::uint8_t port_number;  // low 8 bits of port_open's argument
    std::uint8_t byte_size;    // data bits per character
    FlowBits flow_bits;        // always PORT_FLOW_CTS_RTS
    std::uint8_t parity;       // always PORT_NO_PARITY
    std::uint8_t stop_bits;    // always PORT_ONE_STOP_BIT
    std::uint32_t baud_rate;   // 9600, 19200 or 38400
};

constexpr std::uint32_t port_baud_for_selector(int speed_selector) {
    return speed_selector == 1   ? PORT_BAUD_SELECTOR_1
           : speed_selector == 2 ? PORT_BAUD_SELECTOR_2
                                 : PORT_BAUD_DEFAULT;
}

// What the system shows of a device's adapter: an empty text, or -1, for
// what it does not show (a device that is no USB adapter, a system without
// the facts).
constexpr int PORT_FACT_SIZE = 64;
struct PortAdapter {
    char driver[PORT_FACT_SIZE];   // the kernel driver, e.g. ftdi_sio
    char vendor[PORT_FACT_SIZE];   // USB vendor ID, four hex digits
    char product[PORT_FACT_SIZE];  // USB product ID, four hex digits
    int latency_ms;                // the adapter's latency timer (FTDI)
};

// Why a device did not open; the platform's error code is kept beside it.
enum PortFailure {
    PORT_FAILURE_NONE,        // the last open succeeded, or none was tried
    PORT_FAILURE_MISSING,     // no such device
    PORT_FAILURE_PERMISSION,  // the user may not open it
    PORT_FAILURE_BUSY,        // another program holds it
    PORT_FAILURE_NOT_SERIAL,  // it refused the line settings
    PORT_FAILURE_OTHER        // anything else: see port_failure_text
};

Status port_init();
Status port_shutdown();
Status port_open(int port_number, int speed_selector, int byte_size,
                 std::uint32_t read_interval_ms, std::uint32_t read_total_constant_ms,
                 std::uint32_t write_total_constant_ms);
Status port_close();
int port_read_byte(std::uint8_t* destination);
int port_write(int count, const std::uint8_t* bytes);
void port_purge();
void port_recover();
void port_use_device(const char* path);
const char* port_device_name();
PortFailure port_failure();
const char* port_failure_text();
void port_release();
bool port_lost();
Status port_change_speed(int speed_selector);
const PortAdapter* port_adapter();
