#include "script_camera.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "camera/commands.h"
#include "testkit/script_port.h"

PacketBuffer cam_packet;
ImageBuffer cam_image;

namespace {

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> s_files;
// A command's failure: its result, and how many calls it still strikes
// (-1: every one).
struct Failure {
    Status result;
    int calls_left;
    bool heard;  // a reply came whole all the same
};
std::map<std::string, Failure> s_failures;
// The command at whose nth call the device goes ("": none), and the calls
// of it still to come before that one.
std::string s_lose_command;
int s_lose_after = 0;
std::vector<std::string> s_calls;
bool s_heard = false;  // the last command's reply came whole
std::size_t s_walk = 0;
int s_open = -1;
// The most bytes cam_file_read_first takes of a file.
constexpr int WHOLE_FILE = 1 << 30;
int s_block = WHOLE_FILE;

// Records the call; a failure set for the command is its result.
bool fails(const std::string& command, const std::string& argument, Status* result) {
    s_calls.push_back(argument.empty() && command != "first" ? command
                                                             : command + " " + argument);
    if (command == s_lose_command && s_lose_after-- == 0) {
        script_port_lose();
    }
    s_heard = false;
    if (port_lost()) {
        *result = STATUS_IO;
        return true;
    }
    const auto failure = s_failures.find(command);
    if (failure == s_failures.end() || failure->second.calls_left == 0) {
        s_heard = true;
        return false;
    }
    if (failure->second.calls_left > 0) {
        --failure->second.calls_left;
    }
    *result = failure->second.result;
    s_heard = failure->second.heard || *result >= 0;
    return true;
}

Status entry(std::size_t index, char* name_out) {
    if (index >= s_files.size()) {
        return STATUS_NO_ENTRY;
    }
    std::strcpy(name_out, s_files[index].first.c_str());
    return STATUS_OK;
}

}  // namespace

void script_camera_reset() {
    s_files.clear();
    s_failures.clear();
    s_lose_command.clear();
    s_calls.clear();
    s_heard = false;
    s_walk = 0;
    s_open = -1;
    s_block = WHOLE_FILE;
    cam_image.count = 0;
}

void script_camera_first_block(int bytes) { s_block = bytes; }

void script_camera_add(const std::string& name, const std::vector<std::uint8_t>& data) {
    s_files.emplace_back(name, data);
}

void script_camera_fail(const std::string& command, Status result) {
    s_failures[command] = {result, -1, false};
}

void script_camera_fail_first(const std::string& command, Status result, int count) {
    s_failures[command] = {result, count, false};
}

void script_camera_fail_heard(const std::string& command, Status result) {
    s_failures[command] = {result, -1, true};
}

void script_camera_lose_device(const std::string& command, int nth) {
    s_lose_command = command;
    s_lose_after = nth - 1;
}

const std::vector<std::string>& script_camera_calls() { return s_calls; }

void script_camera_clear_calls() { s_calls.clear(); }

Status cam_connect() {
    Status result = 0;
    fails("connect", "", &result);
    return result;
}

bool cam_heard() { return s_heard; }

Status cam_disconnect() {
    Status result = 0;
    fails("disconnect", "", &result);
    return 0;
}

Status cam_change_dir(const char* path) {
    Status result = 0;
    fails("cd", path, &result);
    return result;
}

Status cam_dir_first(const char* path, char* name_out) {
    Status result = 0;
    if (fails("first", path, &result)) {
        return result;
    }
    s_walk = 0;
    return entry(s_walk, name_out);
}

Status cam_dir_next(char* name_out) {
    Status result = 0;
    if (fails("next", "", &result)) {
        return result;
    }
    return entry(++s_walk, name_out);
}

Status cam_file_open(const char* name) {
    Status result = 0;
    if (fails("open", name, &result) && result < 0) {
        return result;
    }
    for (std::size_t i = 0; i < s_files.size(); ++i) {
        if (s_files[i].first == name) {
            s_open = static_cast<int>(i);
            return result;  // any status byte counts as opened
        }
    }
    return STATUS_IO;
}

namespace {

const std::vector<std::uint8_t>& open_file_data() {
    return s_files.at(static_cast<std::size_t>(s_open)).second;
}

// A read recorded as `command` that fills destination with the open file's
// first `most` bytes, or all of them when it has fewer: their number.
Status read_start(const char* command, int capacity, ImageBuffer* destination, int most) {
    Status result = 0;
    destination->count = 0;
    if (fails(command, "", &result)) {
        return result;
    }
    const std::vector<std::uint8_t>& data = open_file_data();
    const int length = std::min(static_cast<int>(data.size()), most);
    if (length > capacity) {
        return STATUS_TOO_LARGE;
    }
    if (length > 0) {
        std::memcpy(destination->data, data.data(), static_cast<std::size_t>(length));
    }
    destination->count = length;
    return length;
}

}  // namespace

Status cam_file_read_all(int capacity, ImageBuffer* destination) {
    const Status rc = read_start("read", capacity, destination, WHOLE_FILE);
    return rc < 0 ? rc : 0;
}

Status cam_file_read_first(int capacity, ImageBuffer* destination) {
    return read_start("read-first", capacity, destination, s_block);
}

Status cam_file_read_on(int capacity, ImageBuffer* destination, Status first) {
    if (first <= 0) {
        return first;
    }
    Status result = 0;
    if (fails("read-on", "", &result)) {
        return result;
    }
    const std::vector<std::uint8_t>& data = open_file_data();
    if (static_cast<int>(data.size()) > capacity) {
        return STATUS_TOO_LARGE;
    }
    const auto taken = static_cast<std::size_t>(destination->count);
    std::memcpy(destination->data + taken, data.data() + taken, data.size() - taken);
    destination->count = static_cast<int>(data.size());
    return 0;
}

Status cam_file_close() {
    Status result = 0;
    if (fails("close", "", &result)) {
        return result;
    }
    s_open = -1;
    return 0;
}
