// The simulated camera: a test instrument that plays the camera's side of
// the serial protocol over a pseudo-terminal, so that the real pixfetch
// program (or a test writing raw frames) can talk to it end to end.
//
// CameraSim opens a pty pair when started, keeps a slave descriptor of its
// own (so the line stays up between host runs) and serves the master side
// from a thread of its own. Both sides are raw; the host finds the slave
// through PIXFETCH_COM<n>. The camera keeps what the host relies on: the
// current directory, the position of a directory walk and the open file
// with the position in it. A connect request starts a new session (current
// directory "/", no walk, no open file); disconnect closes the open file.
// What each request does to that state, and its reply, is the command set
// of sim_commands.h; this class is the line, the link and the record.
//
// Replies (payload bytes; every data reply carries an even control byte of
// the camera's own, by default 0x00, 0x02, 0x04 ... in turn):
//   connect 01 01 <30 bytes>     01 01 00
//   disconnect 01 02             01 02 00
//   change dir 02 02 path 00     02 02 status (0 done, 1 no such directory)
//   first entry 02 05 path 00    02 05 0 attr 0 0 name[8] ext[3] size[4]
//   next entry 02 06             same with echo 02 06; 02 0x 01 = no more
//                                (attr 0x10 a directory, 0x20 a file; size
//                                big-endian)
//   open 02 0A b2 b3 name 00     02 0A b2 b3 status (0 open, 1 no such file,
//                                2 a directory)
//   read 02 0C b2 b3 ...         02 0C b2 b3 0 len_hi len_lo block (len 0 at
//                                the end; byte 4 is 1 when no file is open)
//   close 02 0B ...              02 0B status (0 closed, 1 none was open)
//   anything else                its first two bytes, FF
// A NAK frame (C0 81 7F C1) makes the camera send its last frame again (at
// most four times, as the host gives up after five damaged frames); a
// damaged frame from the host is answered with a NAK frame; the reset frame
// (C0 85 7B C1) is taken after the camera asked for one with 0x83. A
// request that repeats the last answered one with the same sequence byte,
// where the host should have moved on, is a resend: it is answered with the
// last reply again and not carried out twice. Host data frames whose
// sequence byte breaks the host's rule are counted (not while line noise
// is on, when the camera cannot know what the host received). The picture
// directory /PIC_CAM/PIC00000 always exists, empty until files are added.
//
//   CameraSim(options)        set block size, line pacing (baud), trace file
//   add_directory / add_file  set up the camera's files from memory
//   serve_folder              serve a disk folder's 8.3 files as a camera
//                             directory (default the picture directory)
//   add_fault                 script a fault (sim_faults.h)
//   set_reply_controls        the control bytes of the next data replies
//   set_line_noise            flip random line bytes at a rate (seeded)
//   start / stop              open the pty and serve / end and close it
//   hang_up                   close the pty's camera side for good, as an
//                             unplugged adapter ends a line: the host's
//                             reads then find end of file, its writes EIO
//   port_path                 the slave's path, for PIXFETCH_COM<n>
//   run_host                  run a program (argv[0] found on PATH, after
//                             changing to the work folder) with
//                             PIXFETCH_COM<n> set, wait for it, settle,
//                             return its exit code and standard output
//   settle                    wait until the line is quiet and all handled
//   received / sent           the record of frames in each direction
//   counters                  counts of what happened on the line
//   host_identity             the 30 bytes of the last connect request
//   current_directory         the camera's current directory
//   clear_record              empty the record and zero the counters
//
// Every member may be called from any thread while serving; the record and
// counters are complete for everything the host sent once settle (or
// run_host) has returned. Setup errors throw std::runtime_error or
// std::invalid_argument.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim_commands.h"
#include "sim_faults.h"
#include "sim_files.h"
#include "sim_frame.h"

namespace sim {

inline const std::string PICTURE_DIRECTORY = "/PIC_CAM/PIC00000";

constexpr int DEFAULT_BLOCK_SIZE = 4096;
// The host's reply buffer of 4104 bytes holds 7 bytes of reply header and
// at most 4097 data bytes.
constexpr int MAX_BLOCK_SIZE = 4097;

struct SimOptions {
    int block_size = DEFAULT_BLOCK_SIZE;  // data bytes per read reply, 1-4097
    std::uint32_t baud = 0;               // line pacing; 0 = none
    std::string trace_path;               // "" = no trace
};

// Flip random bytes: each byte the camera sends (or receives) is XORed with
// a random non-zero value with the given probability.
struct LineNoise {
    double sent_rate = 0;
    double received_rate = 0;
    std::uint32_t seed = 1;
};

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
    std::string note;  // what the camera made of it, or which fault it is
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
};

// One line per counter, "name value".
std::string format_counters(const Counters& counters);

struct HostOptions {
    std::string workdir;         // "" = the current directory
    int port_number = 1;         // PIXFETCH_COM<port_number>
    bool capture_output = true;  // collect standard output (else inherit)
};

struct HostRun {
    int exit_code = -1;  // 128 + signal number when a signal ended it
    std::string output;
};

