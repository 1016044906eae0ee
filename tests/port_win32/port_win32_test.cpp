// The Win32 serial port through the real module: its flags and results
// without a device, and, when a null-modem pair of ports is at hand, the line
// itself. PIXFETCH_WIN32_NULL_MODEM names the pair as "<port> <far port>":
// the module opens the first, the test holds the second as the camera's end.
// COM9 must not exist.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/port_os.h"
#include "support/bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
using support::Bytes;

constexpr int MISSING_PORT = 9;
constexpr int FASTEST = 3;
constexpr std::uint32_t READ_INTERVAL_MS = 5000;
constexpr std::uint32_t READ_CONSTANT_MS = 3000;
constexpr std::uint32_t WRITE_CONSTANT_MS = 4000;
constexpr DWORD FAR_END_READ_MS = 2000;

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since)
            .count());
}

Status open_port(int number) {
    return port_open(number, FASTEST, 8, READ_INTERVAL_MS, READ_CONSTANT_MS,
                     WRITE_CONSTANT_MS);
}

Bytes every_byte_value() {
    Bytes all(256);
    for (int value = 0; value < 256; ++value) {
        all[value] = static_cast<std::uint8_t>(value);
    }
    return all;
}

// Every test leaves the module as the program finds it: both flags down.
class PortWin32 : public testing::Test {
protected:
    void TearDown() override {
        port_init();
        port_shutdown();
    }
};

// One call of the module and the result it must give.
enum Call { INIT, SHUTDOWN, OPEN_MISSING, CLOSE, READ, WRITE };

struct Step {
    Call call;
    int result;
};

struct LifecycleCase {
    const char* name;
    std::vector<Step> steps;
};

int run(Call call) {
    std::uint8_t byte = 0;
    const std::uint8_t block[4] = {1, 2, 3, 4};
    switch (call) {
        case INIT:
            return port_init();
        case SHUTDOWN:
            return port_shutdown();
        case OPEN_MISSING:
            return open_port(MISSING_PORT);
        case CLOSE:
            return port_close();
        case READ:
            return port_read_byte(&byte);
        case WRITE:
            return port_write(4, block);
    }
    return 0;
}

// A port whose device is absent is named COM<n>; Windows reports it not
// found, wine opens such a mapped port and then refuses its settings.
TEST_F(PortWin32, AnAbsentPortIsNamedWithItsReason) {
    port_init();
    EXPECT_EQ(run(OPEN_MISSING), STATUS_IO);
    const std::string name = port_device_name();
    EXPECT_EQ(name, "COM" + std::to_string(MISSING_PORT));
    const PortFailure failure = port_failure();
    EXPECT_TRUE(failure == PORT_FAILURE_MISSING || failure == PORT_FAILURE_NOT_SERIAL)
        << failure;
}

TEST_F(PortWin32, FlagsAndResultsWithoutADevice) {
    const LifecycleCase cases[] = {
        {"shutdown before init", {{SHUTDOWN, -5}, {SHUTDOWN, -5}}},
        {"close before open", {{CLOSE, -6}, {INIT, 0}, {CLOSE, -6}}},
        {"init, shutdown twice", {{INIT, 0}, {SHUTDOWN, 0}, {SHUTDOWN, -5}}},
        {"missing port, then shutdown",
         {{INIT, 0}, {OPEN_MISSING, -1}, {SHUTDOWN, 0}, {CLOSE, -6}, {SHUTDOWN, -5}}},
        {"missing port, then close",
         {{INIT, 0}, {OPEN_MISSING, -1}, {CLOSE, 0}, {CLOSE, -6}, {SHUTDOWN, 0}}},
        {"missing port: transfers fail",
         {{INIT, 0}, {OPEN_MISSING, -1}, {READ, -1}, {WRITE, 0}, {SHUTDOWN, 0}}},
    };
    for (const LifecycleCase& c : cases) {
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(run(c.steps[i].call), c.steps[i].result)
                << c.name << ", step " << i;
        }
        TearDown();
    }
}

