/*
 * Keeps two ordered indexes, one of transactions by id and one of coins by value, each as a large
 * sorted array with a small sorted one beside it. New keys go into the small array, which is
 * merged into the large one when it outgrows its limit; erasures in the large array only blank the
 * entry until enough have gathered to compact it. The coin index also counts coin values per tier:
 * a coin enters uncounted, waits in vUnsettled and is counted by the next settling that keeps its
 * facts. No method locks, so callers must hold cs_wallet throughout.
 */
#include "wallet/ownunspent.h"

#include <algorithm>
#include <cmath>

namespace {

// Erased entries kept before the array is compacted: up to an eighth of it, and at least these.
constexpr size_t MIN_ERASED_KEPT = 64;

// Entries kept beside a sorted array of n before they are merged into it: about the square root
// of n, so that an addition moves about as much as its share of the next merge.
size_t AsideLimit(size_t n)
{
    // The floor of 64 rules up to 4096 entries; for 1,000,000 the limit is 1000.
    return std::max<size_t>(64, static_cast<size_t>(std::sqrt(static_cast<double>(n))));
}

bool ItemIdLess(const COwnUnspentIndex::Item& item, const uint256& h)
{
    return item.first < h;
}

}  // namespace

// The large array is searched first, so an id erased there is revived in its old slot and never
// stands in both arrays. entry must carry a transaction, since a null ptx marks an erased slot.
void COwnUnspentIndex::Put(const uint256& hash, const COwnUnspentTx& entry)
{
    const auto it = std::lower_bound(vItems.begin(), vItems.end(), hash, ItemIdLess);
    if (it != vItems.end() && it->first == hash) {
        if (!it->second.ptx)
            --nErased;
        it->second = entry;
        return;
    }
    const auto jt = std::lower_bound(vAdded.begin(), vAdded.end(), hash, ItemIdLess);
    if (jt != vAdded.end() && jt->first == hash) {
        jt->second = entry;
        return;
    }
    vAdded.emplace(jt, hash, entry);
    if (vAdded.size() > AsideLimit(vItems.size()))
        MergeAdded();
}

bool COwnUnspentIndex::Erase(const uint256& hash)
{
    const auto it = std::lower_bound(vItems.begin(), vItems.end(), hash, ItemIdLess);
    if (it == vItems.end() || it->first != hash) {
        const auto jt = std::lower_bound(vAdded.begin(), vAdded.end(), hash, ItemIdLess);
        if (jt == vAdded.end() || jt->first != hash)
            return false;
        vAdded.erase(jt);
        return true;
    }
    // Already blanked: counting it again would put nErased, and with it size(), out of step.
    if (!it->second.ptx)
        return false;
    it->second = COwnUnspentTx();
    ++nErased;
    // Both bounds must be passed: with 800 slots the 101st erasure compacts, with 160 the 65th.
    if (nErased > MIN_ERASED_KEPT && nErased > vItems.size() / 8)
        Compact();
    return true;
}

void COwnUnspentIndex::MergeAdded()
{
    Compact();
    // Taken after compacting, as it marks where the two sorted halves meet for the merge.
    const size_t nBefore = vItems.size();
    vItems.insert(vItems.end(), vAdded.begin(), vAdded.end());
    std::inplace_merge(vItems.begin(), vItems.begin() + static_cast<std::ptrdiff_t>(nBefore),
                       vItems.end(),
                       [](const Item& a, const Item& b) { return a.first < b.first; });
    vAdded.clear();
}

void COwnUnspentIndex::Compact()
{
    // remove_if keeps the order of what remains, so no new sort is needed.
    vItems.erase(std::remove_if(vItems.begin(), vItems.end(),
                                [](const Item& item) { return !item.second.ptx; }),
                 vItems.end());
    nErased = 0;
}

namespace {

bool SendCoinKeyLess(const CSendCoin& a, const CSendCoin& b)
{
    return a.KeyBefore(b);
}

// One coin more of value nValue; a settling adds them in value order.
void AddTierValue(std::map<int64_t, uint32_t>& values, int64_t nValue)
{
    // Values arriving in ascending order touch only the map's end: with 5 and 8 present, another 8
    // raises the last count and 9 is appended, while 5 takes the full lookup below.
    if (!values.empty()) {
        const auto itLast = std::prev(values.end());
        if (itLast->first == nValue) {
            ++itLast->second;
            return;
        }
        if (itLast->first < nValue) {
            values.emplace_hint(values.end(), nValue, 1);
            return;
        }
    }
    ++values[nValue];
}

// A value whose count reaches 0 must leave the map, because HasTierValue and the tier walks take
// its mere presence to mean a coin.
void RemoveTierValue(std::map<int64_t, uint32_t>& values, int64_t nValue)
{
    const auto it = values.find(nValue);
    if (it != values.end() && --it->second == 0)
        values.erase(it);
}

}  // namespace

void CSendCoinIndex::Clear()
{
    vSorted.clear();
    vAdded.clear();
    nErased = 0;
    for (auto& byTier : mapTierValues) {
        for (auto& values : byTier)
            values.clear();
    }
    // A settling for any other generation then reads every coin, which is why Rebuild need not
    // list its coins in vUnsettled.
    nTiersGeneration = 0;
    vUnsettled.clear();
}

void CSendCoinIndex::Rebuild(std::vector<CSendCoin> vCoins)
{
    Clear();
    vSorted = std::move(vCoins);
    for (CSendCoin& coin : vSorted)
        coin.nCountedTier[0] = coin.nCountedTier[1] = CSendCoin::NOT_COUNTED;
    std::sort(vSorted.begin(), vSorted.end(), SendCoinKeyLess);
}

