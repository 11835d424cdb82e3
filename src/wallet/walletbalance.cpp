// The nine balances, the spendable-output lists and the locked-output set.
#include "wallet/wallet.h"

namespace {

constexpr int64_t COIN_UNITS = 100000000;

}  // namespace

bool PassesOutputFilter(OutputFilter nFilter, int64_t nValue)
{
    const bool fNodeCollateral = fMasternodeMode && nValue == MASTERNODE_COLLATERAL;
    switch (nFilter) {
    case OUTPUTS_DENOMINATED:
        return IsDenominationValue(nValue);
    case OUTPUTS_NOT_NODE_COLLATERAL:
        return !fNodeCollateral;
    case OUTPUTS_PLAIN:
        return !IsCollateralValue(nValue) && !IsDenominationValue(nValue) && !fNodeCollateral;
    default:
        return true;
    }
}

int32_t CSpendableOutput::Priority() const
{
    const int64_t nValue = tx->vout[i].nValue;
    if (IsDenominationValue(nValue))
        return 10000;
    if (nValue < COIN_UNITS)
        return 50000;
    return -static_cast<int32_t>(nValue / COIN_UNITS);
}

int64_t CWallet::SumCredits(const std::function<bool(const CWalletTx&)>& counts,
                           const std::function<int64_t(const CWalletTx&)>& credit) const
{
    int64_t nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapWallet) {
        if (counts(entry.second))
            nTotal += credit(entry.second);
    }
    return nTotal;
}

bool CWallet::IsUnconfirmedTx(const CWalletTx& wtx) const
{
    return !Chain().IsFinal(wtx) || (!wtx.IsTrustedTx() && Chain().GetChainDepth(wtx, true) == 0);
}

bool CWallet::IsImmatureInChain(const CWalletTx& wtx) const
{
    return Chain().BlocksUntilMature(wtx) > 0 && Chain().GetChainDepth(wtx, true) > 0;
}

int64_t CWallet::GetBalance() const
{
    return SumCredits([](const CWalletTx& wtx) { return wtx.IsTrustedTx(); },
                      [](const CWalletTx& wtx) { return wtx.GetAvailableCredit(); });
}

int64_t CWallet::GetUnconfirmedBalance() const
{
    return SumCredits([this](const CWalletTx& wtx) { return IsUnconfirmedTx(wtx); },
                      [](const CWalletTx& wtx) { return wtx.GetAvailableCredit(); });
}

int64_t CWallet::GetWatchOnlyBalance() const
{
    return SumCredits([](const CWalletTx& wtx) { return wtx.IsTrustedTx(); },
                      [](const CWalletTx& wtx) { return wtx.GetAvailableWatchOnlyCredit(); });
}

int64_t CWallet::GetUnconfirmedWatchOnlyBalance() const
{
    return SumCredits([this](const CWalletTx& wtx) { return IsUnconfirmedTx(wtx); },
                      [](const CWalletTx& wtx) { return wtx.GetAvailableWatchOnlyCredit(); });
}

// The immature balances read the depth in the main chain alone; the stake and the newly minted
// amount the depth that counts instant locks.
int64_t CWallet::GetImmatureBalance() const
{
    return SumCredits(
        [this](const CWalletTx& wtx) {
            return wtx.IsCoinbaseTx() && Chain().BlocksUntilMature(wtx) > 0 &&
                   Chain().GetDepthFromBranch(wtx) > 0;
        },
        [](const CWalletTx& wtx) { return wtx.GetImmatureCredit(); });
}

int64_t CWallet::GetImmatureWatchOnlyBalance() const
{
    return SumCredits(
        [this](const CWalletTx& wtx) {
            return (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) &&
                   Chain().BlocksUntilMature(wtx) > 0 && Chain().GetDepthFromBranch(wtx) > 0;
        },
        [](const CWalletTx& wtx) { return wtx.GetImmatureWatchOnlyCredit(); });
}

int64_t CWallet::GetStake() const
{
    return SumCredits(
        [this](const CWalletTx& wtx) { return wtx.IsCoinstakeTx() && IsImmatureInChain(wtx); },
        [this](const CWalletTx& wtx) { return GetCredit(wtx, OWNERSHIP_ALL); });
}

