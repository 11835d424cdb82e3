// Base58Check: base58 text with a 4-byte checksum, and the text forms of addresses (key ids and
// script ids) and private keys under the current chain's version prefixes. Plain values and no
// state of their own; the chain parameters are selected before other threads start.
#pragma once

#include "key/key.h"
#include "key/pubkey.h"
#include "script/standard.h"
#include "util/base58.h"

#include <string>
#include <vector>

// The bytes with the first 4 bytes of their double SHA-256 appended, in base58.
[[nodiscard]] std::string EncodeBase58WithChecksum(const unsigned char* pbegin,
                                                   const unsigned char* pend);
template <typename A>
[[nodiscard]] std::string EncodeBase58WithChecksum(const std::vector<unsigned char, A>& vchIn)
{
    return EncodeBase58WithChecksum(vchIn.data(), vchIn.data() + vchIn.size());
}

// The most bytes, version byte included, that an address and a private key text hold.
constexpr size_t MAX_ADDRESS_BYTES = 1 + 20;
constexpr size_t MAX_SECRET_BYTES = 1 + 32 + 1;

// Decodes and checks the checksum, which is removed. On any failure, a text of more than
// nMaxRetLen bytes before the checksum among them, vchRet is cleared.
[[nodiscard]] bool DecodeBase58WithChecksum(const char* psz, CleansingByteVector& vchRet,
                                            size_t nMaxRetLen);
[[nodiscard]] bool DecodeBase58WithChecksum(const std::string& str, CleansingByteVector& vchRet,
                                            size_t nMaxRetLen);
template <typename Text, typename A>
[[nodiscard]] bool DecodeBase58WithChecksum(const Text& text, std::vector<unsigned char, A>& vchRet,
                                            size_t nMaxRetLen)
{
    CleansingByteVector vch;
    const bool fOk = DecodeBase58WithChecksum(text, vch, nMaxRetLen);
    vchRet.assign(vch.begin(), vch.end());
    return fOk;
}

// Version bytes and data bytes; the data may be a secret and is wiped over its whole capacity.
class CBase58Payload
{
public:
    void SetData(const std::vector<unsigned char>& vchPrefixIn, const void* pdata, size_t nSize);

    // Splits the decoded bytes after nVersionBytes; tests no prefix. On failure, a text of more
    // than nMaxBytes bytes among them, both parts are cleared.
    [[nodiscard]] bool ParseText(const char* psz, unsigned int nVersionBytes, size_t nMaxBytes);
    std::string ToString() const;
    // -1, 0 or 1, by the prefix and then the data, each compared as unsigned byte strings.
    int CompareTo(const CBase58Payload& other) const;

    bool operator==(const CBase58Payload& b) const { return CompareTo(b) == 0; }
    bool operator!=(const CBase58Payload& b) const { return CompareTo(b) != 0; }
    bool operator<(const CBase58Payload& b) const { return CompareTo(b) < 0; }
    bool operator<=(const CBase58Payload& b) const { return CompareTo(b) <= 0; }
    bool operator>(const CBase58Payload& b) const { return CompareTo(b) > 0; }
    bool operator>=(const CBase58Payload& b) const { return CompareTo(b) >= 0; }

protected:
    std::vector<unsigned char> vchPrefix;
    CleansingByteVector vchPayload;
};

// A key id under the pubkey-address prefix or a script id under the script-address prefix.
class CBase58Address : public CBase58Payload
{
public:
    CBase58Address() = default;
    CBase58Address(const CTxDestination& dest) { (void)SetDestination(dest); }
    CBase58Address(const std::string& strAddress) { (void)ParseText(strAddress); }
    CBase58Address(const char* pszAddress) { (void)ParseText(std::string(pszAddress)); }

    // False, payload unchanged, for a destination with no address form.
    [[nodiscard]] bool SetDestination(const CTxDestination& dest);
    [[nodiscard]] bool AssignKeyID(const CKeyID& id);
    // Does not test validity: callers ask IsValid.
    [[nodiscard]] bool ParseText(const std::string& strAddress);
    [[nodiscard]] bool IsValid() const;
    // CNoDestination unless valid.
    [[nodiscard]] CTxDestination GetDestination() const;
    [[nodiscard]] bool ExtractKeyID(CKeyID& keyID) const;
};

// A private key: the 32 secret bytes, then 1 when its public key is compressed.
class CBase58Secret : public CBase58Payload
{
public:
    CBase58Secret() = default;
    explicit CBase58Secret(const CSecretKey& vchSecret) { AssignKey(vchSecret); }

    // The key must be valid.
    void AssignKey(const CSecretKey& vchSecret);
    // Parses, then tests validity.
    [[nodiscard]] bool ParseText(const char* pszSecret);
    [[nodiscard]] bool ParseText(const std::string& strSecret);
    [[nodiscard]] bool IsValid() const;
    // For a valid payload; the key is valid only when the bytes are a valid secret, and an
    // invalid one has zero bytes.
    [[nodiscard]] CSecretKey ToKey() const;

    // Prefix and secret compared in full whatever they hold, so the time tells nothing of where
    // two secrets differ.
    [[nodiscard]] bool operator==(const CBase58Secret& b) const;
    [[nodiscard]] bool operator!=(const CBase58Secret& b) const { return !(*this == b); }
    // A secret has no order: nothing may sort, search or compare by one.
    int CompareTo(const CBase58Payload& other) const = delete;
    bool operator<(const CBase58Secret& b) const = delete;
    bool operator<=(const CBase58Secret& b) const = delete;
    bool operator>(const CBase58Secret& b) const = delete;
    bool operator>=(const CBase58Secret& b) const = delete;
};
