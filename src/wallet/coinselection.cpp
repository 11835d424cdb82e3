// Coin selection: the user's coin control, the denominated sends of mixing, and the general
// algorithm (exact match, lowest larger coin, closest subset) over three confirmation tiers.
#include "wallet/coinselection.h"

#include "util/amount.h"
#include "util/logging.h"
#include "util/random.h"
#include "wallet/walletmixing.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

void InsertCoin(CoinSet& setCoins, const CSpendableOutput& out)
{
    setCoins.insert(std::make_pair(out.tx, static_cast<unsigned int>(out.i)));
}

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

CCoinFacts FactsOf(const CSpendableOutput& out)
{
    CCoinFacts f;
    f.nValue = out.tx->vout[out.i].nValue;
    f.nTime = out.tx->nTime;
    f.nDepth = out.nDepth;
    f.fSpendable = out.fSpendable;
    f.fFromMe = out.fSpendable && out.tx->GetDebit(OWNERSHIP_ALL) > 0;
    f.fDenominated = IsDenominationValue(f.nValue);
    return f;
}

// The general algorithm over one tier (see CWallet::SelectCoins), reading the facts.
bool SelectCoinsByFacts(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine, int nConfTheirs,
                        const std::vector<CSpendableOutput>& vCoins,
                        const std::vector<CCoinFacts>& vFacts, CoinSet& setCoinsRet,
                        int64_t& nValueRet);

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

namespace {

// The unconfirmed change the lowest tier may spend: trusted, in no block, funded by the wallet,
// not generated.
bool IsSpendableChange(const COwnUnspentTx& entry)
{
    return !entry.fGenerated && entry.nDepthNoLocks == 0 && entry.fTrusted;
}

}  // namespace

void CWallet::ListUnconfirmedChange(std::vector<CSpendableOutput>& vCoins,
                                    const CCoinSelection* coinControl, OutputFilter nFilter) const
{
    const uint64_t nGeneration = CurrentStatusGeneration();
    for (auto& item : OwnUnspentIndex()) {
        COwnUnspentTx& entry = item.second;
        ReadListFacts(entry, nGeneration);
        if (IsSpendableChange(entry) && IsFromMe(entry))
            AppendOwnOutputs(vCoins, item.first, entry, 0, coinControl, nFilter);
    }
}

void CWallet::AppendCandidates(std::vector<CSpendableOutput>& vCoins,
                               std::vector<CCoinFacts>& vFacts, const uint256& hash,
                               COwnUnspentTx& entry, int nDepth, const CCoinSelection* coinControl,
                               OutputFilter nFilter) const
{
    const size_t nBefore = vCoins.size();
    AppendOwnOutputs(vCoins, hash, entry, nDepth, coinControl, nFilter);
    for (size_t k = nBefore; k < vCoins.size(); k++) {
        const CSpendableOutput& out = vCoins[k];
        CCoinFacts f;
        if (entry.fManyOutputs) {
            f.nValue = out.tx->vout[out.i].nValue;
        } else {
            for (unsigned int j = 0; j < entry.nOutputs; j++) {
                if (entry.outputs[j].n == static_cast<uint32_t>(out.i))
                    f.nValue = entry.outputs[j].nValue;
            }
        }
        f.nTime = entry.nTime;
        f.nDepth = out.nDepth;
        f.fSpendable = out.fSpendable;
        f.fFromMe = out.fSpendable && IsFromMe(entry);
        f.fDenominated = IsDenominationValue(f.nValue);
        vFacts.push_back(f);
    }
}

void CWallet::ListSendCandidates(std::vector<CSpendableOutput>& vCoins,
                                 std::vector<CCoinFacts>& vFacts, const CCoinSelection* coinControl,
                                 OutputFilter nFilter, bool useSwiftlock) const
{
    vCoins.clear();
    vFacts.clear();
    const uint64_t nGeneration = CurrentStatusGeneration();
    COwnUnspentIndex& index = OwnUnspentIndex();
    // Most transactions of the index add one coin to one of the lists: room for that up front
    // instead of a dozen regrowths of lists thousands long.
    vCoins.reserve(index.size());
    vFacts.reserve(index.size());
    std::vector<CSpendableOutput> vChange;
    std::vector<CCoinFacts> vChangeFacts;
    if (!useSwiftlock) {
        vChange.reserve(index.size());
        vChangeFacts.reserve(index.size());
    }
    for (auto& item : index) {
        COwnUnspentTx& entry = item.second;
        ReadListFacts(entry, nGeneration);
        const int nDepth = entry.nDepthNoLocks;
        // As ListSpendableOutputs lists the confirmed coins: a generated coin is maturing until
        // the memory pool would take its spend.
        if (entry.fFinal && entry.fTrusted && !entry.fMaturing && nDepth > 0 &&
            !(useSwiftlock && nDepth < 10)) {
            AppendCandidates(vCoins, vFacts, item.first, entry, nDepth, coinControl, nFilter);
        } else if (!useSwiftlock && IsSpendableChange(entry) && IsFromMe(entry)) {
            AppendCandidates(vChange, vChangeFacts, item.first, entry, 0, coinControl, nFilter);
        }
    }
    vCoins.insert(vCoins.end(), vChange.begin(), vChange.end());
    vFacts.insert(vFacts.end(), vChangeFacts.begin(), vChangeFacts.end());
}

