// The serial port's platform half on POSIX termios.
//
// Port n is the device named by the environment variable PIXFETCH_COM<n>, or
// /dev/ttyS<n-1> when it is not set. The device is opened without waiting for
// a carrier and without becoming the controlling terminal, and is held
// exclusively: a lock keeps out a second run of this tool, and the terminal's
// exclusive mode other programs. A terminal already in exclusive mode belongs
// to another program and is refused, also for root (whom the mode does not
// stop); exclusive mode is undone at close only where this open set it. The
// line is raw: every byte value passes unchanged both ways. The descriptor
// stays non-blocking; reads and writes wait for the line with poll() until
// their time-outs pass.
// Reads take whatever the driver holds, up to a queue's size, into a buffer
// that hands it out one byte per port_os_read_byte: the driver's input queue
// continues in it, so a purge empties it too. One system call per byte would
// make the host's CPU, not the line, the limit of a fast line. Each such read
// is one piece of the trace's read line, which groups the reads up to the
// next other line (common/trace.h). The line errors come from the driver's
// counters (TIOCGICOUNT) where it keeps them; the adapter's facts
// (port_os_adapter) are not this file's: on Linux sysfs's (port_sysfs.cpp),
// on another system none (port_no_adapter.cpp), as the build picks.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "common/trace.h"
#include "port/port_os.h"

namespace {

constexpr char DEVICE_VARIABLE_PREFIX[] = "PIXFETCH_COM";
constexpr char DEFAULT_DEVICE_PREFIX[] = "/dev/ttyS";
constexpr int NAME_BUFFER_SIZE = 32;
constexpr int BITS_PER_CHARACTER = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t MS_PER_SECOND = 1000;

// Time-outs of the open port: a read of one byte waits at most
// s_read_total_ms; a write of n bytes at most n * per-byte + s_write_constant_ms.
std::int64_t s_read_total_ms = 0;
std::int64_t s_write_constant_ms = 0;
std::uint32_t s_baud_rate = PORT_BAUD_DEFAULT;

#ifdef TIOCGICOUNT
// The driver's error counters at the last look.
serial_icounter_struct s_counted{};
#endif

// Set while the open device's exclusive mode is of this open's making. Read
// by port_os_close, also from a signal handler.
volatile sig_atomic_t s_exclusive_ours = 0;

// The name of a numbered port without its variable: /dev/ttyS<n-1>.
char s_numbered_name[NAME_BUFFER_SIZE];

// Bytes taken from the driver and not yet handed out: s_read_ahead[s_next]
// up to s_read_ahead[s_held - 1].
std::uint8_t s_read_ahead[PORT_QUEUE_SIZE];
int s_held = 0;
int s_next = 0;

void forget_read_ahead() {
    s_held = 0;
    s_next = 0;
}

std::int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * MS_PER_SECOND + now.tv_nsec / 1000000;
}

// Waits until the descriptor is ready for `events` or the deadline passes:
// 1 ready (or hung up: the next call reports it), 0 time-out, -1 failure.
int wait_until(int fd, short events, std::int64_t deadline_ms) {
    for (;;) {
        const std::int64_t left = deadline_ms - now_ms();
        if (left <= 0) {
            return 0;
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) {
            return 1;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
    }
}

speed_t speed_for_baud(std::uint32_t baud_rate) {
    switch (baud_rate) {
        case PORT_BAUD_SELECTOR_1:
            return B9600;
        case PORT_BAUD_SELECTOR_2:
            return B19200;
        case PORT_BAUD_DEFAULT:
            return B38400;
        default:
            return B0;
    }
}

tcflag_t size_flag(std::uint8_t byte_size) {
    switch (byte_size) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// The record's settings as termios flags: raw bytes, the character format,
// the receiver on, modem status lines other than CTS not waited for.
// Whether the device takes them is all that decides whether it is a serial
// line.
bool apply_line_settings(int fd, const SerialPort& port) {
    const speed_t speed = speed_for_baud(port.baud_rate);
    if (speed == B0) {
        return false;
    }
    termios settings{};
    tcgetattr(fd, &settings);  // fields this routine does not set stay as read
    cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if ((port.flow_bits & PORT_FLOW_XON_XOFF) != 0) {
        settings.c_iflag |= IXON | IXOFF;
    }
    settings.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // No parity and one stop bit, the only values the record holds.
    settings.c_cflag |= size_flag(port.byte_size) | CREAD | CLOCAL;
    if ((port.flow_bits & PORT_FLOW_CTS_RTS) != 0) {
        settings.c_cflag |= CRTSCTS;
    }
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// The reason an open of the device failed with `code`.
PortFailure failure_of_open(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
            return PORT_FAILURE_MISSING;
        case EACCES:
        case EPERM:
            return PORT_FAILURE_PERMISSION;
        case EBUSY:
            return PORT_FAILURE_BUSY;
        default:
            return PORT_FAILURE_OTHER;
    }
}

// Takes the device for this process alone: the lock keeps out a second run
// of the tool, exclusive mode other programs that open the terminal. A
// terminal already in exclusive mode is another program's. A device that is
// no terminal has no exclusive mode; the line settings then refuse it.
bool hold_for_this_process(int fd, PortOpenError* error) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        *error = {code == EWOULDBLOCK ? PORT_FAILURE_BUSY : PORT_FAILURE_OTHER, code};
        return false;
    }
#ifdef TIOCGEXCL
    int held_by_another = 0;
    if (ioctl(fd, TIOCGEXCL, &held_by_another) == 0 && held_by_another != 0) {
        *error = {PORT_FAILURE_BUSY, EBUSY};
        return false;
    }
#endif
    // Marked before it is set, so that a signal in between cannot leave it
    // set: undoing a mode nobody holds is harmless.
    s_exclusive_ours = 1;
    if (ioctl(fd, TIOCEXCL) != 0) {
        s_exclusive_ours = 0;
    }
    return true;
}

