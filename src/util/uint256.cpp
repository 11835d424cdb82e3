/*
 * Does the longer arithmetic and the conversions of fixed-width unsigned integers held as 32-bit
 * words, least significant word first. Results wrap at the width: bits that pass the top word are
 * dropped. Division is built on BitLength, the shifts, comparison and subtraction, and the compact
 * form on BitLength and the shifts, so a change to those reaches both. The salted hash works on
 * the words directly and needs eight of them.
 */
#include "util/uint256.h"

#include <cassert>
#include <iterator>

#include "util/strencodings.h"

template <unsigned int BITS>
base_uint<BITS>::base_uint(const std::vector<unsigned char>& vch)
{
    // The size must match exactly, since the copy below reads size() bytes whatever the vector
    // holds.
    if (vch.size() != size())
        throw uint_error("Converting vector of wrong size to base_uint");
    std::memcpy(pn, vch.data(), size());
}

template <unsigned int BITS>
std::string base_uint<BITS>::GetHexString() const
{
    // Most significant byte first: the byte view read backwards.
    return EncodeHex(std::make_reverse_iterator(end()), std::make_reverse_iterator(begin()));
}

template <unsigned int BITS>
void base_uint<BITS>::SetHexString(const char* psz)
{
    // Cleared first because the digit loop stops when the digits run out and leaves the higher
    // bytes untouched.
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;

    while (IsAsciiSpace(*psz))
        psz++;
    if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X'))
        psz += 2;

    // Walk the digit run from its end; a run longer than the value keeps its last digits only.
    size_t nDigits = 0;
    // The first character that is not a hex digit ends the run, so trailing text is ignored and a
    // string without digits gives 0.
    while (HexDigitValue(psz[nDigits]) >= 0)
        nDigits++;
    unsigned char* p1 = begin();
    unsigned char* pend = end();
    // Two digits fill a byte, low digit first: "abc" gives the bytes 0xbc, then 0x0a from the odd
    // digit left over.
    while (nDigits > 0 && p1 < pend) {
        *p1 = static_cast<unsigned char>(HexDigitValue(psz[--nDigits]));
        if (nDigits > 0)
            *p1 |= static_cast<unsigned char>(HexDigitValue(psz[--nDigits]) << 4);
        p1++;
    }
}

// The position of the highest set bit, counted from 1, and 0 for the value 0: 256 gives 9.
template <unsigned int BITS>
int base_uint<BITS>::BitLength() const
{
    for (int pos = WIDTH - 1; pos >= 0; pos--) {
        if (pn[pos]) {
            for (int nbits = 31; nbits > 0; nbits--) {
                if (pn[pos] & (1U << nbits))
                    return 32 * pos + nbits + 1;
            }
            // The inner loop stops before bit 0, so a non-zero word that gets here is 1.
            return 32 * pos + 1;
        }
    }
    return 0;
}

