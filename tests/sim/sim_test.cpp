// The simulated camera on its pseudo-terminal, as the host's tests rely on
// it: replies byte for byte, the camera's state across requests, the record
// as the line saw it, pacing, a camera side of another kind, and the program
// around the library. The link's own rules and faults are tested without a
// line (sim_link_test.cpp).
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
#include <thread>

#include "sim/camera_sim.h"
#include "sim_test_support.h"
#include "support/bytes.h"
#include "support/trace_format.h"
#include "testkit/line_frames.h"
#include "testkit/programs.h"

namespace {

using sim::Bytes;
using sim::CameraSim;
namespace command = sim::command;
namespace request = sim::request;
using sim_test::counting_bytes;
using sim_test::entry;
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

    void set_speed(speed_t speed) {
        termios t{};
        tcgetattr(fd_, &t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
    }

    // Everything that arrives until the line ends (a read finds end of file
    // or fails), and whether it ended within the wait.
    Bytes read_until_end(
        bool* ended, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        Bytes line;
        *ended = false;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            std::uint8_t chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                *ended = true;
                return line;
            }
            line.insert(line.end(), chunk, chunk + n);
        }
        return line;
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

// A camera with two pictures in the picture directory, started.
struct Camera {
    CameraSim sim;
    explicit Camera(sim::SimOptions options = {}) : sim(options) {
        sim_test::add_test_files(*sim.link());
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
    EXPECT_EQ(camera.sim.link()->current_directory(), sim::PICTURE_DIRECTORY);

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
    EXPECT_EQ(camera.sim.link()->current_directory(), sim::PICTURE_DIRECTORY);
    EXPECT_EQ(host.ask_payload(request::disconnect()), (Bytes{0x01, 0x02, 0x00}));
    EXPECT_EQ(camera.sim.link()->host_identity(), sim::HOST_IDENTITY);
    EXPECT_EQ(camera.sim.link()->record().counters.sequence_errors, 0u);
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

    sim::Counters c = camera.sim.link()->record().counters;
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
    EXPECT_EQ(camera.link()->serve_folder(folder.string()),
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
    EXPECT_EQ(camera.link()->current_directory(), "/");
    EXPECT_EQ(host.ask_payload(request::dir_next()), (Bytes{0x02, 0x06, 0x01}));
    fs::remove_all(folder);
}

// ------------------------------------------------------------ record and pacing

TEST(CameraRecord, FramesBothWaysAsOnTheLine) {
    Camera camera;
    TestHost host(camera.sim);
    Bytes request = line_frame(0x00, request::connect());
    host.line.send(Bytes{0x55, 0xAA});  // stray bytes before the frame
    Bytes reply = host.ask(request::connect());
    Bytes nak = (host.line.send(LINE_NAK), host.line.read_frame());
    camera.sim.settle();

    std::vector<sim::LineFrame> in = camera.sim.link()->record().received;
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].line, request);
    EXPECT_EQ(in[0].control, 0x00);
    EXPECT_EQ(in[0].payload, request::connect());
    EXPECT_EQ(in[1].line, LINE_NAK);
    std::vector<sim::LineFrame> out = camera.sim.link()->record().sent;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].line, reply);
    EXPECT_EQ(out[1].line, reply);
    EXPECT_EQ(nak, reply);

    sim::Counters c = camera.sim.link()->record().counters;
    EXPECT_EQ(c.line_bytes_received, 2 + request.size() + LINE_NAK.size());
    EXPECT_EQ(c.line_bytes_sent, 2 * reply.size());
    EXPECT_EQ(c.stray_bytes, 2u);

    camera.sim.link()->clear_record();
    EXPECT_TRUE(camera.sim.link()->record().received.empty());
    EXPECT_EQ(camera.sim.link()->record().counters.line_bytes_sent, 0u);
}

