// Hex for tests, written apart from the code's own hex encoder and decoder, so that a test of
// that code, or of anything built on it, does not check the code against itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// Pairs of hex digits to bytes; a trailing odd digit is ignored.
inline std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower-case hex of the bytes, in order.
template <typename It>
std::string ToHex(It begin, It end)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (It it = begin; it != end; ++it) {
        const unsigned char c = *it;
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string ToHex(const unsigned char* p, size_t n)
{
    return ToHex(p, p + n);
}

template <typename C>
std::string ToHex(const C& c)
{
    return ToHex(c.begin(), c.end());
}

}  // namespace testsupport
