// The simulated camera as the host's tests rely on it: replies byte for byte,
// the camera's state across requests, NAK handling, scripted faults, the
// record and the program around the library.
//
// The tests play the host over the pty themselves: frames are built by the
// test-side encoder (testkit/line_frames.h, not the camera's), and only
// reading a reply uses the camera's decoder.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/camera_sim.h"
#include "testkit/bytes.h"
#include "testkit/line_frames.h"

namespace {

using sim::Bytes;
using sim::CameraSim;
using sim::Fault;
namespace command = sim::command;
namespace request = sim::request;
using support::cat;
using support::text_bytes;

// ------------------------------------------------------------ the test host

// The host's end of the line: writes frames and reads what comes back.
class HostLine {
public:
    explicit HostLine(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~HostLine() { close(fd_); }
    bool ok() const { return fd_ >= 0; }

    void send(const Bytes& line) {
        ASSERT_EQ(write(fd_, line.data(), line.size()),
                  static_cast<ssize_t>(line.size()));
    }

    // Line bytes up to and including the end of the next frame; empty when
    // nothing complete came within the wait.
    Bytes read_frame(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
        sim::FrameDecoder decoder;
        Bytes line;
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            std::uint8_t b;
            if (read(fd_, &b, 1) != 1) {
                continue;
            }
            line.push_back(b);
            if (decoder.feed(b) == sim::FrameDecoder::Event::frame) {
                return line;
            }
        }
        return {};
    }

    // Everything that arrives until the line has been quiet for a while.
    Bytes read_until_quiet(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
        Bytes line;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
                return line;
            }
            std::uint8_t chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                line.insert(line.end(), chunk, chunk + n);
            }
        }
    }

private:
    int fd_;
};

sim::DecodedFrame decode(const Bytes& line) {
    sim::FrameDecoder decoder;
    for (std::uint8_t b : line) {
        if (decoder.feed(b) == sim::FrameDecoder::Event::frame) {
            return decoder.frame();
        }
    }
    return {};
}

// A host that keeps its sequence byte by the rule the real host follows.
struct TestHost {
    HostLine line;
    std::uint8_t seq = 0;
    explicit TestHost(const CameraSim& camera) : line(camera.port_path()) {}

    // One request and its reply's line bytes; the sequence byte advances
    // after an even reply.
    Bytes ask(const Bytes& payload) {
        line.send(line_frame(seq, payload));
        Bytes reply = line.read_frame();
        sim::DecodedFrame f = decode(reply);
        if (!reply.empty() && f.checksum_ok && !(f.control & 1)) {
            seq =
                static_cast<std::uint8_t>((f.control & 0xF0) | ((f.control + 2) & 0x0F));
        }
        return reply;
    }
    Bytes ask_payload(const Bytes& payload) { return decode(ask(payload)).payload; }
};

Bytes entry(std::uint8_t echo, std::uint8_t attr, const std::string& name8,
            const std::string& ext3, std::uint32_t size) {
    Bytes p{0x02, echo, 0x00, attr, 0x00, 0x00};
    p = cat(cat(p, text_bytes(name8)), text_bytes(ext3));
    for (int shift = 24; shift >= 0; shift -= 8) {
        p.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    return p;
}

Bytes counting_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i);
    }
    return b;
}

// A camera with two pictures in the picture directory, started.
struct Camera {
    CameraSim sim;
    explicit Camera(sim::SimOptions options = {}) : sim(options) {
        sim.add_file(sim::PICTURE_DIRECTORY, "PIC00001.PMP", counting_bytes(300));
        sim.add_file(sim::PICTURE_DIRECTORY, "AB.TXT", {0x41, 0x42});
        sim.start();
    }
};

// ------------------------------------------------------------ replies

