// The small values kept in wallet-file records: key creation info, key-pool entries, stealth key
// info, the legacy key record and the account record. Plain values without locks; the wallet
// that holds them guards them with cs_wallet.
#pragma once

#include "key/key.h"
#include "key/pubkey.h"
#include "util/clientversion.h"
#include "util/serialize.h"

#include <cstdint>
#include <string>
#include <vector>

namespace walletrecords_detail {
// Records that start with a version write this program's version there and skip it on reading;
// an object serialized for hashing leaves it out.
template <typename Stream>
void WriteRecordVersion(Stream& s)
{
    if (!(s.GetType() & SerTypeHash)) {
        const int32_t nVersion = CLIENT_VERSION;
        s << nVersion;
    }
}
template <typename Stream>
void SkipRecordVersion(Stream& s)
{
    if (!(s.GetType() & SerTypeHash)) {
        int32_t nVersion = 0;
        s >> nVersion;
    }
}
}  // namespace walletrecords_detail

// When a key was made ("keymeta" value). Its version is its own, not the writer's.
class CKeyCreationInfo
{
public:
    static constexpr int32_t CURRENT_VERSION = 1;

    int32_t nVersion = CURRENT_VERSION;
    // Unix seconds; 0 = no creation time recorded.
    int64_t nCreateTime = 0;

    CKeyCreationInfo() = default;
    explicit CKeyCreationInfo(int64_t nCreateTimeIn) : nCreateTime(nCreateTimeIn) {}

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nVersion << nCreateTime;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nVersion >> nCreateTime;
    }
};

// One key of the key pool ("pool" value).
class CKeyPoolEntry
{
public:
    int64_t nTime = 0;
    CPubKey vchPubKey;

    CKeyPoolEntry() = default;
    CKeyPoolEntry(int64_t nTimeIn, const CPubKey& vchPubKeyIn)
        : nTime(nTimeIn), vchPubKey(vchPubKeyIn)
    {
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        walletrecords_detail::WriteRecordVersion(s);
        s << nTime << vchPubKey;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        walletrecords_detail::SkipRecordVersion(s);
        s >> nTime >> vchPubKey;
    }
};

// How a key of a stealth payment found while the wallet was locked came about ("sxKeyMeta").
class CStealthKeyInfo
{
public:
    CPubKey pkEphemeral;
    CPubKey pkScan;

    CStealthKeyInfo() = default;
    CStealthKeyInfo(const CPubKey& pkEphemeralIn, const CPubKey& pkScanIn)
        : pkEphemeral(pkEphemeralIn), pkScan(pkScanIn)
    {
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << pkEphemeral << pkScan;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> pkEphemeral >> pkScan;
    }
};

// The key record of much older files ("wkey"), read and never written.
class CLegacyWalletKey
{
public:
    CPrivKey vchPrivKey;
    int64_t nTimeCreated = 0;
    int64_t nTimeExpires = 0;
    std::string strComment;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        walletrecords_detail::WriteRecordVersion(s);
        s << vchPrivKey << nTimeCreated << nTimeExpires << strComment;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        walletrecords_detail::SkipRecordVersion(s);
        s >> vchPrivKey >> nTimeCreated >> nTimeExpires >> strComment;
    }
};

// An account's current receiving key ("acc" value); a new or cleared one holds an invalid key.
class CAccountRecord
{
public:
    CPubKey vchPubKey;

    void SetNull() { vchPubKey = CPubKey(); }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        walletrecords_detail::WriteRecordVersion(s);
        s << vchPubKey;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        walletrecords_detail::SkipRecordVersion(s);
        s >> vchPubKey;
    }
};
