// Base58 text of bytes, in the alphabet without 0, O, I and l: the bare encoding under addresses,
// private keys and stealth addresses. Keeps no state; any thread may call.
#pragma once

#include "util/secure.h"

#include <cstddef>
#include <string>
#include <vector>

using CleansingByteVector = std::vector<unsigned char, CleansingAllocator<unsigned char>>;

// Leading zero bytes become '1's; empty input gives empty text.
[[nodiscard]] std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend);

template <typename A>
[[nodiscard]] std::string EncodeBase58(const std::vector<unsigned char, A>& vch)
{
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

// The most digits the base58 text of nBytes bytes can have.
[[nodiscard]] size_t MaxBase58Length(size_t nBytes);

// Decodes text with optional white space around it. False on any other character, and for text
// of more than nMaxRetLen bytes, leaving vchRet untouched. Text too long for nMaxRetLen bytes is
// refused before any of it is decoded, as decoding costs time in the square of the length. The
// working buffers are wiped, as the bytes may be a private key.
[[nodiscard]] bool DecodeBase58(const char* psz, CleansingByteVector& vchRet, size_t nMaxRetLen);
// A string holding a NUL byte is refused rather than read up to the NUL.
[[nodiscard]] bool DecodeBase58(const std::string& str, CleansingByteVector& vchRet,
                                size_t nMaxRetLen);

template <typename Text, typename A>
[[nodiscard]] bool DecodeBase58(const Text& text, std::vector<unsigned char, A>& vchRet,
                                size_t nMaxRetLen)
{
    CleansingByteVector vch;
    if (!DecodeBase58(text, vch, nMaxRetLen))
        return false;
    vchRet.assign(vch.begin(), vch.end());
    return true;
}
