// Fixed-width unsigned integers (160 and 256 bits): ids, hashes, targets and chain trust.
// Plain values with no shared state; a value shared between threads is guarded by its holder's
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// begin(), end() and Serialize expose the memory of pn directly. With big-endian words the bytes
// inside each word would be swapped and the serialized form would change, so such a build stops
// here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the byte view of base_uint relies on little-endian words");

class uint_error : public std::runtime_error
{
public:
    explicit uint_error(const std::string& str) : std::runtime_error(str) {}
};

template <unsigned int BITS>
class base_uint
{
protected:
    // pn[0] is the least significant word. BITS has to be a multiple of 32, as the division drops
    // a remainder, and at least 64, because operator=, EqualsUint64 and Low64 use pn[1] without a
    // check.
    static constexpr int WIDTH = BITS / 32;
    uint32_t pn[WIDTH];

public:
    base_uint()
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] = 0;
    }
    // Not explicit, so a plain integer converts wherever a base_uint is expected. A negative one
    // is first converted to uint64_t: -1 sets the low 64 bits and leaves the higher words zero.
    base_uint(uint64_t b) { *this = b; }
    explicit base_uint(const std::vector<unsigned char>& vch);
    explicit base_uint(const std::string& str)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] = 0;
        SetHexString(str);
    }

    base_uint& operator=(uint64_t b)
    {
        // Splits b over the two low words: 0x0000000500000007 gives pn[0] = 7 and pn[1] = 5. The
        // words above are cleared so that nothing of the old value survives.
        pn[0] = static_cast<uint32_t>(b);
        pn[1] = static_cast<uint32_t>(b >> 32);
        for (int i = 2; i < WIDTH; i++)
            pn[i] = 0;
        return *this;
    }

    // Byte view: least significant byte first, as the value lies in memory.
    unsigned char* begin() { return reinterpret_cast<unsigned char*>(&pn[0]); }
    unsigned char* end() { return reinterpret_cast<unsigned char*>(&pn[WIDTH]); }
    const unsigned char* begin() const { return reinterpret_cast<const unsigned char*>(&pn[0]); }
    const unsigned char* end() const { return reinterpret_cast<const unsigned char*>(&pn[WIDTH]); }
    // In bytes: 20 for 160 bits, 32 for 256 bits.
    static constexpr unsigned int size() { return WIDTH * 4; }

    [[nodiscard]] std::string GetHexString() const;
    [[nodiscard]] std::string ToString() const { return GetHexString(); }
    void SetHexString(const char* psz);
    void SetHexString(const std::string& str) { SetHexString(str.c_str()); }

    [[nodiscard]] int Compare(const base_uint& b) const
    {
        // Goes from the most significant word down, so the first difference decides. A memcmp
        // would not give numeric order, because the least significant byte comes first in memory.
        for (int i = WIDTH - 1; i >= 0; i--) {
            if (pn[i] < b.pn[i])
                return -1;
            if (pn[i] > b.pn[i])
                return 1;
        }
        return 0;
    }
    [[nodiscard]] bool EqualsUint64(uint64_t b) const
    {
        // A bit set above the low 64 rules out equality with any uint64_t.
        for (int i = WIDTH - 1; i >= 2; i--) {
            if (pn[i])
                return false;
        }
        return pn[0] == static_cast<uint32_t>(b) && pn[1] == static_cast<uint32_t>(b >> 32);
    }

    [[nodiscard]] int BitLength() const;
    // Bits above the low 64 are dropped without notice. The cast comes before the shift because
    // shifting a 32-bit value by 32 is undefined.
    [[nodiscard]] uint64_t Low64() const { return pn[0] | static_cast<uint64_t>(pn[1]) << 32; }
    [[nodiscard]] double ToDouble() const;

    base_uint operator~() const
    {
        base_uint ret;
        for (int i = 0; i < WIDTH; i++)
            ret.pn[i] = ~pn[i];
        return ret;
    }

    base_uint& operator+=(const base_uint& b)
    {
        // The 64-bit sum has room for two words and the carry: 0xFFFFFFFF + 1 leaves 0 in the word
        // and carries 1. The carry out of the top word is lost, so addition wraps modulo 2^BITS.
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            uint64_t n = carry + pn[i] + b.pn[i];
            pn[i] = static_cast<uint32_t>(n);
            carry = n >> 32;
        }
        return *this;
    }
    base_uint& operator-=(const base_uint& b)
    {
        // Subtracts by adding the two's complement. The result wraps below zero: 5 - 7 gives
        // 2^BITS - 2, so compare first where the right side may be larger. As neg is a separate
        // copy, a -= a gives zero.
        base_uint neg = ~b;
        neg += base_uint(1);
        return *this += neg;
    }
    base_uint& operator*=(uint32_t b32);
    base_uint& operator*=(const base_uint& b);
    base_uint& operator/=(const base_uint& b);
    base_uint& operator<<=(unsigned int shift);
    base_uint& operator>>=(unsigned int shift);

    // The left operand comes in by value, so the compound operator works on a copy and the
    // caller's value is unchanged.
    friend base_uint operator+(base_uint a, const base_uint& b) { return a += b; }
    friend base_uint operator-(base_uint a, const base_uint& b) { return a -= b; }
    friend base_uint operator*(base_uint a, const base_uint& b) { return a *= b; }
    friend base_uint operator*(base_uint a, uint32_t b) { return a *= b; }
    friend base_uint operator/(base_uint a, const base_uint& b) { return a /= b; }
    friend base_uint operator<<(base_uint a, unsigned int shift) { return a <<= shift; }
    friend base_uint operator>>(base_uint a, unsigned int shift) { return a >>= shift; }

    friend bool operator==(const base_uint& a, const base_uint& b)
    {
        return std::memcmp(a.pn, b.pn, sizeof(a.pn)) == 0;
    }
    friend bool operator!=(const base_uint& a, const base_uint& b) { return !(a == b); }
    // A plain integer picks this overload, since a standard conversion ranks above the converting
    // constructor; no temporary base_uint is built.
    friend bool operator==(const base_uint& a, uint64_t b) { return a.EqualsUint64(b); }
    friend bool operator!=(const base_uint& a, uint64_t b) { return !a.EqualsUint64(b); }
    friend bool operator<(const base_uint& a, const base_uint& b) { return a.Compare(b) < 0; }
    friend bool operator<=(const base_uint& a, const base_uint& b) { return a.Compare(b) <= 0; }
    friend bool operator>(const base_uint& a, const base_uint& b) { return a.Compare(b) > 0; }
    friend bool operator>=(const base_uint& a, const base_uint& b) { return a.Compare(b) >= 0; }

    // Serialized as the raw byte view, no length prefix, whatever the stream's type and version.
    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s.write(reinterpret_cast<const char*>(begin()), size());
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s.read(reinterpret_cast<char*>(begin()), size());
    }
    template <typename... TypeAndVersion>
    static constexpr unsigned int GetSerializeSize(TypeAndVersion...)
    {
        return size();
    }
};

class uint160 : public base_uint<160>
{
public:
    using base_uint<160>::base_uint;
    // The base constructor clears the words, so a default-built id equals zero and can stand for
    // "none".
    uint160() = default;
    // The arithmetic operators return the base type; this conversion turns their results back into
    // a uint160.
    uint160(const base_uint<160>& b) : base_uint<160>(b) {}
};

class uint256 : public base_uint<256>
{
public:
    using base_uint<256>::base_uint;
    uint256() = default;
    uint256(const base_uint<256>& b) : base_uint<256>(b) {}

    // Compact "nBits" form: one size byte, a sign bit and 23 bits of mantissa.
    uint256& DecodeCompact(uint32_t nCompact, bool* pfNegative = nullptr,
                           bool* pfOverflow = nullptr);
    [[nodiscard]] uint32_t EncodeCompact(bool fNegative = false) const;

    // Hash-table hash of the value mixed with a salt (lookup3's mix and final steps).
    [[nodiscard]] uint64_t SaltedHash(const uint256& salt) const;
};

// Includers link to the instantiations of these two widths made in another translation unit.
// Members only declared above, such as GetHexString, would need an instantiation of their own for
// a further width.
extern template class base_uint<160>;
extern template class base_uint<256>;
