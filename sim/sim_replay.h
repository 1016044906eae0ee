// The camera of a recorded run: the camera's side of a trace that
// pixfetch -T wrote (docs/trace.md), played back to a host, so that a trace
// becomes a test. A camera side (camera_side.h) with no thread, pty or
// clock: CameraSim serves it, tests drive it directly.
//
// The host's frames of a trace are its `port write` lines, one frame each,
// the bytes that went out (`sent`) byte for byte; the camera's answer to
// each is every `port read` line after it and before the next write, in
// those pieces (bytes read before the first write go with the first
// answer). A `port timeout` among them marks where the host waited in vain,
// a `port gone` that the line went away.
//
// Each frame the host sends is checked against the next frame of the trace,
// byte for byte, stuffing and sequence byte included; a frame that matches
// is answered with its recorded pieces. Without timing they go out at once,
// but for those after a time-out of the host, which keep their recorded
// gap, so that the host times out where it did; with timing every piece
// keeps its gap from the one before it (the first from the host's write).
// Where the device was gone the line is hung up, at the same place and
// once the host has read what came before. At the first byte that differs
// the replay has nothing more to answer: once that frame's end byte has
// come it hangs the line up, so that the host ends at once.
//
//   ReplayFrame          one frame the host wrote and the camera's answer
//   read_replay_script   the frames of a trace's text; throws
//                        std::invalid_argument naming the trace line it
//                        cannot use (not a host's trace, a line without the
//                        format's shape, a read or write whose count is not
//                        its bytes')
//   ReplayOptions        timing: keep every recorded gap
//   ReplaySide           the camera side that plays a script
//   ReplaySide::summary  the replay's one line: "replay: N host frames
//                        matched", "replay: frame K differs (trace line L):
//                        expected ... got ...", or, for a host that stopped
//                        early, "replay: N host frames matched; the host
//                        stopped before frame K of M (trace line L)"
//   ReplaySide::passed   whether every frame of the trace came, as recorded,
//                        and no other
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera_side.h"
#include "sim_frame.h"

namespace sim {

struct ReplayPiece {
    Bytes bytes;
    double seconds = 0;    // the trace's time of the read, or of the gone
    bool hang_up = false;  // the device was gone here (no bytes)
    bool after_timeout = false;
};

struct ReplayFrame {
    Bytes bytes;         // what the host's write put on the line
    int line = 0;        // its line in the trace, counting from 1
    double seconds = 0;  // the trace's time of the write
    std::vector<ReplayPiece> answer;
};

struct ReplayScript {
    std::vector<ReplayFrame> frames;
    int last_line = 0;  // the trace's number of lines
};

ReplayScript read_replay_script(const std::string& trace_text);

struct ReplayOptions {
    bool timing = false;
};

class ReplaySide : public CameraSide {
public:
    explicit ReplaySide(ReplayScript script, ReplayOptions options = {});

    std::vector<LinePiece> receive(const Bytes& bytes, double seconds,
                                   std::uint32_t host_baud) override;

    std::string summary() const;
    bool passed() const;
    std::size_t frames_matched() const { return next_; }

private:
    using Pieces = std::vector<LinePiece>;
    void take_byte(std::uint8_t byte, Pieces& out);
    void answer(const ReplayFrame& frame, Pieces& out) const;

    const ReplayScript script_;
    const ReplayOptions options_;
    std::size_t next_ = 0;  // the frame expected next
    std::size_t at_ = 0;    // its bytes matched so far
    bool differs_ = false;
    bool got_complete_ = false;  // the differing frame's end byte came
    Bytes got_;                  // the differing frame as it came
};

}  // namespace sim