// Each word weighs 2^32 times the one before it. A double keeps 53 significant bits, so larger
// values come out rounded.
template <unsigned int BITS>
double base_uint<BITS>::ToDouble() const
{
    double ret = 0.0;
    double fact = 1.0;
    for (int i = 0; i < WIDTH; i++) {
        ret += fact * pn[i];
        fact *= 4294967296.0;
    }
    return ret;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(uint32_t b32)
{
    uint64_t carry = 0;
    for (int i = 0; i < WIDTH; i++) {
        // Cannot overflow: the largest product plus the largest carry is 2^64 - 2^32.
        uint64_t n = carry + static_cast<uint64_t>(b32) * pn[i];
        pn[i] = static_cast<uint32_t>(n);
        carry = n >> 32;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(const base_uint& b)
{
    // The sum is built apart from *this because pn is read until the last round, and b may be the
    // same object.
    base_uint a;
    for (int j = 0; j < WIDTH; j++) {
        uint64_t carry = 0;
        for (int i = 0; i + j < WIDTH; i++) {
            // Two 32-bit addends and the largest product come to exactly 2^64 - 1, so the sum
            // still fits.
            uint64_t n = carry + a.pn[i + j] + static_cast<uint64_t>(pn[j]) * b.pn[i];
            a.pn[i + j] = static_cast<uint32_t>(n);
            carry = n >> 32;
        }
    }
    *this = a;
    return *this;
}

// Binary long division; the remainder left in num is discarded. For 7 / 2 the divisor starts as 4
// at shift 1: 7 - 4 = 3 sets bit 1, then 3 - 2 = 1 sets bit 0, giving 3.
template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator/=(const base_uint& b)
{
    // Both operands are copied before *this is cleared to collect the quotient, so dividing a
    // value by itself works.
    base_uint div = b;
    base_uint num = *this;
    *this = 0;
    int num_bits = num.BitLength();
    int div_bits = div.BitLength();
    if (div_bits == 0)
        throw uint_error("Division by zero");
    if (div_bits > num_bits)
        return *this;
    // Lines up the top bits of both numbers; the divisor has no more bits than num here, so the
    // shift loses none of them.
    int shift = num_bits - div_bits;
    div <<= shift;
    while (shift >= 0) {
        if (num >= div) {
            num -= div;
            pn[shift / 32] |= (1U << (shift & 31));
        }
        div >>= 1;
        shift--;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator<<=(unsigned int shift)
{
    base_uint a(*this);
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;
    if (shift >= BITS)
        return *this;
    int k = shift / 32;
    shift = shift % 32;
    for (int i = 0; i < WIDTH; i++) {
        // The shift != 0 test matters: on whole-word shifts it avoids shifting a 32-bit word by
        // 32, which is undefined. A shift of 40 gives k = 1 and 8 bits, with each word's top 8
        // bits going one word further.
        if (i + k + 1 < WIDTH && shift != 0)
            pn[i + k + 1] |= (a.pn[i] >> (32 - shift));
        if (i + k < WIDTH)
            pn[i + k] |= (a.pn[i] << shift);
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator>>=(unsigned int shift)
{
    base_uint a(*this);
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;
    if (shift >= BITS)
        return *this;
    int k = shift / 32;
    shift = shift % 32;
    for (int i = 0; i < WIDTH; i++) {
        // i and k must stay signed, as the index goes below zero for the words shifted out.
        if (i - k - 1 >= 0 && shift != 0)
            pn[i - k - 1] |= (a.pn[i] << (32 - shift));
        if (i - k >= 0)
            pn[i - k] |= (a.pn[i] >> shift);
    }
    return *this;
}

// Reads a byte count from the top 8 bits and a 23-bit mantissa: 0x1d00ffff is 0xffff shifted left
// by 8 * (29 - 3) = 208 bits. The stored value is the magnitude; sign and overflow are told
// through the pointers, either of which may be null.
uint256& uint256::DecodeCompact(uint32_t nCompact, bool* pfNegative, bool* pfOverflow)
{
    int nSize = nCompact >> 24;
    uint32_t nWord = nCompact & 0x007fffff;
    if (nSize <= 3) {
        nWord >>= 8 * (3 - nSize);
        *this = nWord;
    } else {
        *this = nWord;
        *this <<= 8 * (nSize - 3);
    }
    if (pfNegative)
        *pfNegative = nWord != 0 && (nCompact & 0x00800000) != 0;
    // Size 34 leaves room for a one-byte mantissa, 33 for two bytes and 32 for all three. On
    // overflow the value has already lost its high bits.
    if (pfOverflow) {
        *pfOverflow = nWord != 0 && (nSize > 34 || (nWord > 0xff && nSize > 33) ||
                                     (nWord > 0xffff && nSize > 32));
    }
    return *this;
}

// Keeps the leading bytes and cuts off the rest, so decoding may give a smaller value. For 0xffff
// << 208, 28 bytes give the mantissa 0xffff00; its top bit is set, so it becomes 0xffff with size
// 29: 0x1d00ffff.
uint32_t uint256::EncodeCompact(bool fNegative) const
{
    int nSize = (BitLength() + 7) / 8;
    uint32_t nCompact = 0;
    if (nSize <= 3) {
        nCompact = static_cast<uint32_t>(Low64() << 8 * (3 - nSize));
    } else {
        base_uint<256> bn = *this >> 8 * (nSize - 3);
        nCompact = static_cast<uint32_t>(bn.Low64());
    }
    // The mantissa is unsigned: a set top bit would read as the sign, so move to the next size.
    if (nCompact & 0x00800000) {
        nCompact >>= 8;
        nSize++;
    }
    assert((nCompact & ~0x007fffff) == 0);
    assert(nSize < 256);
    nCompact |= static_cast<uint32_t>(nSize) << 24;
    // A zero mantissa gets no sign, so there is no negative zero.
    nCompact |= (fNegative && (nCompact & 0x007fffff) ? 0x00800000 : 0);
    return nCompact;
}

namespace {

// k must be 1 to 31; 0 would shift by 32, which is undefined.
inline uint32_t Rotate(uint32_t x, int k)
{
    return (x << k) | (x >> (32 - k));
}

void Lookup3Mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c;
    a ^= Rotate(c, 4);
    c += b;
    b -= a;
    b ^= Rotate(a, 6);
    a += c;
    c -= b;
    c ^= Rotate(b, 8);
    b += a;
    a -= c;
    a ^= Rotate(c, 16);
    c += b;
    b -= a;
    b ^= Rotate(a, 19);
    a += c;
    c -= b;
    c ^= Rotate(b, 4);
    b += a;
}

void Lookup3Final(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b;
    c -= Rotate(b, 14);
    a ^= c;
    a -= Rotate(c, 11);
    b ^= a;
    b -= Rotate(a, 25);
    c ^= b;
    c -= Rotate(b, 16);
    a ^= c;
    a -= Rotate(c, 4);
    b ^= a;
    b -= Rotate(a, 14);
    c ^= b;
    c -= Rotate(b, 24);
}

}  // namespace

// Eight words go in as 3 + 3 + 2, each XORed with the salt's word, so hashes compare only under
// the same salt. The final step replaces the mix after the last two.
uint64_t uint256::SaltedHash(const uint256& salt) const
{
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + (WIDTH << 2);
    a += pn[0] ^ salt.pn[0];
    b += pn[1] ^ salt.pn[1];
    c += pn[2] ^ salt.pn[2];
    Lookup3Mix(a, b, c);
    a += pn[3] ^ salt.pn[3];
    b += pn[4] ^ salt.pn[4];
    c += pn[5] ^ salt.pn[5];
    Lookup3Mix(a, b, c);
    a += pn[6] ^ salt.pn[6];
    b += pn[7] ^ salt.pn[7];
    Lookup3Final(a, b, c);
    return (static_cast<uint64_t>(b) << 32) | c;
}

// The member templates are defined in this source file, so a further width needs its own
// instantiation here to link.
template class base_uint<160>;
template class base_uint<256>;
