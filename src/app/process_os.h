// The platform half of the process's surroundings, used only by process.cpp.
//
// process.cpp keeps the order of the set-up and what an interrupt does once
// it takes effect; a backend (process_posix.cpp or process_win32.cpp, picked
// by the build) turns each step into the platform's calls: the null device,
// signal dispositions and the signal mask on POSIX, the console's control
// handler and a lock on Windows.
//
//   process_os_fill_standard_descriptors  open the null device on each
//                            closed standard descriptor, so that no device
//                            opened later lands there; false when one could
//                            not be opened (Windows: nothing to fill)
//   process_os_survive_failed_writes  let a write to a reader that has gone,
//                            or beyond the file-size limit, fail instead of
//                            ending the process (Windows: so they do)
//   process_os_catch_interrupts  have every interrupt the process was not
//                            started with ignored call `interrupted` with
//                            its signal number, once no save holds it off;
//                            on POSIX the port is released first, as the
//                            terminal's exclusive mode would outlive the
//                            process
//   process_os_hold_interrupts  hold interrupts off (they wait), or let them
//                            through again (one that waited takes effect)
//   process_os_end           end the process as the signal would have, with
//                            the status 128 + its number: on Windows at
//                            once, on POSIX as soon as the handler returns
//   process_os_interrupts_the_run  whether `interrupted` runs on the run's
//                            own thread, which it interrupts (POSIX: a
//                            signal handler), rather than on a thread of its
//                            own while the run goes on (Windows: the
//                            console's handler)
#pragma once

// What an interrupt does once it takes effect, given its signal number.
using ProcessInterrupt = void (*)(int signal_number);

bool process_os_fill_standard_descriptors();
void process_os_survive_failed_writes();
void process_os_catch_interrupts(ProcessInterrupt interrupted);
void process_os_hold_interrupts(bool held);
void process_os_end(int signal_number);
bool process_os_interrupts_the_run();
