// The trace: lines built in one fixed buffer, each written with one write
// to a descriptor opened once, the time taken from the monotonic clock.
#include "common/trace.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#endif

namespace {

// Room for every line the tool makes in one piece: the longest frame the
// host writes (8221 bytes, three characters each) with its fields.
constexpr int LINE_SIZE = 32768;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
const char* const SOURCE_NAMES[] = {"app", "cam", "link", "port"};

constexpr long long US_PER_MS = 1000;
constexpr int DECIMAL = 10;
constexpr std::uint32_t CRC32_POLYNOMIAL = 0xEDB88320;  // reflected 0x04C11DB7
constexpr std::uint32_t CRC32_ALL_BITS = 0xFFFFFFFF;

struct Crc32Table {
    std::uint32_t entries[256];
};

constexpr Crc32Table make_crc32_table() {
    Crc32Table table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? CRC32_POLYNOMIAL ^ (c >> 1) : c >> 1;
        }
        table.entries[n] = c;
    }
    return table;
}

constexpr Crc32Table CRC32_TABLE = make_crc32_table();

// Lines are written while a trace is active; the first write that fails
// ends that for good, and is kept to be told at the run's end.
bool s_active = false;
bool s_failed = false;

// The trace's descriptor, and the file it is (for trace_is_file) when that
// is a regular file or a pipe.
#ifdef _WIN32
HANDLE s_out = INVALID_HANDLE_VALUE;
bool s_own_file = false;
LARGE_INTEGER s_frequency{};
LARGE_INTEGER s_start{};
bool s_known_file = false;
BY_HANDLE_FILE_INFORMATION s_file{};
#else
int s_out = -1;
bool s_own_file = false;
timespec s_start{};
bool s_known_file = false;
dev_t s_device = 0;
ino_t s_inode = 0;
#endif

// The line being built, and the bytes read one at a time not yet written
// (with the time of the first of them).
char s_line[LINE_SIZE];
int s_length = 0;
std::uint8_t s_group[TRACE_GROUP_SIZE];
int s_group_count = 0;
long long s_group_us = 0;

// A printed text, formatted once more for its line.
char s_print[TRACE_PRINT_SHOWN + 1];

// Microseconds since the trace started.
long long elapsed_us() {
#ifdef _WIN32
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const long long ticks = now.QuadPart - s_start.QuadPart;
    return ticks / s_frequency.QuadPart * 1000000 +
           ticks % s_frequency.QuadPart * 1000000 / s_frequency.QuadPart;
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<long long>(now.tv_sec) - s_start.tv_sec) * 1000000 +
           (now.tv_nsec - s_start.tv_nsec) / 1000;
#endif
}

// The trace stops at the first write that fails: nothing more is written,
// and the calls find it inactive.
void stop_writing() {
    s_failed = true;
    s_active = false;
}

// Writes bytes to the trace, all of them unless the system refuses, which
// stops the trace. Uses system calls only and no allocation, so a signal
// handler may call it.
void write_out(const char* bytes, int count) {
    if (s_failed) {
        return;
    }
    while (count > 0) {
#ifdef _WIN32
        DWORD took = 0;
        if (WriteFile(s_out, bytes, static_cast<DWORD>(count), &took, nullptr) == 0 ||
            took == 0) {
            stop_writing();
            return;
        }
#else
        const ssize_t took = write(s_out, bytes, static_cast<std::size_t>(count));
        if (took < 0 && errno == EINTR) {
            continue;
        }
        if (took <= 0) {
            stop_writing();
            return;
        }
#endif
        bytes += took;
        count -= static_cast<int>(took);
    }
}

// Makes room for `count` more characters in the line, writing out what it
// holds when they would not fit.
void make_room(int count) {
    if (s_length + count > LINE_SIZE) {
        write_out(s_line, s_length);
        s_length = 0;
    }
}

void put_char(char c) {
    make_room(1);
    s_line[s_length++] = c;
}

void put_text(const char* text) {
    for (; *text != '\0'; ++text) {
        put_char(*text);
    }
}

void put_hex2(std::uint8_t value) {
    make_room(2);
    s_line[s_length++] = HEX_DIGITS[value >> 4];
    s_line[s_length++] = HEX_DIGITS[value & 0x0F];
}

// A number in decimal into `out`, which holds at least 21 characters;
// returns the count of characters written. No library call, for
// trace_signal's sake.
int format_decimal(long long value, char* out) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    unsigned long long magnitude = negative
                                       ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % DECIMAL);
        magnitude /= DECIMAL;
    } while (magnitude != 0);
    int at = 0;
    if (negative) {
        out[at++] = '-';
    }
    while (count > 0) {
        out[at++] = digits[--count];
    }
    return at;
}

// The time in milliseconds with three decimals into `out` (at least 32
// characters); returns the count written.
int format_time(long long us, char* out) {
    int at = format_decimal(us / US_PER_MS, out);
    const long long fraction = us % US_PER_MS;
    out[at++] = '.';
    out[at++] = static_cast<char>('0' + fraction / 100);
    out[at++] = static_cast<char>('0' + fraction / 10 % 10);
    out[at++] = static_cast<char>('0' + fraction % 10);
    return at;
}

