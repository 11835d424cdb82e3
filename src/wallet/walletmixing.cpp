// Mixing accounting: the rounds an output's value has passed through mixing, counted through the
// wallet's own ancestry and cached, and the wallet's mixing balances. Everything here runs under
// cs_wallet (the balances take cs_main first).
#include "wallet/walletmixing.h"

#include "util/logging.h"
#include "util/random.h"
#include "validation/mixingservices.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

std::vector<int64_t> vecVeilmixDenominations = {100001000000LL, 10000100000LL, 1000010000LL,
                                                100001000LL, 10000100LL};
std::atomic<int> nVeilmixRounds{2};
std::atomic<int> nAnonymizePelmoraAmount{1000};

namespace {

constexpr int64_t COLLATERALS[] = {2000000LL, 3000000LL, 4000000LL};

CVeilmixPoolView defaultPoolView;

}  // namespace

CInstalledService<CVeilmixPoolView> g_veilmixPoolView{defaultPoolView};

namespace {

// The deepest rounds count stored; 15 is the last level the recursion descends to.
constexpr int MAX_STORED_ROUNDS = 16;

}  // namespace

bool IsDenominationValue(int64_t nValue)
{
    return std::find(vecVeilmixDenominations.begin(), vecVeilmixDenominations.end(), nValue) !=
           vecVeilmixDenominations.end();
}

bool IsCollateralValue(int64_t nValue)
{
    return std::find(std::begin(COLLATERALS), std::end(COLLATERALS), nValue) !=
           std::end(COLLATERALS);
}

bool FindDenominations(const std::vector<CTxOut>& vout, std::vector<bool>& vFoundRet)
{
    vFoundRet.assign(vecVeilmixDenominations.size(), false);
    for (const CTxOut& txout : vout) {
        bool fDenom = false;
        for (size_t k = 0; k < vecVeilmixDenominations.size(); k++) {
            if (txout.nValue == vecVeilmixDenominations[k]) {
                vFoundRet[k] = true;
                fDenom = true;
            }
        }
        if (!fDenom)
            return false;
    }
    return true;
}

int CVeilmixPoolView::DenominationBits(const std::vector<CTxOut>& vout,
                                       bool fSingleRandomDenom) const
{
    std::vector<bool> vFound;
    if (!FindDenominations(vout, vFound))
        return 0;
    std::vector<int> vBits;
    for (size_t k = 0; k < vFound.size(); k++) {
        if (vFound[k])
            vBits.push_back(1 << k);
    }
    if (fSingleRandomDenom && !vBits.empty())
        return vBits[GetRandIntBelow(static_cast<int>(vBits.size()))];
    int nMask = 0;
    for (int nBit : vBits)
        nMask |= nBit;
    return nMask;
}

void CVeilmixPoolView::SendVeilmixDenominate(const std::vector<CTxIn>&, const std::vector<CTxOut>&,
                                             int64_t)
{
}

bool CWallet::IsDenominatedInput(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    const auto it = mapWallet.find(txin.prevout.hash);
    return it != mapWallet.end() && txin.prevout.n < it->second.vout.size() &&
           IsDenominationValue(it->second.vout[txin.prevout.n].nValue);
}

bool CWallet::IsMixingSpent(const CWalletTx& wtx, const uint256& hashTx, unsigned int n) const
{
    // The spends index holds loaded transactions only; the flags hold what arrived since.
    return (n < wtx.vfSpent.size() && wtx.vfSpent[n]) || IsOutputSpent(hashTx, n);
}

int CWallet::GetInputVeilmixRounds(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    const int nRounds = GetInputVeilmixRounds(txin, 0);
    const int nLimit = nVeilmixRounds;
    return nRounds > nLimit ? nLimit : nRounds;
}

