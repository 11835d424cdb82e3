/*
 * Multiplies into ten 32-bit words, divides them in place, and then compares the result with a
 * 256-bit value or saturates it. Because the extra words survive until then, a division can bring
 * an oversized product back into range.
 */
#include "chain/widearith.h"

#include <cassert>
#include <cstring>

CWideProduct::CWideProduct(const uint256& a, uint64_t b)
{
    uint32_t words[8];
    std::memcpy(words, a.begin(), sizeof(words));
    const uint64_t bLow = static_cast<uint32_t>(b);
    const uint64_t bHigh = b >> 32;
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;
    // Schoolbook product, one 32-bit word of b at a time.
    for (int j = 0; j < 2; j++) {
        const uint64_t factor = j == 0 ? bLow : bHigh;
        uint64_t carry = 0;
        for (int i = 0; i < 8; i++) {
            // Each sum is at most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so the carry stays
            // below 2^32.
            const unsigned __int128 n =
                static_cast<unsigned __int128>(words[i]) * factor + pn[i + j] + carry;
            pn[i + j] = static_cast<uint32_t>(n);
            carry = static_cast<uint64_t>(n >> 32);
        }
        for (int k = 8 + j; k < WIDTH && carry; k++) {
            const uint64_t n = static_cast<uint64_t>(pn[k]) + carry;
            pn[k] = static_cast<uint32_t>(n);
            carry = n >> 32;
        }
    }
}

void CWideProduct::DivideBy(uint32_t nDivisor)
{
    assert(nDivisor != 0);
    uint64_t remainder = 0;
    for (int i = WIDTH - 1; i >= 0; i--) {
        // Long division from the top word: the remainder is below the divisor, so each quotient
        // fits one word. Dividing 2^32 by 2 carries remainder 1 down and leaves 2^31.
        const uint64_t n = (remainder << 32) | pn[i];
        pn[i] = static_cast<uint32_t>(n / nDivisor);
        remainder = n % nDivisor;
    }
}

int CWideProduct::Compare(const uint256& b) const
{
    if (!FitsIn256())
        return 1;
    uint32_t words[8];
    std::memcpy(words, b.begin(), sizeof(words));
    for (int i = 7; i >= 0; i--) {
        if (pn[i] < words[i])
            return -1;
        if (pn[i] > words[i])
            return 1;
    }
    return 0;
}

uint256 CWideProduct::Saturated() const
{
    uint256 result;
    if (!FitsIn256())
        return ~result;
    // Copies the low eight words; the two above are zero here.
    std::memcpy(result.begin(), pn, 32);
    return result;
}
