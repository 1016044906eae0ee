// What the simulated camera's tests share: the camera's two test files, the
// replies they are listed and read with, and bytes that count up.
//
//   counting_bytes   n bytes 00 01 02 ... (mod 256)
//   add_test_files   PIC00001.PMP (300 counting bytes) and AB.TXT ("AB") in
//                    the picture directory, listed in that order
//   entry            a directory entry reply
//   read_reply       a read reply carrying a block
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/sim_commands.h"
#include "sim/sim_link.h"
#include "support/bytes.h"

namespace sim_test {

using support::Bytes;

inline Bytes counting_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i);
    }
    return b;
}

inline void add_test_files(sim::SimLink& camera) {
    camera.add_file(sim::PICTURE_DIRECTORY, "PIC00001.PMP", counting_bytes(300));
    camera.add_file(sim::PICTURE_DIRECTORY, "AB.TXT", {0x41, 0x42});
}

// echo: the command byte (05 first, 06 next); attr 0x20 a file, 0x10 a
// directory; the name and extension fields space-padded.
inline Bytes entry(std::uint8_t echo, std::uint8_t attr, const std::string& name8,
                   const std::string& ext3, std::uint32_t size) {
    Bytes p = support::join({Bytes{0x02, echo, 0x00, attr, 0x00, 0x00},
                             support::text_bytes(name8), support::text_bytes(ext3)});
    for (int shift = 24; shift >= 0; shift -= 8) {
        p.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    return p;
}

inline Bytes read_reply(const Bytes& block) {
    return support::cat(
        {0x02, 0x0C, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(block.size() >> 8),
         static_cast<std::uint8_t>(block.size() & 0xFF)},
        block);
}

}  // namespace sim_test