int CWallet::GetInputVeilmixRounds(const CTxIn& txin, int nRounds) const
{
    if (nRounds > 15)
        return 15;
    const uint256& hash = txin.prevout.hash;
    const unsigned int n = txin.prevout.n;
    const CWalletTx* pwtx = FindWalletTx(hash);
    if (!pwtx)
        return nRounds - 1;

    auto itCache = mixRoundsCache.find(hash);
    if (itCache != mixRoundsCache.end()) {
        if (n < itCache->second.vout.size() &&
            itCache->second.vout[n].nMixingRounds != CTxOut::ROUNDS_UNKNOWN)
            return itCache->second.vout[n].nMixingRounds;
    } else {
        LogPrintWithCategory("veilmix", "GetInputVeilmixRounds INSERTING %s\n",
                             hash.GetHexString());
        CTransaction txCopy = *pwtx;
        for (CTxOut& txout : txCopy.vout)
            txout.nMixingRounds = CTxOut::ROUNDS_UNKNOWN;
        itCache = mixRoundsCache.emplace(hash, std::move(txCopy)).first;
    }

    if (n >= pwtx->vout.size()) {
        LogPrintWithCategory("veilmix", "GetInputVeilmixRounds UPDATED   %s %3d %3d\n",
                             hash.GetHexString(), n, -4);
        return -4;
    }
    const int64_t nValue = pwtx->vout[n].nValue;
    int nResult = 0;
    if (IsCollateralValue(nValue)) {
        nResult = -3;
    } else if (!IsDenominationValue(nValue)) {
        nResult = -2;
    } else {
        bool fAllDenominated = true;
        for (const CTxOut& txout : pwtx->vout) {
            if (!IsDenominationValue(txout.nValue)) {
                fAllDenominated = false;
                break;
            }
        }
        if (fAllDenominated) {
            int nShortest = -1;
            for (const CTxIn& txinPrev : pwtx->vin) {
                if (IsMineInput(txinPrev) == OwnershipNone)
                    continue;
                const int n2 = GetInputVeilmixRounds(txinPrev, nRounds + 1);
                if (n2 >= 0 && (nShortest < 0 || n2 < nShortest))
                    nShortest = n2;
            }
            if (nShortest >= 0)
                nResult = nShortest >= 15 ? MAX_STORED_ROUNDS : nShortest + 1;
        }
    }
    // The copy may be shorter than the transaction only if the cache entry is a stale copy.
    if (n < itCache->second.vout.size())
        itCache->second.vout[n].nMixingRounds = nResult;
    LogPrintWithCategory("veilmix", "GetInputVeilmixRounds UPDATED   %s %3d %3d\n",
                         hash.GetHexString(), n, nResult);
    return nResult;
}

namespace {

// Calls visit(wtx, txin) for each unspent denominated output the wallet can spend, in the
// transactions that count; under cs_main and cs_wallet.
void ForEachDenominatedOutput(const CWallet& wallet,
                              const std::function<bool(const CWalletTx&)>& counts,
                              const std::function<void(const CWalletTx&, const CTxIn&)>& visit)
{
    LOCK2(cs_main, wallet.cs_wallet);
    for (const auto& entry : wallet.mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!counts(wtx))
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxIn txin(entry.first, i);
            if (wallet.IsMixingSpent(wtx, entry.first, i) ||
                wallet.IsMineOutput(wtx.vout[i]) != OwnershipSpendable ||
                !wallet.IsDenominatedInput(txin))
                continue;
            visit(wtx, txin);
        }
    }
}

}  // namespace

int64_t CWallet::GetMixedBalance() const
{
    if (fLiteMode)
        return 0;
    return GetBalances().nMixed;
}

int64_t CWallet::GetMixableBalance() const
{
    return GetMixingBalances().nMixable;
}

int64_t CWallet::GetDenominationBalance(bool fUnconfirmed) const
{
    const CMixingBalances m = GetMixingBalances();
    return fUnconfirmed ? m.nDenominatedUnconfirmed : m.nDenominated;
}

int64_t CWallet::GetMixedBalanceByRounds() const
{
    if (fLiteMode)
        return 0;
    const int64_t nRoundsSetting = nVeilmixRounds > 0 ? nVeilmixRounds.load() : 1;
    int64_t nTotal = 0;
    ForEachDenominatedOutput(
        *this,
        [this](const CWalletTx& wtx)
            EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return TxStatus(wtx).nDepth >= 0; },
        [&](const CWalletTx& wtx, const CTxIn& txin) {
            nTotal +=
                wtx.vout[txin.prevout.n].nValue * GetInputVeilmixRounds(txin) / nRoundsSetting;
        });
    return nTotal;
}

double CWallet::AverageMixingRounds() const
{
    if (fLiteMode)
        return 0.0;
    int64_t nTotal = 0;
    int64_t nCount = 0;
    ForEachDenominatedOutput(
        *this, [](const CWalletTx&) { return true; },
        [&](const CWalletTx&, const CTxIn& txin) {
            nTotal += GetInputVeilmixRounds(txin);
            nCount++;
        });
    return nCount == 0 ? 0.0 : static_cast<double>(nTotal) / static_cast<double>(nCount);
}

bool CWallet::OwnsCollateralInputs(bool fOnlyConfirmed) const
{
    std::vector<CSpendableOutput> vCoins;
    ListSpendableOutputs(vCoins, fOnlyConfirmed, nullptr, OUTPUTS_ALL, false);
    for (const CSpendableOutput& out : vCoins) {
        if (IsCollateralValue(out.tx->vout[out.i].nValue))
            return true;
    }
    return false;
}

int CWallet::CountDenominatedOutputs(int64_t nAmount) const
{
    int nCount = 0;
    if (!IsDenominationValue(nAmount))
        return 0;
    // Trust reads the chain: cs_main first, as everywhere.
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!wtx.IsTrustedTx())
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            if (wtx.vout[i].nValue != nAmount || wtx.IsSpent(i) ||
                IsMineOutput(wtx.vout[i]) == OwnershipNone ||
                !IsDenominatedInput(CTxIn(entry.first, i)))
                continue;
            nCount++;
        }
    }
    return nCount;
}
