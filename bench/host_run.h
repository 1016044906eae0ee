// Running the real pixfetch program against the simulated camera for the
// benchmarks and the soak, measured from the outside.
//
// run_measured starts a program with PIXFETCH_COM1 naming the camera's
// terminal, in a folder of its own, waits for it with wait4 and reports its
// exit code, the wall time from start to exit, and the child's own CPU time
// and peak resident size. Standard output is kept (for the soak, which reads
// the listing) or sent to /dev/null. The camera's counters are complete once
// CameraSim::settle has returned; the measured time does not include it.
//
// The peak resident size is the program's own: the child is traced only to
// stop it as it exits, when its VmHWM is read from /proc. (wait4's ru_maxrss
// is no use here: on Linux it keeps the high-water mark of the address space
// the child had before exec, a copy of this multi-threaded, simulator-laden
// process, so it grows with what the simulator holds.)
//
//   run_measured      run one program, wait, measure
//   make_temp_folder  a fresh empty folder under the system's temporary one
//   read_file         a whole file's bytes ("" when it cannot be read)
//   median            the middle value of a list of figures
//
// Failures to start a program or make a folder throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

struct MeasuredRun {
    int exit_code = -1;          // 128 + signal number when a signal ended it, 127
                                 // when it could not be started
    double wall_seconds = 0;     // start to exit
    double cpu_seconds = 0;      // user + system time of the child
    long max_rss_kib = 0;        // peak resident size of the program (VmHWM)
    long wait4_max_rss_kib = 0;  // what wait4 reports, for comparison
    std::string output;          // standard output, when kept
};

MeasuredRun run_measured(const std::vector<std::string>& argv,
                         const std::string& port_path, const std::string& workdir,
                         bool keep_output);
std::string make_temp_folder(const std::string& prefix);
std::string read_file(const std::string& path);
double median(std::vector<double> values);
