// The simulated camera's trace: the format that pixfetch -T writes
// (docs/trace.md), from the camera's side of the line (who=camera), so that
// one reader serves both. What the format is (its number, a line's syntax,
// the escaping, the words both sides share, the fields of a frame line) is
// support/trace_format.h, the format's home on this side of the tool; the
// other is the host's own writer, src/common/trace.cpp. The pty shell
// (camera_sim.h) writes the header and the port's lines (the camera's own
// reads and writes), the link (sim_link.h) the frames both ways and what the
// camera made of them, the command set's words (sim_commands.h) the fields
// of what a request did.
//
// The writer keeps no clock: each line is given its moment, in seconds since
// the line was started; a line given an earlier moment than the one before
// it bears the one before, so that the times never go back. A line is
// written whole, and flushed, when it ends. The first write that fails
// (a full disk, a file-size limit, a reader gone) stops the trace: no line
// is written after it, and failure says why.
//
//   TraceWriter              a trace being written to a stream; lines from
//                            several threads never mix
//   TraceWriter::line        begin a line: its moment, source and event
//   TraceWriter::Line::number / word / hex / text / fields / frame / bytes
//                            add to the line, as support::TraceFields does
//                            (a decimal number, a bare word, a byte as two
//                            hex digits, a quoted text, fields already
//                            built, a frame line's fields, the line's bytes)
//   TraceWriter::Line::end   end the line and write it
//   TraceWriter::failure     why the trace stopped short: the system's words
//                            for the write that failed ("" while none has)
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "support/trace_format.h"

namespace sim {

class TraceWriter {
public:
    class Line : public support::TraceFieldsOf<Line> {
    public:
        void end();

    private:
        friend class TraceWriter;
        Line(TraceWriter& writer, double seconds, const char* source, const char* event);

        TraceWriter& writer_;
        double seconds_;
        std::string source_;
        std::string event_;
    };

    explicit TraceWriter(std::ostream& out) : out_(out) {}
    Line line(double seconds, const char* source, const char* event);
    std::string failure() const;

private:
    void put(double seconds, const std::string& source, const std::string& event,
             const std::string& fields);

    std::ostream& out_;
    mutable std::mutex mu_;
    double last_seconds_ = 0;
    std::string failure_;
};

}  // namespace sim
