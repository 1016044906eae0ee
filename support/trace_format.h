// The format of a trace that pixfetch -T writes (docs/trace.md), on the side
// of the tests and the simulated camera: one of the format's two homes. The
// other is the host's own writer, src/common/trace.cpp, which stays apart:
// it may not allocate and must be safe in a signal handler. Everything else
// that writes or reads a trace goes through this module: the simulated
// camera's writer (sim/sim_trace.h), the replay (sim/sim_replay.h) and the
// tests. It is written from the format's description, apart from the host's
// writer, so that a fault in that writer is not mirrored here; a change of
// the format's number or of its escaping is made in both homes and nowhere
// else (and scripts/make-traces then makes tests/traces/ afresh).
//
// A line is the time in milliseconds with three decimals, the source, the
// event, key=value fields (a value is a bare word or a quoted text, in
// which every byte outside 0x20-0x7E, and " and \, is escaped) and, for the
// raw line, the bytes in hex (bytes repeated as a run, XX*N or XXYY*N: the
// byte or group N times); one blank before each part, a line feed at the
// end:
//     12.345 port read n=7 C0 00 01 01 00 FD C1
//     12.345 port read n=40 last=20.000 C0 02 02 0C 00 00 00 00 00*32 C1
//
//   TRACE_FORMAT      the format's number, the first line's format=
//   TRACE_FORMAT_OLDEST
//                     the oldest format the readers take (format 1: a
//                     read line is one piece read, on Windows the bytes
//                     read one at a time, and no runs)
//   LINE_BYTES_MAX    the bytes one line may carry at most, runs counted
//                     whole: a reader refuses a line with more
//   SOURCE_..., EVENT_..., FIELD_..., WHO_...
//                     the words of the lines that the host's and the
//                     camera's traces share and that a reader takes a run
//                     apart by (the first line, the port's reads, writes,
//                     time-outs, failures, settings, recoveries and loss,
//                     the run's exit); the camera's own events are its
//                     writer's words
//   CONTROL_...       the control codes a frame line names
//
// Writing:
//   TraceFields       the fields and bytes of a line as they are built:
//                     number, word, hex, text add a field whose value is a
//                     decimal number, a bare word, a byte as two hex digits,
//                     a quoted text; fields adds the text of fields built
//                     before (str() of another); frame adds the fields of a
//                     `link frame` line (who sent it, its control byte,
//                     length and checksum); bytes adds the line's bytes,
//                     its last part, and runs the same with each byte or
//                     pair of bytes repeated as a run where that is
//                     shorter; str gives the text so far
//                     (" key=value ... XX ..."). TraceFieldsOf<Self> is the
//                     same for a builder that adds a step of its own.
//   frame_fields      the fields of a `link frame` line, as frame adds them
//   trace_line        one whole line: its time (in seconds), source and
//                     event, the fields (as str() gives them), the line feed
//   opening_fields    the first line's fields: " format=N who=WHO"
//   trace_opening     the first line, without its time:
//                     "app trace format=N who=WHO"
//   trace_quoted      a text quoted, every byte escaped as the format has it
//   control_name      the format's name of a control code (nak,
//                     reset-request, reset, unknown)
//
// Reading:
//   TraceLine         one line taken apart; field() gives a field's value
//                     ("" when absent), has() whether it is there
//   trace_time        a time as a line's or last= gives it (12.345) in
//                     microseconds; false when it is not one
//   read_trace        every line of a trace's text; a line without the
//                     format's shape has ok false and says why in problem
//   read_whole_trace  the same of its whole lines alone: a last line without
//                     its line end (a run cut short) is left out, wherever
//                     it was cut, and a CR before a line end is dropped
//                     (CR LF line ends, as a Windows editor leaves them)
//
//   crc32_text        the CRC-32 of bytes (the one of zip and PNG) as a save
//                     line's crc32= gives it: eight upper-case hex digits
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace support {

constexpr int TRACE_FORMAT = 2;
constexpr int TRACE_FORMAT_OLDEST = 1;
constexpr std::size_t LINE_BYTES_MAX = 65536;

inline constexpr char SOURCE_APP[] = "app";
inline constexpr char SOURCE_CAM[] = "cam";
inline constexpr char SOURCE_LINK[] = "link";
inline constexpr char SOURCE_PORT[] = "port";

// The first line: `app trace format=N who=host` or `who=camera`.
inline constexpr char EVENT_TRACE[] = "trace";
inline constexpr char FIELD_FORMAT[] = "format";
inline constexpr char FIELD_WHO[] = "who";
inline constexpr char WHO_HOST[] = "host";
inline constexpr char WHO_CAMERA[] = "camera";

// The port's lines: `port write n= sent=` and `port read n= [last=]`, each
// with its bytes (a read line's time is its first piece's, last= the time
// of its last where later); `port timeout op=` and `port error op=` (read,
// write); `port gone`; `port settings baud= ...`; `port recover`, `port
// line-errors` and `port purge`, the steps of a recovery. And the run's
// last line, `app exit code=`.
inline constexpr char EVENT_WRITE[] = "write";
inline constexpr char EVENT_READ[] = "read";
inline constexpr char FIELD_N[] = "n";
inline constexpr char FIELD_LAST[] = "last";
inline constexpr char FIELD_SENT[] = "sent";
inline constexpr char EVENT_TIMEOUT[] = "timeout";
inline constexpr char EVENT_ERROR[] = "error";
inline constexpr char FIELD_OP[] = "op";
inline constexpr char OP_READ[] = "read";
inline constexpr char OP_WRITE[] = "write";
inline constexpr char EVENT_GONE[] = "gone";
inline constexpr char EVENT_SETTINGS[] = "settings";
inline constexpr char FIELD_BAUD[] = "baud";
inline constexpr char EVENT_RECOVER[] = "recover";
inline constexpr char EVENT_LINE_ERRORS[] = "line-errors";
inline constexpr char EVENT_PURGE[] = "purge";
inline constexpr char EVENT_EXIT[] = "exit";
// `app redacted`, the second line of a trace whose pictures were withheld
// (pixfetch-sim --redact): its read replies' data bytes are stand-ins.
inline constexpr char EVENT_REDACTED[] = "redacted";
inline constexpr char FIELD_CODE[] = "code";

// A frame line, `link frame`: a control byte with its low bit set is a
// control frame's code, any other a data frame's sequence byte.
inline constexpr char EVENT_FRAME[] = "frame";
constexpr std::uint8_t CONTROL_BIT = 0x01;
constexpr std::uint8_t CONTROL_NAK = 0x81;
constexpr std::uint8_t CONTROL_RESET_REQUEST = 0x83;
constexpr std::uint8_t CONTROL_RESET = 0x85;

std::string trace_quoted(const std::string& text);
std::string bytes_in_runs(const Bytes& bytes);
const char* control_name(std::uint8_t code);
std::string frame_fields(const char* from, std::uint8_t control, std::size_t length,
                         bool checksum_ok);

// A builder of fields, Self, that may add a step of its own (the camera's
// writer's line adds its end); TraceFields is the plain one.
template <typename Self>
class TraceFieldsOf {
public:
    Self& number(const char* key, long long value) {
        return word(key, std::to_string(value));
    }
    Self& word(const char* key, const std::string& word) {
        text_ += std::string(" ") + key + "=" + word;
        return self();
    }
    Self& hex(const char* key, std::uint8_t byte) { return word(key, hex2(byte)); }
    Self& text(const char* key, const std::string& text) {
        return word(key, trace_quoted(text));
    }
    Self& fields(const std::string& built) {
        text_ += built;
        return self();
    }
    Self& frame(const char* from, std::uint8_t control, std::size_t length,
                bool checksum_ok) {
        return fields(frame_fields(from, control, length, checksum_ok));
    }
    Self& bytes(const Bytes& bytes) {
        for (std::uint8_t b : bytes) {
            text_ += " " + hex2(b);
        }
        return self();
    }
    Self& runs(const Bytes& bytes) { return fields(bytes_in_runs(bytes)); }
    const std::string& str() const { return text_; }

private:
    Self& self() { return static_cast<Self&>(*this); }
    std::string text_;
};

class TraceFields : public TraceFieldsOf<TraceFields> {};

std::string trace_line(double seconds, const char* source, const char* event,
                       const std::string& fields);
TraceFields opening_fields(const char* who);
std::string trace_opening(const char* who);

struct TraceLine {
    bool ok = false;
    std::string problem;
    std::string text;    // the line as written
    long long us = 0;    // the time, in microseconds since the trace began
    std::string source;  // app, cam, link, port
    std::string event;
    std::vector<std::pair<std::string, std::string>> fields;  // in order
    Bytes bytes;                                              // the hex part

    std::string field(const std::string& key) const;
    bool has(const std::string& key) const;
};

bool trace_time(const std::string& text, long long& us);
std::vector<TraceLine> read_trace(const std::string& text);
std::vector<TraceLine> read_whole_trace(const std::string& text);

std::string crc32_text(const Bytes& bytes);

}  // namespace support