// The errors with which a serial device's calls fail once its USB adapter
// has been unplugged, and others that leave the line as it is.
TEST(PortWin32Loss, TheErrorsThatSayTheDeviceHasGone) {
    struct Row {
        DWORD code;
        bool lost;
    };
    const Row rows[] = {
        {ERROR_ACCESS_DENIED, true},   {ERROR_BAD_COMMAND, true},
        {ERROR_GEN_FAILURE, true},     {ERROR_DEVICE_NOT_CONNECTED, true},
        {ERROR_INVALID_HANDLE, false}, {ERROR_OPERATION_ABORTED, false},
        {ERROR_SEM_TIMEOUT, false},    {ERROR_INVALID_PARAMETER, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(port_os_code_means_lost(static_cast<int>(row.code)), row.lost)
            << row.code;
    }
}

// The camera's end of a null-modem pair, held with plain Win32 calls.
class PortWin32Line : public PortWin32 {
protected:
    void SetUp() override {
        const char* pair = std::getenv("PIXFETCH_WIN32_NULL_MODEM");
        if (pair == nullptr || std::sscanf(pair, "%d %d", &port_, &far_port_) != 2) {
            GTEST_SKIP() << "PIXFETCH_WIN32_NULL_MODEM names no port pair";
        }
        const std::string name = "COM" + std::to_string(far_port_);
        far_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(far_, INVALID_HANDLE_VALUE) << name;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = FAR_END_READ_MS;
        ASSERT_TRUE(SetCommTimeouts(far_, &timeouts));
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(far_, &dcb));
        dcb.BaudRate = PORT_BAUD_DEFAULT;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        ASSERT_TRUE(SetCommState(far_, &dcb));
        port_init();
        ASSERT_EQ(open_port(port_), 0);
    }
    void TearDown() override {
        PortWin32::TearDown();
        if (far_ != INVALID_HANDLE_VALUE) {
            CloseHandle(far_);
        }
    }
    void far_write(const Bytes& bytes) {
        DWORD sent = 0;
        ASSERT_TRUE(WriteFile(far_, bytes.data(), static_cast<DWORD>(bytes.size()), &sent,
                              nullptr));
        ASSERT_EQ(sent, bytes.size());
    }
    // What the module wrote, as far as it arrives within the far end's
    // read time-out.
    Bytes far_read(std::size_t count) {
        Bytes bytes(count);
        std::size_t have = 0;
        while (have < count) {
            DWORD got = 0;
            if (!ReadFile(far_, bytes.data() + have, static_cast<DWORD>(count - have),
                          &got, nullptr) ||
                got == 0) {
                break;
            }
            have += got;
        }
        bytes.resize(have);
        return bytes;
    }
    int port_ = 0;
    int far_port_ = 0;
    HANDLE far_ = INVALID_HANDLE_VALUE;
};

TEST_F(PortWin32Line, EveryByteValuePassesUnchangedBothWays) {
    const Bytes all = every_byte_value();
    ASSERT_EQ(port_write(256, all.data()), 256);
    EXPECT_EQ(far_read(256), all);

    far_write(all);
    Bytes got;
    for (int i = 0; i < 256; ++i) {
        std::uint8_t byte = 0;
        ASSERT_EQ(port_read_byte(&byte), 1) << "byte " << i;
        got.push_back(byte);
    }
    EXPECT_EQ(got, all);
}

TEST_F(PortWin32Line, IdleReadTimesOutAfterAboutThreeSeconds) {
    std::uint8_t byte = 0x5A;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port_read_byte(&byte), 0);
    const long waited = elapsed_ms(start);
    // 10 ms for the byte and the 3000 ms constant; the upper bound leaves room
    // for a slow machine but not for the 5000 ms interval time-out.
    EXPECT_GE(waited, 2900);
    EXPECT_LE(waited, 4500);
    EXPECT_EQ(byte, 0x5A);

    // The time-out cleared nothing: a byte sent afterwards is read.
    far_write({0xC0});
    EXPECT_EQ(port_read_byte(&byte), 1);
    EXPECT_EQ(byte, 0xC0);
}

TEST_F(PortWin32Line, RecoverDiscardsWhatWaitsInTheInputQueue) {
    far_write({0x11, 0x13, 0xC1});
    std::uint8_t byte = 0;
    ASSERT_EQ(port_read_byte(&byte), 1);
    EXPECT_EQ(byte, 0x11);
    Sleep(200);  // let the rest of the block reach the input queue
    port_recover();
    EXPECT_EQ(port_read_byte(&byte), 0);
}

}  // namespace
