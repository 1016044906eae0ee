// The scripted camera's link: the bytes the camera received in, the bytes it
// sends back out, with no thread, no pty and no clock of its own (the
// moment comes with the bytes). CameraSim serves it over a pseudo-terminal;
// tests drive it directly.
//
// It decodes the host's frames and answers each: an intact data frame is a
// request, carried out by the command set (sim_commands.h) and answered with
// a data frame whose control byte is the camera's own (by default 0x00,
// 0x02, 0x04 ... in turn, or the ones set). A NAK frame (C0 81 7F C1) makes
// the camera send its last frame again (at most four times, as the host
// gives up after five damaged frames); a damaged frame from the host is
// answered with a NAK frame; the reset frame (C0 85 7B C1) is taken after the
// camera asked for one with 0x83. A request that repeats the last answered
// one with the same sequence byte, where the host should have moved on, is a
// resend: it is answered with the last reply again and not carried out
// twice. Host data frames whose sequence byte breaks the host's rule are
// counted (not while line noise is on, when the camera cannot know what the
// host received). Scripted faults (sim_faults.h) change how requests are
// answered; line noise flips bytes in both directions. The record
// (sim_record.h) keeps every frame both ways and counts what happened; when
// a trace is set, the link writes it as the link's and the command set's
// lines (docs/trace.md, who=camera): each frame both ways, what the camera
// made of each request, and what it decided (a NAK, a frame sent again, a
// reset taken, a fault). A request's command is looked up once, as it
// comes, and that entry serves its fault, its carrying out and its trace.
//
//   SimLink(options)          block size, and the line speed a reply waits
//                             for its request at
//   add_directory / add_file  set up the camera's files from memory
//   serve_folder              a disk folder's 8.3 files as a camera directory
//                             (default the picture directory); returns the
//                             names it skipped
//   add_fault                 script a fault
//   set_reply_controls        the control bytes of the next data replies
//   set_line_noise            flip random line bytes at a rate (seeded)
//   set_trace                 write the link's lines to a trace (nullptr:
//                             none)
//   receive                   take line bytes: the pieces sent back (the
//                             speed they came at is CameraSim's to judge)
//   receive_garbled           count bytes that came at another speed than
//                             the camera listens at (nothing is made of them)
//   record / clear_record     the frames both ways and the counters; empty
//                             them
//   host_identity             the 30 bytes of the last connect request
//   current_directory         the camera's current directory
//
// Setup errors throw std::invalid_argument (or std::runtime_error for a
// folder that cannot be read).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "camera_side.h"
#include "sim_commands.h"
#include "sim_faults.h"
#include "sim_files.h"
#include "sim_frame.h"
#include "sim_record.h"
#include "sim_trace.h"

namespace sim {

struct LinkOptions {
    int block_size = DEFAULT_BLOCK_SIZE;  // data bytes per read reply, 1-4097
    // Replies wait for their request's line time at this speed (the pty
    // hands a request over at once); 0 = they go at once.
    std::uint32_t baud = 0;
};

// Flip random bytes: each byte the camera sends (or receives) is XORed with
// a random non-zero value with the given probability.
struct LineNoise {
    double sent_rate = 0;
    double received_rate = 0;
    std::uint32_t seed = 1;
};

class SimLink : public CameraSide {
public:
    explicit SimLink(LinkOptions options = {});

    void add_directory(const std::string& path);
    void add_file(const std::string& directory, const std::string& name, Bytes data);
    std::vector<std::string> serve_folder(
        const std::string& folder, const std::string& directory = PICTURE_DIRECTORY);

    void add_fault(Fault fault);
    void set_reply_controls(Bytes controls);  // even values only
    void set_line_noise(LineNoise noise);
    void set_trace(TraceWriter* trace) { trace_ = trace; }

    std::vector<LinePiece> receive(const Bytes& bytes, double seconds,
                                   std::uint32_t host_baud) override;
    void receive_garbled(const Bytes& bytes, double seconds) override;

    const LineRecord& record() const { return record_; }
    void clear_record() { record_.clear(); }
    const std::string& host_identity() const { return state_.host_identity; }
    std::string current_directory() const { return files_.path_of(state_.cwd); }

private:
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
    using Pieces = std::vector<LinePiece>;

    bool flip(std::uint8_t& byte, double rate);
    void take_byte(std::uint8_t byte, Pieces& out);
    // A line of the trace at the moment of the bytes being taken in (the
    // trace is set: the caller has looked).
    TraceWriter::Line trace_line(TraceEvent event);
    // The lines for what came before a frame: bytes flipped on the way in,
    // bytes outside any frame.
    void trace_pending();
    void trace_frame(const char* from, std::uint8_t control, std::size_t length,
                     bool checksum_ok);
    void trace_received(const DecodedFrame& frame);
    void handle_frame(const DecodedFrame& frame, Pieces& out);
    void handle_nak(double delay, Pieces& out);
    void handle_reset();
    void handle_request(const DecodedFrame& frame, Pieces& out);
    // Whether a request repeats the last answered one where the host should
    // have moved on; answer_resend sends the last reply again for it.
    bool is_resend(const DecodedFrame& frame) const;
    void answer_resend(double delay, Pieces& out);
    ActiveFault* due_fault(const Bytes& request);
    // The request a fault struck, as its kind answers it (sim_faults.h);
    // strike hands it to the fault's kind.
    class Answer;
    void strike(const Fault& fault, const CameraCommand& command, const Bytes& request,
                double delay, Pieces& out);
    // Carries out a request, its command looked up, on the camera's state,
    // counts what it did and traces it; returns the reply payload.
    Bytes carry_out(const CameraCommand& command, const Bytes& request);
    std::uint8_t next_reply_control();
    bool sequence_checked() const;
    double line_seconds(std::size_t bytes) const;
    void send_frame(std::uint8_t control, const Bytes& payload, SendKind kind,
                    const Bytes& noise, double delay, Pieces& out);
    void emit(std::uint8_t control, const Bytes& payload, Bytes line, bool checksum_ok,
              double delay, Pieces& out);

    const LinkOptions options_;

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
    double now_ = 0;  // the moment of the bytes being taken in

    LineRecord record_;
    TraceWriter* trace_ = nullptr;
    std::uint64_t stray_pending_ = 0;    // bytes outside frames, not yet traced
    std::uint64_t flipped_pending_ = 0;  // received bytes flipped, not yet traced
};

}  // namespace sim
