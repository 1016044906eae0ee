// The camera's side of the line: what the simulated camera sends back for
// the bytes it received. CameraSim (camera_sim.h: the pty, the serving
// thread, the pacing, the host runs) serves one and knows nothing of the
// protocol. The scripted camera (SimLink, sim_link.h) is one; the replay of
// the camera's side of a recorded run (ReplaySide, sim_replay.h) another.
//
//   LinePiece                bytes for the line, the pause before them,
//                            what becomes of the host's output before them,
//                            and whether the line hangs up after them
//   HostOutput               the host's output left as it is, held (as a
//                            camera holding CTS off holds it) or let go
//   CameraSide::opening      the pieces for a line that has just started,
//                            before the host sent anything (by default none)
//   CameraSide::receive      take bytes the camera received, with the speed
//                            the host's line was set to: the pieces to send
//                            back, in order (none: the camera is silent)
//   CameraSide::receive_garbled
//                            take bytes that came at a speed the camera does
//                            not listen at: nothing in them can be made out
//                            (by default they are dropped unseen)
//   CameraSide::host_ended   a host run has ended and the line has settled
//                            (a side that keeps score says so there)
//
// A side keeps no clock and starts no thread: the moment comes with the
// bytes, and the line calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "sim_frame.h"

namespace sim {

// What the camera does with the host's output before a piece goes out. A
// held output carries no more of the host's bytes: its writes stall, as
// they do when a camera holds CTS off, until the output is let go. On a
// pseudo-terminal a write goes out whole or not at all: a write that meets a
// held line sends nothing.
enum class HostOutput { as_is, hold, let_go };

struct LinePiece {
    Bytes bytes;
    // The pause before the piece goes out, counted from the moment the piece
    // before it went out (for the first, from the receive; for the first of
    // an opening, from the line's start).
    double delay_seconds = 0;
    // After the piece's bytes (often none), once the host has read every
    // byte sent to it, the camera closes its side of the line for good, as
    // an unplugged adapter ends a line: the host's reads then find end of
    // file and its writes fail. Nothing goes out after it.
    bool hang_up = false;
    // Applied after the pause, before the bytes.
    HostOutput host_output = HostOutput::as_is;
};

class CameraSide {
public:
    virtual ~CameraSide() = default;

    virtual std::vector<LinePiece> opening() { return {}; }
    // bytes as they came off the line; seconds since the line was started;
    // the speed the host had set its end of the line to (0: not known).
    virtual std::vector<LinePiece> receive(const Bytes& bytes, double seconds,
                                           std::uint32_t host_baud) = 0;
    virtual void receive_garbled(const Bytes& bytes, double seconds) {
        (void)bytes;
        (void)seconds;
    }
    virtual void host_ended() {}
};

}  // namespace sim
