#include "sim_trace.h"

#include <algorithm>

namespace sim {

TraceWriter::Line::Line(TraceWriter& writer, double seconds, const char* source,
                        const char* event)
    : writer_(writer), seconds_(seconds), source_(source), event_(event) {}

void TraceWriter::Line::end() { writer_.put(seconds_, source_, event_, str()); }

TraceWriter::Line TraceWriter::line(double seconds, const char* source,
                                    const char* event) {
    return Line(*this, seconds, source, event);
}

void TraceWriter::put(double seconds, const std::string& source, const std::string& event,
                      const std::string& fields) {
    std::lock_guard lock(mu_);
    last_seconds_ = std::max(last_seconds_, seconds);
    out_ << support::trace_line(last_seconds_, source.c_str(), event.c_str(), fields);
    out_.flush();
}

}  // namespace sim
