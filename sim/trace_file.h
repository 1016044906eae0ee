// A trace file as users send it, made into the text the replay reads
// (sim_replay.h): a trace as pixfetch -T wrote it, one that passed through
// Notepad (a UTF-8 byte order mark at its start) or through gzip (told by
// the file's first bytes, whatever its name: `-T>(gzip > trace.gz)`), or
// both. CR LF line ends are the line reader's (support/trace_format.h):
// it drops the CR. The text is judged no further than its first line,
// which every trace has in ASCII; the rest is the replay's to read, line by
// line.
//
//   MAX_INFLATED_TRACE  the most text gzip data may inflate to
//   read_trace_file     the bytes of a file; throws std::runtime_error
//                       "cannot read PATH: " and the system's words
//   trace_text          the text of a trace file's bytes: inflated when
//                       they are gzip data (members one after another, as
//                       gunzip reads them; no more than `limit` bytes of
//                       text), without a byte order mark; throws
//                       std::invalid_argument with the reason they hold no
//                       trace's text ("gzip data cut short", "gzip data
//                       damaged (...)", "not text (...)")
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// 1 GiB: far more than any trace (a paced getall of 60 pictures is about
// 28 MB), and short of what a small file of gzip data could make the
// replay hold.
constexpr std::size_t MAX_INFLATED_TRACE = std::size_t{1} << 30;

std::string read_trace_file(const std::string& path);
std::string trace_text(const std::string& bytes, std::size_t limit = MAX_INFLATED_TRACE);

}  // namespace sim