void put_decimal(long long value) {
    char digits[24];
    const int count = format_decimal(value, digits);
    make_room(count);
    for (int i = 0; i < count; ++i) {
        s_line[s_length++] = digits[i];
    }
}

// The start of a line, stamped with the time given.
void open_line(long long us, TraceSource source, const char* event) {
    char stamp[32];
    const int count = format_time(us, stamp);
    s_length = 0;
    for (int i = 0; i < count; ++i) {
        s_line[s_length++] = stamp[i];
    }
    put_char(' ');
    put_text(SOURCE_NAMES[source]);
    put_char(' ');
    put_text(event);
}

void put_key(const char* key) {
    put_char(' ');
    put_text(key);
    put_char('=');
}

// One byte of a quoted text: printable ASCII as it is, the rest escaped,
// so that a line never breaks and every byte can be taken back.
void put_escaped(std::uint8_t value) {
    switch (value) {
        case '\n':
            put_text("\\n");
            return;
        case '\t':
            put_text("\\t");
            return;
        case '\r':
            put_text("\\r");
            return;
        case '"':
            put_text("\\\"");
            return;
        case '\\':
            put_text("\\\\");
            return;
        default:
            break;
    }
    if (value >= 0x20 && value < 0x7F) {
        put_char(static_cast<char>(value));
        return;
    }
    put_text("\\x");
    put_hex2(value);
}

void close_line() {
    put_char('\n');
    write_out(s_line, s_length);
    s_length = 0;
}

// The trace's descriptor: open_out opens it (a file created or replaced,
// or for "" standard error) without waiting, out_open tells whether it is
// open, close_out closes a file of its own (false when the close failed),
// forget_out marks it closed. note_file keeps which file it is, where it is
// a regular file or a pipe, and names_trace_file asks whether a name is that
// file. start_clock starts the trace's time.
#ifdef _WIN32

// A name as the system resolves it, to see whether it is a device.
char s_full_name[MAX_PATH * 2];
constexpr char DEVICE_PREFIX[] = "\\\\.\\";  // \\.\COM1, \\.\NUL

