// The serial port's platform half on the Win32 communications calls.
//
// Port n is the device "COM<n>" (or the device named on the command line),
// opened for this process alone, for plain blocking transfers (no overlapped
// I/O); a device another program holds refuses the open with "access
// denied". The driver's own time-outs bound
// every read and write; the line settings go through one DCB read from the
// device, changed only in the fields the tool decides and written back.
// Reads are one byte per ReadFile, so the trace groups the bytes read one
// after the other into one read line (common/trace.h). The system shows
// nothing of an adapter here (port_no_adapter.cpp); line errors are the
// error bits ClearCommError reports.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "common/trace.h"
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

// The name of a numbered port: COM<n>.
char s_numbered_name[NAME_BUFFER_SIZE];

// Room for the system's words for an error code.
constexpr DWORD ERROR_TEXT_SIZE = 256;
char s_error_text[ERROR_TEXT_SIZE];

HANDLE as_handle(PortHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The reason an open of the device failed with `code`.
PortFailure failure_of_open(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PORT_FAILURE_MISSING;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PORT_FAILURE_BUSY;
        default:
            return PORT_FAILURE_OTHER;
    }
}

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

// Reads the device's settings, sets the tool's and writes them back;
// nonzero when the device accepted them.
BOOL apply_line(HANDLE handle, const SerialPort* port) {
    DCB dcb{};
    dcb.DCBlength = DCB_LENGTH;
    GetCommState(handle, &dcb);
    set_line(&dcb, port);
    return SetCommState(handle, &dcb);
}

const char* parity_name(BYTE parity) {
    switch (parity) {
        case NOPARITY:
            return "none";
        case ODDPARITY:
            return "odd";
        case EVENPARITY:
            return "even";
        case MARKPARITY:
            return "mark";
        default:
            return "space";
    }
}

const char* stop_bits_name(BYTE stop_bits) {
    switch (stop_bits) {
        case ONESTOPBIT:
            return "1";
        case ONE5STOPBITS:
            return "1.5";
        default:
            return "2";
    }
}

// The result of a call that has just failed: the device gone, or a failure.
int failure_of_call() {
    return port_os_code_means_lost(static_cast<int>(GetLastError())) ? PORT_OS_LOST : -1;
}

}  // namespace

const char* port_os_numbered_device(std::uint8_t port_number) {
    std::snprintf(s_numbered_name, sizeof s_numbered_name, "%s%d", DEVICE_PREFIX,
                  static_cast<int>(port_number));
    return s_numbered_name;
}

// Only the device's open and the acceptance of its settings decide the
// outcome; the queue sizes, the purge, the time-outs and the reading of the
// current settings are asked for and their results left unexamined.
int port_os_configure(SerialPort* port, const char* device, PortOpenError* error,
                      std::uint32_t read_interval_ms,
                      std::uint32_t read_total_constant_ms,
                      std::uint32_t write_total_constant_ms) {
    const HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    port->handle = reinterpret_cast<PortHandle>(handle);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *error = {failure_of_open(code), static_cast<int>(code)};
        return 0;
    }

    SetupComm(handle, PORT_QUEUE_SIZE, PORT_QUEUE_SIZE);
    PurgeComm(handle, PURGE_ALL);

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = read_interval_ms;
    timeouts.ReadTotalTimeoutMultiplier = PORT_READ_MS_PER_BYTE;
    timeouts.ReadTotalTimeoutConstant = read_total_constant_ms;
    timeouts.WriteTotalTimeoutMultiplier = PORT_WRITE_MS_PER_BYTE;
    timeouts.WriteTotalTimeoutConstant = write_total_constant_ms;
    SetCommTimeouts(handle, &timeouts);

    if (!apply_line(handle, port)) {
        *error = {PORT_FAILURE_NOT_SERIAL, static_cast<int>(GetLastError())};
        return 0;
    }
    return 1;
}

// In English where the system has it, else in the system's language; the
// line end the system appends is cut off.
const char* port_os_error_text(int code) {
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageA(flags, nullptr, static_cast<DWORD>(code),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  s_error_text, ERROR_TEXT_SIZE, nullptr);
    if (length == 0) {
        length = FormatMessageA(flags, nullptr, static_cast<DWORD>(code), 0, s_error_text,
                                ERROR_TEXT_SIZE, nullptr);
    }
    if (length == 0) {
        std::snprintf(s_error_text, sizeof s_error_text, "error %d", code);
        return s_error_text;
    }
    while (length > 0 &&
           (s_error_text[length - 1] == '\n' || s_error_text[length - 1] == '\r' ||
            s_error_text[length - 1] == ' ')) {
        s_error_text[--length] = '\0';
    }
    return s_error_text;
}

