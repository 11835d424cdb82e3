#include "util/base58.h"

#include <cassert>
#include <cstring>

#include "util/strencodings.h"

namespace {

const char* const pszBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Digit value of each byte, -1 where it is not in the alphabet.
struct CDigitTable
{
    signed char value[256];
    CDigitTable()
    {
        std::memset(value, -1, sizeof(value));
        for (int i = 0; i < 58; i++)
            value[static_cast<unsigned char>(pszBase58[i])] = i;
    }
};

int DigitValue(char c)
{
    static const CDigitTable table;
    return table.value[static_cast<unsigned char>(c)];
}

}  // namespace

size_t MaxBase58Length(size_t nBytes)
{
    // log(256) / log(58) digits a byte, rounded up; a leading zero byte takes one digit.
    return nBytes * 138 / 100 + 1;
}

std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend)
{
    size_t zeroes = 0;
    while (pbegin != pend && *pbegin == 0) {
        pbegin++;
        zeroes++;
    }
    // log(256) / log(58), rounded up.
    CleansingByteVector b58((pend - pbegin) * 138 / 100 + 1);
    size_t length = 0;  // digits in use, counted from the end of the buffer
    for (; pbegin != pend; pbegin++) {
        int carry = *pbegin;
        size_t i = 0;
        for (auto it = b58.rbegin(); (carry != 0 || i < length) && it != b58.rend(); ++it, ++i) {
            carry += 256 * (*it);
            *it = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        assert(carry == 0);
        length = i;
    }
    auto it = b58.begin() + (b58.size() - length);
    while (it != b58.end() && *it == 0)
        it++;
    std::string str;
    str.reserve(zeroes + (b58.end() - it));
    str.assign(zeroes, '1');
    while (it != b58.end())
        str += pszBase58[*(it++)];
    return str;
}

bool DecodeBase58(const char* psz, CleansingByteVector& vchRet, size_t nMaxRetLen)
{
    while (IsAsciiSpace(*psz))
        psz++;
    // Each digit costs work in proportion to the bytes decoded so far, so the digits are counted,
    // and a text too long for nMaxRetLen bytes refused, before any is decoded.
    const size_t nMaxDigits = MaxBase58Length(nMaxRetLen);
    size_t nDigits = 0;
    while (psz[nDigits] && !IsAsciiSpace(psz[nDigits])) {
        if (++nDigits > nMaxDigits)
            return false;
    }
    const char* const pszDigitsEnd = psz + nDigits;
    size_t zeroes = 0;
    while (psz != pszDigitsEnd && *psz == '1') {
        zeroes++;
        psz++;
    }
    // log(58) / log(256), rounded up.
    CleansingByteVector b256((pszDigitsEnd - psz) * 733 / 1000 + 1);
    size_t length = 0;  // bytes in use, counted from the end of the buffer
    for (; psz != pszDigitsEnd; psz++) {
        int carry = DigitValue(*psz);
        if (carry < 0)
            return false;
        size_t i = 0;
        for (auto it = b256.rbegin(); (carry != 0 || i < length) && it != b256.rend(); ++it, ++i) {
            carry += 58 * (*it);
            *it = static_cast<unsigned char>(carry % 256);
            carry /= 256;
        }
        assert(carry == 0);
        length = i;
    }
    while (IsAsciiSpace(*psz))
        psz++;
    if (*psz != 0)
        return false;

    auto it = b256.begin() + (b256.size() - length);
    while (it != b256.end() && *it == 0)
        it++;
    if (zeroes + static_cast<size_t>(b256.end() - it) > nMaxRetLen)
        return false;
    vchRet.assign(zeroes, 0x00);
    vchRet.insert(vchRet.end(), it, b256.end());
    return true;
}

bool DecodeBase58(const std::string& str, CleansingByteVector& vchRet, size_t nMaxRetLen)
{
    if (str.find('\0') != std::string::npos)
        return false;
    return DecodeBase58(str.c_str(), vchRet, nMaxRetLen);
}