// The result of a read or write that failed with `code`.
int failure_of(int code) { return port_os_code_means_lost(code) ? PORT_OS_LOST : -1; }

}  // namespace

const char* port_os_numbered_device(std::uint8_t port_number) {
    char variable[NAME_BUFFER_SIZE];
    std::snprintf(variable, sizeof variable, "%s%u", DEVICE_VARIABLE_PREFIX,
                  static_cast<unsigned>(port_number));
    const char* path = std::getenv(variable);
    if (path != nullptr && path[0] != '\0') {
        return path;
    }
    std::snprintf(s_numbered_name, sizeof s_numbered_name, "%s%d", DEFAULT_DEVICE_PREFIX,
                  port_number - 1);
    return s_numbered_name;
}

int port_os_configure(SerialPort* port, const char* device, PortOpenError* error,
                      std::uint32_t read_interval_ms,
                      std::uint32_t read_total_constant_ms,
                      std::uint32_t write_total_constant_ms) {
    // Every read asks for one byte, so the gap between bytes never ends one.
    (void)read_interval_ms;

    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    port->handle = fd < 0 ? PORT_NO_HANDLE : fd;
    if (fd < 0) {
        *error = {failure_of_open(errno), errno};
        return 0;
    }
    if (!hold_for_this_process(fd, error)) {
        port->handle = PORT_NO_HANDLE;
        close(fd);
        return 0;
    }

    // The driver's queues have sizes of its own; an end to any transfer and
    // empty queues are all that is asked for here.
    tcflush(fd, TCIOFLUSH);
    forget_read_ahead();
    s_read_total_ms = PORT_READ_MS_PER_BYTE + std::int64_t{read_total_constant_ms};
    s_write_constant_ms = write_total_constant_ms;
    s_baud_rate = port->baud_rate;

    if (!apply_line_settings(fd, *port)) {
        *error = {PORT_FAILURE_NOT_SERIAL, errno};
        return 0;
    }
    // DTR and RTS on; a device without modem lines (a pseudo-terminal)
    // refuses this, which does not matter to the line.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
#ifdef TIOCGICOUNT
    s_counted = {};
    ioctl(fd, TIOCGICOUNT, &s_counted);
#endif
    return 1;
}

int port_os_set_line(const SerialPort* port) {
    s_baud_rate = port->baud_rate;
    return apply_line_settings(static_cast<int>(port->handle), *port) ? 1 : 0;
}

void port_os_line_facts(PortHandle handle, PortLineFacts* facts) {
    const int fd = static_cast<int>(handle);
    termios settings{};
    *facts = {0, 0, "", "", 0, 0, -1, 0, 0, -1, 0, 0};
    facts->read_ms = static_cast<int>(s_read_total_ms);
    facts->write_ms_per_byte = static_cast<int>(PORT_WRITE_MS_PER_BYTE);
    facts->write_constant_ms = static_cast<int>(s_write_constant_ms);
    if (tcgetattr(fd, &settings) != 0) {
        return;
    }
    switch (cfgetospeed(&settings)) {
        case B9600:
            facts->baud = PORT_BAUD_SELECTOR_1;
            break;
        case B19200:
            facts->baud = PORT_BAUD_SELECTOR_2;
            break;
        case B38400:
            facts->baud = PORT_BAUD_DEFAULT;
            break;
        default:
            break;
    }
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            facts->data_bits = 5;
            break;
        case CS6:
            facts->data_bits = 6;
            break;
        case CS7:
            facts->data_bits = 7;
            break;
        default:
            facts->data_bits = 8;
            break;
    }
    facts->parity = (settings.c_cflag & PARENB) == 0   ? "none"
                    : (settings.c_cflag & PARODD) != 0 ? "odd"
                                                       : "even";
    facts->stop_bits = (settings.c_cflag & CSTOPB) != 0 ? "2" : "1";
    facts->cts_flow = (settings.c_cflag & CRTSCTS) != 0 ? 1 : 0;
    facts->rts_flow = facts->cts_flow;  // one flag for both directions
    facts->xon_xoff = (settings.c_iflag & (IXON | IXOFF)) != 0 ? 1 : 0;
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        facts->dtr = (lines & TIOCM_DTR) != 0 ? 1 : 0;
    }
}

