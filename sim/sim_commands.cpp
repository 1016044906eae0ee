#include "sim_commands.h"

#include <algorithm>

#include "support/bytes.h"
#include "support/trace_format.h"

namespace sim {

namespace {

using support::cat;
using support::hex2;
using support::join;
using support::text_bytes;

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
// Replies echo the request's command bytes (open and read replies its first
// four, LONG_ECHO). The status byte follows the echo.
constexpr std::size_t SHORT_ECHO = 2;
// A directory entry reply: the found byte after the echo, then the
// attribute, two zero bytes, the name and extension fields and the size.
constexpr std::size_t ENTRY_FOUND_OFFSET = 2;
constexpr std::size_t ENTRY_NAME_OFFSET = 6;
constexpr std::size_t ENTRY_EXTENSION_OFFSET = ENTRY_NAME_OFFSET + NAME_FIELD_LENGTH;
constexpr std::size_t ENTRY_SIZE_OFFSET = ENTRY_EXTENSION_OFFSET + EXTENSION_FIELD_LENGTH;
constexpr std::size_t ENTRY_SIZE_LENGTH = 4;
constexpr std::size_t ENTRY_REPLY_LENGTH = ENTRY_SIZE_OFFSET + ENTRY_SIZE_LENGTH;

// Fixed bytes the host sends after the command bytes of the file requests,
// and after those of the read request; the camera reads none of them.
// Constant arrays, so that the tests' own constants may be built from the
// requests while the program starts.
constexpr std::uint8_t FILE_FIELDS[] = {0x00, 0x00};
constexpr std::uint8_t READ_FIELDS[] = {0x00, 0x00, 0x04, 0x00};

template <std::size_t N>
Bytes bytes_of(const std::uint8_t (&array)[N]) {
    return Bytes(array, array + N);
}

Bytes with_text(const Bytes& head, const std::string& text) {
    return cat(cat(head, text_bytes(text)), {0x00});
}

Bytes echo_of(const Bytes& request, std::size_t length) {
    Bytes echo(request.begin(), request.begin() + std::min(length, request.size()));
    echo.resize(length, 0);
    return echo;
}

Bytes status_reply(const Bytes& request, std::size_t echo, std::uint8_t status) {
    return cat(echo_of(request, echo), {status});
}

// One field of the trace's form, " key=value"; a text is quoted.
std::string field(const char* key, const std::string& value) {
    return support::TraceFields().word(key, value).str();
}
std::string text_field(const char* key, const std::string& text) {
    return support::TraceFields().text(key, text).str();
}

// The status byte at offset, when the reply has one.
std::string status_field(const Bytes& payload, std::size_t offset) {
    return payload.size() <= offset ? ""
                                    : field("status", std::to_string(payload[offset]));
}

// The characters of a space-padded field, without the padding.
std::string field_text(const Bytes& payload, std::size_t from, std::size_t length) {
    std::string text;
    for (std::size_t i = from; i < from + length && i < payload.size(); ++i) {
        if (payload[i] != ' ') {
            text += static_cast<char>(payload[i]);
        }
    }
    return text;
}

// ---------------------------------------------------------------- session

CommandReply connect(const CommandScope& scope, CameraState& state,
                     const Bytes& request) {
    state.cwd = scope.files.root();
    state.walk_dir = nullptr;
    state.open_file = nullptr;
    const std::size_t from = std::min(request.size(), IDENTITY_OFFSET);
    const std::size_t to = std::min(request.size(), IDENTITY_OFFSET + IDENTITY_LENGTH);
    state.host_identity.assign(request.begin() + static_cast<long>(from),
                               request.begin() + static_cast<long>(to));
    return {status_reply(request, SHORT_ECHO, STATUS_DONE), CommandEvent::connected};
}

std::string connect_words(const Bytes& p) {
    return text_field("identity", text_at(p, IDENTITY_OFFSET).substr(0, IDENTITY_LENGTH));
}

CommandReply disconnect(const CommandScope&, CameraState& state, const Bytes& request) {
    state.open_file = nullptr;
    state.walk_dir = nullptr;
    return {status_reply(request, SHORT_ECHO, STATUS_DONE)};
}

std::string no_words(const Bytes&) { return ""; }
std::string short_status_words(const Bytes& p) { return status_field(p, SHORT_ECHO); }
std::string long_status_words(const Bytes& p) { return status_field(p, LONG_ECHO); }

// ---------------------------------------------------------------- directories

CommandReply change_dir(const CommandScope& scope, CameraState& state,
                        const Bytes& request) {
    const CameraEntry* dir = scope.files.find(state.cwd, text_at(request, PATH_OFFSET));
    if (dir) {
        state.cwd = dir;
    }
    return {status_reply(request, SHORT_ECHO, dir ? STATUS_DONE : STATUS_MISSING)};
}

std::string path_words(const Bytes& p) {
    return text_field("path", text_at(p, PATH_OFFSET));
}

// The reply to a first or next entry request: the walk's next entry, or
// none when the walk has no directory or has reached its end.
CommandReply entry_reply(CameraState& state, const Bytes& request) {
    Bytes reply = echo_of(request, SHORT_ECHO);
    if (!state.walk_dir || state.walk_pos >= state.walk_dir->entries.size()) {
        reply.push_back(ENTRY_NONE);
        return {reply};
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
    return {reply};
}

CommandReply dir_first(const CommandScope& scope, CameraState& state,
                       const Bytes& request) {
    state.walk_dir = scope.files.find(state.cwd, text_at(request, PATH_OFFSET));
    state.walk_pos = 0;
    return entry_reply(state, request);
}

CommandReply dir_next(const CommandScope&, CameraState& state, const Bytes& request) {
    return entry_reply(state, request);
}

// The entry byte, and for an entry found its name and size.
std::string entry_reply_words(const Bytes& p) {
    if (p.size() <= ENTRY_FOUND_OFFSET) {
        return "";
    }
    std::string words = field("entry", hex2(p[ENTRY_FOUND_OFFSET]));
    if (p[ENTRY_FOUND_OFFSET] != ENTRY_FOUND || p.size() < ENTRY_REPLY_LENGTH) {
        return words;
    }
    std::string name = field_text(p, ENTRY_NAME_OFFSET, NAME_FIELD_LENGTH);
    if (p[ENTRY_EXTENSION_OFFSET] != ' ') {
        name += '.';
    }
    name += field_text(p, ENTRY_EXTENSION_OFFSET, EXTENSION_FIELD_LENGTH);
    std::uint32_t size = 0;
    for (std::size_t i = ENTRY_SIZE_OFFSET; i < ENTRY_REPLY_LENGTH; ++i) {
        size = size << 8 | p[i];
    }
    return words + text_field("name", name) + field("size", std::to_string(size));
}

// ---------------------------------------------------------------- files

CommandReply file_open(const CommandScope& scope, CameraState& state,
                       const Bytes& request) {
    const std::string path = text_at(request, OPEN_NAME_OFFSET);
    const std::size_t slash = path.rfind('/');
    const CameraEntry* dir = slash == std::string::npos
                                 ? state.cwd
                                 : scope.files.find(state.cwd, path.substr(0, slash + 1));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const CameraEntry* found = dir ? CameraFiles::entry(dir, name) : nullptr;
    if (found && !found->is_directory) {
        state.open_file = found;
        state.read_pos = 0;
        return {status_reply(request, LONG_ECHO, STATUS_DONE), CommandEvent::file_opened};
    }
    return {
        status_reply(request, LONG_ECHO, found ? STATUS_IS_DIRECTORY : STATUS_MISSING)};
}

std::string file_open_words(const Bytes& p) {
    return text_field("name", text_at(p, OPEN_NAME_OFFSET));
}

CommandReply file_read(const CommandScope& scope, CameraState& state,
                       const Bytes& request) {
    Bytes reply = echo_of(request, LONG_ECHO);
    if (!state.open_file) {
        reply.insert(reply.end(), {READ_NO_FILE, 0, 0});
        return {reply};
    }
    const std::size_t left = state.open_file->data.size() - state.read_pos;
    const std::size_t n = std::min(left, scope.block_size);
    reply.insert(reply.end(), {STATUS_DONE, static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n & 0xFF)});
    auto from = state.open_file->data.begin() + static_cast<long>(state.read_pos);
    reply.insert(reply.end(), from, from + static_cast<long>(n));
    state.read_pos += n;
    return {reply, n > 0 ? CommandEvent::block_sent : CommandEvent::none};
}

// The status byte and the block's length (0 at the end of the file).
std::string file_read_reply_words(const Bytes& p) {
    if (p.size() < READ_DATA_OFFSET) {
        return long_status_words(p);
    }
    const unsigned length = p[READ_LENGTH_OFFSET] * 256u + p[READ_LENGTH_OFFSET + 1];
    return long_status_words(p) + field("block", std::to_string(length));
}

CommandReply file_close(const CommandScope&, CameraState& state, const Bytes& request) {
    const std::uint8_t status = state.open_file ? STATUS_DONE : STATUS_MISSING;
    state.open_file = nullptr;
    return {status_reply(request, SHORT_ECHO, status)};
}

// ---------------------------------------------------------------- the table

// One row per command the camera knows; the name is the faults' word for it.
const CameraCommand COMMANDS[] = {
    {"connect", &command::connect, connect, connect_words, short_status_words},
    {"disconnect", &command::disconnect, disconnect, no_words, short_status_words},
    {"cd", &command::change_dir, change_dir, path_words, short_status_words},
    {"first", &command::dir_first, dir_first, path_words, entry_reply_words},
    {"next", &command::dir_next, dir_next, no_words, entry_reply_words},
    {"open", &command::file_open, file_open, file_open_words, long_status_words},
    {"read", &command::file_read, file_read, no_words, file_read_reply_words},
    {"close", &command::file_close, file_close, no_words, short_status_words},
};

// ---------------------------------------------------------------- the rest

// A request that begins with no command's bytes: its first two bytes (as
// many as it has) and the unknown status; the trace tells its length.
CommandReply unknown(const CommandScope&, CameraState&, const Bytes& request) {
    return {cat(echo_of(request, std::min(request.size(), SHORT_ECHO)), {STATUS_UNKNOWN}),
            CommandEvent::unknown_request};
}

std::string unknown_words(const Bytes& p) {
    return field("length", std::to_string(p.size()));
}

// The reply's last byte is its status.
std::string unknown_reply_words(const Bytes& p) {
    return p.empty() ? "" : field("status", std::to_string(p.back()));
}

const Bytes NO_BYTES;

const CameraCommand UNKNOWN = {UNKNOWN_COMMAND, &NO_BYTES, unknown, unknown_words,
                               unknown_reply_words};

}  // namespace

namespace request {
Bytes connect(const std::string& identity) {
    return cat(command::connect, text_bytes(identity));
}
Bytes disconnect() { return command::disconnect; }
Bytes change_dir(const std::string& path) { return with_text(command::change_dir, path); }
Bytes dir_first(const std::string& path) { return with_text(command::dir_first, path); }
Bytes dir_next() { return command::dir_next; }
Bytes file_open(const std::string& name) {
    return with_text(cat(command::file_open, bytes_of(FILE_FIELDS)), name);
}
Bytes file_read() {
    return join({command::file_read, bytes_of(FILE_FIELDS), bytes_of(READ_FIELDS)});
}
Bytes file_close() { return cat(command::file_close, bytes_of(FILE_FIELDS)); }
}  // namespace request

const CameraCommand& command_of(const Bytes& request) {
    for (const CameraCommand& c : COMMANDS) {
        if (starts_with(request, *c.leading)) {
            return c;
        }
    }
    return UNKNOWN;
}

const CameraCommand* command_named(const std::string& name) {
    for (const CameraCommand& c : COMMANDS) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

std::string command_names() {
    std::string names;
    for (const CameraCommand& c : COMMANDS) {
        names += names.empty() ? c.name : std::string(" ") + c.name;
    }
    return names;
}

}  // namespace sim
