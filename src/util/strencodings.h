// Exact text conversions shared by the whole node: hex, Base64, Base32, a strict 32-bit decimal
// parse, the filter for untrusted text, wildcard matching. Pure functions of their arguments:
// any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Letters, digits, the blank and ".,;_/:?@": what survives of peer and alert texts.
extern const std::string strSafeCharacters;

// The six ASCII white-space characters and the ten digits, whatever the locale.
[[nodiscard]] inline bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
[[nodiscard]] inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 0 to 15 for a hex digit of either case, -1 for any other byte.
[[nodiscard]] signed char HexDigitValue(char c);

namespace strencodings_detail {
void AppendHexByte(std::string& str, unsigned char b);
}  // namespace strencodings_detail

// Two lower-case hex digits per byte, high nibble first; with fSpaces one blank between bytes.
template <typename T>
[[nodiscard]] std::string EncodeHex(const T itbegin, const T itend, bool fSpaces = false)
{
    std::string str;
    str.reserve(static_cast<size_t>(itend - itbegin) * (fSpaces ? 3 : 2));
    for (T it = itbegin; it != itend; ++it) {
        if (fSpaces && it != itbegin)
            str.push_back(' ');
        strencodings_detail::AppendHexByte(str, static_cast<unsigned char>(*it));
    }
    return str;
}

template <typename T>
[[nodiscard]] std::string EncodeHex(const T& vch, bool fSpaces = false)
{
    return EncodeHex(vch.begin(), vch.end(), fSpaces);
}

// Byte pairs, white space allowed between pairs; decoding stops quietly at the first other
// character (a lone last digit is dropped).
[[nodiscard]] std::vector<unsigned char> DecodeHex(const char* psz);
[[nodiscard]] std::vector<unsigned char> DecodeHex(const std::string& str);

// Not empty, of even length, hex digits only.
[[nodiscard]] bool IsHexString(const std::string& str);

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
[[nodiscard]] std::string EncodeBase64(const unsigned char* pch, size_t len);
[[nodiscard]] std::string EncodeBase64(const std::string& str);
// Decodes up to the first character outside the alphabet. Bad length, padding or non-zero
// leftover bits set *pfInvalid; the bytes decoded so far are returned either way.
[[nodiscard]] std::vector<unsigned char> DecodeBase64(const char* psz, bool* pfInvalid = nullptr);
[[nodiscard]] std::string DecodeBase64(const std::string& str);

// RFC 4648 Base32 with a lower-case alphabet; decoding also takes upper-case letters.
[[nodiscard]] std::string EncodeBase32(const unsigned char* pch, size_t len);
[[nodiscard]] std::string EncodeBase32(const std::string& str);
[[nodiscard]] std::vector<unsigned char> DecodeBase32(const char* psz, bool* pfInvalid = nullptr);
[[nodiscard]] std::string DecodeBase32(const std::string& str);

// Base-10 with optional leading white space and sign; the empty text is 0. True only when the
// whole text is consumed and the value fits 32 bits. *pOut is written even on failure.
[[nodiscard]] bool ParseDecimalInt32(const std::string& str, int32_t* pOut = nullptr);

// The characters of str that occur in strSafeCharacters, in their order.
[[nodiscard]] std::string KeepSafeCharacters(const std::string& str);

// "?" matches one character, "*" any run; everything else matches itself, case-sensitively.
[[nodiscard]] bool MatchesWildcard(const char* psz, const char* mask);
[[nodiscard]] bool MatchesWildcard(const std::string& str, const std::string& mask);

// str without its leading run of c.
[[nodiscard]] std::string StripLeadingChars(const std::string& str, char c);
