// The text form of the simulated camera's faults, KIND[=VALUE]@WHEN[*TIMES],
// as camera-sim's --fault takes it: what each text makes, and the texts it
// refuses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/sim_commands.h"
#include "sim/sim_faults.h"

namespace {

using sim::Bytes;
using K = sim::FaultKind;
namespace cmd = sim::command;

TEST(CameraFaults, ParseFaultText) {
    struct Row {
        const char* text;
        K kind;
        Bytes match;
        int nth, times, count;
        std::uint8_t code;
        Bytes bytes;
    };
    const Row rows[] = {
        // text, kind, match, nth, times, count, code, bytes
        {"checksum@read#2", K::corrupt_checksum, cmd::file_read, 2, 1, 1, 0, {}},
        {"checksum=5@next", K::corrupt_checksum, cmd::dir_next, 1, 1, 5, 0, {}},
        {"control=81@7*10", K::control_reply, {}, 7, 10, 1, 0x81, {}},
        {"control=8f+0102@open", K::control_reply, cmd::file_open, 1, 1, 1, 0x8F, {1, 2}},
        {"noise=00FF@first", K::noise_before, cmd::dir_first, 1, 1, 1, 0, {0x00, 0xFF}},
        {"silent@close*0", K::silent, cmd::file_close, 1, 0, 1, 0, {}},
        {"overlong=5000@cd", K::over_long, cmd::change_dir, 1, 1, 5000, 0, {}},
        {"echo@disconnect", K::wrong_echo, cmd::disconnect, 1, 1, 1, 0, {}},
        {"reply=0205@connect#3", K::data_reply, cmd::connect, 3, 1, 1, 0, {0x02, 0x05}},
        {"hangup@read#2", K::hang_up, cmd::file_read, 2, 1, 1, 0, {}},
        {"stuck@next*0", K::walk_stuck, cmd::dir_next, 1, 0, 1, 0, {}},
        {"loop@next#3", K::walk_loop, cmd::dir_next, 3, 1, 1, 0, {}},
        {"hold=250@next#3", K::hold_output, cmd::dir_next, 3, 1, 250, 0, {}},
        {"hold@open", K::hold_output, cmd::file_open, 1, 1, sim::DEFAULT_HOLD_MS, 0, {}},
        {"hangup-write@read", K::hang_up_on_write, cmd::file_read, 1, 1, 1, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const sim::Fault f = sim::parse_fault(r.text);
        EXPECT_EQ(f.kind, r.kind);
        EXPECT_EQ(f.match, r.match);
        EXPECT_EQ(f.nth, r.nth);
        EXPECT_EQ(f.times, r.times);
        EXPECT_EQ(f.count, r.count);
        EXPECT_EQ(f.code, r.code);
        EXPECT_EQ(f.bytes, r.bytes);
        // The kind's word in the trace is the one of the text form.
        EXPECT_EQ(std::string(r.text).rfind(sim::fault_kind_name(f.kind), 0), 0u);
    }
    for (const char* bad :
         {"silent", "bogus@1", "silent@write", "control@1", "noise=C0@1", "silent=1@1",
          "checksum@read#x", "echo@0", "reply=123@1", "silent@3#2", "control=8183@1",
          "hangup=1@1", "reply@1", "stuck=1@next", "loop=2@next", "hold=x@1",
          "hangup-write=1@1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(sim::parse_fault(bad), std::invalid_argument);
    }
}

// The help text names every command a WHEN may name, and each of them
// parses.
TEST(CameraFaults, HelpNamesTheCommandsOfTheCommandSet) {
    const std::string help = sim::fault_help();
    const std::string names = sim::command_names();
    EXPECT_NE(help.find(names), std::string::npos) << help;
    std::size_t from = 0;
    while (from < names.size()) {
        const std::string name = names.substr(from, names.find(' ', from) - from);
        SCOPED_TRACE(name);
        EXPECT_EQ(sim::parse_fault("silent@" + name).match,
                  *sim::command_named(name)->leading);
        from += name.size() + 1;
    }
}

}  // namespace
