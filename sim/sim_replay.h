// The camera of a recorded run: the camera's side of a trace that
// pixfetch -T wrote (docs/trace.md), played back to a host, so that a trace
// becomes a test. A camera side (camera_side.h) with no thread, pty or
// clock: CameraSim serves it, tests drive it directly.
//
// A trace is read (by support/trace_format.h, the format's home on this
// side) up to its last whole line: a run cut short (a crash, a kill, a full
// disk) leaves its last line without its line end, and that line is left
// out, whatever it holds; lines that end in CR LF (a trace that passed
// through a Windows editor or mail) are read as ending in LF.
// The host's frames of a trace are its `port write` lines, one frame each,
// the bytes that went out (`sent`) byte for byte, with the line speed of
// the `port settings` line in force; the camera's answer to each is every
// `port read` line after it and before the next write, in those pieces
// (bytes read before the first write go with the first answer). A `port
// timeout` among them marks where the host waited in vain, a `port gone`
// that the line went away. A write that did not go out whole (`sent` below
// `n`) and then timed out, or found the device gone, is a held frame: the
// line stopped carrying the host's bytes there.
//
// Each frame the host sends is checked against the next frame of the trace,
// byte for byte, stuffing and sequence byte included, and at the line speed
// the host set; a frame that matches is answered with its recorded pieces.
// Without timing they go out at once, but for those after a time-out of
// the host, which keep their recorded gap, so that the host times out where
// it did; with timing every piece keeps its gap from the one before it (the
// first from the host's write), and the bytes of a read line that groups
// several pieces (format 2: its time the first's, last= the last's) are
// spread evenly over the time between. Where the device was gone the line
// is hung up, at the same place and once the host has read what came
// before. Traces of format 1 and 2 are read alike.
//
// Held frames are held: from before the answer to the frame before them
// (from the line's start for the first) the host's output is held, so that
// the host's writes stall as they did; the hold ends at the recorded moment
// of the last held write, with a margin for a host slower than the recorded
// one, by letting the output go, or by hanging the line up where the device
// was gone. On a pseudo-terminal a write goes out whole or not at all, so
// none of a held frame's bytes come: it is taken as it was recorded.
//
// A frame the host wrote right before a purge (its write, then at once the
// recovery's purge: the last NAK of a receive that gave up) may never come:
// on a pseudo-terminal the purge drops what the camera had not read yet.
// The bytes that come are matched against it and against the frame after
// it at once; whichever they complete is the one that came, and the replay
// goes on as recorded. A frame that comes is still matched byte for byte.
//
// At the first byte that differs, or at a line speed other than the
// recorded one, the replay has nothing more to answer: once that frame's
// end byte has come it hangs the line up, so that the host ends at once.
//
//   ReplayFrame          one frame the host wrote, how its write ended and
//                        the camera's answer
//   read_replay_script   the frames of a trace's text; throws
//                        std::invalid_argument naming the trace line it
//                        cannot use (not a host's trace, a whole line
//                        without the format's shape, a read or write whose
//                        count is not its bytes')
//   ReplayOptions        timing: keep every recorded gap
//   ReplaySide           the camera side that plays a script
//   ReplaySide::summary  the replay's one line: "replay: N host frames
//                        matched" (with "(and P purged before they came)"
//                        for frames a purge took), "replay: frame K differs
//                        (trace line L):
//                        expected ... got ..." or "...: line speed expected
//                        B, got B", "replay: frame K comes after the end of
//                        the trace (trace line L): got ..." for a trace that
//                        ends before the run did, or, for a host that
//                        stopped early, "replay: N host frames matched; the
//                        host stopped before frame K of M (trace line L)";
//                        for a trace whose pictures were withheld, with
//                        "; files not compared: the trace withholds the
//                        pictures" after it
//   ReplaySide::passed   whether every frame of the trace came, as recorded,
//                        and no other (but those a purge may take)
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
    double seconds = 0;       // the trace's time of the read, or of the gone
    double last_seconds = 0;  // of the last piece read where a line groups
                              // several (format 2), else the same
    bool hang_up = false;     // the device was gone here (no bytes)
    bool after_timeout = false;
};

// How a host's write ended: all of it went out, or the line stopped
// carrying it and the write timed out, or the device was gone.
enum class WriteEnd { whole, timed_out, gone };

struct ReplayFrame {
    Bytes bytes;             // what the host's write put on the line
    int line = 0;            // its line in the trace, counting from 1
    double seconds = 0;      // the trace's time of the write
    std::uint32_t baud = 0;  // the host's line speed then; 0 = not known
    WriteEnd end = WriteEnd::whole;
    bool before_purge = false;  // a purge came right after it: it may not come
    std::vector<ReplayPiece> answer;
};

struct ReplayScript {
    std::vector<ReplayFrame> frames;
    int last_line = 0;       // the trace's last whole line
    bool run_ended = false;  // the trace holds the run's end (`app exit`)
    bool redacted = false;   // its pictures were withheld (`app redacted`)
};

ReplayScript read_replay_script(const std::string& trace_text);

struct ReplayOptions {
    bool timing = false;
};

class ReplaySide : public CameraSide {
public:
    explicit ReplaySide(ReplayScript script, ReplayOptions options = {});

    std::vector<LinePiece> opening() override;
    std::vector<LinePiece> receive(const Bytes& bytes, double seconds,
                                   std::uint32_t host_baud) override;

    std::string summary() const;
    bool passed() const;
    // The frames of the trace behind the host's (those matched, and those a
    // purge took before they came).
    std::size_t frames_matched() const { return next_; }

private:
    using Pieces = std::vector<LinePiece>;
    void take_byte(std::uint8_t byte, std::uint32_t host_baud, Pieces& out);
    // The frame that may come in place of the one expected (which a purge
    // may have taken), or nullptr.
    const ReplayFrame* instead() const;
    bool fits(const ReplayFrame& frame, std::uint8_t byte, std::uint32_t host_baud) const;
    void differ(const ReplayFrame* reported, std::uint8_t byte, std::uint32_t host_baud,
                Pieces& out);
    std::string outcome() const;  // the summary but for a redaction's words
    // The recorded pieces from the trace's moment before, held frames from
    // frame `held` on held around them; the frame expected next is the
    // first after those.
    void answer(const std::vector<ReplayPiece>& pieces, double before, std::size_t held,
                Pieces& out);
    void play(const std::vector<ReplayPiece>& pieces, double& before, Pieces& out) const;

    const ReplayScript script_;
    const ReplayOptions options_;
    std::size_t next_ = 0;  // the frame expected next
    std::size_t at_ = 0;    // its bytes matched so far
    // Whether the bytes so far are the expected frame's, and the ones of
    // the frame that may come instead.
    bool expected_fits_ = true;
    bool instead_fits_ = true;
    std::size_t purged_ = 0;  // frames a purge took
    bool differs_ = false;
    std::uint32_t got_baud_ = 0;  // the speed of a frame at the wrong one
    bool got_complete_ = false;   // the differing frame's end byte came
    Bytes got_;                   // the differing frame as it came
};

}  // namespace sim
