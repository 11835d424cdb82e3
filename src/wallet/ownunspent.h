// The wallet's index of its transactions with an output of a value, not spent, that it owns or
// watches: the only ones an output list can take a coin from, each with what the lists read of
// it; and its coins a send may take, by value. Arrays in key order, so that a walk reads memory
// in order; the owning wallet's cs_wallet guards them.
#pragma once

#include "util/uint256.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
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

    // Walks the entries in the order of their ids, the erased ones left out: the sorted array and
    // the entries put beside it since its last merge, as one sequence.
    template <typename T>
    class CLiveIterator
    {
    public:
        CLiveIterator(T* pIn, T* pEndIn, T* qIn, T* qEndIn)
            : p(pIn), pEnd(pEndIn), q(qIn), qEnd(qEndIn)
        {
            SkipErased();
        }
        T& operator*() const { return *Current(); }
        T* operator->() const { return Current(); }
        CLiveIterator& operator++()
        {
            if (FromSorted())
                ++p;
            else
                ++q;
            SkipErased();
            return *this;
        }
        bool operator!=(const CLiveIterator& o) const { return p != o.p || q != o.q; }

    private:
        T* p;
        T* pEnd;
        T* q;
        T* qEnd;
        bool FromSorted() const { return q == qEnd || (p != pEnd && p->first < q->first); }
        T* Current() const { return FromSorted() ? p : q; }
        void SkipErased()
        {
            while (p != pEnd && !p->second.ptx)
                ++p;
        }
    };
    typedef CLiveIterator<Item> iterator;
    typedef CLiveIterator<const Item> const_iterator;

    iterator begin()
    {
        return iterator(vItems.data(), vItems.data() + vItems.size(), vAdded.data(),
                        vAdded.data() + vAdded.size());
    }
    iterator end()
    {
        Item* const pEnd = vItems.data() + vItems.size();
        Item* const qEnd = vAdded.data() + vAdded.size();
        return iterator(pEnd, pEnd, qEnd, qEnd);
    }
    const_iterator begin() const
    {
        return const_iterator(vItems.data(), vItems.data() + vItems.size(), vAdded.data(),
                              vAdded.data() + vAdded.size());
    }
    const_iterator end() const
    {
        const Item* const pEnd = vItems.data() + vItems.size();
        const Item* const qEnd = vAdded.data() + vAdded.size();
        return const_iterator(pEnd, pEnd, qEnd, qEnd);
    }
    [[nodiscard]] size_t size() const { return vItems.size() - nErased + vAdded.size(); }

    void Clear()
    {
        vItems.clear();
        vAdded.clear();
        nErased = 0;
    }
    // For a walk that rebuilds the index after a Clear: hash comes after every id put so far.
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
    // Sorted by id, none of them in vItems: the new ids since the last merge, so that an
    // addition moves a few entries rather than half the array.
    std::vector<Item> vAdded;

    void MergeAdded();
    void Compact();
};

// One coin a send may take: an output of a value, not spent, that the wallet owns or watches,
// with what selection reads of it, worked out from its transaction's status as of nGeneration
// (0: to be read again).
struct CSendCoin
{
    static constexpr uint8_t NOT_COUNTED = 0xFF;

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
    // The first tiers the index counts the coin under (NOT_COUNTED: it does not).
    uint8_t nCountedTier[2] = {NOT_COUNTED, NOT_COUNTED};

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
// with the index of transactions with an unspent own output: a send looks at the coins each tier
// may take up to the first that covers its target rather than at every coin. A sorted array with
// erased coins left in place, and the coins added since the last merge beside it, so that neither
// an addition nor an erasure moves the array. Beside them, per tier, the values of the coins whose
// facts of the current status generation let the tier take them, so that a tier finds its
// lowest larger coin without walking past those it cannot take. The owning wallet's cs_wallet
// guards it.
class CSendCoinIndex
{
public:
    static constexpr unsigned TIER_COUNT = 3;

    void Clear();
    // Holds exactly these coins (each key once).
    void Rebuild(std::vector<CSendCoin> vCoins);
    void Insert(const CSendCoin& coin);
    // The live coin of that key, or null.
    [[nodiscard]] CSendCoin* Find(int64_t nValue, const uint256& hash, uint32_t n);
    void Erase(int64_t nValue, const uint256& hash, uint32_t n);
    // coin, a live coin of the index, becomes with (of the same key), its facts to be read.
    void Replace(CSendCoin& coin, const CSendCoin& with);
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

    // The coins of one value, erased ones included: positions 0 to size() - 1 name each once,
    // so that a draw of a position picks each alike. Valid until the index changes.
    class CValueRun
    {
    public:
        CValueRun(CSendCoin* pSortedIn, size_t nSortedIn, CSendCoin* pAddedIn, size_t nAddedIn)
            : pSorted(pSortedIn), nSorted(nSortedIn), pAdded(pAddedIn), nAdded(nAddedIn)
        {
        }
        [[nodiscard]] size_t size() const { return nSorted + nAdded; }
        CSendCoin& operator[](size_t k) const
        {
            return k < nSorted ? pSorted[k] : pAdded[k - nSorted];
        }