// The codes with which the calls on a serial device fail once its adapter
// has been unplugged, as USB serial drivers report it.
bool port_os_code_means_lost(int code) {
    switch (static_cast<DWORD>(code)) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
            return true;
        default:
            return false;
    }
}

int port_os_read_byte(PortHandle handle, std::uint8_t* destination) {
    DWORD got = 0;
    if (!ReadFile(as_handle(handle), destination, 1, &got, nullptr)) {
        return failure_of_call();
    }
    if (got == 1) {
        trace_read(destination, 1);
    }
    return static_cast<int>(got);
}

int port_os_write(PortHandle handle, int count, const std::uint8_t* bytes) {
    DWORD sent = 0;
    if (!WriteFile(as_handle(handle), bytes, static_cast<DWORD>(count), &sent, nullptr)) {
        return failure_of_call();
    }
    return static_cast<int>(sent);
}

int port_os_clear_errors(PortHandle handle) {
    DWORD errors = 0;
    return ClearCommError(as_handle(handle), &errors, nullptr) ? 0 : failure_of_call();
}

int port_os_purge(PortHandle handle) {
    return PurgeComm(as_handle(handle), PURGE_ALL) ? 0 : failure_of_call();
}

void port_os_close(PortHandle handle) { CloseHandle(as_handle(handle)); }

int port_os_set_line(const SerialPort* port) {
    return apply_line(as_handle(port->handle), port) ? 1 : 0;
}

void port_os_line_facts(PortHandle handle, PortLineFacts* facts) {
    *facts = {0, 0, "", "", 0, 0, -1, 0, 0, -1, 0, 0};
    DCB dcb{};
    dcb.DCBlength = DCB_LENGTH;
    if (GetCommState(as_handle(handle), &dcb)) {
        facts->baud = dcb.BaudRate;
        facts->data_bits = dcb.ByteSize;
        facts->parity = parity_name(dcb.Parity);
        facts->stop_bits = stop_bits_name(dcb.StopBits);
        facts->cts_flow = dcb.fOutxCtsFlow != 0 ? 1 : 0;
        facts->rts_flow = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? 1 : 0;
        facts->dtr = dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ? 2
                     : dcb.fDtrControl == DTR_CONTROL_ENABLE  ? 1
                                                              : 0;
        facts->xon_xoff = dcb.fOutX != 0 || dcb.fInX != 0 ? 1 : 0;
    }
    COMMTIMEOUTS timeouts{};
    if (GetCommTimeouts(as_handle(handle), &timeouts)) {
        facts->read_ms = static_cast<int>(timeouts.ReadTotalTimeoutMultiplier +
                                          timeouts.ReadTotalTimeoutConstant);
        facts->read_interval_ms = static_cast<int>(timeouts.ReadIntervalTimeout);
        facts->write_ms_per_byte = static_cast<int>(timeouts.WriteTotalTimeoutMultiplier);
        facts->write_constant_ms = static_cast<int>(timeouts.WriteTotalTimeoutConstant);
    }
}

bool port_os_line_errors(PortHandle handle, PortLineErrors* errors) {
    DWORD bits = 0;
    if (!ClearCommError(as_handle(handle), &bits, nullptr)) {
        return false;
    }
    *errors = {(bits & CE_FRAME) != 0 ? 1u : 0u, (bits & CE_OVERRUN) != 0 ? 1u : 0u,
               (bits & CE_RXPARITY) != 0 ? 1u : 0u, (bits & CE_BREAK) != 0 ? 1u : 0u,
               (bits & CE_RXOVER) != 0 ? 1u : 0u};
    return true;
}

// The error bits ClearCommError clears with this are discarded, as every
// caller of a purge discards them.
int port_os_unread(PortHandle handle) {
    DWORD bits = 0;
    COMSTAT status{};
    if (!ClearCommError(as_handle(handle), &bits, &status)) {
        return -1;
    }
    return static_cast<int>(status.cbInQue);
}