TEST(CameraReplies, DirectoryWalkByteForByte) {
    Camera camera;
    TestHost host(camera.sim);
    ASSERT_TRUE(host.line.ok());

    // Connect and change directory, checked as literal line bytes.
    EXPECT_EQ(host.ask(request::connect()),
              (Bytes{0xC0, 0x00, 0x01, 0x01, 0x00, 0xFE, 0xC1}));
    EXPECT_EQ(host.ask(request::change_dir(sim::PICTURE_DIRECTORY)),
              (Bytes{0xC0, 0x02, 0x02, 0x02, 0x00, 0xFA, 0xC1}));
    EXPECT_EQ(camera.sim.current_directory(), sim::PICTURE_DIRECTORY);

    EXPECT_EQ(host.ask(request::dir_first("")),
              line_frame(0x04, entry(0x05, 0x20, "PIC00001", "PMP", 300)));
    EXPECT_EQ(host.ask(request::dir_next()),
              line_frame(0x06, entry(0x06, 0x20, "AB      ", "TXT", 2)));
    EXPECT_EQ(host.ask(request::dir_next()), line_frame(0x08, {0x02, 0x06, 0x01}));
    EXPECT_EQ(host.ask_payload(request::dir_next()), (Bytes{0x02, 0x06, 0x01}));

    // Walks of other directories: by absolute path, by a missing one.
    EXPECT_EQ(host.ask_payload(request::dir_first("/")),
              entry(0x05, 0x10, "PIC_CAM ", "   ", 0));
    EXPECT_EQ(host.ask_payload(request::dir_first("/NOWHERE")),
              (Bytes{0x02, 0x05, 0x01}));
    EXPECT_EQ(host.ask_payload(request::change_dir("/NOWHERE")),
              (Bytes{0x02, 0x02, 0x01}));
    EXPECT_EQ(camera.sim.current_directory(), sim::PICTURE_DIRECTORY);
    EXPECT_EQ(host.ask_payload(request::disconnect()), (Bytes{0x01, 0x02, 0x00}));
    EXPECT_EQ(camera.sim.host_identity(), sim::HOST_IDENTITY);
    EXPECT_EQ(camera.sim.counters().sequence_errors, 0u);
}