// Told to listen at 19200 baud, the camera takes what comes while the
// host's line is set to another speed as garbage; at 19200 it answers.
TEST(CameraRecord, ListensAtOneSpeedOnly) {
    sim::SimOptions options;
    options.listen_baud = 19200;
    Camera camera(options);
    HostLine line(camera.sim.port_path());
    const Bytes request = line_frame(0x00, request::connect());
    for (const speed_t wrong : {B38400, B9600}) {
        line.set_speed(wrong);
        line.send(request);
        EXPECT_TRUE(line.read_frame(std::chrono::milliseconds(300)).empty());
    }
    camera.sim.settle();
    EXPECT_EQ(camera.sim.link()->record().counters.wrong_speed_bytes, 2 * request.size());
    EXPECT_EQ(camera.sim.link()->record().counters.frames_received, 0u);
    line.set_speed(B19200);
    line.send(request);
    EXPECT_EQ(line.read_frame(), (Bytes{0xC0, 0x00, 0x01, 0x01, 0x00, 0xFE, 0xC1}));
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

// ------------------------------------------------------------ another camera side

// A camera side that answers every bytes it takes in with two pieces, the
// second after a pause, and counts what it was told.
class TwoPieceSide : public sim::CameraSide {
public:
    std::vector<sim::LinePiece> receive(const Bytes& bytes, double,
                                        std::uint32_t) override {
        taken = cat(taken, bytes);
        return {{{0x41, 0x42}, 0}, {{0x43, 0x44}, PAUSE}};
    }
    void host_ended() override { ++ended; }

    static constexpr double PAUSE = 0.2;
    Bytes taken;
    int ended = 0;
};

TEST(CameraSide, AGivenSideIsServedWithItsPausesAndToldWhenTheHostEnds) {
    TwoPieceSide side;
    CameraSim camera(side, sim::SimOptions{});
    camera.start();
    HostLine line(camera.port_path());
    ASSERT_TRUE(line.ok());
    const auto begin = std::chrono::steady_clock::now();
    line.send({0x58});
    Bytes got;
    while (got.size() < 4) {
        const Bytes more = line.read_until_quiet(std::chrono::milliseconds(1000));
        if (more.empty()) {
            break;
        }
        got = cat(got, more);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(got, (Bytes{0x41, 0x42, 0x43, 0x44}));
    EXPECT_GE(seconds, 0.9 * TwoPieceSide::PAUSE);

    sim::HostRun run = camera.run_host({"sh", "-c", "printf Y > \"$PIXFETCH_COM1\""});
    EXPECT_EQ(run.exit_code, 0);
    camera.stop();
    EXPECT_EQ(side.taken, (Bytes{0x58, 0x59}));
    EXPECT_EQ(side.ended, 1);
    // A camera serving a side it was given has no link of its own to hand
    // out, to read or to set up.
    const sim::CameraSim& seen = camera;
    EXPECT_THROW(seen.link(), std::logic_error);
    EXPECT_THROW(camera.link()->add_file(sim::PICTURE_DIRECTORY, "A.PMP", {}),
                 std::logic_error);
}

// A side whose answer is two bytes, then the end of the line.
class HangingUpSide : public sim::CameraSide {
public:
    std::vector<sim::LinePiece> receive(const Bytes&, double, std::uint32_t) override {
        return {{{0x41, 0x42}, 0, false}, {{}, 0, true}};
    }
};

// The host is slow to read: the line ends only once it has read what came
// before the hang-up (a pty's master that closes drops what its slave has
// not read), then its reads find the end of the line.
TEST(CameraSide, AHangUpPieceEndsTheLineOnceTheHostHasReadWhatCameBefore) {
    HangingUpSide side;
    CameraSim camera(side, sim::SimOptions{});
    camera.start();
    HostLine line(camera.port_path());
    line.send({0x58});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool ended = false;
    EXPECT_EQ(line.read_until_end(&ended), (Bytes{0x41, 0x42}));
    EXPECT_TRUE(ended);
}

// Seconds a write of bytes to the line took.
double seconds_to_send(HostLine& line, const Bytes& bytes) {
    const auto begin = std::chrono::steady_clock::now();
    line.send(bytes);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin)
        .count();
}

constexpr double HOLD_SECONDS = 0.5;

// A side whose line starts with the host's output held, let go after a
// while, and which holds it again around its answer.
class HoldingSide : public sim::CameraSide {
public:
    std::vector<sim::LinePiece> opening() override {
        return {{{}, 0, false, sim::HostOutput::hold},
                {{}, HOLD_SECONDS, false, sim::HostOutput::let_go}};
    }
    std::vector<sim::LinePiece> receive(const Bytes& bytes, double,
                                        std::uint32_t) override {
        taken = cat(taken, bytes);
        return {{{}, 0, false, sim::HostOutput::hold},
                {{0x41}, 0},
                {{}, HOLD_SECONDS, false, sim::HostOutput::let_go}};
    }
    Bytes taken;
};

// A held output carries none of the host's bytes: a write waits until the
// output is let go, from the line's start and around an answer alike.
TEST(CameraSide, AHeldOutputStallsTheHostsWritesUntilItIsLetGo) {
    HoldingSide side;
    CameraSim camera(side, sim::SimOptions{});
    camera.start();
    HostLine line(camera.port_path());
    ASSERT_TRUE(line.ok());
    // The answer is read well within the hold around it.
    const auto quiet = std::chrono::milliseconds(100);
    EXPECT_GE(seconds_to_send(line, {0x58}), 0.5 * HOLD_SECONDS);
    EXPECT_EQ(line.read_until_quiet(quiet), (Bytes{0x41}));
    EXPECT_GE(seconds_to_send(line, {0x59}), 0.5 * HOLD_SECONDS);
    EXPECT_EQ(line.read_until_quiet(quiet), (Bytes{0x41}));
    camera.settle();
    EXPECT_EQ(side.taken, (Bytes{0x58, 0x59}));
}

// The scripted camera's hold fault: the reply comes, the host's next write
// waits the fault's time, and the camera's trace tells the hold and its end.
TEST(CameraSide, TheHoldFaultStallsTheWriteAfterTheReplyAndIsTraced) {
    sim::SimOptions options;
    options.trace_path =
        testing::TempDir() + "sim_hold_" + std::to_string(getpid()) + ".txt";
    Camera camera(options);
    camera.sim.link()->add_fault(
        sim::Fault::hold_output(static_cast<int>(HOLD_SECONDS * 1000))
            .on_command(command::connect));
    HostLine line(camera.sim.port_path());
    line.send(line_frame(0x00, request::connect()));
    EXPECT_EQ(line.read_frame(), line_frame(0x00, {0x01, 0x01, 0x00}));
    EXPECT_GE(seconds_to_send(line, line_frame(0x02, request::disconnect())),
              0.5 * HOLD_SECONDS);
    EXPECT_EQ(line.read_frame(), line_frame(0x02, {0x01, 0x02, 0x00}));
    camera.sim.stop();
    std::ifstream in(options.trace_path);
    std::vector<std::string> events;
    for (std::string text; std::getline(in, text);) {
        const std::string event = text.substr(text.find(' ') + 1);
        if (event.rfind("port ", 0) == 0) {
            events.push_back(event.substr(0, event.find(" n=")));
        }
    }
    std::remove(options.trace_path.c_str());
    EXPECT_EQ(events, (std::vector<std::string>{
                          "port device path=\"" + camera.sim.port_path() + "\"",
                          "port read", "port hold", "port write", "port let-go",
                          "port read", "port write", "port close"}));
}

TEST(CameraSide, AGivenSideTakesNoTrace) {
    TwoPieceSide side;
    sim::SimOptions options;
    options.trace_path = testing::TempDir() + "never_written.txt";
    EXPECT_THROW(CameraSim(side, options), std::invalid_argument);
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

// The program's trace is the format of the host's, from the camera's side:
// its header, its own read and write in the pieces it moved them, the
// frames both ways and what the camera made of the request, the host run.
TEST(CameraProgram, RunsTheCommandAndTracesItFromTheCamerasSide) {
    std::string trace =
        testing::TempDir() + "sim_trace_" + std::to_string(getpid()) + ".txt";
    // The command writes a disconnect request (C0 00 01 02 FD C1) to the port.
    std::string line;
    for (const std::string& word : testkit::program_command(CAMERA_SIM_PROGRAM)) {
        line += word + " ";
    }
    line += "--trace " + trace +
            " -- sh -c 'printf \"\\300\\000\\001\\002\\375\\301\" > "
            "\"$PIXFETCH_COM1\"; exit 7'";
    int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    std::remove(trace.c_str());
    std::vector<std::string> events;
    for (const support::TraceLine& l : support::read_trace(text)) {
        ASSERT_TRUE(l.ok) << l.problem << ": " << l.text;
        events.push_back(l.text.substr(l.text.find(' ') + 1));
    }
    ASSERT_GE(events.size(), 6u) << text;
    EXPECT_EQ(events[0], support::trace_opening(support::WHO_CAMERA));
    EXPECT_EQ(events[1].rfind("app program name=\"camera-sim\" version=", 0), 0u);
    EXPECT_EQ(
        events[2].rfind(
            "app args 0=\"" + std::string(CAMERA_SIM_PROGRAM) + "\" 1=\"--trace\"", 0),
        0u);
    EXPECT_EQ(events[3], "app camera block=4096 pace=off listen=any");
    const std::vector<std::string> after_header(events.begin() + 4, events.end());
    const std::string path = after_header.at(0);
    EXPECT_EQ(path.rfind("port device path=\"/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(std::vector<std::string>(after_header.begin() + 1, after_header.end()),
              (std::vector<std::string>{
                  "app host 0=\"sh\" 1=\"-c\" 2=\"printf "
                  "\\\"\\\\300\\\\000\\\\001\\\\002\\\\375\\\\301\\\" > "
                  "\\\"$PIXFETCH_COM1\\\"; exit 7\"",
                  "port read n=6 C0 00 01 02 FD C1",
                  "link frame from=host type=data seq=00 length=2 sum=ok",
                  "cam disconnect status=0",
                  "link frame from=camera type=data seq=00 length=3 sum=ok",
                  "port write n=7 sent=7 C0 00 01 02 00 FD C1", "app host-exit code=7",
                  "port close"}));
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
