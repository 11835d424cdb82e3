// The wallet's index of its transactions with an output of a value, not spent, that it owns or
// watches: the only ones an output list can take a coin from, each with what the lists read of
// it. One array in the order of the transaction ids, so that a walk reads memory in order; the
// owning wallet's cs_wallet guards it.
#pragma once

#include "util/uint256.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class CWalletTx;

// One transaction of the index: its outputs of a value, not spent, that the wallet owns or
// watches (read again when the transaction or the key store changes), and what its status says
// under the status generation nGeneration (0: to be read again), so that a list neither asks the
// status nor touches the transaction of one unchanged.
struct COwnUnspentTx
{
    static constexpr unsigned int MAX_KEPT_OUTPUTS = 2;
    struct COwnOutput
    {
        int64_t nValue;
        uint32_t n;
        uint8_t nMine;  // a KeyOwnership, never OwnershipNone
    };

    // Null: not in the index (an erased entry).
    const CWalletTx* ptx = nullptr;
    uint32_t nTime = 0;
    bool fGenerated = false;
    // More such outputs than are kept here: the lists read the transaction's own.
    bool fManyOutputs = false;
    uint8_t nOutputs = 0;
    COwnOutput outputs[MAX_KEPT_OUTPUTS] = {};

    uint64_t nGeneration = 0;
    bool fFinal = false;
    bool fTrusted = false;
    // Generated, and its coins do not count yet.
    bool fMaturing = false;
    // Whether the wallet funded it (a debit above 0): -1 until asked.
    int8_t nFromMe = -1;
    int32_t nDepth = 0;
    int32_t nDepthNoLocks = 0;
};

class COwnUnspentIndex
{
public:
    typedef std::pair<uint256, COwnUnspentTx> Item;

    // Walks the entries in the order of their ids, the erased ones left out.
    template <typename T>
    class CLiveIterator
    {
    public:
        CLiveIterator(T* pIn, T* pEndIn) : p(pIn), pEnd(pEndIn) { SkipErased(); }
        T& operator*() const { return *p; }
        T* operator->() const { return p; }
        CLiveIterator& operator++()
        {
            ++p;
            SkipErased();
            return *this;
        }
        bool operator!=(const CLiveIterator& o) const { return p != o.p; }

    private:
        T* p;
        T* pEnd;
        void SkipErased()
        {
            while (p != pEnd && !p->second.ptx)
                ++p;
        }
    };
    typedef CLiveIterator<Item> iterator;
    typedef CLiveIterator<const Item> const_iterator;

    iterator begin() { return iterator(vItems.data(), vItems.data() + vItems.size()); }
    iterator end()
    {
        return iterator(vItems.data() + vItems.size(), vItems.data() + vItems.size());
    }
    const_iterator begin() const
    {
        return const_iterator(vItems.data(), vItems.data() + vItems.size());
    }
    const_iterator end() const
    {
        return const_iterator(vItems.data() + vItems.size(), vItems.data() + vItems.size());
    }
    [[nodiscard]] size_t size() const { return vItems.size() - nErased; }

    void Clear()
    {
        vItems.clear();
        nErased = 0;
    }
    // For a walk that rebuilds the index: hash comes after every id put so far.
    void Append(const uint256& hash, const COwnUnspentTx& entry)
    {
        vItems.emplace_back(hash, entry);
    }
    // Adds the transaction, or replaces what the index holds of it.
    void Put(const uint256& hash, const COwnUnspentTx& entry);
    // True when the index held the transaction.
    bool Erase(const uint256& hash);

private:
    // Sorted by id; an erased entry stays, without its transaction, until the next compaction,
    // so that an erasure moves nothing.
    std::vector<Item> vItems;
    size_t nErased = 0;

    std::vector<Item>::iterator LowerBound(const uint256& hash);
    void Compact();
};

// One coin a send may take: an output of a value, not spent, that the wallet owns or watches,
// with what selection reads of it, worked out from its transaction's status as of nGeneration
// (0: to be read again).
struct CSendCoin
{
    int64_t nValue = 0;
    uint256 hash;
    uint32_t n = 0;
    // Null: erased.
    const CWalletTx* ptx = nullptr;
    uint32_t nTime = 0;
    uint8_t nMine = 0;  // a KeyOwnership, never OwnershipNone
    bool fGenerated = false;
    bool fDenominated = false;

    uint64_t nGeneration = 0;
    bool fFromMe = false;
    // Per instant-lock demand (without, with): the depth the coin is offered at, and the first
    // confirmation tier that may take it (the tier count: none; never for a coin not offered).
    int32_t nDepth[2] = {0, 0};
    uint8_t nFirstTier[2] = {0, 0};

    [[nodiscard]] bool KeyBefore(const CSendCoin& o) const
    {
        if (nValue != o.nValue)
            return nValue < o.nValue;
        if (hash != o.hash)
            return hash < o.hash;
        return n < o.n;
    }
};

// The wallet's send coins in the order of their values (then ids and indices), kept in step
// with the index of transactions with an unspent own output: a send looks at the coins up to
// the first that covers its target rather than at every coin. A sorted array with erased coins
// left in place, and the coins added since the last merge beside it, so that neither an
// addition nor an erasure moves the array. The owning wallet's cs_wallet guards it.
class CSendCoinIndex
{
public:
    void Clear();
    // Holds exactly these coins (each key once).
    void Rebuild(std::vector<CSendCoin> vCoins);
    void Insert(const CSendCoin& coin);
    // The live coin of that key, or null.
    [[nodiscard]] CSendCoin* Find(int64_t nValue, const uint256& hash, uint32_t n);
    void Erase(int64_t nValue, const uint256& hash, uint32_t n);
    [[nodiscard]] size_t size() const { return vSorted.size() - nErased + vAdded.size(); }

    // Calls fn on every coin in key order until it returns false.
    template <typename Fn>
    void WalkInValueOrder(Fn fn)
    {
        WalkFrom(std::numeric_limits<int64_t>::min(), fn);
    }
    // The same from the first coin of at least that value.
    template <typename Fn>
    void WalkFrom(int64_t nValueFrom, Fn fn)
    {
        SortAdded();
        const auto ValueBefore = [](const CSendCoin& coin, int64_t nValue) {
            return coin.nValue < nValue;
        };
        size_t i = static_cast<size_t>(
            std::lower_bound(vSorted.begin(), vSorted.end(), nValueFrom, ValueBefore) -
            vSorted.begin());
        size_t j = static_cast<size_t>(
            std::lower_bound(vAdded.begin(), vAdded.end(), nValueFrom, ValueBefore) -
            vAdded.begin());
        while (true) {
            while (i < vSorted.size() && !vSorted[i].ptx)
                ++i;
            CSendCoin* p = nullptr;
            if (i < vSorted.size() && (j == vAdded.size() || vSorted[i].KeyBefore(vAdded[j])))
                p = &vSorted[i++];
            else if (j < vAdded.size())
                p = &vAdded[j++];
            if (!p || !fn(*p))
                return;
        }
    }

private:
    std::vector<CSendCoin> vSorted;
    size_t nErased = 0;
    // Unsorted until a walk sorts them; merged into vSorted once they are many.
    std::vector<CSendCoin> vAdded;
    bool fAddedSorted = true;

    void SortAdded();
    void MergeAdded();
    void Compact();
};
