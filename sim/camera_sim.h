// The simulated camera on a line: a test instrument that plays the camera's
// side of the serial protocol over a pseudo-terminal, so that the real
// pixfetch program (or a test writing raw frames) can talk to it end to end.
//
// CameraSim opens a pty pair when started, keeps a slave descriptor of its
// own (so the line stays up between host runs) and serves the master side
// from a thread of its own: it hands the bytes the host wrote to a camera
// side (camera_side.h) and writes the pieces that side returns (first those
// of its opening), each after its pause and, with a line speed, paced at
// that speed, holding the host's output off or letting it go where a piece
// says (tcflow on the terminal's side). Both sides are raw;
// the host finds the slave through PIXFETCH_COM<n>. By default it serves a
// scripted camera of its own (SimLink, sim_link.h: the link, the command set
// of sim_commands.h, the faults and the record); given another camera side,
// it serves that one instead. This class is the pty, the thread, the pacing
// and the host runs.
//
// A pty's master sees the line settings that the host gave the slave, so
// the camera can tell the speed the host set, and hands it to the side with
// the bytes: told to listen at one speed only, it takes the bytes that come
// while the host's line runs at another as garbage, as a real camera would
// (the side is handed them as such, and makes nothing of them).
//
// Its own camera writes a trace in the format of pixfetch -T
// (docs/trace.md) from the camera's side: this class writes the header and
// the port's lines (the camera's own reads and writes, each in the piece it
// moved, the host's output held and let go, the hang-up, the host runs),
// the link the rest.
//
//   CameraSim(options)        serve its own scripted camera: block size,
//                             line pacing (baud), listening speed, trace file
//   CameraSim(side, options)  serve the given camera side, paced at
//                             options.baud, listening at options.listen_baud
//                             (no block size, no trace)
//   link                      its own camera (SimLink, sim_link.h: its files,
//                             faults, reply control bytes, line noise, record
//                             and state), under the lock while the handle
//                             lives
//   start / stop              open the pty and serve / end and close it
//                             (an opening that holds the host's output at
//                             once holds it before start returns; with
//                             options.keep_line_open, a LineKeeper clears
//                             what a killed host run left meanwhile)
//   hang_up                   close the pty's camera side for good, as an
//                             unplugged adapter ends a line: the host's
//                             reads then find end of file, its writes EIO
//                             (a piece of the camera side may ask for it too)
//   port_path                 the slave's path, for PIXFETCH_COM<n>
//   run_host                  run a program (argv[0] found on PATH, after
//                             changing to the work folder) with
//                             PIXFETCH_COM<n> set, wait for it, settle, tell
//                             the camera side that the host run ended, and
//                             return its exit code and standard output
//   settle                    wait until the line is quiet and all handled
//   trace_failure             why its trace stopped short of the end: the
//                             system's words for the write that failed, ""
//                             when none did (or there is no trace)
//
// Every member may be called from any thread while serving; the record and
// counters are complete for everything the host sent once settle (or
// run_host) has returned. A handle from link is for one statement, as in
// camera.link()->add_fault(fault) or a copy of camera.link()->record():
// the serving thread waits for it, so one handle at a time, and none kept
// across start, stop, hang_up, settle or run_host. Setup errors throw
// std::runtime_error or std::invalid_argument (a trace that cannot be
// written: its file and the system's words); link throws
// std::logic_error when it serves a given camera side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_side.h"
#include "line_keeper.h"
#include "sim_link.h"

namespace sim {

struct SimOptions {
    int block_size = DEFAULT_BLOCK_SIZE;  // data bytes per read reply, 1-4097
    std::uint32_t baud = 0;               // line pacing; 0 = none
    std::uint32_t listen_baud = 0;        // the one speed it hears; 0 = any
    std::string trace_path;               // "" = no trace
    // Clear the exclusive mode a host run killed outright left on the line
    // (line_keeper.h), so that the next run opens it.
    bool keep_line_open = false;
    // The command line the trace's header names (the program's own).
    std::vector<std::string> trace_args;
};

struct HostOptions {
    std::string workdir;         // "" = the current directory
    int port_number = 1;         // PIXFETCH_COM<port_number>
    bool capture_output = true;  // collect standard output (else inherit)
};

struct HostRun {
    int exit_code = -1;  // 128 + signal number when a signal ended it
    std::string output;
    std::string not_started;  // why the program did not start; "" when it did
};

class CameraSim {
public:
    explicit CameraSim(SimOptions options = {});
    CameraSim(CameraSide& side, SimOptions options);
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    // Its own camera's link, the camera's lock held while it lives.
    template <typename Link>
    class LinkHandle {
    public:
        LinkHandle(std::mutex& mu, Link& link) : lock_(mu), link_(link) {}
        Link* operator->() const { return &link_; }
        Link& operator*() const { return link_; }

    private:
        std::unique_lock<std::mutex> lock_;
        Link& link_;
    };
    LinkHandle<SimLink> link();
    LinkHandle<const SimLink> link() const;

    void start();
    void stop();
    void hang_up();
    const std::string& port_path() const { return port_path_; }

    HostRun run_host(const std::vector<std::string>& argv,
                     const HostOptions& options = {});
    void settle();
    std::string trace_failure() const;

private:
    using Clock = std::chrono::steady_clock;

    // The serving thread.
    void serve();
    void close_line();
    bool settle_reached(int& timeout_ms);
    void poll_line(int timeout_ms);
    void take_in(const Bytes& bytes);
    void wake();
    void drain_wake();
    bool is_stopping();
    bool sleep_until(Clock::time_point deadline);
    // Each the count of bytes written (all of them, unless the camera
    // stopped or the line failed first).
    std::size_t write_all(const std::uint8_t* data, std::size_t length);
    bool write_piece(const LinePiece& piece);
    void set_host_output(HostOutput output);
    std::size_t write_paced(const Bytes& bytes);
    // Waits (a while at most) until the host has read every byte sent.
    void wait_until_read();
    double line_seconds(std::size_t bytes) const;
    // The speed the host set on its end of the line (0: not known).
    std::uint32_t host_baud() const;
    // Seconds since the line was started, the moment of a trace line.
    double seconds_now() const;
    // Its own camera, or std::logic_error when it serves a given side.
    SimLink& own_link() const;
    // Whether there is a trace to write; its first lines.
    bool tracing() const { return trace_writer_ != nullptr; }
    void trace_header();

    const SimOptions options_;
    std::unique_ptr<SimLink> own_link_;  // nullptr when serving a given side
    CameraSide& side_;
    std::ofstream trace_;
    std::unique_ptr<TraceWriter> trace_writer_;

    mutable std::mutex mu_;  // guards side_ and what follows
    std::condition_variable settled_cv_;
    bool stopping_ = false;
    bool hang_up_asked_ = false;
    std::uint64_t settle_asked_ = 0;
    std::uint64_t settle_done_ = 0;

    // The pty and the thread; the times are the serving thread's own.
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
    std::string port_path_;
    std::vector<LinePiece> opening_;      // the side's, played first
    bool host_held_ = false;              // the host's output is held
    std::unique_ptr<LineKeeper> keeper_;  // with options_.keep_line_open
    std::thread thread_;
    Clock::time_point started_;
    Clock::time_point last_byte_;
    Clock::time_point settle_since_;
    std::uint64_t settle_seen_ = 0;
};

}  // namespace sim
