// A terminal's exclusive mode; see terminal.h. Whether the system reports
// it is asked of a pseudo-terminal of the test's own.
#include "testkit/terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testkit {

bool exclusive(int fd) {
    int held = 0;
    return ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0;
}

std::string exclusive_mode_unreported() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) {
            close(master);
        }
        return "no pseudo-terminal to ask";
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int held = 0;
    const int answer = terminal < 0 ? -1 : ioctl(terminal, TIOCGEXCL, &held);
    const int code = errno;
    if (terminal >= 0) {
        close(terminal);
    }
    close(master);
    if (answer == 0) {
        return "";
    }
    const std::string reason = std::strerror(code);
    return "this system does not report a terminal's exclusive mode (TIOCGEXCL: " +
           reason + "), as under qemu-user";
}

}  // namespace testkit
