// Coin selection's general algorithm over one confirmation tier (exact match, lowest larger coin,
// closest subset), the subset search it ends in, and the tiers' demands.
#include "wallet/coinselection.h"

#include "util/amount.h"
#include "util/logging.h"
#include "util/random.h"

#include <algorithm>
#include <limits>

namespace {

// As std::sort with DenominatedLast over the coins in this order: the sort makes the same
// comparisons with the same outcomes, so the order it leaves is the same.
void SortDenominatedLast(std::vector<uint32_t>& vOrder, const std::vector<CCoinFacts>& vFacts)
{
    std::vector<std::pair<bool, uint32_t>> vKeyed;
    vKeyed.reserve(vOrder.size());
    for (uint32_t n : vOrder)
        vKeyed.emplace_back(vFacts[n].fDenominated, n);
    std::sort(vKeyed.begin(), vKeyed.end(),
              [](const std::pair<bool, uint32_t>& a, const std::pair<bool, uint32_t>& b) {
                  return !a.first && b.first;
              });
    for (size_t i = 0; i < vOrder.size(); i++)
        vOrder[i] = vKeyed[i].second;
}

// The coin may be taken in the tier of these confirmation demands.
bool MeetsTier(const CCoinFacts& f, int nConfMine, int nConfTheirs, uint32_t nSpendTime)
{
    return f.fSpendable && f.nDepth >= (f.fFromMe ? nConfMine : nConfTheirs) &&
           f.nTime <= nSpendTime && !f.fDenominated;
}

}  // namespace

unsigned FirstConfirmationTier(int nDepth, bool fFromMe)
{
    unsigned t = 0;
    while (t < CONFIRMATION_TIER_COUNT && nDepth < CONFIRMATION_TIERS[t][fFromMe ? 0 : 1])
        t++;
    return t;
}

bool DenominatedLast(const CSpendableOutput& a, const CSpendableOutput& b)
{
    return !IsDenominationValue(a.tx->vout[a.i].nValue) &&
           IsDenominationValue(b.tx->vout[b.i].nValue);
}

void FindBestSubset(const std::vector<CoinValue>& vValue, int64_t nTotalLower, int64_t nTargetValue,
                    std::vector<char>& vfBest, int64_t& nBest)
{
    const size_t n = vValue.size();
    vfBest.assign(n, true);
    nBest = nTotalLower;
    // The fast generator's low word, freshly seeded and kept local: only the lowest bit of a
    // draw is used, and that bit depends on this word alone. Local, the search neither races
    // other threads' draws nor pays an atomic access per coin.
    uint32_t z = 0;
    while (z == 0 || z == 0x9068FFFF) {
        if (!GetRandBytes(reinterpret_cast<unsigned char*>(&z), sizeof(z))) {
            z = 11;
            break;
        }
    }

    std::vector<int64_t> vValues(n);
    for (size_t i = 0; i < n; i++)
        vValues[i] = vValue[i].first;
    std::vector<char> vfIncluded(n);
    for (int nRep = 0; nRep < SUBSET_SEARCH_ROUNDS && nBest != nTargetValue; nRep++) {
        std::fill(vfIncluded.begin(), vfIncluded.end(), false);
        int64_t nTotal = 0;
        bool fReachedTarget = false;
        // Pass 0 includes each coin on a coin flip. Written without branches on the flip: the
        // sum can only reach the target right after an inclusion, so a coin that reaches it is
        // taken out again at once, and the rare new best is the one branch taken.
        for (size_t i = 0; i < n; i++) {
            z = 36969 * (z & 65535) + (z >> 16);
            const int64_t nIn = static_cast<int64_t>(z & 1);
            nTotal += vValues[i] & -nIn;
            const bool fReach = (nIn != 0) & (nTotal >= nTargetValue);
            if (fReach && nTotal < nBest) {
                vfIncluded[i] = true;
                nBest = nTotal;
                vfBest = vfIncluded;
            }
            fReachedTarget |= fReach;
            vfIncluded[i] = static_cast<char>(nIn & !fReach);
            nTotal -= vValues[i] & -static_cast<int64_t>(fReach);
        }
        // Pass 1, only when the flips fell short: every coin left out, in order, to the end.
        if (fReachedTarget)
            continue;
        for (size_t i = 0; i < n; i++) {
            if (vfIncluded[i])
                continue;
            nTotal += vValues[i];
            vfIncluded[i] = true;
            if (nTotal >= nTargetValue) {
                if (nTotal < nBest) {
                    nBest = nTotal;
                    vfBest = vfIncluded;
                }
                nTotal -= vValues[i];
                vfIncluded[i] = false;
            }
        }
    }
}

