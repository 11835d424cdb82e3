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

void COwnUnspentIndex::Erase(const uint256& hash)
{
    const auto it = LowerBound(hash);
    if (it == vItems.end() || it->first != hash || !it->second.ptx)
        return;
    it->second = COwnUnspentTx();
    ++nErased;
    if (nErased > MIN_ERASED_KEPT && nErased > vItems.size() / 8)
        Compact();
}

void COwnUnspentIndex::Compact()
{
    vItems.erase(std::remove_if(vItems.begin(), vItems.end(),
                                [](const Item& item) { return !item.second.ptx; }),
                 vItems.end());
    nErased = 0;
}
