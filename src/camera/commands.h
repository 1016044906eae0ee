// The camera's command set: one request packet and its reply per command.
//
// Each command builds its request (at the start of cam_packet, or a constant
// packet for connect, disconnect and next entry), runs one link_exchange with
// cam_packet as the reply buffer, and tests the reply's command echo before
// using anything in it. Framing, checksums, the sequence byte and resends are
// the exchange's business. The camera keeps the current directory, the
// position of a directory walk and the open file between commands; these
// commands keep no state of their own. Names follow the 8.3 DirEntryName
// form (buffers.h: CAM_NAME_SIZE).
//
//   cam_connect        introduce the host; the reply is ignored, 0 or the
//                      exchange's failure (the camera did not answer)
//   cam_heard          whether the camera's reply to the last command came
//                      whole with a right checksum, whatever it said (its
//                      link's fact: a camera that hears this line at its
//                      speed, also when the command failed on its reply)
//   cam_disconnect     end the connection; result and reply ignored, 0
//   cam_change_dir     set the camera's directory; prints the cd message on
//                      failure; 0 for any reply, else the code it printed
//   cam_dir_first      first entry of a directory ("" = the current one)
//   cam_dir_next       next entry of the walk cam_dir_first began
//   cam_file_open      open a file of the current directory by name
//   cam_file_read_all  read the open file whole into an ImageBuffer, one
//                      progress dot per reply and one line end on every way out
//   cam_file_read_first  read the open file's first block alone into an
//                      ImageBuffer (from count 0), printing nothing: a look
//                      at the file before it is read on, or not
//   cam_file_read_on   read on from the block cam_file_read_first took (its
//                      result is passed in) as cam_file_read_all reads: that
//                      block's dot first; a first block that failed or was
//                      the empty one sends no further request
//   cam_file_close     close the open file
//
// Results: >= 0 success (0 for an entry or a whole file, the first block's
// length from cam_file_read_first, 0 meaning an empty file; the camera's
// status byte for open and close), < 0 a Status: for the directory commands
// the exchange's code unchanged, STATUS_NO_ENTRY when the camera reports no
// (further) entry, STATUS_WRONG_REPLY for a reply that does not belong to
// the request; open and close turn every failed exchange into STATUS_IO;
// the reads pass the exchange's code on. A path too long for cam_packet
// gives STATUS_TOO_LONG before anything is sent (cam_change_dir prints it
// in its cd message too); a name too long to open gives STATUS_IO, like
// every open that did not happen. A file larger than the capacity given to
// a read gives STATUS_TOO_LARGE, without writing past the capacity or
// sending a further read request; cam_file_read_all and cam_file_read_on
// print the too-large message after their line end. cam_file_read_all is
// cam_file_read_on of what cam_file_read_first gave, byte for byte on the
// line and in the output. cam_heard answers true or false.
//
// When a trace is on (common/trace.h) every command is a line of source cam
// with the exchange's result, the echo check and what the reply said (the
// entry's name, the status byte, the block length of each read), and each
// file read to its end (or to its failure) a line with its size.
#pragma once

#include <cstdint>

#include "camera/buffers.h"
#include "common/status.h"

// Command bytes of the requests (the class byte, then the command).
constexpr std::uint8_t CAM_CLASS_SESSION = 0x01;
constexpr std::uint8_t CAM_CLASS_FILES = 0x02;
constexpr std::uint8_t CAM_CMD_CONNECT = 0x01;
constexpr std::uint8_t CAM_CMD_DISCONNECT = 0x02;
constexpr std::uint8_t CAM_CMD_CHANGE_DIR = 0x02;
constexpr std::uint8_t CAM_CMD_DIR_FIRST = 0x05;
constexpr std::uint8_t CAM_CMD_DIR_NEXT = 0x06;
constexpr std::uint8_t CAM_CMD_FILE_OPEN = 0x0A;
constexpr std::uint8_t CAM_CMD_FILE_CLOSE = 0x0B;
constexpr std::uint8_t CAM_CMD_FILE_READ = 0x0C;

// The status byte of an open the camera carried out.
constexpr Status CAM_OPEN_DONE = 0x00;

// The host's identity, sent with connect: 30 characters, no terminator.
constexpr int CAM_HOST_IDENTITY_LENGTH = 30;
extern const char HostIdentity[CAM_HOST_IDENTITY_LENGTH + 1];

// Longest path and name that fit cam_packet with their command bytes and
// terminating zero.
constexpr int CAM_MAX_PATH_LENGTH = CAM_PACKET_SIZE - 3;
constexpr int CAM_MAX_OPEN_NAME_LENGTH = CAM_PACKET_SIZE - 5;

Status cam_connect();
bool cam_heard();
Status cam_disconnect();
Status cam_change_dir(const char* path);
Status cam_dir_first(const char* path, char* name_out);
Status cam_dir_next(char* name_out);
Status cam_file_open(const char* name);
Status cam_file_read_all(int capacity, ImageBuffer* destination);
Status cam_file_read_first(int capacity, ImageBuffer* destination);
Status cam_file_read_on(int capacity, ImageBuffer* destination, Status first);
Status cam_file_close();
