#include "sim_commands.h"

#include <algorithm>

#include "sim_faults.h"

namespace sim {

namespace {

constexpr std::uint8_t STATUS_DONE = 0x00;
constexpr std::uint8_t STATUS_MISSING = 0x01;
constexpr std::uint8_t STATUS_IS_DIRECTORY = 0x02;
constexpr std::uint8_t ENTRY_FOUND = 0x00;
constexpr std::uint8_t ENTRY_NONE = 0x01;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_FILE = 0x20;
constexpr std::uint8_t READ_NO_FILE = 0x01;

// Connect request: two command bytes and the host's 30-character identity.
constexpr std::size_t IDENTITY_OFFSET = 2;
constexpr std::size_t IDENTITY_LENGTH = 30;
// Offsets of the text in change-directory/first-entry and open requests.
constexpr std::size_t PATH_OFFSET = 2;
constexpr std::size_t OPEN_NAME_OFFSET = 4;
// Open and read replies echo the request's first four bytes.
constexpr std::size_t LONG_ECHO = 4;

Bytes echo_of(const Bytes& request, std::size_t length) {
    Bytes echo(request.begin(), request.begin() + std::min(length, request.size()));
    echo.resize(length, 0);
    return echo;
}

// The reply to a first or next entry request: the walk's next entry, or
// none when the walk has no directory or has reached its end.
Bytes entry_reply(CameraState& state, std::uint8_t command_byte) {
    Bytes reply{0x02, command_byte};
    if (!state.walk_dir || state.walk_pos >= state.walk_dir->entries.size()) {
        reply.push_back(ENTRY_NONE);
        return reply;
    }
    const CameraEntry& e = *state.walk_dir->entries[state.walk_pos++];
    std::string name_field, extension_field;
    split_83(e.name, &name_field, &extension_field);
    auto size = static_cast<std::uint32_t>(e.data.size());
    reply.insert(reply.end(),
                 {ENTRY_FOUND, e.is_directory ? ATTR_DIRECTORY : ATTR_FILE, 0, 0});
    reply.insert(reply.end(), name_field.begin(), name_field.end());
    reply.insert(reply.end(), extension_field.begin(), extension_field.end());
    for (int shift = 24; shift >= 0; shift -= 8) {
        reply.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    return reply;
}

}  // namespace

CommandReply carry_out(const CameraFiles& files, std::size_t block_size,
                       CameraState& state, const Bytes& request) {
    if (starts_with(request, command::connect)) {
        state.cwd = files.root();
        state.walk_dir = nullptr;
        state.open_file = nullptr;
        state.host_identity.assign(
            request.begin() +
                static_cast<long>(std::min(request.size(), IDENTITY_OFFSET)),
            request.begin() + static_cast<long>(std::min(
                                  request.size(), IDENTITY_OFFSET + IDENTITY_LENGTH)));
        return {{0x01, 0x01, STATUS_DONE}, CommandEvent::connected};
    }
    if (starts_with(request, command::disconnect)) {
        state.open_file = nullptr;
        state.walk_dir = nullptr;
        return {{0x01, 0x02, STATUS_DONE}};
    }
    if (starts_with(request, command::change_dir)) {
        const CameraEntry* dir = files.find(state.cwd, text_at(request, PATH_OFFSET));
        if (dir) {
            state.cwd = dir;
        }
        return {{0x02, 0x02, dir ? STATUS_DONE : STATUS_MISSING}};
    }
    if (starts_with(request, command::dir_first)) {
        state.walk_dir = files.find(state.cwd, text_at(request, PATH_OFFSET));
        state.walk_pos = 0;
        return {entry_reply(state, command::dir_first[1])};
    }
    if (starts_with(request, command::dir_next)) {
        return {entry_reply(state, command::dir_next[1])};
    }
    if (starts_with(request, command::file_open)) {
        Bytes reply = echo_of(request, LONG_ECHO);
        std::string path = text_at(request, OPEN_NAME_OFFSET);
        std::size_t slash = path.rfind('/');
        const CameraEntry* dir = slash == std::string::npos
                                     ? state.cwd
                                     : files.find(state.cwd, path.substr(0, slash + 1));
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const CameraEntry* found = dir ? CameraFiles::entry(dir, name) : nullptr;
        if (found && !found->is_directory) {
            state.open_file = found;
            state.read_pos = 0;
            reply.push_back(STATUS_DONE);
            return {reply, CommandEvent::file_opened};
        }
        reply.push_back(found ? STATUS_IS_DIRECTORY : STATUS_MISSING);
        return {reply};
    }
    if (starts_with(request, command::file_read)) {
        Bytes reply = echo_of(request, LONG_ECHO);
        if (!state.open_file) {
            reply.insert(reply.end(), {READ_NO_FILE, 0, 0});
            return {reply};
        }
        std::size_t left = state.open_file->data.size() - state.read_pos;
        std::size_t n = std::min(left, block_size);
        reply.push_back(0);
        reply.push_back(static_cast<std::uint8_t>(n >> 8));
        reply.push_back(static_cast<std::uint8_t>(n & 0xFF));
        auto from = state.open_file->data.begin() + static_cast<long>(state.read_pos);
        reply.insert(reply.end(), from, from + static_cast<long>(n));
        state.read_pos += n;
        return {reply, n > 0 ? CommandEvent::block_sent : CommandEvent::none};
    }
    if (starts_with(request, command::file_close)) {
        std::uint8_t status = state.open_file ? STATUS_DONE : STATUS_MISSING;
        state.open_file = nullptr;
        return {{0x02, 0x0B, status}};
    }
    Bytes reply = echo_of(request, std::min<std::size_t>(request.size(), 2));
    reply.push_back(STATUS_UNKNOWN);
    return {reply, CommandEvent::unknown_request};
}

}  // namespace sim