class CameraSim {
public:
    explicit CameraSim(SimOptions options = {});
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    void add_directory(const std::string& path);
    void add_file(const std::string& directory, const std::string& name, Bytes data);
    // Returns the names it skipped because they do not fit 8.3.
    std::vector<std::string> serve_folder(
        const std::string& folder, const std::string& directory = PICTURE_DIRECTORY);

    void add_fault(Fault fault);
    void set_reply_controls(Bytes controls);  // even values only
    void set_line_noise(LineNoise noise);

    void start();
    void stop();
    void hang_up();
    const std::string& port_path() const { return port_path_; }

    HostRun run_host(const std::vector<std::string>& argv,
                     const HostOptions& options = {});
    void settle();

    std::vector<LineFrame> received() const;
    std::vector<LineFrame> sent() const;
    Counters counters() const;
    std::string host_identity() const;      // from the last connect request
    std::string current_directory() const;  // absolute path
    void clear_record();

private:
    using Clock = std::chrono::steady_clock;
    struct ActiveFault {
        Fault fault;
        int seen = 0;    // matching requests since it was added
        int struck = 0;  // requests it has acted on
    };
    // What a frame sent goes out as; a NAK for a damaged frame is not a
    // reply to any request.
    enum class SendKind { reply, corrupt_reply, over_long_reply, nak };
    // A frame as sent intact, for sending again.
    struct LastFrame {
        std::uint8_t control = 0;
        Bytes payload;
        Bytes line;
        bool accepted = false;  // the host takes it as a data reply
    };
    // One sending prepared under the lock and written outside it.
    struct Sending {
        Bytes line;
        double delay_seconds = 0;
    };

    // The serving thread.
    void serve();
    void wake();
    void drain_wake();
    bool is_stopping();
    bool sleep_until(Clock::time_point deadline);
    bool write_all(const std::uint8_t* data, std::size_t length);
    void write_line(const Sending& sending);
    double line_seconds(std::size_t bytes) const;

    // The protocol; all called with mu_ held.
    void take_bytes(const std::uint8_t* bytes, std::size_t count);
    void handle_frame(const DecodedFrame& frame, std::vector<Sending>& out);
    void handle_nak(const DecodedFrame& frame, double delay, std::vector<Sending>& out);
    void handle_request(const DecodedFrame& frame, std::vector<Sending>& out);
    // Whether a request repeats the last answered one where the host should
    // have moved on; answer_resend sends the last reply again for it.
    bool is_resend(const DecodedFrame& frame) const;
    void answer_resend(const DecodedFrame& frame, const std::string& note, double delay,
                       std::vector<Sending>& out);
    ActiveFault* due_fault(const Bytes& request);
    // Answers a request that a fault strikes, one case per kind: the kinds
    // that answer in its place (control_reply, silent, data_reply) leave it
    // undone, the others carry it out and change how its reply goes out.
    void apply_fault(const Fault& fault, const DecodedFrame& frame,
                     const std::string& note, double delay, std::vector<Sending>& out);
    // Carries out a request on the camera's state, counts what it did and
    // records the frame with note; returns the reply payload.
    Bytes carry_out_noted(const DecodedFrame& frame, const std::string& note);
    // Puts a received frame in the record with what the camera made of it,
    // and traces it.
    void note_received(const DecodedFrame& frame, const std::string& note);
    std::uint8_t next_reply_control();
    bool sequence_checked() const;
    void send_frame(std::uint8_t control, const Bytes& payload, SendKind kind,
                    const Bytes& noise, const std::string& note, double delay,
                    std::vector<Sending>& out);
    void emit(std::uint8_t control, const Bytes& payload, Bytes line, bool checksum_ok,
              const std::string& note, double delay, std::vector<Sending>& out);
    void trace(const char* who, const Bytes& line, const std::string& meaning);

    const SimOptions options_;
    mutable std::mutex mu_;
    std::condition_variable settled_cv_;

    // The pty and the thread.
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
    std::string port_path_;
    std::thread thread_;
    bool stopping_ = false;
    bool hang_up_asked_ = false;
    std::uint64_t settle_asked_ = 0;
    std::uint64_t settle_done_ = 0;

    // The camera's files and state (sim_commands.h).
    CameraFiles files_;
    CameraState state_;

    // The link.
    FrameDecoder decoder_;
    LastFrame last_frame_;           // the last frame sent, for a NAK
    LastFrame last_reply_;           // the last reply to a request
    int corrupt_sendings_left_ = 0;  // bad sendings still due after NAKs
    int resends_left_ = 0;           // NAKs the last frame is still sent for
    bool reset_due_ = false;         // 0x83 sent, reset frame not yet taken
    std::uint8_t reply_control_ = 0;
    std::deque<std::uint8_t> reply_controls_;
    std::optional<std::uint8_t> expected_seq_;
    std::uint8_t last_request_control_ = 0;
    Bytes last_request_;
    std::vector<ActiveFault> faults_;
    LineNoise noise_;
    std::mt19937 rng_;

    // The record.
    std::vector<LineFrame> received_;
    std::vector<LineFrame> sent_;
    Counters counters_;
    std::ofstream trace_;
    double trace_start_ = 0;
};

}  // namespace sim