TEST(CameraReplies, FileTransferInBlocksByteForByte) {
    sim::SimOptions options;
    options.block_size = 256;
    Camera camera(options);
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));

    EXPECT_EQ(host.ask_payload(request::file_open("PIC00001.PMP")),
              (Bytes{0x02, 0x0A, 0x00, 0x00, 0x00}));
    // The first block holds every byte value, so its line shows the stuffing.
    Bytes first = cat({0x02, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00}, counting_bytes(256));
    EXPECT_EQ(host.ask(request::file_read()), line_frame(0x06, first));
    Bytes rest = counting_bytes(300);
    rest.erase(rest.begin(), rest.begin() + 256);
    EXPECT_EQ(host.ask_payload(request::file_read()),
              cat({0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x2C}, rest));
    EXPECT_EQ(host.ask_payload(request::file_read()),
              (Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(host.ask_payload(request::file_read()),
              (Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(host.ask_payload(request::file_close()), (Bytes{0x02, 0x0B, 0x00}));

    // Without an open file, and for names that are not files.
    EXPECT_EQ(host.ask_payload(request::file_close()), (Bytes{0x02, 0x0B, 0x01}));
    EXPECT_EQ(host.ask_payload(request::file_read()),
              (Bytes{0x02, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(host.ask_payload(request::file_open("PIC00009.PMP")),
              (Bytes{0x02, 0x0A, 0x00, 0x00, 0x01}));
    EXPECT_EQ(host.ask_payload(request::file_open("/PIC_CAM")),
              (Bytes{0x02, 0x0A, 0x00, 0x00, 0x02}));
    // Names are looked up without regard to case.
    EXPECT_EQ(host.ask_payload(request::file_open("ab.txt")),
              (Bytes{0x02, 0x0A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(host.ask_payload(request::file_read()),
              (Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x41, 0x42}));

    sim::Counters c = camera.sim.counters();
    EXPECT_EQ(c.files_opened, 2u);
    EXPECT_EQ(c.blocks_sent, 3u);
}

TEST(CameraReplies, DiskFolderAndWalkKeptAcrossFileTransfer) {
    namespace fs = std::filesystem;
    fs::path folder =
        fs::path(testing::TempDir()) / ("sim_folder_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
    };
    put("PIC00002.PMP", "second");
    put("PIC00001.PMP", "first");
    put("too_long_name.jpeg", "x");

    CameraSim camera;
    EXPECT_EQ(camera.serve_folder(folder.string()),
              (std::vector<std::string>{"too_long_name.jpeg"}));
    camera.start();
    TestHost host(camera);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));

    // getall's order: first entry, that file's open/read/close, next entry.
    EXPECT_EQ(host.ask_payload(request::dir_first("")),
              entry(0x05, 0x20, "PIC00001", "PMP", 5));
    host.ask(request::file_open("PIC00001.PMP"));
    EXPECT_EQ(host.ask_payload(request::file_read()),
              cat({0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x05}, text_bytes("first")));
    host.ask(request::file_read());
    host.ask(request::file_close());
    EXPECT_EQ(host.ask_payload(request::dir_next()),
              entry(0x06, 0x20, "PIC00002", "PMP", 6));
    EXPECT_EQ(host.ask_payload(request::dir_next()), (Bytes{0x02, 0x06, 0x01}));

    // A new connection starts from the root with no walk.
    host.ask(request::connect());
    EXPECT_EQ(camera.current_directory(), "/");
    EXPECT_EQ(host.ask_payload(request::dir_next()), (Bytes{0x02, 0x06, 0x01}));
    fs::remove_all(folder);
}

// ------------------------------------------------------------ the link

TEST(CameraLink, NakMakesTheCameraSendItsLastFrameAgain) {
    Camera camera;
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));
    host.ask(request::file_open("AB.TXT"));
    Bytes block = host.ask(request::file_read());
    host.line.send(LINE_NAK);
    EXPECT_EQ(host.line.read_frame(), block);
    // The read was not carried out again: the next read ends the file.
    EXPECT_EQ(host.ask_payload(request::file_read()),
              (Bytes{0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}));

    sim::Counters c = camera.sim.counters();
    EXPECT_EQ(c.naks_received, 1u);
    EXPECT_EQ(c.retransmissions, 1u);
}

TEST(CameraLink, DamagedHostFrameIsAnsweredWithNakAndNotCarriedOut) {
    Camera camera;
    TestHost host(camera.sim);
    const Bytes damaged = line_frame_with_sum(
        0x00, request::connect(),
        static_cast<std::uint8_t>(line_checksum(0x00, request::connect()) + 1));
    host.line.send(damaged);
    EXPECT_EQ(host.line.read_frame(), LINE_NAK);
    EXPECT_EQ(camera.sim.counters().connects, 0u);
    // The host sends it again intact, with the same sequence byte.
    EXPECT_EQ(host.ask_payload(request::connect()), (Bytes{0x01, 0x01, 0x00}));
    sim::Counters c = camera.sim.counters();
    EXPECT_EQ(c.bad_frames, 1u);
    EXPECT_EQ(c.naks_sent, 1u);
    EXPECT_EQ(c.connects, 1u);
}

TEST(CameraLink, ReplyControlBytesAndTheHostSequence) {
    Camera camera;
    camera.sim.set_reply_controls({0x0E, 0xFE});
    TestHost host(camera.sim);
    EXPECT_EQ(decode(host.ask(request::connect())).control, 0x0E);
    EXPECT_EQ(host.seq, 0x00);
    EXPECT_EQ(decode(host.ask(request::change_dir(sim::PICTURE_DIRECTORY))).control,
              0xFE);
    EXPECT_EQ(host.seq, 0xF0);
    // After the scripted ones the camera goes on from the last one plus 2.
    EXPECT_EQ(decode(host.ask(request::dir_first(""))).control, 0x00);
    EXPECT_EQ(camera.sim.counters().sequence_errors, 0u);

    // A data frame with a sequence byte off the rule is counted.
    host.seq = 0x40;
    host.ask(request::dir_next());
    EXPECT_EQ(camera.sim.counters().sequence_errors, 1u);
}

TEST(CameraLink, RepeatedRequestIsAnsweredFromTheRecord) {
    Camera camera;
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));
    std::uint8_t seq = host.seq;
    Bytes first = host.ask(request::dir_first(""));
    // The host did not get that reply and sends the request again as it was.
    host.line.send(line_frame(seq, request::dir_first("")));
    EXPECT_EQ(host.line.read_frame(), first);
    // The walk did not start over: next is the second entry.
    EXPECT_EQ(host.ask_payload(request::dir_next()),
              entry(0x06, 0x20, "AB      ", "TXT", 2));
    EXPECT_EQ(camera.sim.counters().duplicates, 1u);
}

// ------------------------------------------------------------ faults

struct OneReplyFault {
    const char* name;
    Fault fault;
    // The reply's line bytes, from the intact reply's control and payload.
    Bytes (*expected)(std::uint8_t control, const Bytes& payload);
    bool carried_out;
};

class CameraFaults : public testing::TestWithParam<OneReplyFault> {};

// Each fault strikes the first-entry request; what follows shows whether the
// walk began (next gives the second entry) or not (no entry).
TEST_P(CameraFaults, ShapeOfTheStruckReply) {
    const OneReplyFault& row = GetParam();
    Camera camera;
    camera.sim.add_fault(Fault(row.fault).on_command(command::dir_first));
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));
    Bytes intact = entry(0x05, 0x20, "PIC00001", "PMP", 300);
    Bytes reply = host.ask(request::dir_first(""));
    EXPECT_EQ(reply, row.expected(0x04, intact));
    Bytes after = row.carried_out ? entry(0x06, 0x20, "AB      ", "TXT", 2)
                                  : Bytes{0x02, 0x06, 0x01};
    EXPECT_EQ(host.ask_payload(request::dir_next()), after);
    EXPECT_EQ(camera.sim.counters().faults_applied, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CameraFaults,
    testing::Values(
        OneReplyFault{"Resend", Fault::control(0x81),
                      [](std::uint8_t, const Bytes&) { return LINE_NAK; }, false},
        OneReplyFault{"UnknownCodeWithPayload", Fault::control(0x8F, {0x01, 0x02}),
                      [](std::uint8_t, const Bytes&) {
                          return Bytes{0xC0, 0x8F, 0x01, 0x02, 0x6E, 0xC1};
                      },
                      false},
        OneReplyFault{"NoiseBefore", Fault::noise(),
                      [](std::uint8_t c, const Bytes& p) {
                          return cat({0x00, 0xFF, 0xC1, 0x7D, 0x55}, line_frame(c, p));
                      },
                      true},
        OneReplyFault{"WrongEcho", Fault::wrong_echo(),
                      [](std::uint8_t c, const Bytes& p) {
                          Bytes q = p;
                          q[1] = 0x04;
                          return line_frame(c, q);
                      },
                      true},
        OneReplyFault{"OverLong", Fault::over_long(),
                      [](std::uint8_t c, const Bytes& p) {
                          Bytes q = p;
                          q.resize(4106, 0);
                          return line_frame(c, q);
                      },
                      true},
        OneReplyFault{"ScriptedShortReply", Fault::data_reply({0x02, 0x05}),
                      [](std::uint8_t c, const Bytes&) {
                          return line_frame(c, {0x02, 0x05});
                      },
                      false}),
    [](const testing::TestParamInfo<OneReplyFault>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(CameraFaultsWithFollowUp, BadChecksumThenIntactAfterEachNak) {
    Camera camera;
    camera.sim.add_fault(Fault::corrupt_checksum(2).on_command(command::connect));
    TestHost host(camera.sim);
    host.line.send(line_frame(0x00, request::connect()));
    Bytes intact = line_frame(0x00, {0x01, 0x01, 0x00});
    Bytes bad = host.line.read_frame();
    EXPECT_FALSE(decode(bad).checksum_ok);
    host.line.send(LINE_NAK);
    EXPECT_FALSE(decode(host.line.read_frame()).checksum_ok);
    host.line.send(LINE_NAK);
    EXPECT_EQ(host.line.read_frame(), intact);
    EXPECT_EQ(camera.sim.counters().retransmissions, 2u);
}

TEST(CameraFaultsWithFollowUp, OneFrameGoesOutAtMostFiveTimes) {
    Camera camera;
    camera.sim.add_fault(Fault::corrupt_checksum(5).on_command(command::connect));
    TestHost host(camera.sim);
    host.line.send(line_frame(0x00, request::connect()));
    EXPECT_FALSE(decode(host.line.read_frame()).checksum_ok);
    for (int nak = 1; nak <= 4; ++nak) {
        host.line.send(LINE_NAK);
        EXPECT_FALSE(decode(host.line.read_frame()).checksum_ok) << "NAK " << nak;
    }
    // The host's fifth NAK ends its receive; nothing more comes for it.
    host.line.send(LINE_NAK);
    EXPECT_TRUE(host.line.read_until_quiet().empty());
    EXPECT_EQ(host.ask_payload(request::disconnect()), (Bytes{0x01, 0x02, 0x00}));
    sim::Counters c = camera.sim.counters();
    EXPECT_EQ(c.retransmissions, 4u);
    EXPECT_EQ(c.naks_unanswered, 1u);
}

TEST(CameraFaultsWithFollowUp, ResetRequestTakesTheResetFrame) {
    Camera camera;
    camera.sim.add_fault(Fault::control(0x83).on_request(2));
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.line.send(line_frame(host.seq, request::change_dir(sim::PICTURE_DIRECTORY)));
    // 0x83's checksum is 0x7D, which goes on the line stuffed.
    EXPECT_EQ(host.line.read_frame(), (Bytes{0xC0, 0x83, 0x7D, 0x5D, 0xC1}));
    host.line.send(LINE_RESET);
    host.seq = 0;
    EXPECT_EQ(host.ask_payload(request::change_dir(sim::PICTURE_DIRECTORY)),
              (Bytes{0x02, 0x02, 0x00}));

    sim::Counters c = camera.sim.counters();
    EXPECT_EQ(c.resets_requested, 1u);
    EXPECT_EQ(c.resets_received, 1u);
    EXPECT_EQ(c.missing_resets, 0u);
    EXPECT_EQ(c.sequence_errors, 0u);
}

TEST(CameraFaultsWithFollowUp, SilentThenAnswersTheNextRequest) {
    Camera camera;
    camera.sim.add_fault(Fault::silent().on_command(command::file_read, 2));
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));
    host.ask(request::file_open("AB.TXT"));
    host.ask(request::file_read());
    host.line.send(line_frame(host.seq, request::file_read()));
    EXPECT_TRUE(host.line.read_until_quiet(std::chrono::milliseconds(300)).empty());
    EXPECT_EQ(host.ask_payload(request::file_close()), (Bytes{0x02, 0x0B, 0x00}));
}

TEST(CameraFaultsWithFollowUp, FaultStrikesTheNthRequestOfItsCommandRepeatedly) {
    sim::SimOptions options;
    options.block_size = 100;
    Camera camera(options);
    camera.sim.add_fault(
        Fault::control(0x81).on_command(command::file_read, 2).repeat(2));
    TestHost host(camera.sim);
    host.ask(request::connect());
    host.ask(request::change_dir(sim::PICTURE_DIRECTORY));
    host.ask(request::file_open("PIC00001.PMP"));
    EXPECT_EQ(host.ask_payload(request::file_read())[6], 100);  // block 1
    EXPECT_EQ(host.ask(request::file_read()), LINE_NAK);        // 2nd read
    EXPECT_EQ(host.ask(request::file_read()), LINE_NAK);        // 3rd read
    Bytes block2 = host.ask_payload(request::file_read());
    ASSERT_EQ(block2.size(), 107u);
    EXPECT_EQ(block2[7], 100);  // the file's byte 100: block 2, nothing skipped
    EXPECT_EQ(camera.sim.counters().faults_applied, 2u);
}

TEST(CameraFaults, ParseFaultText) {
    struct Row {
        const char* text;
        sim::FaultKind kind;
        Bytes match;
        int nth, times, count;
        std::uint8_t code;
        Bytes bytes;
    };
    const Row rows[] = {
        {"checksum@read#2",
         sim::FaultKind::corrupt_checksum,
         command::file_read,
         2,
         1,
         1,
         0,
         {}},
        {"checksum=5@next",
         sim::FaultKind::corrupt_checksum,
         command::dir_next,
         1,
         1,
         5,
         0,
         {}},
        {"control=81@7*10", sim::FaultKind::control_reply, {}, 7, 10, 1, 0x81, {}},
        {"control=8f+0102@open",
         sim::FaultKind::control_reply,
         command::file_open,
         1,
         1,
         1,
         0x8F,
         {0x01, 0x02}},
        {"noise=00FF@first",
         sim::FaultKind::noise_before,
         command::dir_first,
         1,
         1,
         1,
         0,
         {0x00, 0xFF}},
        {"silent@close*0", sim::FaultKind::silent, command::file_close, 1, 0, 1, 0, {}},
        {"overlong=5000@cd",
         sim::FaultKind::over_long,
         command::change_dir,
         1,
         1,
         5000,
         0,
         {}},
        {"echo@disconnect",
         sim::FaultKind::wrong_echo,
         command::disconnect,
         1,
         1,
         1,
         0,
         {}},
        {"reply=0205@connect#3",
         sim::FaultKind::data_reply,
         command::connect,
         3,
         1,
         1,
         0,
         {0x02, 0x05}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        Fault f = sim::parse_fault(r.text);
        EXPECT_EQ(f.kind, r.kind);
        EXPECT_EQ(f.match, r.match);
        EXPECT_EQ(f.nth, r.nth);
        EXPECT_EQ(f.times, r.times);
        EXPECT_EQ(f.count, r.count);
        EXPECT_EQ(f.code, r.code);
        EXPECT_EQ(f.bytes, r.bytes);
    }
    for (const char* bad :
         {"silent", "bogus@1", "silent@write", "control@1", "noise=C0@1", "silent=1@1",
          "checksum@read#x", "echo@0", "reply=123@1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(sim::parse_fault(bad), std::invalid_argument);
    }
}

// ------------------------------------------------------------ record, noise, pacing

TEST(CameraRecord, FramesBothWaysAsOnTheLine) {
    Camera camera;
    TestHost host(camera.sim);
    Bytes request = line_frame(0x00, request::connect());
    host.line.send(Bytes{0x55, 0xAA});  // stray bytes before the frame
    Bytes reply = host.ask(request::connect());
    Bytes nak = (host.line.send(LINE_NAK), host.line.read_frame());
    camera.sim.settle();

    std::vector<sim::LineFrame> in = camera.sim.received();
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].line, request);
    EXPECT_EQ(in[0].control, 0x00);
    EXPECT_EQ(in[0].payload, request::connect());
    EXPECT_EQ(in[1].line, LINE_NAK);
    std::vector<sim::LineFrame> out = camera.sim.sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].line, reply);
    EXPECT_EQ(out[1].line, reply);
    EXPECT_EQ(nak, reply);

    sim::Counters c = camera.sim.counters();
    EXPECT_EQ(c.line_bytes_received, 2 + request.size() + LINE_NAK.size());
    EXPECT_EQ(c.line_bytes_sent, 2 * reply.size());
    EXPECT_EQ(c.stray_bytes, 2u);

    camera.sim.clear_record();
    EXPECT_TRUE(camera.sim.received().empty());
    EXPECT_EQ(camera.sim.counters().line_bytes_sent, 0u);
}

