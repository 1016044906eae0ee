// The process's standard descriptors, broken pipes and interrupts: the
// order of the set-up, and what an interrupt does once it takes effect. The
// platform's calls are its half's (app/process_os.h).
#include "app/process.h"

#include "app/process_os.h"
#include "common/trace.h"

namespace {

// The trace's last line, then the end the signal gives. The reads the trace
// holds for their line go before it where the run's own thread was
// interrupted; a handler on a thread of its own leaves them to the run,
// which may be taking them, and they end with the process.
void on_interrupt(int signal_number) {
    trace_signal(signal_number, process_os_interrupts_the_run());
    process_os_end(signal_number);
}

}  // namespace

bool process_prepare() {
    if (!process_os_fill_standard_descriptors()) {
        return false;
    }
    process_os_survive_failed_writes();
    process_os_catch_interrupts(on_interrupt);
    return true;
}

void process_hold_interrupts() { process_os_hold_interrupts(true); }

void process_allow_interrupts() { process_os_hold_interrupts(false); }
