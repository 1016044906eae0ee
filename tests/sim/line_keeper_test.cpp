// The line keeper on a pseudo-terminal, with the test as the host runs: the
// exclusive mode of a run that still holds the line's lock is left alone
// whatever else opens and closes the line; the mode a run left when its
// descriptor went without giving it back (as a run killed outright does) is
// cleared.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/line_keeper.h"
#include "testkit/terminal.h"

namespace {

using testkit::exclusive;

// Whether the terminal leaves exclusive mode within five seconds.
bool mode_cleared_soon(int fd) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (exclusive(fd)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        poll(nullptr, 0, 5);
    }
    return true;
}

TEST(LineKeeper, KeepsALiveRunsModeAndClearsTheModeAGoneRunLeft) {
    const std::string unreported = testkit::exclusive_mode_unreported();
    if (!unreported.empty()) {
        GTEST_SKIP() << unreported;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    // The camera's own descriptor, which keeps the line up.
    const int own = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    sim::LineKeeper keeper(path);

    // A run takes the line as the tool does: the lock, then the mode.
    const int run = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(run, 0);
    const int passer = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(passer, 0);
    ASSERT_EQ(flock(run, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(ioctl(run, TIOCEXCL), 0);
    // Another descriptor closes while the run lives: the keeper looks, and
    // leaves the mode as it is.
    close(passer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(exclusive(own));
    EXPECT_FALSE(sim::clear_left_exclusive(own));
    EXPECT_TRUE(exclusive(own));

    // The run goes without giving the mode back.
    close(run);
    EXPECT_TRUE(mode_cleared_soon(own));
    EXPECT_FALSE(sim::clear_left_exclusive(own));

    close(own);
    close(master);
}

}  // namespace
