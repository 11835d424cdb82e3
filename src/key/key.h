// Private keys on secp256k1: generation, the stored DER form, signing and the key-pair check.
// Plain values without locks; the signing context (key/ecc.h) must exist. The 32 secret bytes
// stay in locked memory and are wiped when the key dies.
#pragma once

#include "key/pubkey.h"
#include "util/secure.h"
#include "util/uint256.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The stored DER form of a private key (214 bytes as written; 279-byte forms are read too).
typedef SecureByteVector CPrivKey;

class CSecretKey
{
public:
    static constexpr unsigned int SECRET_SIZE = 32;
    static constexpr unsigned int PRIVATE_KEY_SIZE = 279;
    static constexpr unsigned int COMPRESSED_PRIVATE_KEY_SIZE = 214;

    // Invalid, its bytes zero.
    CSecretKey() : fValid(false), fCompressedPubKey(false), vch{} { LockObjectMemory(vch); }
    CSecretKey(const CSecretKey& other)
        : fValid(other.fValid), fCompressedPubKey(other.fCompressedPubKey)
    {
        LockObjectMemory(vch);
        std::memcpy(vch, other.vch, sizeof(vch));
    }
    CSecretKey& operator=(const CSecretKey& other)
    {
        // memcpy onto itself is undefined, so a self-assignment copies nothing.
        if (this != &other) {
            fValid = other.fValid;
            fCompressedPubKey = other.fCompressedPubKey;
            std::memcpy(vch, other.vch, sizeof(vch));
        }
        return *this;
    }
    ~CSecretKey() { UnlockObjectMemory(vch); }

    // Non-zero and below the group order.
    [[nodiscard]] static bool IsValidSecret(const unsigned char* vchSecret);

    // Takes the bytes when they are exactly 32 and a valid secret and returns true; otherwise
    // the key becomes invalid with its bytes zero (no earlier secret stays behind).
    template <typename T>
    [[nodiscard]] bool SetSecret(const T pbegin, const T pend, bool fCompressedIn)
    {
        if (size_t(pend - pbegin) != sizeof(vch) ||
            !IsValidSecret((const unsigned char*)&pbegin[0])) {
            fValid = false;
            CleanseMemory(vch, sizeof(vch));
            return false;
        }
        std::memcpy(vch, (const unsigned char*)&pbegin[0], sizeof(vch));
        fValid = true;
        fCompressedPubKey = fCompressedIn;
        return true;
    }

    unsigned int size() const { return fValid ? sizeof(vch) : 0; }
    // The 32 bytes, also of an invalid key.
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + sizeof(vch); }
    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressedPubKey; }

    // A new random secret; a failing random generator stops the process.
    void GenerateNew(bool fCompressedIn);

    // Requires a valid key.
    CPubKey GetPubKey() const;
    // The 214-byte form with explicit curve parameters and the compressed public key, whatever
    // the compressed flag says. Requires a valid key.
    CPrivKey GetPrivKey() const;
    // The same form, its public key taken from pubkey instead of derived again: for a key pair
    // already checked to belong together. Requires a valid key and public key.
    CPrivKey GetPrivKey(const CPubKey& pubkey) const;

    // Imports the secret of a DER private key and sets the flags.
    [[nodiscard]] bool SetPrivKey(const CPrivKey& privkey, bool fCompressedIn);
    // Imports the secret, takes the compressed flag from the public key and, unless told to
    // skip it, checks that the two belong together.
    [[nodiscard]] bool LoadPrivKey(const CPrivKey& privkey, const CPubKey& pubkey, bool fSkipCheck);

    // A deterministic (RFC 6979) DER signature with S in the lower half. A non-zero
    // nExtraEntropy, as 4 little-endian bytes padded to 32, gives another repeatable signature.
    // False, signature untouched, for an invalid key.
    [[nodiscard]] bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig,
                            uint32_t nExtraEntropy = 0) const;

    // A 65-byte signature from which the signer's public key can be recovered: header
    // 27 + recovery id (+ 4 for a compressed key), then r and s. False for an invalid key.
    [[nodiscard]] bool SignRecoverable(const uint256& hash,
                                       std::vector<unsigned char>& vchSig) const;

    // Whether the public key belongs to this key, by signing and verifying a random message.
    [[nodiscard]] bool MatchesPubKey(const CPubKey& pubkey) const;

private:
    bool fValid;
    bool fCompressedPubKey;
    unsigned char vch[32];
};
