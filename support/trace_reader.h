// Reading a trace that pixfetch -T wrote (docs/trace.md): every line taken
// apart into its time, source, event, fields and bytes, quoted texts turned
// back into the bytes they stand for. Written from the format's description,
// apart from the tool's own writer, so that a fault in the writer is not
// mirrored here.
//
//   TraceLine   one line taken apart; field() gives a field's value ("" when
//               absent), has() whether it is there
//   read_trace  every line of a trace's text; a line without the format's
//               shape has ok false and says why in problem
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace support {

struct TraceLine {
    bool ok = false;
    std::string problem;
    std::string text;    // the line as written
    long long us = 0;    // the time, in microseconds since the trace began
    std::string source;  // app, cam, link, port
    std::string event;
    std::vector<std::pair<std::string, std::string>> fields;  // in order
    Bytes bytes;                                              // the hex part

    std::string field(const std::string& key) const;
    bool has(const std::string& key) const;
};

std::vector<TraceLine> read_trace(const std::string& text);

}  // namespace support
