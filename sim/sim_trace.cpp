#include "sim_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace sim {

namespace {

using namespace support;

// In the order of TraceEvent, which the build checks.
constexpr EventWords EVENTS[] = {
    {TraceEvent::app_trace, SOURCE_APP, EVENT_TRACE},
    {TraceEvent::app_program, SOURCE_APP, "program"},
    {TraceEvent::app_args, SOURCE_APP, "args"},
    {TraceEvent::app_camera, SOURCE_APP, "camera"},
    {TraceEvent::app_host, SOURCE_APP, "host"},
    {TraceEvent::app_host_exit, SOURCE_APP, "host-exit"},
    {TraceEvent::port_device, SOURCE_PORT, "device"},
    {TraceEvent::port_read, SOURCE_PORT, EVENT_READ},
    {TraceEvent::port_write, SOURCE_PORT, EVENT_WRITE},
    {TraceEvent::port_wrong_speed, SOURCE_PORT, "wrong-speed"},
    {TraceEvent::port_hold, SOURCE_PORT, "hold"},
    {TraceEvent::port_let_go, SOURCE_PORT, "let-go"},
    {TraceEvent::port_hang_up, SOURCE_PORT, "hang-up"},
    {TraceEvent::port_close, SOURCE_PORT, "close"},
    {TraceEvent::link_frame, SOURCE_LINK, EVENT_FRAME},
    {TraceEvent::link_skipped, SOURCE_LINK, "skipped"},
    {TraceEvent::link_noise, SOURCE_LINK, "noise"},
    {TraceEvent::link_frame_short, SOURCE_LINK, "frame-short"},
    {TraceEvent::link_frame_overlong, SOURCE_LINK, "frame-overlong"},
    {TraceEvent::link_nak, SOURCE_LINK, "nak"},
    {TraceEvent::link_again, SOURCE_LINK, "again"},
    {TraceEvent::link_unanswered, SOURCE_LINK, "unanswered"},
    {TraceEvent::link_reset, SOURCE_LINK, "reset"},
    {TraceEvent::link_sequence_error, SOURCE_LINK, "sequence-error"},
    {TraceEvent::link_missing_reset, SOURCE_LINK, "missing-reset"},
    {TraceEvent::cam_fault, SOURCE_CAM, "fault"},
};

constexpr bool events_in_order() {
    std::size_t i = 0;
    for (const EventWords& row : EVENTS) {
        if (static_cast<std::size_t>(row.event) != i++) {
            return false;
        }
    }
    return i == static_cast<std::size_t>(TraceEvent::count);
}
static_assert(events_in_order(), "EVENTS is out of step with TraceEvent");

}  // namespace

const EventWords& event_words(TraceEvent event) {
    return EVENTS[static_cast<std::size_t>(event)];
}

std::vector<EventWords> camera_events() {
    return std::vector<EventWords>(std::begin(EVENTS), std::end(EVENTS));
}

TraceWriter::Line::Line(TraceWriter& writer, double seconds, const char* source,
                        const char* word)
    : writer_(writer), seconds_(seconds), source_(source), event_(word) {}

void TraceWriter::Line::end() { writer_.put(seconds_, source_, event_, str()); }

TraceWriter::Line TraceWriter::line(double seconds, TraceEvent event) {
    const EventWords& words = event_words(event);
    return Line(*this, seconds, words.source, words.word);
}

TraceWriter::Line TraceWriter::request(double seconds, const char* command) {
    return Line(*this, seconds, support::SOURCE_CAM, command);
}

std::string TraceWriter::failure() const {
    std::lock_guard lock(mu_);
    return failure_;
}

// A stream that failed leaves the system's error of the write in errno.
void TraceWriter::put(double seconds, const std::string& source, const std::string& event,
                      const std::string& fields) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) {
        return;
    }
    last_seconds_ = std::max(last_seconds_, seconds);
    errno = 0;
    out_ << support::trace_line(last_seconds_, source.c_str(), event.c_str(), fields);
    out_.flush();
    if (!out_) {
        failure_ = errno != 0 ? std::strerror(errno) : "a write failed";
    }
}

}  // namespace sim
