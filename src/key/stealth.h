// Stealth addresses: the address with its text and stored forms, and the curve arithmetic by which
// a payer derives a fresh one-time key and the receiver its secret. Plain values without locks;
// the routines share only a curve context, made once and then only read, so any thread may call
// them.
#pragma once

#include "util/secure.h"
#include "util/serialize.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A 32-byte secret scalar, read big-endian by the curve arithmetic. Its bytes stay in locked
// memory and are wiped when it dies.
class CEcSecret
{
public:
    static constexpr size_t SIZE = 32;

    CEcSecret()
    {
        LockObjectMemory(e);
        std::memset(e, 0, sizeof(e));
    }
    CEcSecret(const CEcSecret& other)
    {
        LockObjectMemory(e);
        std::memcpy(e, other.e, sizeof(e));
    }
    CEcSecret& operator=(const CEcSecret& other)
    {
        std::memcpy(e, other.e, sizeof(e));
        return *this;
    }
    ~CEcSecret() { UnlockObjectMemory(e); }

    unsigned char* begin() { return e; }
    unsigned char* end() { return e + SIZE; }
    const unsigned char* begin() const { return e; }
    const unsigned char* end() const { return e + SIZE; }
    static constexpr size_t size() { return SIZE; }

    unsigned char e[SIZE];
};

// Point encodings: 33 bytes compressed as produced, any form the curve library reads as input.
typedef std::vector<unsigned char> EcPointBytes;

class CStealthAddress
{
public:
    static constexpr unsigned char STEALTH_VERSION = 0x4B;
    // Bytes of the decoded text form, checksum included.
    static constexpr size_t ENCODED_SIZE = 75;
    // The longest decoded text read: the form above with a prefix of up to 32 bits after it.
    // Longer texts are refused before decoding, which costs time in the square of the length.
    static constexpr size_t MAX_ENCODED_SIZE = ENCODED_SIZE + 4;

    uint8_t options = 0;
    EcPointBytes scan_pubkey;
    EcPointBytes spend_pubkey;
    std::string label;
    // Empty unless the wallet owns the address; wiped on release.
    SecureByteVector scan_privkey;
    SecureByteVector spend_privkey;

    // The base58 text form (75 bytes: version, options, scan key, spend key count, spend key,
    // signature count, prefix length, checksum). Label and secrets never appear in it.
    std::string Encoded() const;
    // Reads options and both public keys from a text form; the label and secrets stay.
    [[nodiscard]] bool SetEncoded(const std::string& encodedAddress);

    // Ordered, and equal, by the first 33 bytes of the scan key alone.
    friend bool operator<(const CStealthAddress& a, const CStealthAddress& b)
    {
        return CompareScanKeys(a, b) < 0;
    }
    friend bool operator==(const CStealthAddress& a, const CStealthAddress& b)
    {
        return CompareScanKeys(a, b) == 0;
    }
    friend bool operator!=(const CStealthAddress& a, const CStealthAddress& b) { return !(a == b); }

    // The wallet's stored form: options, then each vector and the label as a compact size and
    // its bytes.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << options << scan_pubkey << spend_pubkey << label << scan_privkey << spend_privkey;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> options >> scan_pubkey >> spend_pubkey >> label >> scan_privkey >> spend_privkey;
    }

private:
    static int CompareScanKeys(const CStealthAddress& a, const CStealthAddress& b);
};

// The first four bytes of the double SHA-256 of the bytes, read little-endian; 0 for no bytes.
uint32_t ComputeStealthChecksum(const unsigned char* p, size_t len);
// Appends ComputeStealthChecksum of the bytes, least significant byte first.
void AppendStealthChecksum(std::vector<unsigned char>& data);
// False below 4 bytes; else whether the last four bytes are the checksum of those before them.
[[nodiscard]] bool verify_checksum(const std::vector<unsigned char>& data);

// Whether the text is a base58 stealth address: checksum right, at least 75 bytes, version 0x4B.
[[nodiscard]] bool IsStealthAddressString(const std::string& str);

// The routines below return 0 on success and 1 on failure, printing the reason as one line on
// standard output.

// A random secret whose little-endian value lies above 16,000 and below the group order minus
// one; a failing random generator stops the process.
[[nodiscard]] int GenerateRandomSecret(CEcSecret& out);

// The compressed encoding of secret*G.
[[nodiscard]] int SecretToPublicKey(const CEcSecret& secret, EcPointBytes& out);

// The payer's side: shared = SHA-256(compressed e*Q), pkOut = R + shared*G. The receiver may call
// it with its scan secret and the ephemeral key in place of e and Q. The shared secret is
// written before the later steps, which may still fail.
[[nodiscard]] int StealthSecret(const CEcSecret& secret, const EcPointBytes& pubkeyQ,
                                const EcPointBytes& pubkeyR, CEcSecret& sharedSOut,
                                EcPointBytes& pkOut);

// The receiver's side: (b + SHA-256(compressed d*P)) mod n, left-padded to 32 bytes. Fails only
// when a step fails or the result is zero.
[[nodiscard]] int StealthSecretSpend(const CEcSecret& scanSecret, const EcPointBytes& ephemPubkey,
                                     const CEcSecret& spendSecret, CEcSecret& secretOut);

// (b + c) mod n from an already known shared secret c, with the same padding and zero test.
[[nodiscard]] int StealthSharedToSecretSpend(const CEcSecret& sharedS, const CEcSecret& spendSecret,
                                             CEcSecret& secretOut);
