// A trace file's bytes made into the replay's text, in the forms users send
// a trace in (as written, with Notepad's byte order mark, through gzip, and
// both), and the reason given for bytes that hold no trace's text.
#include <zlib.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/trace_file.h"
#include "support/trace_format.h"

namespace {

const std::string TRACE = "0.010 " + support::trace_opening(support::WHO_HOST) +
                          "\n"
                          "0.200 port write n=6 sent=6 C0 00 01 01 FE C1\n"
                          "0.900 port read n=7 C0 00 01 01 00 FE C1\n"
                          "1.000 app exit code=0\n";
const std::string BOM = "\xEF\xBB\xBF";

// The bytes gzip makes of a text: one member, as `gzip -c` writes it.
std::string gzip(const std::string& text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string refusal(const std::string& bytes,
                    std::size_t limit = sim::MAX_INFLATED_TRACE) {
    try {
        sim::trace_text(bytes, limit);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "taken";
}

// Every form gives the trace's own text; gzip is told by its content alone
// (there is no name here), and a text that is gzip data once inflated is
// not inflated again. A trace cut short stays cut: its last line is the
// line reader's to leave out.
TEST(TraceFile, EveryFormAUserSendsGivesTheTracesText) {
    const std::string cut = TRACE.substr(0, TRACE.size() - 5);
    struct Row {
        const char* form;
        std::string bytes;
        std::string text;
    };
    const Row rows[] = {
        {"as written", TRACE, TRACE},
        {"with a byte order mark", BOM + TRACE, TRACE},
        {"gzip data", gzip(TRACE), TRACE},
        {"gzip data of a text with a byte order mark", gzip(BOM + TRACE), TRACE},
        {"gzip members one after another", gzip(TRACE) + gzip("2.000 app exit code=0\n"),
         TRACE + "2.000 app exit code=0\n"},
        {"gzip data with bytes after it that are none", gzip(TRACE) + "\n\0\0", TRACE},
        {"cut short, then gzip", gzip(cut), cut},
        {"CR LF line ends", "0.010 app trace\r\n", "0.010 app trace\r\n"},
        {"CR CR LF line ends", "0.010 app trace\r\r\n", "0.010 app trace\r\r\n"},
        {"cut in its first line end", "0.010 app trace\r", "0.010 app trace\r"},
        {"no line end yet", "0.010 app tr", "0.010 app tr"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        EXPECT_EQ(sim::trace_text(row.bytes), row.text);
    }
}

// Bytes that hold no trace's text are refused with the reason: gzip data
// cut anywhere (in its header, its data, its check at the end), or damaged,
// or inflating past the limit; a first line that is not ASCII text (a
// picture, UTF-16, a NUL at the start as a power cut may leave).
TEST(TraceFile, BytesThatHoldNoTraceAreRefusedWithTheReason) {
    const std::string gz = gzip(TRACE);
    std::string damaged = gz;
    damaged[gz.size() / 2] = static_cast<char>(damaged[gz.size() / 2] ^ 0x55);
    std::string wrong_check = gz;
    wrong_check[gz.size() - 6] = static_cast<char>(wrong_check[gz.size() - 6] ^ 0x01);
    const std::string zeros(1 << 16, '0');
    struct Row {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const Row rows[] = {
        {"gzip cut after its magic", gz.substr(0, 2), "gzip data cut short"},
        {"gzip cut in its header", gz.substr(0, 8), "gzip data cut short"},
        {"gzip cut in its data", gz.substr(0, gz.size() / 2), "gzip data cut short"},
        {"gzip cut in its length at the end", gz.substr(0, gz.size() - 1),
         "gzip data cut short"},
        {"a member after the first cut", gz + gz.substr(0, 12), "gzip data cut short"},
        {"gzip with a wrong check", wrong_check,
         "gzip data damaged (incorrect data check)"},
        {"gzip with a damaged byte", damaged, "gzip data damaged ("},
        {"gzip inflating past the limit", gzip(zeros + "\n"),
         "gzip data that inflates to more than 65536 bytes, more than any trace"},
        {"a picture", "\xFF\xD8\xFF\xE0\x00\x10JFIF\n", "not text (byte FF at offset 0;"},
        {"a NUL first", std::string("\0\0\0\n", 4), "not text (byte 00 at offset 0;"},
        {"a control byte in the first line", "0.010 app\x01trace\n",
         "not text (byte 01 at offset 9;"},
        {"a CR inside the first line", "0.010 app\rtrace\n",
         "not text (byte 0D at offset 9;"},
        {"UTF-16 as Notepad saves Unicode",
         "\xFF\xFE"
         "0\0.\0"
         "0\0",
         "not text but UTF-16"},
        {"UTF-16 big-endian",
         "\xFE\xFF\0"
         "0\0.",
         "not text but UTF-16"},
        {"gzip data of a picture", gzip("\xFF\xD8\xFF\n"),
         "not text (byte FF at offset 0;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string why = refusal(row.bytes, zeros.size());
        EXPECT_EQ(why.substr(0, row.reason.size()), row.reason) << why;
    }
    // The limit itself is taken, whole.
    EXPECT_EQ(sim::trace_text(gzip(zeros), zeros.size()), zeros);
}

}  // namespace