bool open_out(const char* path) {
    if (path[0] == '\0') {
        s_out = GetStdHandle(STD_ERROR_HANDLE);
        s_own_file = false;
    } else {
        // A named pipe without a reader fails at once: CreateFile never waits.
        s_out = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        s_own_file = true;
    }
    if (s_out == INVALID_HANDLE_VALUE || s_out == nullptr) {
        s_out = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

bool out_open() { return s_out != INVALID_HANDLE_VALUE; }

bool close_out() { return CloseHandle(s_out) != 0; }

void forget_out() { s_out = INVALID_HANDLE_VALUE; }

// Only a file on a disk has a volume and an index to compare; a pipe's
// handle has none.
void note_file() {
    s_known_file = GetFileType(s_out) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(s_out, &s_file);
}

// A name that the system turns into a device (COM1, NUL, con.txt) is never
// opened here: opening a serial port, even to ask, may move its lines.
bool names_trace_file(const char* name) {
    const DWORD length = GetFullPathNameA(name, sizeof s_full_name, s_full_name, nullptr);
    if (length == 0 || length >= sizeof s_full_name ||
        std::strncmp(s_full_name, DEVICE_PREFIX, sizeof DEVICE_PREFIX - 1) == 0) {
        return false;
    }
    const HANDLE other = CreateFileA(
        s_full_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = GetFileType(other) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(other, &info) &&
                      info.dwVolumeSerialNumber == s_file.dwVolumeSerialNumber &&
                      info.nFileIndexHigh == s_file.nFileIndexHigh &&
                      info.nFileIndexLow == s_file.nFileIndexLow;
    CloseHandle(other);
    return same;
}

void start_clock() {
    QueryPerformanceFrequency(&s_frequency);
    QueryPerformanceCounter(&s_start);
}

#else

// A named pipe is opened without waiting for a reader (none: ENXIO, a file
// that cannot be created); once open, its writes wait as any pipe's do.
bool open_out(const char* path) {
    if (path[0] == '\0') {
        s_out = STDERR_FILENO;
        s_own_file = false;
        return true;
    }
    s_out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    s_own_file = true;
    if (s_out < 0) {
        return false;
    }
    const int flags = fcntl(s_out, F_GETFL);
    if (flags == -1 || fcntl(s_out, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(s_out);
        s_out = -1;
        return false;
    }
    return true;
}

bool out_open() { return s_out >= 0; }

// A close that the system interrupted has closed the descriptor all the same.
bool close_out() { return close(s_out) == 0 || errno == EINTR; }

void forget_out() { s_out = -1; }

// A terminal or /dev/null is no file that holds the trace; a regular file or
// a pipe is.
void note_file() {
    struct stat info {};
    s_known_file =
        fstat(s_out, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
    s_device = info.st_dev;
    s_inode = info.st_ino;
}

bool names_trace_file(const char* name) {
    struct stat info {};
    return stat(name, &info) == 0 && info.st_dev == s_device && info.st_ino == s_inode;
}

void start_clock() { clock_gettime(CLOCK_MONOTONIC, &s_start); }

#endif

// The bytes read one at a time so far, as one read line.
void write_group() {
    if (s_group_count == 0) {
        return;
    }
    open_line(s_group_us, TRACE_PORT, "read");
    trace_int("n", s_group_count);
    const int count = s_group_count;
    s_group_count = 0;
    trace_bytes(s_group, count);
    close_line();
}

}  // namespace

bool trace_start(const char* path) {
    trace_stop();
    s_failed = false;
    if (!open_out(path)) {
        return false;
    }
    note_file();
    start_clock();
    s_length = 0;
    s_group_count = 0;
    s_active = true;
    return true;
}

void trace_stop() {
    if (!out_open()) {
        return;
    }
    write_group();
    s_active = false;
    s_known_file = false;
    if (s_own_file && !close_out()) {
        s_failed = true;
    }
    forget_out();
}

bool trace_active() { return s_active; }

bool trace_failed() { return s_failed; }

bool trace_is_file(const char* name) { return s_known_file && names_trace_file(name); }

void trace_begin(TraceSource source, const char* event) {
    if (!s_active) {
        return;
    }
    write_group();
    open_line(elapsed_us(), source, event);
}

void trace_int(const char* key, long long value) {
    if (!s_active) {
        return;
    }
    put_key(key);
    put_decimal(value);
}

void trace_hex2(const char* key, std::uint8_t value) {
    if (!s_active) {
        return;
    }
    put_key(key);
    put_hex2(value);
}

void trace_word(const char* key, const char* word) {
    if (!s_active) {
        return;
    }
    put_key(key);
    put_text(word);
}

void trace_text(const char* key, const char* text) {
    if (!s_active) {
        return;
    }
    put_key(key);
    put_char('"');
    for (; *text != '\0'; ++text) {
        put_escaped(static_cast<std::uint8_t>(*text));
    }
    put_char('"');
}

void trace_text_bytes(const char* key, const char* bytes, std::size_t count) {
    if (!s_active) {
        return;
    }
    put_key(key);
    put_char('"');
    for (std::size_t i = 0; i < count; ++i) {
        put_escaped(static_cast<std::uint8_t>(bytes[i]));
    }
    put_char('"');
}

void trace_crc(const char* key, const std::uint8_t* bytes, std::size_t count) {
    if (!s_active) {
        return;
    }
    const std::uint32_t crc = trace_crc32(bytes, count);
    put_key(key);
    for (int shift = 24; shift >= 0; shift -= 8) {
        put_hex2(static_cast<std::uint8_t>(crc >> shift));
    }
}

void trace_bytes(const std::uint8_t* bytes, int count) {
    if (!s_active) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        make_room(3);
        s_line[s_length++] = ' ';
        s_line[s_length++] = HEX_DIGITS[bytes[i] >> 4];
        s_line[s_length++] = HEX_DIGITS[bytes[i] & 0x0F];
    }
}

void trace_end() {
    if (!s_active) {
        return;
    }
    close_line();
}

void trace_read(const std::uint8_t* bytes, int count) {
    if (!s_active) {
        return;
    }
    trace_begin(TRACE_PORT, "read");
    trace_int("n", count);
    trace_bytes(bytes, count);
    close_line();
}

void trace_read_byte(std::uint8_t value) {
    if (!s_active) {
        return;
    }
    if (s_group_count == 0) {
        s_group_us = elapsed_us();
    }
    s_group[s_group_count++] = value;
    if (s_group_count == TRACE_GROUP_SIZE) {
        write_group();
    }
}

void trace_print(const char* name, const char* format, std::va_list arguments) {
    if (!s_active) {
        return;
    }
    const int length = std::vsnprintf(s_print, sizeof s_print, format, arguments);
    if (length < 0) {
        return;
    }
    const int shown = length < TRACE_PRINT_SHOWN ? length : TRACE_PRINT_SHOWN;
    trace_begin(TRACE_APP, "print");
    trace_word("name", name);
    trace_int("bytes", length);
    if (shown < length) {
        trace_int("shown", shown);
    }
    trace_text_bytes("text", s_print, static_cast<std::size_t>(shown));
    close_line();
}

// Built on the stack and written at once: the interrupted line in s_line is
// never touched, so a handler may interrupt any line.
void trace_signal(int signal_number) {
    if (!s_active) {
        return;
    }
    char line[96];
    int at = format_time(elapsed_us(), line);
    for (const char* text = " app signal number="; *text != '\0'; ++text) {
        line[at++] = *text;
    }
    at += format_decimal(signal_number, line + at);
    line[at++] = '\n';
    write_out(line, at);
}

void trace_finish(int exit_code) {
    if (!s_active) {
        return;
    }
    trace_begin(TRACE_APP, "exit");
    trace_int("code", exit_code);
    close_line();
}

std::uint32_t trace_crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = CRC32_ALL_BITS;
    for (std::size_t i = 0; i < count; ++i) {
        crc = CRC32_TABLE.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ CRC32_ALL_BITS;
}