// What went out with flipped bytes, for one request at a given seed.
Bytes noisy_reply(std::uint32_t seed, std::uint64_t* flipped, Bytes* intact) {
    Camera camera;
    camera.sim.set_line_noise(sim::LineNoise{0.3, 0, seed});
    HostLine line(camera.sim.port_path());
    line.send(line_frame(0x00, request::dir_first("/PIC_CAM/PIC00000")));
    // Flipped bytes may leave no frame to wait for: let the camera finish.
    camera.sim.settle();
    Bytes got = line.read_until_quiet();
    *flipped = camera.sim.counters().bytes_flipped_sent;
    *intact = line_frame(0x00, entry(0x05, 0x20, "PIC00001", "PMP", 300));
    EXPECT_EQ(camera.sim.sent().at(0).line, got);
    return got;
}

TEST(CameraRecord, LineNoiseFlipsSeededBytesAndCountsThem) {
    std::uint64_t flipped = 0, again = 0;
    Bytes intact;
    Bytes got = noisy_reply(7, &flipped, &intact);
    ASSERT_EQ(got.size(), intact.size());
    std::uint64_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        differing += got[i] != intact[i];
    }
    EXPECT_GT(flipped, 0u);
    EXPECT_EQ(differing, flipped);
    EXPECT_EQ(noisy_reply(7, &again, &intact), got);
}

