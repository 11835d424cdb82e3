// Base58 text of bytes, in the alphabet without 0, O, I and l: the bare encoding under addresses,
// private keys and stealth addresses. Keeps no state; any thread may call.
#pragma once

#include "util/secure.h"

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

// Decodes text with optional white space around it. False on any other character, leaving
// vchRet untouched. The working buffers are wiped, as the bytes may be a private key.
[[nodiscard]] bool DecodeBase58(const char* psz, CleansingByteVector& vchRet);
// A string holding a NUL byte is refused rather than read up to the NUL.
[[nodiscard]] bool DecodeBase58(const std::string& str, CleansingByteVector& vchRet);

template <typename Text, typename A>
[[nodiscard]] bool DecodeBase58(const Text& text, std::vector<unsigned char, A>& vchRet)
{
    CleansingByteVector vch;
    if (!DecodeBase58(text, vch))
        return false;
    vchRet.assign(vch.begin(), vch.end());
    return true;
}
