// The process's surroundings, the platform half on POSIX: the null device,
// signal dispositions and the signal mask.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/process_os.h"
#include "port/port.h"

namespace {

constexpr int STANDARD_DESCRIPTORS = 3;  // input, output, error
constexpr char NULL_DEVICE[] = "/dev/null";
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

ProcessInterrupt s_interrupted = nullptr;

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : INTERRUPTS) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Releases the port, then does what every interrupt does. The handler runs
// with every interrupt blocked, so no second one comes in between.
void on_interrupt(int signal_number) {
    port_release();
    s_interrupted(signal_number);
}

}  // namespace

// An open takes the lowest free descriptor, so they fill in order.
bool process_os_fill_standard_descriptors() {
    for (int fd = 0; fd < STANDARD_DESCRIPTORS; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open(NULL_DEVICE, O_RDWR) != fd) {
            return false;
        }
    }
    return true;
}

void process_os_survive_failed_writes() {
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit then makes the write fail, which a save survives,
    // instead of ending the process in the middle of it.
    signal(SIGXFSZ, SIG_IGN);
}

void process_os_catch_interrupts(ProcessInterrupt interrupted) {
    s_interrupted = interrupted;
    struct sigaction interrupt {};
    interrupt.sa_handler = on_interrupt;
    interrupt.sa_mask = interrupt_set();
    for (const int signal_number : INTERRUPTS) {
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        if (before.sa_handler != SIG_IGN) {
            sigaction(signal_number, &interrupt, nullptr);
        }
    }
}

void process_os_hold_interrupts(bool held) {
    const sigset_t set = interrupt_set();
    sigprocmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// With the default action restored, the signal raised here is delivered as
// soon as the handler returns.
void process_os_end(int signal_number) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal_number, &standard, nullptr);
    raise(signal_number);
}

// A signal handler runs on the thread it interrupts: the run's.
bool process_os_interrupts_the_run() { return true; }
