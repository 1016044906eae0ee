// A trace file's bytes to the replay's text; see trace_file.h.
#include "trace_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "support/bytes.h"

namespace sim {

namespace {

// The first bytes of gzip data (RFC 1952), and of a text with a byte order
// mark: UTF-8's, and UTF-16's either way round, which a trace never has.
constexpr unsigned char GZIP_MAGIC[] = {0x1F, 0x8B};
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr char UTF16_LE_BOM[] = "\xFF\xFE";
constexpr char UTF16_BE_BOM[] = "\xFE\xFF";
// zlib's window bits for gzip data alone: the largest window, plus 16.
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr std::size_t CHUNK = 1 << 16;
// The bytes a trace's line holds: printable ASCII; a CR may end it.
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_PRINTABLE = 0x7E;

[[noreturn]] void no_trace(const std::string& why) { throw std::invalid_argument(why); }

bool starts_with(const std::string& bytes, const std::string& start) {
    return bytes.compare(0, start.size(), start) == 0;
}

bool is_gzip(const unsigned char* bytes, std::size_t count) {
    return count >= sizeof GZIP_MAGIC && bytes[0] == GZIP_MAGIC[0] &&
           bytes[1] == GZIP_MAGIC[1];
}

// The zlib stream of one inflation, ended however it ends.
class Inflation {
public:
    Inflation(const std::string& bytes, std::size_t limit) : limit_(limit) {
        stream_.next_in =
            reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));  // zlib only reads
        stream_.avail_in = static_cast<uInt>(bytes.size());
        if (bytes.size() != stream_.avail_in) {
            no_trace("gzip data of more than 4 GiB");
        }
        if (inflateInit2(&stream_, GZIP_WINDOW_BITS) != Z_OK) {
            no_trace("gzip data that zlib cannot start on");
        }
    }
    ~Inflation() { inflateEnd(&stream_); }
    Inflation(const Inflation&) = delete;
    Inflation& operator=(const Inflation&) = delete;

    // Every member's text, one after another; what follows the last member
    // and is not one is left, as gunzip leaves it.
    std::string text() {
        std::string out;
        for (;;) {
            const int rc = inflate_member(out);
            if (rc != Z_STREAM_END) {
                fail(rc);
            }
            if (!is_gzip(stream_.next_in, stream_.avail_in)) {
                return out;
            }
            inflateReset(&stream_);
        }
    }

private:
    int inflate_member(std::string& out) {
        for (;;) {
            const std::size_t had = out.size();
            out.resize(had + CHUNK);
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + had);
            stream_.avail_out = static_cast<uInt>(CHUNK);
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            out.resize(had + CHUNK - stream_.avail_out);
            if (out.size() > limit_) {
                no_trace("gzip data that inflates to more than " +
                         std::to_string(limit_) + " bytes, more than any trace");
            }
            // Z_BUF_ERROR: no progress was possible, for want of input.
            if (rc != Z_OK || (stream_.avail_in == 0 && stream_.avail_out != 0)) {
                return rc == Z_OK ? Z_BUF_ERROR : rc;
            }
        }
    }

    [[noreturn]] void fail(int rc) const {
        if (rc == Z_BUF_ERROR) {
            no_trace("gzip data cut short");
        }
        if (rc == Z_MEM_ERROR) {
            no_trace("gzip data too large to inflate here");
        }
        no_trace(std::string("gzip data damaged (") +
                 (stream_.msg != nullptr ? stream_.msg : "zlib error") + ")");
    }

    const std::size_t limit_;
    z_stream stream_{};
};

// Why the first line is not a trace's text, or "".
std::string not_text(const std::string& text) {
    if (starts_with(text, UTF16_LE_BOM) || starts_with(text, UTF16_BE_BOM)) {
        return "not text but UTF-16 (a trace is ASCII text: save it as UTF-8)";
    }
    for (std::size_t i = 0; i < text.size() && text[i] != '\n'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The first line ends: CR LF, or CR CR LF where that happened twice;
        // CRs at the text's end start a line end the text was cut in.
        if (byte == '\r') {
            const std::size_t after = text.find_first_not_of('\r', i);
            if (after == std::string::npos || text[after] == '\n') {
                return "";
            }
        }
        if (byte < FIRST_PRINTABLE || byte > LAST_PRINTABLE) {
            return "not text (byte " + support::hex2(byte) + " at offset " +
                   std::to_string(i) + "; a trace is ASCII text)";
        }
    }
    return "";
}

}  // namespace

// A folder opens, and its first read fails: the system's words for it too.
std::string read_trace_file(const std::string& path) {
    const auto fail = [&] {
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    };
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail();
    }
    std::string bytes;
    char buffer[CHUNK];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            close(fd);
            return bytes;
        } else if (errno != EINTR) {
            const int error = errno;
            close(fd);
            errno = error;
            fail();
        }
    }
}

std::string trace_text(const std::string& bytes, std::size_t limit) {
    const bool gzip =
        is_gzip(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string text = gzip ? Inflation(bytes, limit).text() : bytes;
    if (starts_with(text, UTF8_BOM)) {
        text.erase(0, std::strlen(UTF8_BOM));
    }
    if (const std::string why = not_text(text); !why.empty()) {
        no_trace(why);
    }
    return text;
}

}  // namespace sim
