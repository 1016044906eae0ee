#include "sim_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

TraceWriter::Line::Line(TraceWriter& writer, double seconds, const char* source,
                        const char* event)
    : writer_(writer), seconds_(seconds), source_(source), event_(event) {}

void TraceWriter::Line::end() { writer_.put(seconds_, source_, event_, str()); }

TraceWriter::Line TraceWriter::line(double seconds, const char* source,
                                    const char* event) {
    return Line(*this, seconds, source, event);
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
