// The camera's side of the line: what the simulated camera sends back for
// the bytes it received. CameraSim (camera_sim.h: the pty, the serving
// thread, the pacing, the host runs) serves one and knows nothing of the
// protocol. The scripted camera (SimLink, sim_link.h) is one; a replay of
// the camera's side of a recorded run would be another.
//
//   LinePiece               bytes for the line and the pause before them
//   CameraSide::receive     take bytes the camera received: the pieces to
//                           send back, in order (none: the camera is silent)
//   CameraSide::host_ended  a host run has ended and the line has settled
//                           (a side that keeps score says so there)
//
// A side keeps no clock and starts no thread: the moment comes with the
// bytes, and the line calls it from one thread at a time.
#pragma once

#include <vector>

#include "sim_frame.h"

namespace sim {

struct LinePiece {
    Bytes bytes;
    // The pause before the piece goes out, counted from the moment the piece
    // before it went out (for the first, from the receive).
    double delay_seconds = 0;
};

class CameraSide {
public:
    virtual ~CameraSide() = default;

    // bytes as they came off the line; seconds since the line was started.
    virtual std::vector<LinePiece> receive(const Bytes& bytes, double seconds) = 0;
    virtual void host_ended() {}
};

}  // namespace sim
