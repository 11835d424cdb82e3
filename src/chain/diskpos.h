// Where a transaction lies in the block files, and the index record kept per confirmed
// transaction. Plain values with no lock; the chain's copies are read and written under cs_main.
#pragma once

#include "util/serialize.h"

#include <cstdint>
#include <string>
#include <vector>

// The position of one transaction: block file number, offset of its block's first header byte,
// offset of the transaction's first byte. Null: nFile 0xffffffff (the others 0).
class CDiskTxPos
{
public:
    static constexpr uint32_t NULL_FILE = 0xffffffff;

    uint32_t nFile;
    uint32_t nBlockPos;
    uint32_t nTxPos;

    CDiskTxPos() { SetNull(); }
    CDiskTxPos(uint32_t nFileIn, uint32_t nBlockPosIn, uint32_t nTxPosIn)
        : nFile(nFileIn), nBlockPos(nBlockPosIn), nTxPos(nTxPosIn)
    {
    }

    void SetNull()
    {
        nFile = NULL_FILE;
        nBlockPos = 0;
        nTxPos = 0;
    }
    [[nodiscard]] bool IsNull() const { return nFile == NULL_FILE; }

    friend bool operator==(const CDiskTxPos& a, const CDiskTxPos& b)
    {
        return a.nFile == b.nFile && a.nBlockPos == b.nBlockPos && a.nTxPos == b.nTxPos;
    }
    friend bool operator!=(const CDiskTxPos& a, const CDiskTxPos& b) { return !(a == b); }

    // "null", or "(nFile=%u, nBlockPos=%u, nTxPos=%u)".
    [[nodiscard]] std::string ToString() const;

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        s << nFile << nBlockPos << nTxPos;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        s >> nFile >> nBlockPos >> nTxPos;
    }
};

// The value stored under ("tx", txid): the transaction's position and, per output, the position
// of the transaction that spends it (null while unspent). The leading version is the writer's
// stream version, read and ignored.
class CTxIndexRecord
{
public:
    CDiskTxPos pos;
    std::vector<CDiskTxPos> vSpent;

    CTxIndexRecord() { SetNull(); }
    CTxIndexRecord(const CDiskTxPos& posIn, size_t nOutputs) : pos(posIn), vSpent(nOutputs) {}

    void SetNull()
    {
        pos.SetNull();
        vSpent.clear();
    }
    [[nodiscard]] bool IsNull() const { return pos.IsNull(); }

    friend bool operator==(const CTxIndexRecord& a, const CTxIndexRecord& b)
    {
        return a.pos == b.pos && a.vSpent == b.vSpent;
    }
    friend bool operator!=(const CTxIndexRecord& a, const CTxIndexRecord& b) { return !(a == b); }

    template <typename Stream, typename... TypeAndVersion>
    void Serialize(Stream& s, TypeAndVersion...) const
    {
        if (!(s.GetType() & SerTypeHash)) {
            const int32_t nVersion = s.GetVersion();
            s << nVersion;
        }
        s << pos << vSpent;
    }
    template <typename Stream, typename... TypeAndVersion>
    void Unserialize(Stream& s, TypeAndVersion...)
    {
        if (!(s.GetType() & SerTypeHash)) {
            int32_t nVersion;
            s >> nVersion;
        }
        s >> pos >> vSpent;
    }
};
