// A host's trace without the pictures (pixfetch-sim --redact): the same
// trace, with the data bytes of every read reply replaced by stand-in bytes
// of the same count, so that a user can send it without sending their
// photos, and its replay still makes the host do what it did. A pure
// function of the trace's text: no file, no process.
//
// What the host's behaviour depends on is kept: every frame's length and
// control byte, whether its checksum holds (a bad one stays bad, the same
// byte), the command echo, status byte and block length of a read reply,
// the first 12 bytes of each picture (the header fields jpeg mode reads:
// "head = N" and the cut stay as recorded), every other reply whole (the
// directory's names among them), and every line but the reads as it is
// (the app save lines' crc32= among them). The camera's bytes are taken
// apart into frames as the host takes them: from a start byte to an end
// byte, the host's every write, read time-out and purge starting afresh.
//
// The stand-ins of a read reply's data are bytes 00, the bytes that took
// an escape on the line (7D, C0, C1) stood in for by escaped 7D (7D 5D) at
// the end of the data, so that every read line keeps its count of line
// bytes; one or two of the 00 are changed so that the data adds up as it
// did, and the checksum stays the one recorded. Only where that cannot be
// (fewer than two bytes of 00 to change) is the checksum changed instead,
// so that the frame still adds up as it did, and its escape may then take
// a line byte more or less. The bytes outside every frame (those the host
// skips looking for a start byte: noise, or the rest of a frame it gave
// up) are 00. A read line's bytes are written with runs (00*4089, 7D5D*3).
// The second line of the trace says it was redacted (`app redacted`).
//
//   Redaction     the redacted trace, or why the trace cannot be redacted
//   redact_trace  redact a host's trace; a trace the replay cannot use
//                 (sim_replay.h: read_replay_script) is refused with the
//                 replay's reason, naming its line. A trace already
//                 redacted comes out the same.
#pragma once

#include <string>

namespace sim {

struct Redaction {
    bool ok = false;
    std::string text;     // the redacted trace, when ok
    std::string problem;  // why not ("trace line 3: ..."), when not
};

Redaction redact_trace(const std::string& trace_text);

}  // namespace sim
