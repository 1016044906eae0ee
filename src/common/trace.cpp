// The trace: lines built in one fixed buffer, each written with one write
// to a descriptor opened once, the time taken from the monotonic clock (the
// descriptor, the file it is and the clock are the platform's half,
// trace_os.h).
#include "common/trace.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "common/trace_os.h"

namespace {

// Room for every line the tool makes in one piece: the longest frame the
// host writes (8221 bytes, three characters each) with its fields.
constexpr int LINE_SIZE = 32768;
// Room for a read line's time, source, event and fields before its bytes.
constexpr int READ_LINE_HEAD = 96;
static_assert(READ_LINE_HEAD + 3 * TRACE_GROUP_SIZE + 1 <= LINE_SIZE,
              "a grouped read line fits the line buffer, to be written with one write");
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

// The line being built, and the bytes read and held for their read line,
// with the times of the first piece and of the last. The count is set after
// the bytes and times it covers, and cleared before a line takes them, so
// that a signal handler that finds it above 0 finds them whole and no line
// being built (trace_signal).
char s_line[LINE_SIZE];
int s_length = 0;
std::uint8_t s_group[TRACE_GROUP_SIZE];
volatile std::sig_atomic_t s_group_count = 0;
long long s_group_us = 0;
long long s_group_last_us = 0;

// A printed text, formatted once more for its line.
char s_print[TRACE_PRINT_SHOWN + 1];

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
        const int took = trace_os_write(bytes, count);
        if (took < 0) {
            stop_writing();
            return;
        }
        bytes += took;
        count -= took;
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

void put_digits(const char* digits, int count) {
    make_room(count);
    for (int i = 0; i < count; ++i) {
        s_line[s_length++] = digits[i];
    }
}

void put_decimal(long long value) {
    char digits[24];
    put_digits(digits, format_decimal(value, digits));
}

void put_time(long long us) {
    char stamp[32];
    put_digits(stamp, format_time(us, stamp));
}

// The start of a line, stamped with the time given.
void open_line(long long us, TraceSource source, const char* event) {
    s_length = 0;
    put_time(us);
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

// The bytes held, as one read line: the time of its first piece, and of
// its last where that is later.
void write_group() {
    const int count = s_group_count;
    if (count == 0) {
        return;
    }
    s_group_count = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    open_line(s_group_us, TRACE_PORT, "read");
    trace_int("n", count);
    if (s_group_last_us != s_group_us) {
        put_key("last");
        put_time(s_group_last_us);
    }
    trace_bytes(s_group, count);
    close_line();
}

}  // namespace

bool trace_start(const char* path) {
    trace_stop();
    s_failed = false;
    if (!trace_os_open(path)) {
        return false;
    }
    trace_os_start_clock();
    s_length = 0;
    s_group_count = 0;
    s_active = true;
    return true;
}

void trace_stop() {
    if (!trace_os_is_open()) {
        return;
    }
    write_group();
    s_active = false;
    if (!trace_os_close()) {
        s_failed = true;
    }
}

bool trace_active() { return s_active; }

bool trace_failed() { return s_failed; }

bool trace_is_file(const char* name) { return trace_os_is_file(name); }

void trace_begin(TraceSource source, const char* event) {
    if (!s_active) {
        return;
    }
    write_group();
    open_line(trace_os_elapsed_us(), source, event);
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
    const long long now = trace_os_elapsed_us();
    while (count > 0) {
        if (s_group_count == TRACE_GROUP_SIZE) {
            write_group();
        }
        const int held = s_group_count;
        const int room = TRACE_GROUP_SIZE - held;
        const int taken = count < room ? count : room;
        for (int i = 0; i < taken; ++i) {
            s_group[held + i] = bytes[i];
        }
        if (held == 0) {
            s_group_us = now;
        }
        s_group_last_us = now;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s_group_count = held + taken;
        bytes += taken;
        count -= taken;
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

// Built on the stack and written at once: an interrupted line in s_line is
// never touched, so a handler may interrupt any line. Reads held are no
// line being built (see s_group_count): a handler on the run's own thread
// writes them first, in the line buffer that nothing is using then.
void trace_signal(int signal_number, bool held_reads) {
    if (!s_active) {
        return;
    }
    if (held_reads) {
        write_group();
    }
    char line[96];
    int at = format_time(trace_os_elapsed_us(), line);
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
