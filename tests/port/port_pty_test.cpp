// The POSIX serial port on a pseudo-terminal: the test holds the far end.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/port_os.h"
#include "support/child.h"
#include "testkit/programs.h"
#include "testkit/scratch.h"
#include "testkit/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t READ_INTERVAL_MS = 5000;
constexpr std::uint32_t READ_CONSTANT_MS = 3000;
constexpr std::uint32_t WRITE_CONSTANT_MS = 4000;

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since)
            .count());
}

// A pseudo-terminal whose device is what PIXFETCH_COM1 names.
class PortOnPty : public testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        device_ = ptsname(master_);
        setenv("PIXFETCH_COM1", device_.c_str(), 1);
        port_init();
    }
    void TearDown() override {
        port_shutdown();
        unsetenv("PIXFETCH_COM1");
        close(master_);
    }
    Status open_port(int speed_selector = 3) {
        return port_open(1, speed_selector, 8, READ_INTERVAL_MS, READ_CONSTANT_MS,
                         WRITE_CONSTANT_MS);
    }
    // Reads what the port wrote, waiting up to a second for each chunk.
    std::vector<std::uint8_t> read_far_end(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 1000) <= 0) {
                break;
            }
            std::uint8_t chunk[512];
            const ssize_t got = read(master_, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    // The line's settings as another opener of the terminal reads them.
    termios line_settings() const {
        termios settings{};
        const int side = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(side, 0);
        EXPECT_EQ(tcgetattr(side, &settings), 0);
        close(side);
        return settings;
    }
    // The line as the tool sets it up: the speed, 8N1, RTS/CTS, no modem
    // control, raw bytes both ways.
    void expect_line_at(speed_t speed) const {
        const termios settings = line_settings();
        EXPECT_EQ(cfgetospeed(&settings), speed);
        EXPECT_EQ(cfgetispeed(&settings), speed);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_NE(settings.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(settings.c_oflag & OPOST, 0u);
        EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    }
    int master_ = -1;
    std::string device_;
};

TEST_F(PortOnPty, EveryByteValuePassesUnchangedBothWays) {
    ASSERT_EQ(open_port(), 0);
    std::vector<std::uint8_t> all(256);
    for (int value = 0; value < 256; ++value) {
        all[value] = static_cast<std::uint8_t>(value);
    }
    ASSERT_EQ(port_write(256, all.data()), 256);
    EXPECT_EQ(read_far_end(256), all);

    ASSERT_EQ(write(master_, all.data(), all.size()), 256);
    std::vector<std::uint8_t> received;
    std::uint8_t byte = 0;
    while (received.size() < 256 && port_read_byte(&byte) == 1) {
        received.push_back(byte);
    }
    EXPECT_EQ(received, all);
}

TEST_F(PortOnPty, ReadReturnsAQueuedByteAtOnceAndTimesOutAfterAboutThreeSeconds) {
    ASSERT_EQ(open_port(), 0);
    const std::uint8_t sent = 0xC0;
    ASSERT_EQ(write(master_, &sent, 1), 1);
    usleep(50 * 1000);
    std::uint8_t byte = 0;
    auto start = Clock::now();
    EXPECT_EQ(port_read_byte(&byte), 1);
    EXPECT_EQ(byte, 0xC0);
    EXPECT_LT(elapsed_ms(start), 500);

    start = Clock::now();
    EXPECT_EQ(port_read_byte(&byte), 0);
    const long waited = elapsed_ms(start);
    EXPECT_GE(waited, 3000);
    EXPECT_LT(waited, 4500);
}

// Reads take what the driver holds ahead of the caller; a recover must drop
// those bytes as it drops the driver's queue, or a stale reply would follow
// the recovery.
TEST_F(PortOnPty, RecoverDiscardsBytesAlreadyTakenFromTheDriver) {
    ASSERT_EQ(open_port(), 0);
    const std::uint8_t stale[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(write(master_, stale, sizeof stale), 3);
    usleep(50 * 1000);
    std::uint8_t byte = 0;
    ASSERT_EQ(port_read_byte(&byte), 1);
    EXPECT_EQ(byte, 0x11);

    port_recover();
    const std::uint8_t fresh = 0x44;
    ASSERT_EQ(write(master_, &fresh, 1), 1);
    usleep(50 * 1000);
    ASSERT_EQ(port_read_byte(&byte), 1);
    EXPECT_EQ(byte, 0x44);
}

TEST_F(PortOnPty, AWriteHeldBackByTheLineGivesAShortCountAfterItsTimeOut) {
    ASSERT_EQ(open_port(), 0);
    // Stopping the terminal's output holds the line as CTS held off would.
    const int side = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(side, 0);
    ASSERT_EQ(tcflow(side, TCOOFF), 0);
    const std::uint8_t block[4] = {1, 2, 3, 4};
    const auto start = Clock::now();
    EXPECT_LT(port_write(4, block), 4);
    const long waited = elapsed_ms(start);
    EXPECT_GE(waited, 4040);
    EXPECT_LT(waited, 6000);
    tcflow(side, TCOON);
    close(side);
}

// An unplugged adapter, as a pty shows it when its far end closes: the first
// operation finds the device gone (a read, end of file; a write, EIO), and
// from then on every operation fails at once, without waiting for a
// time-out, until the next open.
TEST_F(PortOnPty, ADeviceThatHasGoneFailsEveryOperationAtOnce) {
    for (const bool read_first : {true, false}) {
        SCOPED_TRACE(read_first ? "found by a read" : "found by a write");
        const int far_end = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(far_end, 0);
        ASSERT_EQ(grantpt(far_end), 0);
        ASSERT_EQ(unlockpt(far_end), 0);
        setenv("PIXFETCH_COM1", ptsname(far_end), 1);
        ASSERT_EQ(open_port(), 0);
        EXPECT_FALSE(port_lost());
        close(far_end);

        const auto start = Clock::now();
        std::uint8_t byte = 0;
        const std::uint8_t block[4] = {1, 2, 3, 4};
        if (read_first) {
            EXPECT_EQ(port_read_byte(&byte), -1);
        } else {
            EXPECT_EQ(port_write(4, block), 0);
        }
        EXPECT_TRUE(port_lost());
        EXPECT_EQ(port_read_byte(&byte), -1);
        EXPECT_EQ(port_write(4, block), 0);
        port_recover();
        port_purge();
        EXPECT_EQ(port_close(), 0);
        EXPECT_LT(elapsed_ms(start), 1000);
    }
    setenv("PIXFETCH_COM1", device_.c_str(), 1);
    ASSERT_EQ(open_port(), 0);
    EXPECT_FALSE(port_lost());
}

TEST(PortLoss, TheErrorsThatSayTheDeviceHasGone) {
    struct Row {
        int code;
        bool lost;
    };
    const Row rows[] = {{EIO, true},    {ENXIO, true},   {ENODEV, true}, {EAGAIN, false},
                        {EINTR, false}, {EINVAL, false}, {EBADF, false}, {EPERM, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::strerror(row.code));
        EXPECT_EQ(port_os_code_means_lost(row.code), row.lost);
    }
}

// The name a port number stands for, never opened here: the variable's value,
// and /dev/ttyS<n-1> when it is not set or empty.
TEST(NumberedPort, TheVariableNamesTheDeviceAndAnEmptyOneCountsAsUnset) {
    struct Row {
        const char* what;
        const char* value;  // nullptr: not set
        const char* device;
    };
    const Row rows[] = {{"set", "/nonexistent/camera", "/nonexistent/camera"},
                        {"empty", "", "/dev/ttyS2"},
                        {"not set", nullptr, "/dev/ttyS2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.value != nullptr) {
            setenv("PIXFETCH_COM3", row.value, 1);
        } else {
            unsetenv("PIXFETCH_COM3");
        }
        EXPECT_STREQ(port_os_numbered_device(3), row.device);
    }
    unsetenv("PIXFETCH_COM3");
}

TEST_F(PortOnPty, TheLineIsSetUpAsAskedFor) {
    struct Row {
        int selector;
        speed_t speed;
    };
    const Row rows[] = {{1, B9600},  {2, B19200}, {3, B38400},
                        {0, B38400}, {4, B38400}, {-1, B38400}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        ASSERT_EQ(open_port(row.selector), 0);
        expect_line_at(row.speed);
        EXPECT_EQ(port_close(), 0);
    }
}

// Between the speeds check tries, the line is set up afresh and no byte of
// the old speed stays behind: neither in the driver's queue nor among the
// bytes already taken from it.
TEST_F(PortOnPty, AChangeOfSpeedSetsTheLineAfreshAndEmptiesTheQueues) {
    ASSERT_EQ(open_port(), 0);
    const std::uint8_t stale[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(write(master_, stale, sizeof stale), 3);
    usleep(50 * 1000);
    std::uint8_t byte = 0;
    ASSERT_EQ(port_read_byte(&byte), 1);  // the rest is read ahead
    const std::uint8_t queued = 0x55;
    ASSERT_EQ(write(master_, &queued, 1), 1);
    usleep(50 * 1000);

    const struct {
        int selector;
        speed_t speed;
    } rows[] = {{1, B9600}, {2, B19200}, {3, B38400}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selector);
        ASSERT_EQ(port_change_speed(row.selector), 0);
        expect_line_at(row.speed);
    }
    const std::uint8_t fresh = 0x44;
    ASSERT_EQ(write(master_, &fresh, 1), 1);
    usleep(50 * 1000);
    ASSERT_EQ(port_read_byte(&byte), 1);
    EXPECT_EQ(byte, 0x44);
}

TEST_F(PortOnPty, AnotherRunOfTheToolCannotOpenAHeldPort) {
    ASSERT_EQ(open_port(), 0);
    support::ChildSpec spec;
    spec.argv = testkit::program_command(PIXFETCH_BINARY);
    spec.argv.push_back("dir");
    spec.set_env = {"LC_ALL=C.UTF-8"};  // PIXFETCH_COM1 is the test's pty
    const support::ChildResult run = support::child_run(spec);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "ポートオープンエラーです。\nデバイス " + device_ +
                              ": ほかのプログラムが使っています\n");
    // Nothing reached the line from the second run.
    EXPECT_TRUE(read_far_end(1).empty());
}

// The port takes the terminal's exclusive mode while open and gives it back
// at close; a terminal that another program holds exclusively is refused
// (root included, whom the mode does not keep out) and keeps its mode.
TEST_F(PortOnPty, ExclusiveModeIsTakenOnlyFromNobodyAndGivenBackOnlyByItsTaker) {
    const std::string unreported = testkit::exclusive_mode_unreported();
    if (!unreported.empty()) {
        GTEST_SKIP() << unreported;
    }
    const int side = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(side, 0);
    ASSERT_EQ(open_port(), 0);
    EXPECT_TRUE(testkit::exclusive(side));
    EXPECT_EQ(port_close(), 0);
    EXPECT_FALSE(testkit::exclusive(side));

    ASSERT_EQ(ioctl(side, TIOCEXCL), 0);
    EXPECT_EQ(open_port(), STATUS_IO);
    EXPECT_EQ(port_failure(), PORT_FAILURE_BUSY);
    EXPECT_EQ(port_close(), 0);
    EXPECT_TRUE(testkit::exclusive(side));
    ioctl(side, TIOCNXCL);

    // A release, as an interrupt makes it, gives the device back whole: the
    // lock and the mode.
    ASSERT_EQ(open_port(), 0);
    port_release();
    EXPECT_FALSE(testkit::exclusive(side));
    EXPECT_EQ(flock(side, LOCK_EX | LOCK_NB), 0);
    close(side);
}

TEST(PortOpenFailures, EachNamesItsDeviceAndReason) {
    testkit::ScratchFolder folder("pixfetch-port");
    const std::string plain = folder.path() + "/plain-file";
    std::ofstream(plain) << "not a terminal";
    struct Row {
        std::string device;
        PortFailure failure;
        std::string text;  // for PORT_FAILURE_OTHER: the system's words
    };
    const Row rows[] = {
        {folder.path() + "/no-such-tty", PORT_FAILURE_MISSING, ""},
        {plain + "/below-a-file", PORT_FAILURE_MISSING, ""},
        {plain, PORT_FAILURE_NOT_SERIAL, ""},
        {folder.path(), PORT_FAILURE_OTHER, std::strerror(EISDIR)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        port_init();
        port_use_device(row.device.c_str());
        EXPECT_EQ(
            port_open(7, 3, 8, READ_INTERVAL_MS, READ_CONSTANT_MS, WRITE_CONSTANT_MS),
            STATUS_IO);
        EXPECT_EQ(std::string(port_device_name()), row.device);
        EXPECT_EQ(port_failure(), row.failure);
        if (row.failure == PORT_FAILURE_OTHER) {
            EXPECT_EQ(std::string(port_failure_text()), row.text);
        }
        EXPECT_EQ(port_shutdown(), 0);
    }
    port_use_device(nullptr);
    // Without a named device the numbered port's is tried.
    setenv("PIXFETCH_COM4", (folder.path() + "/com4").c_str(), 1);
    port_init();
    EXPECT_EQ(port_open(4, 3, 8, READ_INTERVAL_MS, READ_CONSTANT_MS, WRITE_CONSTANT_MS),
              STATUS_IO);
    EXPECT_EQ(std::string(port_device_name()), folder.path() + "/com4");
    EXPECT_EQ(port_shutdown(), 0);
    unsetenv("PIXFETCH_COM4");
}

TEST(PortStates, CloseAndShutdownOutsideTheirStates) {
    EXPECT_EQ(port_shutdown(), STATUS_NOT_INITIALISED);  // before port_init
    EXPECT_EQ(port_close(), STATUS_NOT_OPEN);            // before any open
    EXPECT_EQ(port_init(), 0);
    EXPECT_EQ(port_close(), STATUS_NOT_OPEN);
    EXPECT_EQ(port_shutdown(), 0);  // ready, nothing to close
    EXPECT_EQ(port_shutdown(), STATUS_NOT_INITIALISED);
}

TEST(PortStates, AMissingDeviceFailsAndShutdownAfterItIsHarmless) {
    setenv("PIXFETCH_COM3", "/nonexistent/tty", 1);
    port_init();
    EXPECT_EQ(port_open(3, 3, 8, READ_INTERVAL_MS, READ_CONSTANT_MS, WRITE_CONSTANT_MS),
              STATUS_IO);
    // The open flag stays up until port_shutdown closes the no-handle.
    EXPECT_EQ(port_shutdown(), 0);
    EXPECT_EQ(port_close(), STATUS_NOT_OPEN);
    unsetenv("PIXFETCH_COM3");
}

TEST(PortStates, ShutdownClosesAnOpenPort) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    setenv("PIXFETCH_COM2", ptsname(master), 1);
    port_init();
    ASSERT_EQ(port_open(2, 3, 8, READ_INTERVAL_MS, READ_CONSTANT_MS, WRITE_CONSTANT_MS),
              0);
    EXPECT_EQ(port_shutdown(), 0);
    EXPECT_EQ(port_close(), STATUS_NOT_OPEN);
    // The device is free again: a new open succeeds.
    port_init();
    EXPECT_EQ(port_open(2, 3, 8, READ_INTERVAL_MS, READ_CONSTANT_MS, WRITE_CONSTANT_MS),
              0);
    EXPECT_EQ(port_shutdown(), 0);
    unsetenv("PIXFETCH_COM2");
    close(master);
}

}  // namespace
