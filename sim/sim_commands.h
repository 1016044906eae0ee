// The simulated camera's command set: what each request does to the camera's
// state and which reply it gets, apart from the line, the link and the
// record. carry_out is a function of the request, the camera's files and an
// explicit state record, so that it runs without a pseudo-terminal or a
// thread; CameraSim calls it for every request it carries out.
//
// The state is what the host relies on across requests: the current
// directory, the position of a directory walk, the open file with the
// position in it, and the identity text of the last connect request. A
// connect request starts a new session (current directory the root, no walk,
// no open file); disconnect closes the open file and ends the walk. Replies
// are the payloads listed in camera_sim.h; an unknown request is answered
// with its first two bytes and STATUS_UNKNOWN.
//
//   CameraState     the state record; start a session with cwd = the root
//   CommandEvent    what a request did that the record counts
//   carry_out       carry out one request on the state: its reply payload
//                   and its event
//
// Nothing here fails: every request, malformed ones included, gets a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim_files.h"
#include "sim_frame.h"

namespace sim {

// The status byte of an unknown request's reply.
constexpr std::uint8_t STATUS_UNKNOWN = 0xFF;

struct CameraState {
    const CameraEntry* cwd = nullptr;       // the current directory
    const CameraEntry* walk_dir = nullptr;  // the directory being walked
    std::size_t walk_pos = 0;               // its next entry
    const CameraEntry* open_file = nullptr;
    std::size_t read_pos = 0;   // the open file's next byte
    std::string host_identity;  // from the last connect request
};

enum class CommandEvent {
    none,
    connected,        // a connect request started a session
    file_opened,      // an open request found its file
    block_sent,       // a read reply carries data bytes
    unknown_request,  // the camera does not know the request
};

struct CommandReply {
    Bytes payload;
    CommandEvent event = CommandEvent::none;
};

// block_size: the most data bytes one read reply carries.
CommandReply carry_out(const CameraFiles& files, std::size_t block_size,
                       CameraState& state, const Bytes& request);

}  // namespace sim
