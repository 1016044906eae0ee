// The simulated camera's trace: the format that pixfetch -T writes
// (docs/trace.md), from the camera's side of the line (who=camera), so that
// one reader (support/trace_reader.h) serves both. The pty shell
// (camera_sim.h) writes the header and the port's lines (the camera's own
// reads and writes), the link (sim_link.h) the frames both ways and what the
// camera made of them, the command set's words (sim_commands.h) the fields
// of what a request did.
//
// A line is the time in milliseconds with three decimals, the source, the
// event, key=value fields and, for the raw line, the bytes in hex:
//     12.345 port read n=7 C0 00 01 02 FD C1
// The writer keeps no clock: each line is given its moment, in seconds since
// the line was started; a line given an earlier moment than the one before
// it bears the one before, so that the times never go back. A line is
// written whole, and flushed, when it ends.
//
//   TraceWriter              a trace being written to a stream; lines from
//                            several threads never mix
//   TraceWriter::line        begin a line: its moment, source and event
//   TraceWriter::Line::number / word / hex / text / fields / bytes
//                            add a decimal number, a bare word, a byte as two
//                            hex digits, a quoted text, fields already
//                            formatted (" key=value ..."), the line's bytes
//   TraceWriter::Line::end   end the line and write it
//   trace_quoted             a text quoted and escaped as the format has it
//   control_name             the format's name of a control code (nak,
//                            reset-request, reset, unknown)
//   TRACE_FORMAT_VERSION     the format's number, the first line's format=
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "sim_frame.h"

namespace sim {

constexpr int TRACE_FORMAT_VERSION = 1;

class TraceWriter {
public:
    class Line {
    public:
        Line& number(const char* key, long long value);
        Line& word(const char* key, const std::string& word);
        Line& hex(const char* key, std::uint8_t byte);
        Line& text(const char* key, const std::string& text);
        Line& fields(const std::string& formatted);
        Line& bytes(const Bytes& bytes);
        void end();

    private:
        friend class TraceWriter;
        Line(TraceWriter& writer, double seconds, const char* source, const char* event);

        TraceWriter& writer_;
        double seconds_;
        std::string text_;
    };

    explicit TraceWriter(std::ostream& out) : out_(out) {}
    Line line(double seconds, const char* source, const char* event);

private:
    void put(double seconds, const std::string& rest);

    std::ostream& out_;
    std::mutex mu_;
    double last_seconds_ = 0;
};

std::string trace_quoted(const std::string& text);
const char* control_name(std::uint8_t code);

}  // namespace sim
