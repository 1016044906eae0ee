// The serial port's platform half on the Win32 communications calls.
//
// Port n is the device "COM<n>", opened for this process alone, for plain
// blocking transfers (no overlapped I/O). The driver's own time-outs bound
// every read and write; the line settings go through one DCB read from the
// device, changed only in the fields the tool decides and written back.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "port/port_os.h"

namespace {

constexpr char DEVICE_PREFIX[] = "COM";
constexpr int NAME_BUFFER_SIZE = 16;  // "COM255" and its terminator fit

// The length the DCB announces; the record's layout is fixed at this size.
constexpr DWORD DCB_LENGTH = 28;
static_assert(sizeof(DCB) == DCB_LENGTH, "DCB layout differs from 28 bytes");

// Software flow characters and the input queue's handshake thresholds.
constexpr char XON_CHARACTER = 0x11;
constexpr char XOFF_CHARACTER = 0x13;
constexpr WORD XON_LIMIT = 100;   // RTS up again at no more than this queued
constexpr WORD XOFF_LIMIT = 100;  // RTS down within this of a full queue

constexpr DWORD PURGE_ALL = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

HANDLE as_handle(PortHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool has_flow(const SerialPort* port, FlowBits bit) {
    return (port->flow_bits & bit) != 0;
}

// Fills in the fields the tool decides; every other field keeps the value
// read from the device.
void set_line(DCB* dcb, const SerialPort* port) {
    dcb->BaudRate = port->baud_rate;
    dcb->ByteSize = port->byte_size;
    dcb->Parity = port->parity;
    dcb->StopBits = port->stop_bits;
    dcb->fOutxDsrFlow = has_flow(port, PORT_FLOW_DSR_DTR);
    dcb->fDtrControl =
        has_flow(port, PORT_FLOW_DSR_DTR) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb->fOutxCtsFlow = has_flow(port, PORT_FLOW_CTS_RTS);
    dcb->fRtsControl =
        has_flow(port, PORT_FLOW_CTS_RTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb->fOutX = has_flow(port, PORT_FLOW_XON_XOFF);
    dcb->fInX = dcb->fOutX;
    dcb->XonChar = XON_CHARACTER;
    dcb->XoffChar = XOFF_CHARACTER;
    dcb->XonLim = XON_LIMIT;
    dcb->XoffLim = XOFF_LIMIT;
    dcb->fBinary = 1;
    dcb->fParity = 1;
}

}  // namespace

// Only the device's open and the acceptance of its settings decide the
// outcome; the queue sizes, the purge, the time-outs and the reading of the
// current settings are asked for and their results left unexamined.
int port_os_configure(SerialPort* port, std::uint32_t read_interval_ms,
                      std::uint32_t read_total_constant_ms,
                      std::uint32_t write_total_constant_ms) {
    char name[NAME_BUFFER_SIZE];
    std::snprintf(name, sizeof name, "%s%d", DEVICE_PREFIX,
                  static_cast<int>(port->port_number));

    const HANDLE device = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    port->handle = reinterpret_cast<PortHandle>(device);
    if (device == INVALID_HANDLE_VALUE) {
        return 0;
    }

    SetupComm(device, PORT_QUEUE_SIZE, PORT_QUEUE_SIZE);
    PurgeComm(device, PURGE_ALL);

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = read_interval_ms;
    timeouts.ReadTotalTimeoutMultiplier = PORT_READ_MS_PER_BYTE;
    timeouts.ReadTotalTimeoutConstant = read_total_constant_ms;
    timeouts.WriteTotalTimeoutMultiplier = PORT_WRITE_MS_PER_BYTE;
    timeouts.WriteTotalTimeoutConstant = write_total_constant_ms;
    SetCommTimeouts(device, &timeouts);

    DCB dcb{};
    dcb.DCBlength = DCB_LENGTH;
    GetCommState(device, &dcb);
    set_line(&dcb, port);
    return SetCommState(device, &dcb);
}

int port_os_read_byte(PortHandle handle, std::uint8_t* destination) {
    DWORD got = 0;
    if (!ReadFile(as_handle(handle), destination, 1, &got, nullptr)) {
        return -1;
    }
    return static_cast<int>(got);
}

int port_os_write(PortHandle handle, int count, const std::uint8_t* bytes) {
    DWORD sent = 0;
    if (!WriteFile(as_handle(handle), bytes, static_cast<DWORD>(count), &sent, nullptr)) {
        return -1;
    }
    return static_cast<int>(sent);
}

void port_os_clear_errors(PortHandle handle) {
    DWORD errors = 0;
    ClearCommError(as_handle(handle), &errors, nullptr);
}

void port_os_purge(PortHandle handle) { PurgeComm(as_handle(handle), PURGE_ALL); }

void port_os_close(PortHandle handle) { CloseHandle(as_handle(handle)); }
