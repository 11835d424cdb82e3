// Coin selection: the user's coin control, the denominated sends of mixing, and the general
// algorithm (exact match, lowest larger coin, closest subset) over three confirmation tiers.
#include "wallet/coinselection.h"

#include "util/amount.h"
#include "util/logging.h"
#include "util/random.h"
#include "wallet/walletmixing.h"

#include <algorithm>
#include <limits>

namespace {

// The tiers of (confirmations of own coins, confirmations of others' coins), most demanding
// first.
constexpr int CONFIRMATION_TIERS[][2] = {{1, 10}, {1, 1}, {0, 1}};

void InsertCoin(CoinSet& setCoins, const CSpendableOutput& out)
{
    setCoins.insert(std::make_pair(out.tx, static_cast<unsigned int>(out.i)));
}

// As std::sort with DenominatedLast, each value read once: the sort makes the same comparisons
// with the same outcomes, so the order it leaves is the same.
void SortDenominatedLast(std::vector<CSpendableOutput>& vCoins)
{
    std::vector<std::pair<bool, CSpendableOutput>> vKeyed;
    vKeyed.reserve(vCoins.size());
    for (const CSpendableOutput& out : vCoins)
        vKeyed.emplace_back(IsDenominationValue(out.tx->vout[out.i].nValue), out);
    std::sort(vKeyed.begin(), vKeyed.end(),
              [](const std::pair<bool, CSpendableOutput>& a,
                 const std::pair<bool, CSpendableOutput>& b) { return !a.first && b.first; });
    for (size_t i = 0; i < vCoins.size(); i++)
        vCoins[i] = vKeyed[i].second;
}

}  // namespace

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

void CWallet::ListUnconfirmedChange(std::vector<CSpendableOutput>& vCoins,
                                    const CCoinSelection* coinControl, OutputFilter nFilter) const
{
    const uint64_t nGeneration = CurrentStatusGeneration();
    for (const auto& entry : TxsWithOwnUnspent()) {
        const CWalletTx& wtx = *entry.second;
        if (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx())
            continue;
        const CWalletTxStatus& st = TxStatusLocked(wtx, nGeneration);
        if (st.nDepthNoLocks != 0 || !st.fTrusted || wtx.GetDebit(OWNERSHIP_ALL) <= 0)
            continue;
        AppendSpendableOutputs(vCoins, entry.first, wtx, 0, coinControl, nFilter);
    }
}

bool CWallet::SelectInputs(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                           int64_t& nValueRet, const CCoinSelection* coinControl,
                           OutputFilter nFilter, bool useSwiftlock) const
{
    std::vector<CSpendableOutput> vCoins;
    ListSpendableOutputs(vCoins, true, coinControl, nFilter, useSwiftlock);
    if (!useSwiftlock)
        ListUnconfirmedChange(vCoins, coinControl, nFilter);

    // The memory pool refuses the spend of a generated coin one block longer than the wallet
    // counts it immature: such a coin is left until the pool would take it.
    const int nMaturity = Chain().CoinbaseMaturity();
    vCoins.erase(std::remove_if(vCoins.begin(), vCoins.end(),
                                [nMaturity](const CSpendableOutput& out) {
                                    return (out.tx->IsCoinbaseTx() || out.tx->IsCoinstakeTx()) &&
                                           out.nDepth <= nMaturity;
                                }),
                 vCoins.end());

    if (coinControl && coinControl->HasSelected()) {
        for (const CSpendableOutput& out : vCoins) {
            if (!out.fSpendable)
                continue;
            if (nFilter == OUTPUTS_DENOMINATED) {
                const CTxIn vin(out.tx->GetHash(), out.i);
                if (GetInputVeilmixRounds(vin) < nVeilmixRounds)
                    continue;
            }
            nValueRet += out.tx->vout[out.i].nValue;
            InsertCoin(setCoinsRet, out);
        }
        return nValueRet >= nTargetValue;
    }

    if (nFilter == OUTPUTS_DENOMINATED) {
        // The limit is compared in extended precision, as the mixing pool computes it.
        const long double dLimit = static_cast<long double>(nTargetValue) + 10000000.0L + 100.0L;
        for (int64_t nDenom : vecVeilmixDenominations) {
            for (const CSpendableOutput& out : vCoins) {
                // A watch-only coin cannot be signed for: taking it would fail the send.
                if (!out.fSpendable)
                    continue;
                const int64_t nValue = out.tx->vout[out.i].nValue;
                if (nValue != nDenom || !(static_cast<long double>(nValueRet + nValue) < dLimit))
                    continue;
                const CTxIn vin(out.tx->GetHash(), out.i);
                if (GetInputVeilmixRounds(vin) < nVeilmixRounds)
                    continue;
                nValueRet += nValue;
                InsertCoin(setCoinsRet, out);
            }
        }
        return nValueRet >= nTargetValue;
    }

    for (const auto& tier : CONFIRMATION_TIERS) {
        if (SelectCoins(nTargetValue, nSpendTime, tier[0], tier[1], vCoins, setCoinsRet, nValueRet))
            return true;
    }
    return false;
}

bool CWallet::SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine, int nConfTheirs,
                          std::vector<CSpendableOutput> vCoins, CoinSet& setCoinsRet,
                          int64_t& nValueRet) const
{
    setCoinsRet.clear();
    nValueRet = 0;

    RandomShuffle(vCoins.begin(), vCoins.end());
    SortDenominatedLast(vCoins);
    LogPrintWithCategory("selectcoins", "tryDenom: %d\n", 0);

    CoinValue coinLowestLarger;
    coinLowestLarger.first = std::numeric_limits<int64_t>::max();
    coinLowestLarger.second.first = nullptr;
    std::vector<CoinValue> vValue;
    int64_t nTotalLower = 0;

    for (const CSpendableOutput& output : vCoins) {
        if (!output.fSpendable)
            continue;
        const CWalletTx* pcoin = output.tx;
        if (output.nDepth < (pcoin->GetDebit(OWNERSHIP_ALL) > 0 ? nConfMine : nConfTheirs))
            continue;
        if (pcoin->nTime > nSpendTime)
            continue;
        const int64_t n = pcoin->vout[output.i].nValue;
        if (IsDenominationValue(n))
            continue;
        const CoinValue coin(n, std::make_pair(pcoin, static_cast<unsigned int>(output.i)));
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
