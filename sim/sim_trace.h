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
// Every line is one of the camera's events, one row each of the table
// EVENTS (sim_trace.cpp): its source and its word, the source words those
// of the format's home. A line is begun by its event alone, so that a
// source word is written one way, the table's, and what the camera writes
// is the table, which a test holds against docs/trace.md. The one line
// whose word is not the table's is a request's: its word is the command's
// name in the command set (sim_commands.h), as the host's trace names it.
//
// The writer keeps no clock: each line is given its moment, in seconds since
// the line was started; a line given an earlier moment than the one before
// it bears the one before, so that the times never go back. A line is
// written whole, and flushed, when it ends. The first write that fails
// (a full disk, a file-size limit, a reader gone) stops the trace: no line
// is written after it, and failure says why.
//
//   TraceEvent               the camera's events, but for a request's
//   EventWords               an event's source and word; event_words gives
//                            an event's, camera_events every event's
//   TraceWriter              a trace being written to a stream; lines from
//                            several threads never mix
//   TraceWriter::line        begin a line: its moment and its event
//   TraceWriter::request     begin a request's line: its moment and the
//                            command's name
//   TraceWriter::Line::number / word / hex / text / fields / frame / bytes
//                            add to the line, as support::TraceFields does
//                            (a decimal number, a bare word, a byte as two
//                            hex digits, a quoted text, fields already
//                            built, a frame line's fields, the line's bytes)
//   TraceWriter::Line::end   end the line and write it
//   TraceWriter::failure     why the trace stopped short: the system's words
//                            for the write that failed ("" while none has)
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "support/trace_format.h"

namespace sim {

enum class TraceEvent {
    app_trace,
    app_program,
    app_args,
    app_camera,
    app_host,
    app_host_exit,
    port_device,
    port_read,
    port_write,
    port_wrong_speed,
    port_hold,
    port_let_go,
    port_hang_up,
    port_close,
    link_frame,
    link_skipped,
    link_noise,
    link_frame_short,
    link_frame_overlong,
    link_nak,
    link_again,
    link_unanswered,
    link_reset,
    link_sequence_error,
    link_missing_reset,
    cam_fault,
    count,
};

struct EventWords {
    TraceEvent event;
    const char* source;
    const char* word;
};

const EventWords& event_words(TraceEvent event);
std::vector<EventWords> camera_events();

class TraceWriter {
public:
    class Line : public support::TraceFieldsOf<Line> {
    public:
        void end();

    private:
        friend class TraceWriter;
        Line(TraceWriter& writer, double seconds, const char* source, const char* word);

        TraceWriter& writer_;
        double seconds_;
        std::string source_;
        std::string event_;
    };

    explicit TraceWriter(std::ostream& out) : out_(out) {}
    Line line(double seconds, TraceEvent event);
    Line request(double seconds, const char* command);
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