    private:
        CSendCoin* pSorted;
        size_t nSorted;
        CSendCoin* pAdded;
        size_t nAdded;
    };
    [[nodiscard]] CValueRun RunOfValue(int64_t nValue);

    // Brings the tier values to the status generation nGeneration: fnRead(coin) brings a coin's
    // facts to it. A coin whose facts come back kept for it (coin.nGeneration == nGeneration) is
    // counted; one whose facts are not kept is read again at every settling and never counted.
    // After a new generation every coin is read; else only those added or replaced since.
    template <typename Fn>
    void SettleTiers(uint64_t nGeneration, Fn fnRead)
    {
        if (nGeneration != nTiersGeneration) {
            for (auto& byTier : mapTierValues) {
                for (auto& values : byTier)
                    values.clear();
            }
            vUnsettled.clear();
            nTiersGeneration = nGeneration;
            WalkInValueOrder([&](CSendCoin& coin) {
                coin.nCountedTier[0] = coin.nCountedTier[1] = CSendCoin::NOT_COUNTED;
                fnRead(coin);
                if (coin.nGeneration == nGeneration)
                    Count(coin);
                else
                    vUnsettled.push_back(KeyOf(coin));
                return true;
            });
            return;
        }
        std::vector<CSendCoinKey> vStill;
        for (const CSendCoinKey& key : vUnsettled) {
            CSendCoin* p = Find(key.nValue, key.hash, key.n);
            if (!p || p->nCountedTier[0] != CSendCoin::NOT_COUNTED)
                continue;
            fnRead(*p);
            if (p->nGeneration == nGeneration)
                Count(*p);
            else
                vStill.push_back(key);
        }
        std::sort(vStill.begin(), vStill.end());
        vStill.erase(std::unique(vStill.begin(), vStill.end()), vStill.end());
        vUnsettled.swap(vStill);
    }
    // Calls fn(value) on the values, from nValueFrom up, of the coins counted as ones that tier
    // nTier may take under instant-lock demand nSwift, until it returns false.
    template <typename Fn>
    void WalkTierValuesFrom(int nSwift, unsigned nTier, int64_t nValueFrom, Fn fn) const
    {
        const std::map<int64_t, uint32_t>& values = mapTierValues[nSwift][nTier];
        for (auto it = values.lower_bound(nValueFrom); it != values.end(); ++it) {
            if (!fn(it->first))
                return;
        }
    }
    // A counted coin of that value is one tier nTier may take under instant-lock demand nSwift.
    [[nodiscard]] bool HasTierValue(int nSwift, unsigned nTier, int64_t nValue) const
    {
        return mapTierValues[nSwift][nTier].count(nValue) != 0;
    }
    // Calls fn on every coin that the last settling left uncounted, its facts not kept.
    template <typename Fn>
    void WalkUnsettled(Fn fn)
    {
        for (const CSendCoinKey& key : vUnsettled) {
            if (CSendCoin* p = Find(key.nValue, key.hash, key.n))
                fn(*p);
        }
    }
    // The counted coins of tier nTier under instant-lock demand nSwift: (value, count) in value
    // order.
    [[nodiscard]] std::vector<std::pair<int64_t, uint32_t>> TierValues(int nSwift,
                                                                       unsigned nTier) const
    {
        const std::map<int64_t, uint32_t>& values = mapTierValues[nSwift][nTier];
        return std::vector<std::pair<int64_t, uint32_t>>(values.begin(), values.end());
    }

private:
    struct CSendCoinKey
    {
        int64_t nValue;
        uint256 hash;
        uint32_t n;
        bool operator<(const CSendCoinKey& o) const
        {
            if (nValue != o.nValue)
                return nValue < o.nValue;
            if (hash != o.hash)
                return hash < o.hash;
            return n < o.n;
        }
        bool operator==(const CSendCoinKey& o) const
        {
            return nValue == o.nValue && n == o.n && hash == o.hash;
        }
    };
    static CSendCoinKey KeyOf(const CSendCoin& coin) { return {coin.nValue, coin.hash, coin.n}; }
    static bool ValueBefore(const CSendCoin& coin, int64_t nValue) { return coin.nValue < nValue; }

    std::vector<CSendCoin> vSorted;
    size_t nErased = 0;
    // Sorted, none of them in vSorted; merged into it once they are many.
    std::vector<CSendCoin> vAdded;

    // Per instant-lock demand and tier: the values of the counted coins the tier may take, each
    // with their count.
    std::map<int64_t, uint32_t> mapTierValues[2][TIER_COUNT];
    uint64_t nTiersGeneration = 0;
    // Added or replaced since the last settling, or not kept by it; a key may be listed twice.
    std::vector<CSendCoinKey> vUnsettled;

    void Count(CSendCoin& coin);
    void Uncount(CSendCoin& coin);
    void MergeAdded();
    void Compact();
};
