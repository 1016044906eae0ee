// The process's surroundings, the platform half on Win32: the console's
// control handler, and a lock that a save holds.
#include <windows.h>

#include <csignal>

#include "app/process_os.h"

namespace {

// The status a process ended by a signal reports: 128 + its number.
constexpr int SIGNAL_STATUS_BASE = 128;

// Held by a save, and taken for good by an interrupt: the console runs its
// handler on a thread of its own, which waits here for a save to end. A lock
// of all zeros is a free one, so a save needs no set-up before it.
SRWLOCK s_save_lock = SRWLOCK_INIT;

ProcessInterrupt s_interrupted = nullptr;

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
    s_interrupted(signal_number);
    return TRUE;
}

}  // namespace

// The port is a handle, never a standard descriptor's number: no device can
// land on a closed one.
bool process_os_fill_standard_descriptors() { return true; }

// Windows sends no signal for either: such a write fails of itself.
void process_os_survive_failed_writes() {}

void process_os_catch_interrupts(ProcessInterrupt interrupted) {
    s_interrupted = interrupted;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void process_os_hold_interrupts(bool held) {
    if (held) {
        AcquireSRWLockExclusive(&s_save_lock);
    } else {
        ReleaseSRWLockExclusive(&s_save_lock);
    }
}

// Ending the process closes the port; nothing else of the run is left to
// undo, and nothing of it may run on.
void process_os_end(int signal_number) {
    TerminateProcess(GetCurrentProcess(),
                     static_cast<UINT>(SIGNAL_STATUS_BASE + signal_number));
}

// The console runs its handler on a thread of its own.
bool process_os_interrupts_the_run() { return false; }
