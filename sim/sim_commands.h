// The simulated camera's command set, the one place a camera command is
// defined: its request bytes, its name, what it does to the camera's state,
// its reply and how the trace tells of it, apart from the line, the link and
// the record. carry_out is a function of the request, the camera's files and
// an explicit state record, so that it runs without a pseudo-terminal or a
// thread; the link calls it for every request it carries out.
//
// The state is what the host relies on across requests: the current
// directory, the position of a directory walk, the open file with the
// position in it, and the identity text of the last connect request. A
// connect request starts a new session (current directory the root, no walk,
// no open file); disconnect closes the open file and ends the walk. The
// picture directory /PIC_CAM/PIC00000 always exists, empty until files are
// added.
//
// Requests and replies (payload bytes):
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
//   anything else                its first two bytes (as many as it has), FF
//
//   command::connect ...  the leading bytes of each request
//   request::connect ...  each request as the host sends it, for the tests
//                         that send requests and that check what the host
//                         sent
//   CameraCommand         one command: name, leading bytes, what it does,
//                         what the trace tells of its request and reply
//   command_of            the command a request begins with, or the unknown
//                         command (named "unknown": anything else); the link
//                         looks a request up once and works with the entry
//   command_named         the command of a name, or nullptr
//   command_names         every command's name, separated by spaces
//   CameraState           the state record; start a session with cwd = the
//                         root
//   CommandEvent          what a request did that the record counts
//   CameraCommand::carry_out
//                         carry out one request on the state: its reply
//                         payload and its event
//   CameraCommand::describe_request
//                         what a request asks, as the trace's fields
//                         (' path="/PIC_CAM"'; an unknown one: its length)
//   CameraCommand::describe_reply
//                         what a reply says, as the trace's fields
//                         (' status=0', ' entry=00 name="A.PMP" size=9',
//                         ' status=0 block=4096')
//
// Nothing here fails: every request, malformed ones included, gets a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim_files.h"
#include "sim_frame.h"

namespace sim {

inline const std::string PICTURE_DIRECTORY = "/PIC_CAM/PIC00000";

constexpr int DEFAULT_BLOCK_SIZE = 4096;
// The host's reply buffer of 4104 bytes holds 7 bytes of reply header and
// at most 4097 data bytes.
constexpr int MAX_BLOCK_SIZE = 4097;

// The status byte of an unknown request's reply.
constexpr std::uint8_t STATUS_UNKNOWN = 0xFF;

// Open and read replies echo the request's first four bytes; a read reply
// then holds the status byte, the block length (big-endian) at
// READ_LENGTH_OFFSET and the block from READ_DATA_OFFSET on.
constexpr std::size_t LONG_ECHO = 4;
constexpr std::size_t READ_LENGTH_OFFSET = 5;
constexpr std::size_t READ_DATA_OFFSET = 7;

// Leading bytes of each request the camera knows.
namespace command {
inline const Bytes connect{0x01, 0x01};
inline const Bytes disconnect{0x01, 0x02};
inline const Bytes change_dir{0x02, 0x02};
inline const Bytes dir_first{0x02, 0x05};
inline const Bytes dir_next{0x02, 0x06};
inline const Bytes file_open{0x02, 0x0A};
inline const Bytes file_close{0x02, 0x0B};
inline const Bytes file_read{0x02, 0x0C};
}  // namespace command

// The 30 characters the host introduces itself with.
inline const std::string HOST_IDENTITY = "PIXF     PXF-1001         1.00";

namespace request {
Bytes connect(const std::string& identity = HOST_IDENTITY);
Bytes disconnect();
Bytes change_dir(const std::string& path);
Bytes dir_first(const std::string& path);
Bytes dir_next();
Bytes file_open(const std::string& name);
Bytes file_read();
Bytes file_close();
}  // namespace request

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

// What a command works on: the camera's files and the most data bytes one
// read reply carries.
struct CommandScope {
    const CameraFiles& files;
    std::size_t block_size;
};

// The name of a request that begins with no command's bytes.
inline constexpr char UNKNOWN_COMMAND[] = "unknown";

// A command entry lives for the whole program.
struct CameraCommand {
    const char* name;      // the faults' and the trace's word for it
    const Bytes* leading;  // the request's first bytes, which the reply echoes
    CommandReply (*carry_out)(const CommandScope& scope, CameraState& state,
                              const Bytes& request);
    // The trace's fields for a request and for a reply, each " key=value".
    std::string (*describe_request)(const Bytes& payload);
    std::string (*describe_reply)(const Bytes& payload);
};

const CameraCommand& command_of(const Bytes& request);
const CameraCommand* command_named(const std::string& name);
std::string command_names();

}  // namespace sim