bool CWallet::SelectInputs(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                           int64_t& nValueRet, const CCoinSelection* coinControl,
                           OutputFilter nFilter, bool useSwiftlock) const
{
    const bool fChosen = coinControl && coinControl->HasSelected();
    if (!fChosen && nFilter != OUTPUTS_DENOMINATED)
        return SelectFromSendCoins(nTargetValue, nSpendTime, setCoinsRet, nValueRet, nFilter,
                                   useSwiftlock);
    std::vector<CSpendableOutput> vCoins;
    std::vector<CCoinFacts> vFacts;
    ListSendCandidates(vCoins, vFacts, coinControl, nFilter, useSwiftlock);

    if (fChosen) {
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
    return false;
}

namespace {

static_assert(CSendCoinIndex::TIER_COUNT == CONFIRMATION_TIER_COUNT,
              "the send coins are counted per confirmation tier");

// What a tier's rule looks at: one coin of the target's value alone; or every coin it may take
// below the target plus the margin, then its lowest larger coin.
struct CTierLooks
{
    std::vector<CSpendableOutput> vCoins;
    std::vector<CCoinFacts> vFacts;
};

// Draws of a run of equal coins before those a tier may take are counted out: a run is mostly
// the tier's own, so the first draw hits.
constexpr int MAX_EQUAL_COIN_DRAWS = 16;

}  // namespace

void CWallet::SettleSendTiers(uint64_t nGeneration) const
{
    (void)OwnUnspentIndex();
    indexSendCoins.SettleTiers(nGeneration, [&](CSendCoin& coin) {
        // The analysis does not carry the caller's locks into a lambda.
        AssertLockHeld(cs_main);
        AssertLockHeld(cs_wallet);
        ReadSendCoinFacts(coin, nGeneration);
    });
}

std::vector<std::pair<int64_t, uint32_t>> CWallet::KeptSendTierValues(bool fSwift,
                                                                      unsigned nTier) const
{
    const uint64_t nGeneration = CurrentStatusGeneration();
    SettleSendTiers(nGeneration);
    const int nSwift = fSwift ? 1 : 0;
    std::map<int64_t, uint32_t> values;
    for (const auto& item : indexSendCoins.TierValues(nSwift, nTier))
        values[item.first] += item.second;
    indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
        AssertLockHeld(cs_main);
        AssertLockHeld(cs_wallet);
        ReadSendCoinFacts(coin, nGeneration);
        if (coin.nFirstTier[nSwift] <= nTier)
            values[coin.nValue]++;
    });
    return std::vector<std::pair<int64_t, uint32_t>>(values.begin(), values.end());
}

