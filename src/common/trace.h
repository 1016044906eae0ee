// The trace of a run (-T): one event a line, for a person to read and for a
// program to parse; docs/trace.md describes the format. This writer is one
// of the format's two homes; the other, for everything else that writes or
// reads a trace (the simulated camera, the replay, the tests), is
// support/trace_format.h, written apart from this one so that a fault here
// is not mirrored there. A change of the format's number (TRACE_FORMAT) or
// of its escaping (trace.cpp's put_escaped) is made in both.
//
// The module sits below every layer, so that each layer reports its own
// events in its own terms. A line is the time since the trace started, in
// milliseconds with three decimals, the source (the layer that reports:
// app, cam, link, port), the event, then key=value fields and, for the raw
// line, the bytes in hex:
//     12.345 port read n=7 C0 00 01 01 00 FD C1
// A line is built in a fixed buffer and written whole, with one write, as
// soon as it ends: a crash, a signal or a pulled cable leaves every line up
// to that moment. (A line longer than the buffer, a huge argument say, goes
// out in several writes.) The bytes the port reads are the exception: the
// pieces read one after the other are held and grouped into one read line,
// stamped with the times of the first piece and of the last, up to the next
// other line (a frame's, a time-out's) or TRACE_GROUP_SIZE bytes; a signal
// handler on the run's own thread writes what is held before the signal's
// line, while a crash or a kill that no handler sees loses it (the bytes
// read since the last line). When no trace was started every call is one
// test of one flag, and
// a run is the same, byte for byte on the line and on standard output, with
// and without a trace. The first write of the trace that fails (a full
// disk, a file-size limit, a pipe whose reader went, any error) stops it:
// no line is written after it, every call is again one test of one flag,
// and trace_failed tells the run's end. Opening the trace never waits: a
// named pipe that nobody reads is a file that cannot be created.
//
//   trace_start      start writing the trace to a file (created or replaced),
//                    or for "" to standard error; false when the file cannot
//                    be created, and then there is no trace
//   trace_stop       end the trace: write what is pending, close the file
//   trace_active     whether a trace is being written (started, not stopped,
//                    no write failed)
//   trace_failed     whether a write of the last trace started failed, its
//                    close included, so that the trace stops short of the
//                    run's end
//   trace_is_file    whether a name is the trace's file, while a trace is
//                    on: the same file (device and inode; on Windows volume
//                    and file index), also through a link, when the trace
//                    goes to a regular file or a pipe
//   trace_begin      begin a line: the time, the source, the event
//   trace_int, trace_hex2, trace_word, trace_text, trace_text_bytes,
//   trace_crc        add one field: a decimal number, a byte as two hex
//                    digits, a bare word, a quoted text (escaped), a quoted
//                    run of bytes, the CRC-32 of bytes
//   trace_bytes      add bytes as hex, the last part of a line
//   trace_end        end the line and write it
//   trace_read       bytes the port read in one piece, held for the read
//                    line that groups them with the pieces after them
//   trace_print      one print line: a text printed, by name, with its bytes
//   trace_signal     one signal line, after the reads held for their line
//                    where the handler interrupted the run's own thread (a
//                    POSIX signal; the Windows console's handler runs on a
//                    thread of its own and leaves them); safe in a signal
//                    handler
//   trace_finish     the run's last line: its exit code
//   trace_crc32      the CRC-32 of bytes (the one of zip and PNG)
//
// Results: trace_start answers true or false, trace_active, trace_failed
// and trace_is_file true or false, trace_crc32 the checksum; nothing else
// gives a result.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Which layer reports an event; the second word of every line.
enum TraceSource { TRACE_APP, TRACE_CAM, TRACE_LINK, TRACE_PORT };

// The format's version, in the trace's first line.
constexpr int TRACE_FORMAT = 2;

// Bytes of one grouped read line at most: more than the longest frame the
// host takes (8224 bytes on the line, every byte of 4111 stuffed), so that
// a frame's reads make one line, and within the line buffer at three
// characters a byte.
constexpr int TRACE_GROUP_SIZE = 10240;

// A printed text longer than this is shown by its first bytes (docs/trace.md).
constexpr int TRACE_PRINT_SHOWN = 16383;

bool trace_start(const char* path);
void trace_stop();
bool trace_active();
bool trace_failed();
bool trace_is_file(const char* name);
void trace_begin(TraceSource source, const char* event);
void trace_int(const char* key, long long value);
void trace_hex2(const char* key, std::uint8_t value);
void trace_word(const char* key, const char* word);
void trace_text(const char* key, const char* text);
void trace_text_bytes(const char* key, const char* bytes, std::size_t count);
void trace_crc(const char* key, const std::uint8_t* bytes, std::size_t count);
void trace_bytes(const std::uint8_t* bytes, int count);
void trace_end();
void trace_read(const std::uint8_t* bytes, int count);
void trace_print(const char* name, const char* format, std::va_list arguments);
void trace_signal(int signal_number, bool held_reads);
void trace_finish(int exit_code);
std::uint32_t trace_crc32(const std::uint8_t* bytes, std::size_t count);