// The key must not belong to a live coin, as no check is made here. The copy's tier marks are
// reset because the maps do not count it yet.
void CSendCoinIndex::Insert(const CSendCoin& coin)
{
    const auto it = std::upper_bound(vAdded.begin(), vAdded.end(), coin, SendCoinKeyLess);
    CSendCoin& added = *vAdded.insert(it, coin);
    added.nCountedTier[0] = added.nCountedTier[1] = CSendCoin::NOT_COUNTED;
    // A key is queued rather than a pointer, since merges and insertions move the coins.
    vUnsettled.push_back(KeyOf(coin));
    if (vAdded.size() > AsideLimit(vSorted.size()))
        MergeAdded();
}

CSendCoin* CSendCoinIndex::Find(int64_t nValue, const uint256& hash, uint32_t n)
{
    CSendCoin key;
    key.nValue = nValue;
    key.hash = hash;
    key.n = n;
    const auto it = std::lower_bound(vSorted.begin(), vSorted.end(), key, SendCoinKeyLess);
    // lower_bound finds the first coin not before the key, so one the key is not before either is
    // equal. An erased slot does not end the search: the same coin may have been inserted again
    // into vAdded.
    if (it != vSorted.end() && it->ptx && !key.KeyBefore(*it))
        return &*it;
    const auto jt = std::lower_bound(vAdded.begin(), vAdded.end(), key, SendCoinKeyLess);
    if (jt != vAdded.end() && !key.KeyBefore(*jt))
        return &*jt;
    return nullptr;
}

void CSendCoinIndex::Erase(int64_t nValue, const uint256& hash, uint32_t n)
{
    CSendCoin* p = Find(nValue, hash, n);
    if (!p)
        return;
    // Must come while the coin still carries its tier marks, or its value would stay in the maps.
    Uncount(*p);
    if (p >= vAdded.data() && p < vAdded.data() + vAdded.size()) {
        vAdded.erase(vAdded.begin() + (p - vAdded.data()));
        return;
    }
    // Value, hash and n stay in place so that binary searches still work.
    p->ptx = nullptr;
    ++nErased;
    if (nErased > MIN_ERASED_KEPT && nErased > vSorted.size() / 8)
        Compact();
}

void CSendCoinIndex::Replace(CSendCoin& coin, const CSendCoin& with)
{
    // Has to precede the assignment, which overwrites the marks that tell which tiers to take the
    // value out of.
    Uncount(coin);
    coin = with;
    coin.nCountedTier[0] = coin.nCountedTier[1] = CSendCoin::NOT_COUNTED;
    vUnsettled.push_back(KeyOf(coin));
}

// With 3, 5, 5, 8 sorted and 5, 9 added, value 5 gives a run of 2 + 1 = 3. Callers must skip coins
// with a null ptx.
CSendCoinIndex::CValueRun CSendCoinIndex::RunOfValue(int64_t nValue)
{
    const auto ValueAfter = [](int64_t v, const CSendCoin& coin) { return v < coin.nValue; };
    const auto itFrom = std::lower_bound(vSorted.begin(), vSorted.end(), nValue, ValueBefore);
    const auto itTo = std::upper_bound(itFrom, vSorted.end(), nValue, ValueAfter);
    const auto jtFrom = std::lower_bound(vAdded.begin(), vAdded.end(), nValue, ValueBefore);
    const auto jtTo = std::upper_bound(jtFrom, vAdded.end(), nValue, ValueAfter);
    return CValueRun(vSorted.data() + (itFrom - vSorted.begin()),
                     static_cast<size_t>(itTo - itFrom), vAdded.data() + (jtFrom - vAdded.begin()),
                     static_cast<size_t>(jtTo - jtFrom));
}

// The coin must be uncounted. A first tier of 1 counts it in tiers 1 and 2; a first tier of 3
// enters no map yet still marks it as settled. The tier is remembered because nFirstTier may
// change before Uncount runs.
void CSendCoinIndex::Count(CSendCoin& coin)
{
    for (int nSwift = 0; nSwift < 2; nSwift++) {
        coin.nCountedTier[nSwift] = coin.nFirstTier[nSwift];
        for (unsigned t = coin.nFirstTier[nSwift]; t < TIER_COUNT; t++)
            AddTierValue(mapTierValues[nSwift][t], coin.nValue);
    }
}

void CSendCoinIndex::Uncount(CSendCoin& coin)
{
    for (int nSwift = 0; nSwift < 2; nSwift++) {
        if (coin.nCountedTier[nSwift] == CSendCoin::NOT_COUNTED)
            continue;
        for (unsigned t = coin.nCountedTier[nSwift]; t < TIER_COUNT; t++)
            RemoveTierValue(mapTierValues[nSwift][t], coin.nValue);
        coin.nCountedTier[nSwift] = CSendCoin::NOT_COUNTED;
    }
}

void CSendCoinIndex::MergeAdded()
{
    // Dropping erased coins first keeps each key single in vSorted: an erased slot beside its
    // re-added coin could hide that coin from Find.
    Compact();
    const size_t nBefore = vSorted.size();
    vSorted.insert(vSorted.end(), vAdded.begin(), vAdded.end());
    std::inplace_merge(vSorted.begin(), vSorted.begin() + static_cast<std::ptrdiff_t>(nBefore),
                       vSorted.end(), SendCoinKeyLess);
    vAdded.clear();
}

void CSendCoinIndex::Compact()
{
    vSorted.erase(std::remove_if(vSorted.begin(), vSorted.end(),
                                 [](const CSendCoin& coin) { return !coin.ptx; }),
                  vSorted.end());
    nErased = 0;
}
