// The process's standard descriptors, broken pipes and interrupts.
#include "app/process.h"

#include "common/trace.h"
#include "port/port.h"

#ifdef _WIN32
#include <windows.h>

#include <csignal>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#ifdef _WIN32

// The status a process ended by a signal reports: 128 + its number.
constexpr int SIGNAL_STATUS_BASE = 128;

// Held by a save, and taken for good by an interrupt: the console runs its
// handler on a thread of its own, which waits here for a save to end. A lock
// of all zeros is a free one, so a save needs no set-up before it.
SRWLOCK s_save_lock = SRWLOCK_INIT;

BOOL WINAPI on_console_event(DWORD event) {
    int signal_number = 0;
    if (event == CTRL_C_EVENT) {
        signal_number = SIGINT;
    } else if (event == CTRL_BREAK_EVENT) {
        signal_number = SIGBREAK;
    } else {
        return FALSE;
    }
    AcquireSRWLockExclusive(&s_save_lock);
    // The run's thread goes on meanwhile, and may be holding reads for
    // their line: they are left to it, and end with the process.
    trace_signal(signal_number, false);
    // Ending the process closes the port; nothing else of the run is left
    // to undo, and nothing of it may run on.
    TerminateProcess(GetCurrentProcess(),
                     static_cast<UINT>(SIGNAL_STATUS_BASE + signal_number));
    return TRUE;
}

#else

constexpr int STANDARD_DESCRIPTORS = 3;  // input, output, error
constexpr char NULL_DEVICE[] = "/dev/null";
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : INTERRUPTS) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Releases the port, then lets the signal end the process as it would have:
// with the default action restored, the signal raised here is delivered as
// soon as the handler returns.
void on_interrupt(int signal_number) {
    port_release();
    trace_signal(signal_number, true);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal_number, &standard, nullptr);
    raise(signal_number);
}

// Opens the null device on each closed standard descriptor: an open takes
// the lowest free descriptor, so they fill in order.
bool fill_standard_descriptors() {
    for (int fd = 0; fd < STANDARD_DESCRIPTORS; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open(NULL_DEVICE, O_RDWR) != fd) {
            return false;
        }
    }
    return true;
}

#endif

// Holds interrupts off (they wait until allowed again), or allows them.
void set_interrupts_held(bool held) {
#ifdef _WIN32
    if (held) {
        AcquireSRWLockExclusive(&s_save_lock);
    } else {
        ReleaseSRWLockExclusive(&s_save_lock);
    }
#else
    const sigset_t set = interrupt_set();
    sigprocmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
#endif
}

}  // namespace

bool process_prepare() {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return true;
#else
    if (!fill_standard_descriptors()) {
        return false;
    }
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit then makes the write fail, which a save survives,
    // instead of ending the process in the middle of it.
    signal(SIGXFSZ, SIG_IGN);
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
    return true;
#endif
}

void process_hold_interrupts() { set_interrupts_held(true); }

void process_allow_interrupts() { set_interrupts_held(false); }