TEST(CameraRecord, PacedRepliesTakeTheirLineTime) {
    sim::SimOptions options;
    options.baud = 19200;
    options.block_size = 500;
    Camera camera(options);
    HostLine line(camera.sim.port_path());
    line.send(line_frame(0x00, request::change_dir(sim::PICTURE_DIRECTORY)));
    ASSERT_FALSE(line.read_frame().empty());
    line.send(line_frame(0x02, request::file_open("PIC00001.PMP")));
    ASSERT_FALSE(line.read_frame().empty());
    Bytes request = line_frame(0x04, request::file_read());
    auto begin = std::chrono::steady_clock::now();
    line.send(request);
    Bytes reply = line.read_frame();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_FALSE(reply.empty());
    // The request's line time, then the reply's; a little slack for timers.
    double line_time =
        static_cast<double>(request.size() + reply.size()) * 10.0 / 19200.0;
    EXPECT_GE(seconds, 0.9 * line_time);
}

// ------------------------------------------------------------ the program

TEST(CameraProgram, RunHostSetsThePortAndCapturesOutput) {
    CameraSim camera;
    camera.start();
    sim::HostOptions options;
    options.port_number = 3;
    options.workdir = "/";
    sim::HostRun run = camera.run_host(
        {"sh", "-c", "printf '%s %s' \"$PIXFETCH_COM3\" \"$PWD\"; exit 5"}, options);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.output, camera.port_path() + " /");
}