bool CWallet::SelectFromSendCoins(int64_t nTargetValue, uint32_t nSpendTime, CoinSet& setCoinsRet,
                                  int64_t& nValueRet, OutputFilter nFilter, bool useSwiftlock) const
{
    const uint64_t nGeneration = CurrentStatusGeneration();
    SettleSendTiers(nGeneration);
    const bool fCheckLocked = !setLockedCoins.empty();
    const int nSwift = useSwiftlock ? 1 : 0;
    // The first tier that may take the coin in this send; CONFIRMATION_TIER_COUNT: none.
    const auto FirstTier = [&](CSendCoin& coin) {
        // The analysis does not carry the caller's locks into a lambda.
        AssertLockHeld(cs_main);
        AssertLockHeld(cs_wallet);
        ReadSendCoinFacts(coin, nGeneration);
        const unsigned nFirst = coin.nFirstTier[nSwift];
        if (nFirst == CONFIRMATION_TIER_COUNT || coin.nTime > nSpendTime ||
            !PassesOutputFilter(nFilter, coin.nValue) ||
            (fCheckLocked && setLockedCoins.count(COutPoint(coin.hash, coin.n))))
            return CONFIRMATION_TIER_COUNT;
        return nFirst;
    };
    const auto Offer = [&](const CSendCoin& coin, CTierLooks& look) {
        CCoinFacts f;
        f.nValue = coin.nValue;
        f.nTime = coin.nTime;
        f.nDepth = coin.nDepth[nSwift];
        f.fSpendable = true;
        f.fFromMe = coin.fFromMe;
        look.vCoins.emplace_back(coin.ptx, static_cast<int>(coin.n), f.nDepth, true);
        look.vFacts.push_back(f);
    };
    const int64_t nLargerFrom = nTargetValue + MIN_CHANGE_MARGIN;
    // The coins the tier may take below the target plus the margin, those of the target's value
    // apart, in key order: the runs of the values its counted coins have there, and of those of
    // the coins not counted, rather than every coin below.
    const auto LookBelow = [&](unsigned t, CTierLooks& look) {
        AssertLockHeld(cs_wallet);
        std::vector<int64_t> vValues;
        indexSendCoins.WalkTierValuesFrom(
            nSwift, t, std::numeric_limits<int64_t>::min(), [&](int64_t nValue) {
                if (nValue >= nLargerFrom)
                    return false;
                if (nValue != nTargetValue && PassesOutputFilter(nFilter, nValue))
                    vValues.push_back(nValue);
                return true;
            });
        indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
            if (coin.nValue < nLargerFrom && coin.nValue != nTargetValue && FirstTier(coin) <= t)
                vValues.push_back(coin.nValue);
        });
        std::sort(vValues.begin(), vValues.end());
        vValues.erase(std::unique(vValues.begin(), vValues.end()), vValues.end());
        for (const int64_t nValue : vValues) {
            indexSendCoins.WalkFrom(nValue, [&](CSendCoin& coin) {
                if (coin.nValue != nValue)
                    return false;
                if (FirstTier(coin) <= t)
                    Offer(coin, look);
                return true;
            });
        }
    };
    // Of equal coins a tier takes the first it meets in a shuffled order: any of those of the
    // value that it may take, alike. Null when it may take none.
    const auto DrawOneOf = [&](unsigned t, int64_t nValue) -> CSendCoin* {
        AssertLockHeld(cs_wallet);
        const CSendCoinIndex::CValueRun run = indexSendCoins.RunOfValue(nValue);
        const auto Takes = [&](CSendCoin& coin) { return coin.ptx && FirstTier(coin) <= t; };
        if (run.size() == 0)
            return nullptr;
        for (int nDraw = 0; nDraw < MAX_EQUAL_COIN_DRAWS; nDraw++) {
            CSendCoin& coin = run[run.size() > 1 ? GetRandBelow(run.size()) : 0];
            if (Takes(coin))
                return &coin;
        }
        uint64_t nCount = 0;
        for (size_t k = 0; k < run.size(); k++)
            nCount += Takes(run[k]) ? 1 : 0;
        if (nCount == 0)
            return nullptr;
        uint64_t nSkip = nCount > 1 ? GetRandBelow(nCount) : 0;
        for (size_t k = 0; k < run.size(); k++) {
            if (Takes(run[k]) && nSkip-- == 0)
                return &run[k];
        }
        return nullptr;
    };
    // The tier's lowest larger coin: the lowest value from the target plus the margin up that it
    // may take, found from the counted values and the coins not counted.
    const auto LowestLarger = [&](unsigned t) -> CSendCoin* {
        AssertLockHeld(cs_wallet);
        int64_t nFrom = nLargerFrom;
        while (true) {
            int64_t nUncounted = std::numeric_limits<int64_t>::max();
            indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
                if (coin.nValue >= nFrom && coin.nValue < nUncounted && FirstTier(coin) <= t)
                    nUncounted = coin.nValue;
            });
            CSendCoin* p = nullptr;
            indexSendCoins.WalkTierValuesFrom(nSwift, t, nFrom, [&](int64_t nValue) {
                if (nValue >= nUncounted)
                    return false;
                if (PassesOutputFilter(nFilter, nValue))
                    p = DrawOneOf(t, nValue);
                return p == nullptr;
            });
            if (p || nUncounted == std::numeric_limits<int64_t>::max())
                return p;
            p = DrawOneOf(t, nUncounted);
            if (p)
                return p;
            nFrom = nUncounted + 1;
        }
    };
    // Whether the tier may take a coin of the target's value at all, before its run is drawn from.
    const auto MayMatch = [&](unsigned t) {
        AssertLockHeld(cs_wallet);
        if (indexSendCoins.HasTierValue(nSwift, t, nTargetValue))
            return true;
        bool fUncounted = false;
        indexSendCoins.WalkUnsettled([&](CSendCoin& coin) {
            fUncounted |= coin.nValue == nTargetValue && FirstTier(coin) <= t;
        });
        return fUncounted;
    };
    for (unsigned t = 0; t < CONFIRMATION_TIER_COUNT; t++) {
        CTierLooks look;
        if (CSendCoin* pExact = MayMatch(t) ? DrawOneOf(t, nTargetValue) : nullptr) {
            Offer(*pExact, look);
        } else {
            LookBelow(t, look);
            if (CSendCoin* pLarger = LowestLarger(t))
                Offer(*pLarger, look);
        }
        if (SelectCoinsByFacts(nTargetValue, nSpendTime, CONFIRMATION_TIERS[t][0],
                               CONFIRMATION_TIERS[t][1], look.vCoins, look.vFacts, setCoinsRet,
                               nValueRet))
            return true;
    }
    return false;
}

bool CWallet::SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, int nConfMine, int nConfTheirs,
                          std::vector<CSpendableOutput> vCoins, CoinSet& setCoinsRet,
                          int64_t& nValueRet) const
{
    std::vector<CCoinFacts> vFacts;
    vFacts.reserve(vCoins.size());
    for (const CSpendableOutput& out : vCoins)
        vFacts.push_back(FactsOf(out));
    return SelectCoinsByFacts(nTargetValue, nSpendTime, nConfMine, nConfTheirs, vCoins, vFacts,
                              setCoinsRet, nValueRet);
}

namespace {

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

}  // namespace
