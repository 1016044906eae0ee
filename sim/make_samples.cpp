// make-samples: writes the sample pictures that the demo serves from the
// simulated camera (scripts/make-samples runs it into samples/).
//
// Each picture is a JPEG test pattern behind the camera's picture header:
// byte 0 = 0x10, byte 1 = 0x12, bytes 2-7 width, height and picture number
// (big-endian), bytes 8-11 the header length as (b8 + b9 + b10) * 256 + b11
// with b8 = b9 = 0, then padding up to the header length, then the JPEG.
// The set varies in size from a few KB to just under the host's 153600-byte
// picture buffer; one carries many 0xC0, 0xC1 and 0x7D bytes (in its header
// padding and in a JPEG comment) so that a transfer exercises the line's
// byte stuffing. A text file shows that getall downloads only .PMP files.
// Output is the same on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/bytes.h"

namespace {

using support::Bytes;

// The host's picture buffer; every sample stays below it.
constexpr std::size_t HOST_PICTURE_LIMIT = 153600;
// The largest sample aims at this size, within a few KB below it.
constexpr std::size_t LARGE_TARGET = 148000;

struct Image {
    int width;
    int height;
    Bytes rgb;
};

Image make_image(int width, int height) {
    return Image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
}

void set(Image& im, int x, int y, unsigned r, unsigned g, unsigned b) {
    std::size_t at = (static_cast<std::size_t>(y) * im.width + x) * 3;
    im.rgb[at] = static_cast<std::uint8_t>(r);
    im.rgb[at + 1] = static_cast<std::uint8_t>(g);
    im.rgb[at + 2] = static_cast<std::uint8_t>(b);
}

// Seven colour bars over a grey ramp.
Image colour_bars(int width, int height) {
    static const unsigned bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                        {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                        {16, 16, 235}};
    Image im = make_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < height * 3 / 4) {
                const unsigned* c = bars[x * 7 / width];
                set(im, x, y, c[0], c[1], c[2]);
            } else {
                unsigned v = static_cast<unsigned>(x * 255 / (width - 1));
                set(im, x, y, v, v, v);
            }
        }
    }
    return im;
}

// Concentric rings over a diagonal colour gradient.
Image rings(int width, int height) {
    Image im = make_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int dx = x - width / 2, dy = y - height / 2;
            unsigned ring = ((dx * dx + dy * dy) / 400) % 2 ? 60u : 0u;
            set(im, x, y, (x * 255 / width + ring) % 256, (y * 255 / height + ring) % 256,
                ((x + y) * 255 / (width + height) + ring) % 256);
        }
    }
    return im;
}

// Pseudo-random noise with a coarse checkerboard under it: compresses
// poorly, so a small picture gives a large file.
Image noise(int width, int height) {
    Image im = make_image(width, height);
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0xFF;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned base = ((x / 32 + y / 32) % 2) ? 96 : 0;
            set(im, x, y, (base + next() % 160), (base + next() % 160),
                (base + next() % 160));
        }
    }
    return im;
}

Bytes compress(const Image& im, int quality, const Bytes& comment) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(im.width);
    cinfo.image_height = static_cast<JDIMENSION>(im.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // A comment segment holds at most 65533 bytes.
    for (std::size_t from = 0; from < comment.size(); from += 65533) {
        std::size_t n = std::min<std::size_t>(65533, comment.size() - from);
        jpeg_write_marker(&cinfo, JPEG_COM, comment.data() + from,
                          static_cast<unsigned>(n));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPLE*>(
            im.rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * im.width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(out, out + out_size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return jpeg;
}

Bytes wrap(const Image& im, int number, std::size_t header_length,
           std::uint8_t padding_seed, const Bytes& jpeg) {
    Bytes data(header_length, 0);
    data[0] = 0x10;
    data[1] = 0x12;
    data[2] = static_cast<std::uint8_t>(im.width >> 8);
    data[3] = static_cast<std::uint8_t>(im.width);
    data[4] = static_cast<std::uint8_t>(im.height >> 8);
    data[5] = static_cast<std::uint8_t>(im.height);
    data[6] = 0;
    data[7] = static_cast<std::uint8_t>(number);
    data[8] = 0;
    data[9] = 0;
    data[10] = static_cast<std::uint8_t>(header_length >> 8);
    data[11] = static_cast<std::uint8_t>(header_length & 0xFF);
    if (padding_seed) {
        static const std::uint8_t marker_bytes[3] = {0xC0, 0xC1, 0x7D};
        for (std::size_t i = 12; i < header_length; ++i) {
            data[i] = marker_bytes[(i + padding_seed) % 3];
        }
    }
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    return data;
}

bool write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// The tallest noise picture whose file stays at or below the target.
Bytes largest_noise_picture() {
    int low = 8, high = 1200;
    Bytes large;
    while (low <= high) {
        int mid = (low + high) / 2;
        Image im = noise(400, mid);
        Bytes data = wrap(im, 3, 0x200, 0, compress(im, 92, {}));
        if (data.size() <= LARGE_TARGET) {
            large = data;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return large;
}

// Rings with a JPEG comment and header padding of the bytes the line stuffs.
Bytes stuffed_picture() {
    Image stripes = rings(240, 180);
    Bytes comment(24000);
    static const std::uint8_t marker_bytes[3] = {0xC0, 0xC1, 0x7D};
    for (std::size_t i = 0; i < comment.size(); ++i) {
        comment[i] = marker_bytes[i % 3];
    }
    return wrap(stripes, 4, 0x22C, 1, compress(stripes, 80, comment));
}

const char NOTES[] =
    "Sample pictures for the simulated camera.\r\n"
    "PIC00001.PMP  colour bars, a few KB (two read blocks)\r\n"
    "PIC00002.PMP  rings, tens of KB\r\n"
    "PIC00003.PMP  noise, just under the host's 153600-byte picture buffer\r\n"
    "PIC00004.PMP  stripes with many C0, C1 and 7D bytes (line stuffing)\r\n"
    "This file is not a picture: getall lists it and does not download it.\r\n"
    "Made by scripts/make-samples.\r\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-samples OUTPUT-FOLDER\n";
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::pair<std::string, Bytes>> files;

    Image bars = colour_bars(320, 240);
    files.emplace_back("PIC00001.PMP", wrap(bars, 1, 0x80, 0, compress(bars, 80, {})));

    Image ring_image = rings(400, 300);
    files.emplace_back("PIC00002.PMP",
                       wrap(ring_image, 2, 0x100, 0, compress(ring_image, 60, {})));

    files.emplace_back("PIC00003.PMP", largest_noise_picture());
    files.emplace_back("PIC00004.PMP", stuffed_picture());

    files.emplace_back("NOTES.TXT", Bytes(NOTES, NOTES + std::strlen(NOTES)));

    for (const auto& [name, data] : files) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".PMP" &&
            data.size() >= HOST_PICTURE_LIMIT) {
            std::cerr << "make-samples: " << name << " is too large\n";
            return 1;
        }
        if (!write_file(dir + "/" + name, data)) {
            std::cerr << "make-samples: cannot write " << dir << "/" << name << "\n";
            return 1;
        }
        std::cout << name << " " << data.size() << " bytes\n";
    }
    return 0;
}
