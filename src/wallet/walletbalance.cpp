// The nine balances, the spendable-output lists and the locked-output set.
#include "wallet/wallet.h"

#include "wallet/walletmixing.h"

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

int64_t CWallet::SumCredits(BalanceKind kind, const StatusTest& counts,
                            const std::function<int64_t(const CWalletTx&)>& credit) const
{
    LOCK2(cs_main, cs_wallet);
    const uint64_t nGeneration = CurrentStatusGeneration();
    const uint64_t nKey = nWalletChanges.load(std::memory_order_relaxed);
    const int nRounds = nVeilmixRounds;
    CBalanceMemo& memo = balanceMemo[kind];
    if (memo.nKey == nKey && memo.nRounds == nRounds)
        return memo.nValue;
    const uint64_t nUnkeptBefore = nStatusUnkept;
    int64_t nTotal = 0;
    for (const auto& entry : mapWallet) {
        if (counts(entry.second, TxStatusLocked(entry.second, nGeneration)))
            nTotal += credit(entry.second);
    }
    if (nStatusUnkept == nUnkeptBefore && nWalletChanges.load(std::memory_order_relaxed) == nKey)
        memo = CBalanceMemo{nKey, nRounds, nTotal};
    return nTotal;
}

bool CWallet::IsUnconfirmedTx(const CWalletTxStatus& st)
{
    return !st.fFinal || (!st.fTrusted && st.nDepth == 0);
}

bool CWallet::IsImmatureInChain(const CWalletTxStatus& st)
{
    return st.nBlocksToMaturity > 0 && st.nDepth > 0;
}

int64_t CWallet::GetBalance() const
{
    return SumCredits(
        BALANCE_TRUSTED, [](const CWalletTx&, const CWalletTxStatus& st) { return st.fTrusted; },
        [](const CWalletTx& wtx)
            EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wtx.GetAvailableCredit(); });
}

int64_t CWallet::GetUnconfirmedBalance() const
{
    return SumCredits(
        BALANCE_UNCONFIRMED,
        [](const CWalletTx&, const CWalletTxStatus& st) { return IsUnconfirmedTx(st); },
        [](const CWalletTx& wtx)
            EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wtx.GetAvailableCredit(); });
}

int64_t CWallet::GetWatchOnlyBalance() const
{
    return SumCredits(
        BALANCE_WATCH_ONLY, [](const CWalletTx&, const CWalletTxStatus& st) { return st.fTrusted; },
        [](const CWalletTx& wtx)
            EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wtx.GetAvailableWatchOnlyCredit(); });
}

int64_t CWallet::GetUnconfirmedWatchOnlyBalance() const
{
    return SumCredits(
        BALANCE_UNCONFIRMED_WATCH_ONLY,
        [](const CWalletTx&, const CWalletTxStatus& st) { return IsUnconfirmedTx(st); },
        [](const CWalletTx& wtx)
            EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return wtx.GetAvailableWatchOnlyCredit(); });
}

// The immature balances read the depth in the main chain alone; the stake and the newly minted
// amount the depth that counts instant locks.
int64_t CWallet::GetImmatureBalance() const
{
    return SumCredits(
        BALANCE_IMMATURE,
        [](const CWalletTx& wtx, const CWalletTxStatus& st) {
            return wtx.IsCoinbaseTx() && st.nBlocksToMaturity > 0 && st.nBranchDepth > 0;
        },
        [](const CWalletTx& wtx) { return wtx.GetImmatureCredit(); });
}

int64_t CWallet::GetImmatureWatchOnlyBalance() const
{
    return SumCredits(
        BALANCE_IMMATURE_WATCH_ONLY,
        [](const CWalletTx& wtx, const CWalletTxStatus& st) {
            return (wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) && st.nBlocksToMaturity > 0 &&
                   st.nBranchDepth > 0;
        },
        [](const CWalletTx& wtx) { return wtx.GetImmatureWatchOnlyCredit(); });
}

int64_t CWallet::GetStake() const
{
    return SumCredits(
        BALANCE_STAKE,
        [](const CWalletTx& wtx, const CWalletTxStatus& st) {
            return wtx.IsCoinstakeTx() && IsImmatureInChain(st);
        },
        [this](const CWalletTx& wtx) { return GetCredit(wtx, OWNERSHIP_ALL); });
}

int64_t CWallet::GetWatchOnlyStake() const
{
    return SumCredits(
        BALANCE_WATCH_ONLY_STAKE,
        [](const CWalletTx& wtx, const CWalletTxStatus& st) {
            return wtx.IsCoinstakeTx() && IsImmatureInChain(st);
        },
        [this](const CWalletTx& wtx) { return GetCredit(wtx, OWNERSHIP_WATCH_ONLY); });
}

int64_t CWallet::GetNewlyMinted() const
{
    return SumCredits(
        BALANCE_NEWLY_MINTED,
        [](const CWalletTx& wtx, const CWalletTxStatus& st) {
            return wtx.IsCoinbaseTx() && IsImmatureInChain(st);
        },
        [this](const CWalletTx& wtx) { return GetCredit(wtx, OWNERSHIP_ALL); });
}

void CWallet::ListOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                          const CCoinSelection* coinControl, OutputFilter nFilter,
                          bool useSwiftlock, bool fDepthWithLocks, bool fIncludeLocked) const
{
    vCoins.clear();
    LOCK2(cs_main, cs_wallet);
    const uint64_t nGeneration = CurrentStatusGeneration();
    for (const auto& entry : mapWallet) {
        const CWalletTx& wtx = entry.second;
        const CWalletTxStatus& st = TxStatusLocked(wtx, nGeneration);
        if (!st.fFinal)
            continue;
        if (fOnlyConfirmed && !st.fTrusted)
            continue;
        if ((wtx.IsCoinbaseTx() || wtx.IsCoinstakeTx()) && st.nBlocksToMaturity > 0)
            continue;
        const int nDepth = fDepthWithLocks ? st.nDepth : st.nDepthNoLocks;
        if (nDepth <= 0 || (useSwiftlock && nDepth < 10))
            continue;
        AppendSpendableOutputs(vCoins, entry.first, wtx, nDepth, coinControl, nFilter,
                               fIncludeLocked);
    }
}

void CWallet::AppendSpendableOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                                     const CWalletTx& wtx, int nDepth,
                                     const CCoinSelection* coinControl, OutputFilter nFilter,
                                     bool fIncludeLocked) const
{
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        const CTxOut& txout = wtx.vout[i];
        // The cheap tests first: in a long chain of payments nearly every output is spent.
        if (wtx.IsSpent(i) || txout.nValue <= 0 || !PassesOutputFilter(nFilter, txout.nValue))
            continue;
        const KeyOwnership mine = IsMineOutput(txout);
        if (mine == OwnershipNone || (!fIncludeLocked && setLockedCoins.count(COutPoint(hash, i))))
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
                                              OutputFilter nFilter, bool useSwiftlock,
                                              bool fIncludeLocked) const
{
    ListOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter, useSwiftlock, true, fIncludeLocked);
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
        if (mit != mapWallet.end() && TxStatus(mit->second).nDepth >= 0)
            return true;
    }
    return false;
}
