// Public keys on secp256k1, their key ids, and checking DER and recoverable signatures.
// Plain values without locks; the verifying context (key/ecc.h) must exist.
#pragma once

#include "util/serialize.h"
#include "util/uint256.h"

#include <cstddef>
#include <cstring>
#include <vector>

// RIPEMD-160 of SHA-256 of a public key's bytes.
class CKeyID : public uint160
{
public:
    CKeyID() = default;
    explicit CKeyID(const uint160& in) : uint160(in) {}
};

class CPubKey
{
public:
    static constexpr unsigned int PUBLIC_KEY_SIZE = 65;
    static constexpr unsigned int COMPRESSED_PUBLIC_KEY_SIZE = 33;
    static constexpr unsigned int SIGNATURE_SIZE = 72;
    static constexpr unsigned int COMPACT_SIGNATURE_SIZE = 65;

    CPubKey() { Invalidate(); }

    // Keeps the bytes only when their count is the one their header byte gives.
    template <typename T>
    void Set(const T pbegin, const T pend)
    {
        const size_t len = pend - pbegin;
        if (len > 0 && len == GetLen(pbegin[0]))
            std::memcpy(vch, (const unsigned char*)&pbegin[0], len);
        else
            Invalidate();
    }

    template <typename T>
    CPubKey(const T pbegin, const T pend)
    {
        Set(pbegin, pend);
    }

    explicit CPubKey(const std::vector<unsigned char>& vchIn) { Set(vchIn.begin(), vchIn.end()); }

    // The length the header gives: 33, 65, or 0 for an invalid key.
    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* data() const { return vch; }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }

    bool IsValid() const { return size() > 0; }
    bool IsCompressed() const { return size() == COMPRESSED_PUBLIC_KEY_SIZE; }

    friend bool operator==(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) == 0;
    }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return !(a == b); }

    // A compact size holding the length, then the bytes.
    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        const unsigned int len = size();
        WriteCompactSize(s, len);
        s.write((const char*)vch, len);
    }

    // Consumes the compact size and as many bytes as it says. A key whose stored length is 0, or
    // differs from the length its header gives, is invalid rather than keeping stale bytes.
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        const uint64_t len = ReadCompactSize(s);
        if (len <= PUBLIC_KEY_SIZE) {
            s.read((char*)vch, len);
            if (len == 0 || len != GetLen(vch[0]))
                Invalidate();
        } else {
            char dummy[PUBLIC_KEY_SIZE];
            for (uint64_t left = len; left > 0;) {
                const size_t chunk = left < sizeof(dummy) ? (size_t)left : sizeof(dummy);
                s.read(dummy, chunk);
                left -= chunk;
            }
            Invalidate();
        }
    }

    template <typename... TypeAndVersion>
    unsigned int GetSerializeSize(TypeAndVersion...) const
    {
        return GetSizeOfCompactSize(size()) + size();
    }

    CKeyID GetKeyId() const;

    // Checks a DER signature of the hash, read by the lax reader. A signature with S in the upper
    // half of the order verifies as well: it is normalised first.
    [[nodiscard]] bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const;

    // False when the lax reader refuses the signature; else whether S is in the lower half.
    // Needs no started context.
    [[nodiscard]] static bool HasLowS(const std::vector<unsigned char>& vchSig);

    // Sets this key to the signer of a 65-byte recoverable signature of the hash. Only the low
    // three bits of (header - 27) count, so the header's meaning repeats every 8 values.
    [[nodiscard]] bool RecoverFromSignature(const uint256& hash,
                                            const std::vector<unsigned char>& vchSig);

    // Valid by its header and a point on the curve.
    [[nodiscard]] bool IsOnCurve() const;

    // Replaces the key by its 65-byte form; false (key unchanged) when it is not a valid point.
    [[nodiscard]] bool Decompress();

private:
    // Byte 0 is the header; the bytes past the length it gives carry no meaning.
    unsigned char vch[PUBLIC_KEY_SIZE];

    static unsigned int GetLen(unsigned char chHeader)
    {
        if (chHeader == 2 || chHeader == 3)
            return COMPRESSED_PUBLIC_KEY_SIZE;
        if (chHeader == 4 || chHeader == 6 || chHeader == 7)
            return PUBLIC_KEY_SIZE;
        return 0;
    }

    void Invalidate() { vch[0] = 0xFF; }
};
