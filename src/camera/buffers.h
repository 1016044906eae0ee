// The two buffers every camera command shares, living for the whole run.
//
// cam_packet is the request/reply buffer of every camera command: requests
// that change (a path, a file name, the read request) are built at its start,
// and link_exchange copies every reply payload to its start; bytes beyond a
// reply's length keep what they held. cam_image receives the data of one
// camera file (the reads fill it from count 0; the download writes
// it out).
//
//   cam_packet_build    write a request of leading bytes, a text and its
//                       zero at the start of cam_packet
//   cam_reply_belongs   whether the reply in cam_packet is long enough and
//                       opens with the request's command echo
//   cam_trace_result    a command's whole trace line (source cam): its name,
//                       the exchange's result and, when given, one text
//                       field (the path or name it was sent with)
//   cam_trace_command   begin a command's trace line (source cam): its
//                       name, the exchange's result and, for a reply, the
//                       echo check (echo=ok or bad); the command adds its
//                       own fields and ends the line (common/trace.h)
//
// Results: cam_packet_build returns the request length (> 0), or
// STATUS_TOO_LONG when the request would not fit cam_packet; cam_packet is
// then left as it was. cam_reply_belongs answers true or false.
#pragma once

#include <cstdint>

#include "common/status.h"

constexpr int CAM_PACKET_SIZE = 4104;
constexpr int CAM_IMAGE_SIZE = 153600;

// A DirEntryName: up to 8 name characters, a dot, up to 3 extension
// characters and the terminating zero.
constexpr int CAM_NAME_SIZE = 13;

struct PacketBuffer {
    std::uint8_t bytes[CAM_PACKET_SIZE];
};

struct ImageBuffer {
    std::uint8_t data[CAM_IMAGE_SIZE];
    int count;  // bytes received of the current file
};

extern PacketBuffer cam_packet;
extern ImageBuffer cam_image;

Status cam_packet_build(const std::uint8_t* head, int head_length, const char* text);
bool cam_reply_belongs(int length, int min_length, const std::uint8_t* echo,
                       int echo_length);
void cam_trace_result(const char* command, Status rc, const char* key = nullptr,
                      const char* text = nullptr);
void cam_trace_command(const char* command, Status rc, bool belongs);
