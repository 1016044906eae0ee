// Keeps the simulated camera's line open to the next host run after a run
// that was killed outright.
//
// pixfetch holds the line for one run: it takes the terminal's lock (flock)
// and then its exclusive mode (TIOCEXCL), and gives the mode back before it
// closes the line. A run killed with SIGKILL cannot: the system drops its
// lock with its descriptor, but the exclusive mode belongs to the terminal
// and stays set as long as any descriptor of it is open, and the camera
// keeps one open for good. Every later run would be told the port is busy.
//
// A LineKeeper watches the terminal's closes (inotify; where the system
// gives no watch, it looks every LOOK_INTERVAL_MS instead). After each, when
// the terminal is in exclusive mode (where the system cannot tell, Linux's
// TIOCGEXCL missing, whenever) and a non-blocking lock on the keeper's own
// descriptor is granted, no live run holds the line, and it clears the
// mode. It takes exclusive mode that another program set without the lock
// for a dead run's too: on the camera's line, no other program is expected.
// Its own lock is held only for the moment of the look; a run that opens
// the line in that moment is told the port is busy.
//
//   LineKeeper(path)   open its own descriptor of the terminal at path and
//                      start watching it from a thread of its own (throws
//                      std::runtime_error when the terminal does not open)
//   ~LineKeeper        stop the thread and close the descriptors
//   clear_left_exclusive  the look itself, on a descriptor of the terminal:
//                      true when it found the mode left by a dead run and
//                      cleared it
#pragma once

#include <string>
#include <thread>

namespace sim {

bool clear_left_exclusive(int terminal_fd);

class LineKeeper {
public:
    explicit LineKeeper(const std::string& path);
    ~LineKeeper();
    LineKeeper(const LineKeeper&) = delete;
    LineKeeper& operator=(const LineKeeper&) = delete;

    // How often it looks where the system gives no watch of the closes.
    static constexpr int LOOK_INTERVAL_MS = 100;

private:
    void watch();

    int terminal_fd_ = -1;
    int closes_fd_ = -1;  // the inotify descriptor; -1 without one
    int stop_read_fd_ = -1;
    int stop_write_fd_ = -1;
    std::thread thread_;
};

}  // namespace sim
