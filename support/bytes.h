// Byte strings as the tests, the simulator, the benchmarks and the fuzz
// targets write them: the one Bytes type, texts as bytes, concatenation, and
// a byte in two hexadecimal digits.
//
//   Bytes       a byte string (the simulator, the scripted port and the
//               frame encoder name it with a using-declaration)
//   text_bytes  the bytes of a text, without a terminator
//   cat         two byte strings one after the other
//   join        any number of lists, one after the other (byte strings, or
//               lists of byte strings)
//   hex2        one byte as two upper-case hexadecimal digits
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

template <typename T>
std::vector<T> join(std::initializer_list<std::vector<T>> parts) {
    std::vector<T> all;
    for (const std::vector<T>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline std::string hex2(std::uint8_t byte) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
}

}  // namespace support
