// Transaction parts (COutPoint, CTxIn, CTxOut) and the transaction itself, with their byte form,
// the transaction id and the text forms. Plain values with no lock; the holder guards them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "primitives/script.h"
#include "util/uint256.h"

// Names one output of an earlier transaction. The null form (hash 0, n all ones) marks the
// input of a coin-creating transaction.
class COutPoint
{
public:
    uint256 hash;
    uint32_t n;

    COutPoint() { SetNull(); }
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    void SetNull()
    {
        hash = uint256();
        n = 0xFFFFFFFF;
    }
    bool IsNull() const { return hash == uint256() && n == 0xFFFFFFFF; }

    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        const int cmp = a.hash.Compare(b.hash);
        return cmp < 0 || (cmp == 0 && a.n < b.n);
    }
    friend bool operator==(const COutPoint& a, const COutPoint& b)
    {
        return a.hash == b.hash && a.n == b.n;
    }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }

    // "COutPoint(<first 10 hex digits>, n)".
    std::string ToString() const;
    // "<64 hex digits>-n", the key under which masternodes are listed.
    std::string ToShortString() const;

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << hash << n;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> hash >> n;
    }
};

// Spends one output. spentScriptPubKey is an in-memory copy of the spent output's locking script
// that the mixing code keeps while it signs; it is never serialized and never compared.
class CTxIn
{
public:
    COutPoint prevout;
    CScript scriptSig;
    CScript spentScriptPubKey;
    uint32_t nSequence;

    CTxIn() : nSequence(0xFFFFFFFF) {}
    explicit CTxIn(const COutPoint& prevoutIn, const CScript& scriptSigIn = CScript(),
                   uint32_t nSequenceIn = 0xFFFFFFFF)
        : prevout(prevoutIn), scriptSig(scriptSigIn), nSequence(nSequenceIn)
    {
    }
    CTxIn(const uint256& hashPrevTx, uint32_t nOut, const CScript& scriptSigIn = CScript(),
          uint32_t nSequenceIn = 0xFFFFFFFF)
        : prevout(hashPrevTx, nOut), scriptSig(scriptSigIn), nSequence(nSequenceIn)
    {
    }

    bool HasFinalSequence() const { return nSequence == 0xFFFFFFFF; }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    std::string ToString() const;

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << prevout << scriptSig << nSequence;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> prevout >> scriptSig >> nSequence;
    }
};

// Defines one output. nMixingRounds is the wallet's in-memory count of mixing rounds (-10: not
// computed yet); it is never serialized.
class CTxOut
{
public:
    static constexpr int ROUNDS_UNKNOWN = -10;

    int64_t nValue;
    int nMixingRounds;
    CScript scriptPubKey;

    CTxOut() { SetNull(); }
    CTxOut(int64_t nValueIn, const CScript& scriptPubKeyIn)
        : nValue(nValueIn), nMixingRounds(ROUNDS_UNKNOWN), scriptPubKey(scriptPubKeyIn)
    {
    }

    void SetNull()
    {
        nValue = -1;
        nMixingRounds = ROUNDS_UNKNOWN;
        scriptPubKey.clear();
    }
    bool IsEmpty() const { return nValue == 0 && scriptPubKey.empty(); }
    bool IsDustOutput() const;

    friend bool operator==(const CTxOut& a, const CTxOut& b)
    {
        return a.nValue == b.nValue && a.nMixingRounds == b.nMixingRounds &&
               a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    std::string ToString() const;

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << nValue << scriptPubKey;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> nValue >> scriptPubKey;
    }
};

class CTransaction;

// The transaction id: double SHA-256 of the byte form fed field by field into one running
// SHA-256. Every caller passes SerTypeHash and the protocol version (ProtocolVersion).
uint256 HashSerialized(const CTransaction& tx, int nType, int nVersion);

// A transaction with its creation time. nDoSScore is the transient misbehaviour score that
// checks add to and the receiving code charges to the sending peer; it is never serialized, and
// mutable because the checks that add to it look at the transaction as a const value.
class CTransaction
{
public:
    static constexpr int CURRENT_VERSION = 1;

    int32_t nVersion;
    uint32_t nTime;
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    uint32_t nLockTime;
    mutable int32_t nDoSScore;

    // Version 1, the network-adjusted time, no inputs or outputs, lock time 0.
    CTransaction() { SetNull(); }

    void SetNull();
    // No inputs and no outputs.
    bool IsEmpty() const { return vin.empty() && vout.empty(); }

    uint256 GetHash() const;
    // Length of the byte form, summed from the fields.
    uint32_t SerializedSize() const;

    bool IsCoinbaseTx() const
    {
        return vin.size() == 1 && vin[0].prevout.IsNull() && !vout.empty();
    }
    bool IsCoinstakeTx() const
    {
        return !vin.empty() && !vin[0].prevout.IsNull() && vout.size() >= 2 && vout[0].IsEmpty();
    }

    // Sum of the outputs; throws std::runtime_error when an output or the sum leaves the range
    // of valid amounts.
    int64_t GetValueOut() const;

    std::string ToString() const;

    // Field-wise, the in-memory fields of inputs and outputs as their equality takes them.
    friend bool operator==(const CTransaction& a, const CTransaction& b)
    {
        return a.nVersion == b.nVersion && a.nTime == b.nTime && a.vin == b.vin &&
               a.vout == b.vout && a.nLockTime == b.nLockTime;
    }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return !(a == b); }

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << nVersion << nTime << vin << vout << nLockTime;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> nVersion >> nTime >> vin >> vout >> nLockTime;
    }
};