TEST(CameraProgram, RunsTheCommandAndTracesFrames) {
    std::string trace =
        testing::TempDir() + "sim_trace_" + std::to_string(getpid()) + ".txt";
    // The command writes a disconnect request (C0 00 01 02 FD C1) to the port.
    std::string line = std::string(CAMERA_SIM_PROGRAM) + " --trace " + trace +
                       " -- sh -c 'printf \"\\300\\000\\001\\002\\375\\301\" > "
                       "\"$PIXFETCH_COM1\"; exit 7'";
    int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("host> C0 00 01 02 FD C1  seq 00 disconnect"), std::string::npos)
        << text;
    EXPECT_NE(text.find("cam>  C0 00 01 02 00 FD C1  seq 00 disconnect status 0"),
              std::string::npos)
        << text;
    std::remove(trace.c_str());
}

TEST(Samples, EveryPictureIsAWrappedJpegThatFitsTheHost) {
    namespace fs = std::filesystem;
    int pictures = 0;
    for (const auto& item : fs::directory_iterator(SAMPLES_FOLDER)) {
        if (item.path().extension() != ".PMP") {
            continue;
        }
        SCOPED_TRACE(item.path().filename().string());
        std::ifstream in(item.path(), std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
        ASSERT_GE(data.size(), 16u);
        EXPECT_LT(data.size(), 153600u);
        EXPECT_EQ(data[0], 0x10);
        EXPECT_EQ(data[1], 0x12);
        std::size_t header = (data[8] + data[9] + data[10]) * 256u + data[11];
        ASSERT_LT(header + 4, data.size());
        EXPECT_EQ(data[header], 0xFF);  // the JPEG's start-of-image marker
        EXPECT_EQ(data[header + 1], 0xD8);
        EXPECT_EQ(data[data.size() - 2], 0xFF);  // and its end-of-image marker
        EXPECT_EQ(data[data.size() - 1], 0xD9);
        ++pictures;
    }
    EXPECT_GE(pictures, 3);
}

}  // namespace
