// A run as the trace tells it from the program's side: its first lines and
// its last (common/trace.h has the format, docs/trace.md describes it).
//
//   start_run_trace  start the trace that -T asks for and write its first
//                    lines: who writes it and in which format, the program
//                    (name, version, platform, the commit it was built
//                    from), the arguments, the texts' encoding and
//                    language, the run the arguments ask for.
//                    A trace file that cannot be created is told of with its
//                    message, and the run goes on without a trace.
//   end_run          the trace's last line, the exit code, then end the
//                    process with that code; a trace that could not be
//                    written to its end is told of first, as the run's last
//                    line (its writes stopped at the first that failed)
#pragma once

#include "app/cmdline.h"

void start_run_trace(const RunConfig& config, int argc, char** argv);
[[noreturn]] void end_run(int exit_code);
