#include "wallet/ownunspent.h"

#include <algorithm>

namespace {

// Erased entries kept before the array is compacted: up to an eighth of it, and at least these.
constexpr size_t MIN_ERASED_KEPT = 64;

}  // namespace

std::vector<COwnUnspentIndex::Item>::iterator COwnUnspentIndex::LowerBound(const uint256& hash)
{
    return std::lower_bound(vItems.begin(), vItems.end(), hash,
                            [](const Item& item, const uint256& h) { return item.first < h; });
}

void COwnUnspentIndex::Put(const uint256& hash, const COwnUnspentTx& entry)
{
    const auto it = LowerBound(hash);
    if (it != vItems.end() && it->first == hash) {
        if (!it->second.ptx)
            --nErased;
        it->second = entry;
        return;
    }
    vItems.emplace(it, hash, entry);
}

bool COwnUnspentIndex::Erase(const uint256& hash)
{
    const auto it = LowerBound(hash);
    if (it == vItems.end() || it->first != hash || !it->second.ptx)
        return false;
    it->second = COwnUnspentTx();
    ++nErased;
    if (nErased > MIN_ERASED_KEPT && nErased > vItems.size() / 8)
        Compact();
    return true;
}

void COwnUnspentIndex::Compact()
{
    vItems.erase(std::remove_if(vItems.begin(), vItems.end(),
                                [](const Item& item) { return !item.second.ptx; }),
                 vItems.end());
    nErased = 0;
}

namespace {

// Coins added, or erased, before the sorted array takes them in, or drops them: up to an eighth
// of it, and at least these.
constexpr size_t MIN_SEND_COINS_ASIDE = 64;

bool SendCoinKeyLess(const CSendCoin& a, const CSendCoin& b)
{
    return a.KeyBefore(b);
}

}  // namespace

void CSendCoinIndex::Clear()
{
    vSorted.clear();
    vAdded.clear();
    nErased = 0;
    fAddedSorted = true;
}

void CSendCoinIndex::Rebuild(std::vector<CSendCoin> vCoins)
{
    Clear();
    vSorted = std::move(vCoins);
    std::sort(vSorted.begin(), vSorted.end(), SendCoinKeyLess);
}

void CSendCoinIndex::Insert(const CSendCoin& coin)
{
    vAdded.push_back(coin);
    fAddedSorted = false;
    if (vAdded.size() > MIN_SEND_COINS_ASIDE && vAdded.size() > vSorted.size() / 8)
        MergeAdded();
}

CSendCoin* CSendCoinIndex::Find(int64_t nValue, const uint256& hash, uint32_t n)
{
    CSendCoin key;
    key.nValue = nValue;
    key.hash = hash;
    key.n = n;
    const auto it = std::lower_bound(vSorted.begin(), vSorted.end(), key, SendCoinKeyLess);
    if (it != vSorted.end() && it->ptx && !key.KeyBefore(*it))
        return &*it;
    for (CSendCoin& coin : vAdded) {
        if (coin.nValue == nValue && coin.n == n && coin.hash == hash)
            return &coin;
    }
    return nullptr;
}

void CSendCoinIndex::Erase(int64_t nValue, const uint256& hash, uint32_t n)
{
    CSendCoin* p = Find(nValue, hash, n);
    if (!p)
        return;
    if (p >= vAdded.data() && p < vAdded.data() + vAdded.size()) {
        vAdded.erase(vAdded.begin() + (p - vAdded.data()));
        return;
    }
    p->ptx = nullptr;
    ++nErased;
    if (nErased > MIN_SEND_COINS_ASIDE && nErased > vSorted.size() / 8)
        Compact();
}

void CSendCoinIndex::SortAdded()
{
    if (fAddedSorted)
        return;
    std::sort(vAdded.begin(), vAdded.end(), SendCoinKeyLess);
    fAddedSorted = true;
}

void CSendCoinIndex::MergeAdded()
{
    Compact();
    SortAdded();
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
