// The scripted port: every port_ function of the tool, acting on a script of
// read results and a record of writes instead of a device.
//
// Reads take the script's entries in order; once it has run out every read
// times out. A write is recorded whole, as the host asked for it, also when a
// limit makes the port take fewer bytes; the responder then sees the same
// block. port_recover and port_purge leave the script alone: its entries
// stand for bytes that are still to arrive on the line. A read that finds
// the device gone makes the port lost, as the real one is after an unplugged
// adapter: every later read fails, and a write takes nothing and reaches no
// record, since nothing reaches the line.
#include "testkit/script_port.h"

#include <cstddef>
#include <utility>

#include "port/port.h"

namespace {

enum class ReadKind { byte, timeout, failure, loss };

struct ReadEntry {
    ReadKind kind;
    std::uint8_t value;
};

std::vector<ReadEntry> script;
std::size_t next_entry = 0;
std::vector<Bytes> writes;
int recovers = 0;
int write_limit = -1;  // bytes the next write takes; -1 for all of them
bool lost = false;
std::function<void(const Bytes&)> responder;
std::vector<int> speeds;
constexpr PortAdapter NO_ADAPTER = {"", "", "", -1};
PortAdapter adapter = NO_ADAPTER;

}  // namespace

void script_port_reset() {
    script.clear();
    next_entry = 0;
    writes.clear();
    recovers = 0;
    write_limit = -1;
    responder = nullptr;
    lost = false;
    speeds.clear();
    adapter = NO_ADAPTER;
}

void script_port_feed(const Bytes& bytes) {
    for (std::uint8_t value : bytes) {
        script.push_back({ReadKind::byte, value});
    }
}

void script_port_feed_timeout() { script.push_back({ReadKind::timeout, 0}); }

void script_port_feed_failure() { script.push_back({ReadKind::failure, 0}); }

void script_port_feed_loss() { script.push_back({ReadKind::loss, 0}); }

void script_port_lose() { lost = true; }

void script_port_limit_write(int accepted) { write_limit = accepted; }

void script_port_on_write(std::function<void(const Bytes&)> function) {
    responder = std::move(function);
}

const std::vector<Bytes>& script_port_writes() { return writes; }

int script_port_recovers() { return recovers; }

int script_port_unread() { return static_cast<int>(script.size() - next_entry); }

const std::vector<int>& script_port_speeds() { return speeds; }

void script_port_set_adapter(const PortAdapter& facts) { adapter = facts; }

Status port_init() { return STATUS_OK; }

Status port_shutdown() { return STATUS_OK; }

Status port_open(int, int, int, std::uint32_t, std::uint32_t, std::uint32_t) {
    return STATUS_OK;
}

Status port_close() { return STATUS_OK; }

void port_use_device(const char*) {}

const char* port_device_name() { return "script"; }

PortFailure port_failure() { return PORT_FAILURE_NONE; }

const char* port_failure_text() { return ""; }

void port_release() {}

Status port_change_speed(int speed_selector) {
    speeds.push_back(speed_selector);
    return STATUS_OK;
}

const PortAdapter* port_adapter() { return &adapter; }

int port_read_byte(std::uint8_t* destination) {
    if (lost) {
        return -1;
    }
    if (next_entry >= script.size()) {
        return 0;
    }
    const ReadEntry entry = script[next_entry++];
    switch (entry.kind) {
        case ReadKind::byte:
            *destination = entry.value;
            return 1;
        case ReadKind::timeout:
            return 0;
        case ReadKind::failure:
            return -1;
        case ReadKind::loss:
            lost = true;
            return -1;
    }
    return -1;
}

int port_write(int count, const std::uint8_t* bytes) {
    if (lost) {
        return 0;
    }
    Bytes block(bytes, bytes + count);
    writes.push_back(block);
    int taken = count;
    if (write_limit >= 0) {
        if (write_limit < taken) {
            taken = write_limit;
        }
        write_limit = -1;
    }
    if (responder) {
        // A copy: the responder may reset the port, and with it the record.
        const auto function = responder;
        function(block);
    }
    return taken;
}

void port_purge() {}

void port_recover() { ++recovers; }

bool port_lost() { return lost; }
