// The text form of the simulated camera's faults, KIND[=VALUE]@WHEN[*TIMES],
// as camera-sim's --fault takes it: what each text makes, and the texts it
// refuses.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "sim/sim_commands.h"
#include "sim/sim_faults.h"

namespace {

using sim::Bytes;
namespace cmd = sim::command;

TEST(CameraFaults, ParseFaultText) {
    struct Row {
        const char* text;
        const char* kind;
        Bytes match;
        int nth, times, count;
        std::uint8_t code;
        Bytes bytes;
    };
    const Row rows[] = {
        // text, kind, match, nth, times, count, code, bytes
        {"checksum@read#2", "checksum", cmd::file_read, 2, 1, 1, 0, {}},
        {"checksum=5@next", "checksum", cmd::dir_next, 1, 1, 5, 0, {}},
        {"control=81@7*10", "control", {}, 7, 10, 1, 0x81, {}},
        {"control=8f+0102@open", "control", cmd::file_open, 1, 1, 1, 0x8F, {1, 2}},
        {"noise=00FF@first", "noise", cmd::dir_first, 1, 1, 1, 0, {0x00, 0xFF}},
        {"noise@first", "noise", cmd::dir_first, 1, 1, 1, 0, sim::DEFAULT_NOISE},
        {"silent@close*0", "silent", cmd::file_close, 1, 0, 1, 0, {}},
        {"overlong=5000@cd", "overlong", cmd::change_dir, 1, 1, 5000, 0, {}},
        {"overlong=65535@first", "overlong", cmd::dir_first, 1, 1, 65535, 0, {}},
        {"overlong=0@2", "overlong", {}, 2, 1, 0, 0, {}},
        {"hold=0@007*0002", "hold", {}, 7, 2, 0, 0, {}},
        {"overlong@cd",
         "overlong",
         cmd::change_dir,
         1,
         1,
         sim::DEFAULT_OVER_LONG_PAYLOAD,
         0,
         {}},
        {"echo@disconnect", "echo", cmd::disconnect, 1, 1, 1, 0, {}},
        {"reply=0205@connect#3", "reply", cmd::connect, 3, 1, 1, 0, {0x02, 0x05}},
        {"hangup@read#2", "hangup", cmd::file_read, 2, 1, 1, 0, {}},
        {"stuck@next*0", "stuck", cmd::dir_next, 1, 0, 1, 0, {}},
        {"loop@next#3", "loop", cmd::dir_next, 3, 1, 1, 0, {}},
        {"hold=250@next#3", "hold", cmd::dir_next, 3, 1, 250, 0, {}},
        {"hold@open", "hold", cmd::file_open, 1, 1, sim::DEFAULT_HOLD_MS, 0, {}},
        {"hangup-write@read", "hangup-write", cmd::file_read, 1, 1, 1, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const sim::Fault f = sim::parse_fault(r.text);
        ASSERT_NE(f.kind, nullptr);
        EXPECT_STREQ(f.kind->name, r.kind);
        EXPECT_EQ(f.match, r.match);
        EXPECT_EQ(f.nth, r.nth);
        EXPECT_EQ(f.times, r.times);
        EXPECT_EQ(f.count, r.count);
        EXPECT_EQ(f.code, r.code);
        EXPECT_EQ(f.bytes, r.bytes);
    }
    for (const char* bad :
         {"silent", "bogus@1", "silent@write", "control@1", "noise=C0@1", "silent=1@1",
          "checksum@read#x", "echo@0", "reply=123@1", "silent@3#2", "control=8183@1",
          "hangup=1@1", "reply@1", "stuck=1@next", "loop=2@next", "hold=x@1",
          "hangup-write=1@1",
          // Values out of range, however long, and hex values with no byte.
          "checksum=0@1", "overlong=65536@1", "overlong=999999999@first",
          "checksum=99999999999@1", "hold=2147483648@1", "silent@99999999999",
          "silent@read#0", "silent@read#4294967297", "silent@1*99999999999", "reply=@1",
          "noise=@1", "control=81+@1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(sim::parse_fault(bad), std::invalid_argument);
    }
}

// Each maker makes the fault of its kind's text form, striking the first
// request: the kind, the value and the defaults.
TEST(CameraFaults, MakersMakeTheFaultsOfTheTextForm) {
    struct Row {
        sim::Fault made;
        const char* text;
    };
    const Row rows[] = {
        {sim::Fault::control(0x83, {0x01}), "control=83+01@1"},
        {sim::Fault::corrupt_checksum(), "checksum@1"},
        {sim::Fault::corrupt_checksum(5), "checksum=5@1"},
        {sim::Fault::noise(), "noise@1"},
        {sim::Fault::noise({0x01}), "noise=01@1"},
        {sim::Fault::silent(), "silent@1"},
        {sim::Fault::over_long(), "overlong@1"},
        {sim::Fault::wrong_echo(), "echo@1"},
        {sim::Fault::data_reply({0x02, 0x05}), "reply=0205@1"},
        {sim::Fault::hang_up(), "hangup@1"},
        {sim::Fault::walk_stuck(), "stuck@1"},
        {sim::Fault::walk_loop(), "loop@1"},
        {sim::Fault::hold_output(), "hold@1"},
        {sim::Fault::hang_up_on_write(), "hangup-write@1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const sim::Fault parsed = sim::parse_fault(r.text);
        EXPECT_EQ(r.made.kind, parsed.kind);
        EXPECT_EQ(r.made.match, parsed.match);
        EXPECT_EQ(r.made.nth, parsed.nth);
        EXPECT_EQ(r.made.times, parsed.times);
        EXPECT_EQ(r.made.count, parsed.count);
        EXPECT_EQ(r.made.code, parsed.code);
        EXPECT_EQ(r.made.bytes, parsed.bytes);
    }
    EXPECT_THROW(sim::Fault::noise({0x00, 0xC0}), std::invalid_argument);
}

// The help text gives every kind a line of its own, its word first, and
// no two kinds share a word.
TEST(CameraFaults, HelpGivesEveryKindALine) {
    const std::string help = sim::fault_help();
    std::set<std::string> seen;
    for (const std::string& name : sim::fault_kind_names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second);
        const std::size_t at = help.find("\n    " + name);
        ASSERT_NE(at, std::string::npos) << help;
        const char after = help[at + 5 + name.size()];
        EXPECT_TRUE(after == ' ' || after == '=' || after == '[') << help;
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
