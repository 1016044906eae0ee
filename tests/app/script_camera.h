// A scripted stand-in for the camera commands, linked in place of the real
// ones by the unit tests of the program flow and the download.
//
// It serves a picture directory of named files from memory, records every
// command the host issues as one line of text ("cd /PIC_CAM/PIC00000",
// "first ", "next", "open A.PMP", "read", "read-first", "read-on", "close",
// "connect", "disconnect"), and can make one command fail. Reads fill
// cam_image as the real read does (count, then the data) and print nothing;
// the first block is the whole file unless set shorter, and reading on
// after a first block that failed or was empty records nothing.
//
//   script_camera_reset     no files, no failures, empty record
//   script_camera_add       a directory entry and the file's contents
//   script_camera_fail      make every call of one command return a Status
//                           (a status of 0 or more from open still opens)
//   script_camera_fail_first  the same for the first `count` calls only
//   script_camera_fail_heard  make every call of one command fail on a
//                           reply that came whole (cam_heard: true); other
//                           failures leave cam_heard false, success true
//   script_camera_lose_device  the device goes at the nth call of one
//                           command: that call and every one after it fails
//                           with STATUS_IO, and the port is lost
//                           (testkit/script_port.h)
//   script_camera_first_block  the bytes of a file the first block holds
//   script_camera_calls     the record, in order
//   script_camera_clear_calls  empty the record alone
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

void script_camera_reset();
void script_camera_add(const std::string& name, const std::vector<std::uint8_t>& data);
void script_camera_fail(const std::string& command, Status result);
void script_camera_fail_first(const std::string& command, Status result, int count);
void script_camera_fail_heard(const std::string& command, Status result);
void script_camera_lose_device(const std::string& command, int nth);
void script_camera_first_block(int bytes);
const std::vector<std::string>& script_camera_calls();
void script_camera_clear_calls();
