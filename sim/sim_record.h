// The simulated camera's record of its line: every frame in each direction
// and counts of what happened. The link writes it as it takes bytes in and
// sends frames; tests and programs read it. (The trace, the same events as
// lines of text, is the link's: sim_trace.h.)
//
//   LineFrame          one frame in the record
//   Counters           counts of what happened on the line
//   format_counters    one line per counter, "name value"
//   LineRecord         the frames both ways and the counters
//   LineRecord::note_received   add a frame the camera received
//   LineRecord::note_sent       add a frame the camera sent
//   LineRecord::clear           empty the record and zero the counters
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_frame.h"

namespace sim {

// One frame in the record. For frames the camera received, line is the raw
// bytes from start to end byte as they arrived. For frames it sent, control
// and payload are what the frame carries and line is exactly what went on
// the line for this sending (noise, a corrupted checksum, flipped bytes
// included).
struct LineFrame {
    std::uint8_t control = 0;
    Bytes payload;
    Bytes line;
    bool checksum_ok = true;
};

struct Counters {
    std::uint64_t line_bytes_received = 0;
    std::uint64_t line_bytes_sent = 0;
    std::uint64_t frames_received = 0;  // complete frames, good or bad
    std::uint64_t frames_sent = 0;      // sendings, resends included
    std::uint64_t requests = 0;         // intact data frames carried out
    std::uint64_t duplicates = 0;       // host resends answered again
    std::uint64_t bad_frames = 0;       // received with a bad checksum
    std::uint64_t naks_sent = 0;
    std::uint64_t naks_received = 0;
    std::uint64_t retransmissions = 0;      // frames sent again for a NAK
    std::uint64_t naks_unanswered = 0;      // NAKs after the fifth sending
    std::uint64_t resets_requested = 0;     // 0x83 replies sent
    std::uint64_t resets_received = 0;      // reset frames after a 0x83
    std::uint64_t unexpected_resets = 0;    // reset frames not asked for
    std::uint64_t missing_resets = 0;       // a request came instead of a reset
    std::uint64_t unexpected_controls = 0;  // other control frames received
    std::uint64_t sequence_errors = 0;      // host data frames breaking the rule
    std::uint64_t faults_applied = 0;
    std::uint64_t unknown_requests = 0;
    std::uint64_t stray_bytes = 0;      // received outside any frame
    std::uint64_t overlong_frames = 0;  // received frames dropped as too long
    std::uint64_t bytes_flipped_sent = 0;
    std::uint64_t bytes_flipped_received = 0;
    std::uint64_t connects = 0;
    std::uint64_t files_opened = 0;
    std::uint64_t blocks_sent = 0;  // non-empty read replies
    // Received while the host's line ran at another speed than the camera
    // listens at (and dropped unseen).
    std::uint64_t wrong_speed_bytes = 0;
};

std::string format_counters(const Counters& counters);

struct LineRecord {
    std::vector<LineFrame> received;
    std::vector<LineFrame> sent;
    Counters counters;

    void note_received(const DecodedFrame& frame);
    void note_sent(LineFrame frame);
    void clear();
};

}  // namespace sim
