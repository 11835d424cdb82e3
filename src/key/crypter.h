// Passphrase encryption of keys: the master-key record, the AES-256-CBC cipher object keyed from a
// passphrase or a master key, and the small cipher of stealth narrations. No shared state: a
// cipher object belongs to the one call that made it and is never shared between threads.
#pragma once

#include "util/secure.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <vector>

// One passphrase's encrypted master key, as the wallet file stores it. Nothing here is secret: the
// master key is encrypted, the salt and rounds are public.
class CMasterKey
{
public:
    // The only derivation method: EVP_BytesToKey with SHA-512.
    static constexpr uint32_t DERIVE_METHOD_SHA512 = 0;
    // Rounds of a new record until the wallet stores its measured count.
    static constexpr uint32_t DEFAULT_DERIVE_ITERATIONS = 25000;

    std::vector<unsigned char> vchEncryptedKey;
    std::vector<unsigned char> vchKeySalt;
    uint32_t nDeriveMethod = DERIVE_METHOD_SHA512;
    uint32_t nDeriveIterations = DEFAULT_DERIVE_ITERATIONS;
    // Read and kept, never used; written empty.
    std::vector<unsigned char> vchDeriveParams;

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << vchEncryptedKey << vchKeySalt << nDeriveMethod << nDeriveIterations << vchDeriveParams;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> vchEncryptedKey >> vchKeySalt >> nDeriveMethod >> nDeriveIterations >> vchDeriveParams;
    }
};

// AES-256-CBC with PKCS#7 padding under a key derived from a passphrase or set directly. The key
// and IV arrays stay in locked pages and are wiped when the object dies.
class CKeyCrypter
{
public:
    static constexpr unsigned int KEY_SIZE = 32;
    static constexpr unsigned int SALT_SIZE = 8;

    CKeyCrypter();
    ~CKeyCrypter();
    CKeyCrypter(const CKeyCrypter&) = delete;
    CKeyCrypter& operator=(const CKeyCrypter&) = delete;

    // Key and IV from EVP_BytesToKey (SHA-512, the 8-byte salt, nRounds). False, nothing touched,
    // for 0 rounds or a salt of another size; false, key and IV wiped and the object unkeyed, for
    // an unknown method.
    [[nodiscard]] bool DeriveKeyFromPassphrase(const SecretString& strKeyData,
                                               const std::vector<unsigned char>& chSalt,
                                               uint32_t nRounds, uint32_t nDerivationMethod);
    // Both exactly 32 bytes, or false with nothing changed; the cipher uses the IV's first 16.
    [[nodiscard]] bool SetKey(const SecureByteVector& chNewKey,
                              const std::vector<unsigned char>& chNewIV);
    [[nodiscard]] bool Encrypt(const SecureByteVector& vchPlaintext,
                               std::vector<unsigned char>& vchCiphertext) const;
    // False on a wrong key or damaged ciphertext (the padding check fails).
    [[nodiscard]] bool Decrypt(const std::vector<unsigned char>& vchCiphertext,
                               SecureByteVector& vchPlaintext) const;

private:
    unsigned char chCipherKey[KEY_SIZE];
    unsigned char chCipherIv[KEY_SIZE];
    bool fKeyed;
};

// One private key's 32 secret bytes under the master key; the IV is the first 16 bytes of nIV,
// which callers give as SHA-256d of the key's public key. False for a master key that is not 32
// bytes long (an empty one included).
[[nodiscard]] bool EncryptSecretWithMasterKey(const SecureByteVector& vMasterKey,
                                              const SecureByteVector& vchPlaintext,
                                              const uint256& nIV,
                                              std::vector<unsigned char>& vchCiphertext);
[[nodiscard]] bool DecryptSecretWithMasterKey(const SecureByteVector& vMasterKey,
                                              const std::vector<unsigned char>& vchCiphertext,
                                              const uint256& nIV, SecureByteVector& vchPlaintext);

// AES-256-CBC of a stealth payment's narration text under a key and IV the wallet derives from the
// payment's shared secret. The arrays stay in locked pages and are wiped when the object dies.
class CNarrationCrypter
{
public:
    static constexpr unsigned int KEY_SIZE = 32;
    static constexpr unsigned int IV_SIZE = 16;

    CNarrationCrypter();
    ~CNarrationCrypter();
    CNarrationCrypter(const CNarrationCrypter&) = delete;
    CNarrationCrypter& operator=(const CNarrationCrypter&) = delete;

    // Copies KEY_SIZE bytes of key and IV_SIZE bytes of IV.
    bool SetKey(const unsigned char* chNewKey, const unsigned char* chNewIV);
    [[nodiscard]] bool Encrypt(const unsigned char* chPlaintext, uint32_t nPlain,
                               std::vector<unsigned char>& vchCiphertext) const;
    [[nodiscard]] bool Decrypt(const unsigned char* chCiphertext, uint32_t nCipher,
                               std::vector<unsigned char>& vchPlaintext) const;

private:
    unsigned char chCipherKey[KEY_SIZE];
    unsigned char chCipherIv[IV_SIZE];
    bool fKeyed;
};
