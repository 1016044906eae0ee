#include "sim_record.h"

#include <sstream>
#include <utility>

namespace sim {

std::string format_counters(const Counters& c) {
    std::ostringstream out;
    auto row = [&](const char* name, std::uint64_t value) {
        out << name << ' ' << value << '\n';
    };
    row("line_bytes_received", c.line_bytes_received);
    row("line_bytes_sent", c.line_bytes_sent);
    row("frames_received", c.frames_received);
    row("frames_sent", c.frames_sent);
    row("requests", c.requests);
    row("duplicates", c.duplicates);
    row("bad_frames", c.bad_frames);
    row("naks_sent", c.naks_sent);
    row("naks_received", c.naks_received);
    row("retransmissions", c.retransmissions);
    row("naks_unanswered", c.naks_unanswered);
    row("resets_requested", c.resets_requested);
    row("resets_received", c.resets_received);
    row("unexpected_resets", c.unexpected_resets);
    row("missing_resets", c.missing_resets);
    row("unexpected_controls", c.unexpected_controls);
    row("sequence_errors", c.sequence_errors);
    row("faults_applied", c.faults_applied);
    row("unknown_requests", c.unknown_requests);
    row("stray_bytes", c.stray_bytes);
    row("overlong_frames", c.overlong_frames);
    row("bytes_flipped_sent", c.bytes_flipped_sent);
    row("bytes_flipped_received", c.bytes_flipped_received);
    row("connects", c.connects);
    row("files_opened", c.files_opened);
    row("blocks_sent", c.blocks_sent);
    row("wrong_speed_bytes", c.wrong_speed_bytes);
    return out.str();
}

void LineRecord::note_received(const DecodedFrame& frame) {
    received.push_back(
        LineFrame{frame.control, frame.payload, frame.line, frame.checksum_ok});
}

void LineRecord::note_sent(LineFrame frame) { sent.push_back(std::move(frame)); }

void LineRecord::clear() {
    received.clear();
    sent.clear();
    counters = Counters{};
}

}  // namespace sim