int64_t CWallet::GetWatchOnlyStake() const
{
    return SumCredits(
        [this](const CWalletTx& wtx) { return wtx.IsCoinstakeTx() && IsImmatureInChain(wtx); },
        [this](const CWalletTx& wtx) { return GetCredit(wtx, OWNERSHIP_WATCH_ONLY); });
}

int64_t CWallet::GetNewlyMinted() const
{
    return SumCredits(
        [this](const CWalletTx& wtx) { return wtx.IsCoinbaseTx() && IsImmatureInChain(wtx); },
        [this](const CWalletTx& wtx) { return GetCredit(wtx, OWNERSHIP_ALL); });
}

void CWallet::ListOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                          const CCoinSelection* coinControl, OutputFilter nFilter,
                          bool useSwiftlock, bool fDepthWithLocks) const
{
    vCoins.clear();
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!Chain().IsFinal(wtx))
            continue;
        if (fOnlyConfirmed && !wtx.IsTrustedTx())
            continue;
        if ((wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) && Chain().BlocksUntilMature(wtx) > 0)
            continue;
        const int nDepth = Chain().GetChainDepth(wtx, fDepthWithLocks);
        if (nDepth <= 0 || (useSwiftlock && nDepth < 10))
            continue;
        AppendSpendableOutputs(vCoins, entry.first, wtx, nDepth, coinControl, nFilter);
    }
}

void CWallet::AppendSpendableOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                                     const CWalletTx& wtx, int nDepth,
                                     const CCoinSelection* coinControl,
                                     OutputFilter nFilter) const
{
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        const CTxOut& txout = wtx.vout[i];
        if (!PassesOutputFilter(nFilter, txout.nValue))
            continue;
        const KeyOwnership mine = IsMineOutput(txout);
        if (wtx.IsSpent(i) || mine == OwnershipNone || setLockedCoins.count(COutPoint(hash, i)) ||
            txout.nValue <= 0)
            continue;
        if (coinControl && coinControl->HasSelected() && !coinControl->Contains(hash, i))
            continue;
        vCoins.emplace_back(&wtx, i, nDepth, mine == OwnershipSpendable);
    }
}

void CWallet::ListSpendableOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                                   const CCoinSelection* coinControl, OutputFilter nFilter,
                                   bool useSwiftlock) const
{
    ListOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter, useSwiftlock, false);
}

void CWallet::ListMasternodeCollateralOutputs(std::vector<CSpendableOutput>& vCoins,
                                              bool fOnlyConfirmed,
                                              const CCoinSelection* coinControl,
                                              OutputFilter nFilter, bool useSwiftlock) const
{
    ListOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter, useSwiftlock, true);
}

// The locked set is changed from the GUI, the mixing thread and RPC: each operation takes
// cs_wallet itself.
bool CWallet::IsOutputLocked(const uint256& hash, unsigned int n) const
{
    LOCK(cs_wallet);
    return setLockedCoins.count(COutPoint(hash, n)) != 0;
}

void CWallet::LockOutput(const COutPoint& output)
{
    LOCK(cs_wallet);
    setLockedCoins.insert(output);
}

void CWallet::UnlockOutput(const COutPoint& output)
{
    LOCK(cs_wallet);
    setLockedCoins.erase(output);
}

void CWallet::LockedOutputs(std::vector<COutPoint>& vOutpts) const
{
    LOCK(cs_wallet);
    for (const COutPoint& outpt : setLockedCoins)
        vOutpts.push_back(outpt);
}

bool CWallet::IsOutputSpent(const uint256& hash, unsigned int n) const
{
    LOCK2(cs_main, cs_wallet);
    const auto range = mapSpends.equal_range(COutPoint(hash, n));
    for (auto it = range.first; it != range.second; ++it) {
        auto mit = mapWallet.find(it->second);
        if (mit != mapWallet.end() && Chain().GetChainDepth(mit->second, true) >= 0)
            return true;
    }
    return false;
}