bool port_os_line_errors(PortHandle handle, PortLineErrors* errors) {
#ifdef TIOCGICOUNT
    serial_icounter_struct now{};
    if (handle == PORT_NO_HANDLE ||
        ioctl(static_cast<int>(handle), TIOCGICOUNT, &now) != 0) {
        return false;
    }
    *errors = {static_cast<unsigned>(now.frame - s_counted.frame),
               static_cast<unsigned>(now.overrun - s_counted.overrun),
               static_cast<unsigned>(now.parity - s_counted.parity),
               static_cast<unsigned>(now.brk - s_counted.brk),
               static_cast<unsigned>(now.buf_overrun - s_counted.buf_overrun)};
    s_counted = now;
    return true;
#else
    (void)handle;
    (void)errors;
    return false;
#endif
}

int port_os_unread(PortHandle handle) {
    int queued = 0;
    if (handle == PORT_NO_HANDLE ||
        ioctl(static_cast<int>(handle), FIONREAD, &queued) != 0) {
        return -1;
    }
    return queued + (s_held - s_next);
}

const char* port_os_error_text(int code) { return std::strerror(code); }

// A hung-up terminal fails writes and line calls with EIO; some USB serial
// drivers report a vanished device as ENXIO or ENODEV.
bool port_os_code_means_lost(int code) {
    return code == EIO || code == ENXIO || code == ENODEV;
}

int port_os_read_byte(PortHandle handle, std::uint8_t* destination) {
    if (handle == PORT_NO_HANDLE) {
        return -1;
    }
    if (s_next < s_held) {
        *destination = s_read_ahead[s_next++];
        return 1;
    }
    const int fd = static_cast<int>(handle);
    const std::int64_t deadline = now_ms() + s_read_total_ms;
    for (;;) {
        const ssize_t got = read(fd, s_read_ahead, sizeof s_read_ahead);
        if (got > 0) {
            trace_read(s_read_ahead, static_cast<int>(got));
            s_held = static_cast<int>(got);
            s_next = 1;
            *destination = s_read_ahead[0];
            return 1;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            const int ready = wait_until(fd, POLLIN, deadline);
            if (ready <= 0) {
                return ready;
            }
            continue;
        }
        // A terminal in raw mode reads end of file only once it is hung up.
        return got == 0 ? PORT_OS_LOST : failure_of(errno);
    }
}

int port_os_write(PortHandle handle, int count, const std::uint8_t* bytes) {
    if (handle == PORT_NO_HANDLE) {
        return -1;
    }
    const int fd = static_cast<int>(handle);
    const std::int64_t deadline =
        now_ms() + std::int64_t{PORT_WRITE_MS_PER_BYTE} * count + s_write_constant_ms;
    int written = 0;
    while (written < count) {
        const ssize_t took =
            write(fd, bytes + written, static_cast<std::size_t>(count - written));
        if (took > 0) {
            written += static_cast<int>(took);
            continue;
        }
        if (took < 0 && errno == EINTR) {
            continue;
        }
        if (took < 0 && errno == EAGAIN) {
            const int ready = wait_until(fd, POLLOUT, deadline);
            if (ready == 0) {
                break;  // the handshake held the line: a short count
            }
            if (ready < 0) {
                return -1;
            }
            continue;
        }
        return failure_of(errno);
    }
    // The block has gone out once the driver's output queue is empty.
    int queued = 0;
    for (;;) {
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) {
            if (port_os_code_means_lost(errno)) {
                return PORT_OS_LOST;
            }
            break;
        }
        if (queued <= 0) {
            break;
        }
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            break;
        }
        std::int64_t wait_ms =
            std::int64_t{queued} * BITS_PER_CHARACTER * MS_PER_SECOND / s_baud_rate;
        if (wait_ms < 1) {
            wait_ms = 1;
        }
        if (wait_ms > left) {
            wait_ms = left;
        }
        const timespec pause{static_cast<time_t>(wait_ms / MS_PER_SECOND),
                             static_cast<long>(wait_ms % MS_PER_SECOND) * 1000000};
        nanosleep(&pause, nullptr);
    }
    return written - (queued > 0 ? queued : 0);
}

// A termios device keeps no error state that holds up reads or writes (a
// failed call reports its error once), so there is nothing to clear.
int port_os_clear_errors(PortHandle handle) {
    (void)handle;
    return 0;
}

int port_os_purge(PortHandle handle) {
    forget_read_ahead();
    if (handle != PORT_NO_HANDLE && tcflush(static_cast<int>(handle), TCIOFLUSH) != 0 &&
        port_os_code_means_lost(errno)) {
        return PORT_OS_LOST;
    }
    return 0;
}

void port_os_close(PortHandle handle) {
    forget_read_ahead();
    if (handle != PORT_NO_HANDLE) {
        const int fd = static_cast<int>(handle);
        if (s_exclusive_ours != 0) {
            ioctl(fd, TIOCNXCL);
            s_exclusive_ours = 0;
        }
        close(fd);
    }
}