bool SelectCoinsByFacts(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine, int nConfTheirs,
                        const std::vector<CSpendableOutput>& vCoins,
                        const std::vector<CCoinFacts>& vFacts, CoinSet& setCoinsRet,
                        int64_t& nValueRet)
{
    setCoinsRet.clear();
    nValueRet = 0;

    // The coins in the order they are tried: shuffled, then denominations last, as the coins
    // themselves would be. A tier that none of them meets takes none whatever their order, so
    // it draws nothing.
    std::vector<uint32_t> vOrder(vCoins.size());
    for (size_t i = 0; i < vOrder.size(); i++)
        vOrder[i] = static_cast<uint32_t>(i);
    if (std::any_of(vFacts.begin(), vFacts.end(), [&](const CCoinFacts& f) {
            return MeetsTier(f, nConfMine, nConfTheirs, nSpendTime);
        })) {
        RandomShuffle(vOrder.begin(), vOrder.end());
        SortDenominatedLast(vOrder, vFacts);
    }
    LogPrintWithCategory("selectcoins", "tryDenom: %d\n", 0);

    CoinValue coinLowestLarger;
    coinLowestLarger.first = std::numeric_limits<int64_t>::max();
    coinLowestLarger.second.first = nullptr;
    std::vector<CoinValue> vValue;
    int64_t nTotalLower = 0;

    for (uint32_t nCoin : vOrder) {
        const CCoinFacts& f = vFacts[nCoin];
        if (!MeetsTier(f, nConfMine, nConfTheirs, nSpendTime))
            continue;
        const CSpendableOutput& output = vCoins[nCoin];
        const int64_t n = f.nValue;
        const CoinValue coin(n, std::make_pair(output.tx, static_cast<unsigned int>(output.i)));
        if (n == nTargetValue) {
            setCoinsRet.insert(coin.second);
            nValueRet = n;
            return true;
        }
        if (n < nTargetValue + MIN_CHANGE_MARGIN) {
            vValue.push_back(coin);
            nTotalLower += n;
        } else if (n < coinLowestLarger.first) {
            coinLowestLarger = coin;
        }
    }

    if (nTotalLower == nTargetValue) {
        for (const CoinValue& coin : vValue) {
            setCoinsRet.insert(coin.second);
            nValueRet += coin.first;
        }
        return true;
    }

    const bool fHaveLarger = coinLowestLarger.second.first != nullptr;
    if (nTotalLower < nTargetValue) {
        if (!fHaveLarger)
            return false;
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
        return true;
    }

    std::sort(vValue.begin(), vValue.end(),
              [](const CoinValue& a, const CoinValue& b) { return a.first > b.first; });
    std::vector<char> vfBest;
    int64_t nBest = 0;
    FindBestSubset(vValue, nTotalLower, nTargetValue, vfBest, nBest);
    if (nBest != nTargetValue && nTotalLower >= nTargetValue + MIN_CHANGE_MARGIN)
        FindBestSubset(vValue, nTotalLower, nTargetValue + MIN_CHANGE_MARGIN, vfBest, nBest);

    if (fHaveLarger && ((nBest != nTargetValue && nBest < nTargetValue + MIN_CHANGE_MARGIN) ||
                        coinLowestLarger.first <= nBest)) {
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
        return true;
    }

    for (size_t i = 0; i < vValue.size(); i++) {
        if (vfBest[i]) {
            setCoinsRet.insert(vValue[i].second);
            nValueRet += vValue[i].first;
        }
    }
    if (IsLogCategoryEnabled("selectcoins")) {
        LogPrintWithCategory("selectcoins", "SelectCoins() best subset: ");
        for (size_t i = 0; i < vValue.size(); i++) {
            if (vfBest[i])
                LogPrintWithCategory("selectcoins", "%s ", FormatCoinAmount(vValue[i].first));
        }
        LogPrintWithCategory("selectcoins", "total %s\n", FormatCoinAmount(nBest));
    }
    return true;
}
