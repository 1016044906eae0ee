// The process's surroundings: its standard descriptors, broken pipes and
// interrupts, set up once before anything else of a run.
//
// The port must never land on standard input, output or error: a closed one
// of those is opened on the null device first, so that no text can reach
// the camera's line. A reader of standard output that goes away does not end
// the run: the failed writes go unnoticed and the run still disconnects and
// closes the port. A file-size limit (SIGXFSZ ignored) makes a write fail
// instead of ending the process: the save is told of as not written. An
// interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on Windows the console's
// Ctrl-C and Ctrl-Break) releases the port, undoing its lock and its
// exclusive mode, and ends the process with the usual status for that
// signal (128 + its number). A signal that the process was started with
// ignored (nohup, say) stays ignored. While a picture is
// being saved an interrupt waits, so that a save is never left half done:
// the file is in place or not there at all. An interrupt is the trace's
// last line.
//
//   process_prepare           set all of this up; false when a closed
//                             standard descriptor could not be opened on the
//                             null device (the run must then not open a port)
//   process_hold_interrupts   from here on an interrupt waits
//   process_allow_interrupts  an interrupt that waited takes effect now
#pragma once

bool process_prepare();
void process_hold_interrupts();
void process_allow_interrupts();
