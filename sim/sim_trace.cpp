#include "sim_trace.h"

#include <algorithm>

namespace sim {

TraceWriter::Line::Line(TraceWriter& writer, double seconds, const char* source,
                        const char* event)
    : writer_(writer), seconds_(seconds), source_(source), event_(event) {}

TraceWriter::Line& TraceWriter::Line::number(const char* key, long long value) {
    fields_.number(key, value);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::word(const char* key, const std::string& word) {
    fields_.word(key, word);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::hex(const char* key, std::uint8_t byte) {
    fields_.hex(key, byte);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::text(const char* key, const std::string& text) {
    fields_.text(key, text);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::fields(const std::string& built) {
    fields_.fields(built);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::frame(const char* from, std::uint8_t control,
                                            std::size_t length, bool checksum_ok) {
    fields_.frame(from, control, length, checksum_ok);
    return *this;
}

TraceWriter::Line& TraceWriter::Line::bytes(const Bytes& bytes) {
    fields_.bytes(bytes);
    return *this;
}

void TraceWriter::Line::end() { writer_.put(seconds_, source_, event_, fields_); }

TraceWriter::Line TraceWriter::line(double seconds, const char* source,
                                    const char* event) {
    return Line(*this, seconds, source, event);
}

void TraceWriter::put(double seconds, const std::string& source, const std::string& event,
                      const support::TraceFields& fields) {
    std::lock_guard lock(mu_);
    last_seconds_ = std::max(last_seconds_, seconds);
    out_ << support::trace_line(last_seconds_, source.c_str(), event.c_str(), fields);
    out_.flush();
}

}  // namespace sim
