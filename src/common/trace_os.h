// The platform half of the trace, used only by trace.cpp.
//
// trace.cpp builds the lines and decides when the trace stops; a backend
// (trace_posix.cpp or trace_win32.cpp, picked by the build) holds the
// trace's one descriptor and the file it is, and turns each step into the
// platform's calls. It keeps its state in file-level variables, so that a
// write needs nothing but the bytes.
//
//   trace_os_open        open the trace: a file created or replaced, or for
//                        "" standard error, without waiting (a named pipe
//                        that nobody reads cannot be opened); keeps which
//                        file it is where it is one that holds the trace (a
//                        regular file or a pipe); false when it cannot be
//                        opened, and then nothing is open
//   trace_os_is_open     whether the trace's descriptor is open
//   trace_os_write       write some of the bytes: the count written (at
//                        least 1), or -1 when the system refused or wrote
//                        nothing; an interrupted call is made again. Uses
//                        system calls only and no allocation, so that a
//                        signal handler may call it
//   trace_os_close       close the trace's descriptor where it is a file of
//                        its own (standard error stays open) and forget it
//                        and its file; false when the close failed
//   trace_os_is_file     whether a name is the trace's file: the same file
//                        (device and inode; on Windows volume and file
//                        index), also through a link; never opens a device
//   trace_os_start_clock start the trace's clock (monotonic)
//   trace_os_elapsed_us  microseconds since the clock started; safe in a
//                        signal handler
#pragma once

bool trace_os_open(const char* path);
bool trace_os_is_open();
int trace_os_write(const char* bytes, int count);
bool trace_os_close();
bool trace_os_is_file(const char* name);
void trace_os_start_clock();
long long trace_os_elapsed_us();
