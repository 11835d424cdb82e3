// The spendable-output lists, by the kept index of transactions with an own unspent output, and
// the outputs locked against sends.
#include "wallet/walletoutputs.h"

#include "wallet/walletmixing.h"

// The masternode collateral amount is special only in masternode mode; otherwise it passes as a
// plain value. A filter without its own case lets every value through.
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

// Walks the index of transactions with an own unspent output and leaves out those not final, still
// maturing or, on request, not trusted; the per-output tests follow in AppendOwnOutputs. The list
// is cleared first. Its entries point at wallet transactions, so a caller that reads them keeps
// cs_wallet held.
void CWalletOutputs::ListOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                                 const CCoinSelection* coinControl, OutputFilter nFilter,
                                 bool useSwiftlock, bool fDepthWithLocks, bool fIncludeLocked) const
{
    vCoins.clear();
    LOCK2(cs_main, wallet.cs_wallet);
    const uint64_t nGeneration = wallet.CurrentStatusGeneration();
    // A transaction without an unspent own output adds nothing.
    for (auto& item : wallet.OwnUnspentIndex()) {
        COwnUnspentTx& entry = item.second;
        wallet.ReadListFacts(entry, nGeneration);
        if (!entry.fFinal)
            continue;
        if (fOnlyConfirmed && !entry.fTrusted)
            continue;
        if (entry.fMaturing)
            continue;
        // Depth 0 or less is left out even when fOnlyConfirmed is false. With useSwiftlock the
        // depth must be at least 10: 9 is skipped, 10 is listed.
        const int nDepth = fDepthWithLocks ? entry.nDepth : entry.nDepthNoLocks;
        if (nDepth <= 0 || (useSwiftlock && nDepth < 10))
            continue;
        AppendOwnOutputs(vCoins, item.first, entry, nDepth, coinControl, nFilter, fIncludeLocked);
    }
}

// Works from the values and ownership kept in the entry, without scanning the transaction. An
// entry marked fManyOutputs takes the full scan of vout instead.
void CWalletOutputs::AppendOwnOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                                      const COwnUnspentTx& entry, int nDepth,
                                      const CCoinSelection* coinControl, OutputFilter nFilter,
                                      bool fIncludeLocked) const
{
    AssertLockHeld(wallet.cs_wallet);
    if (entry.fManyOutputs) {
        AppendSpendableOutputs(vCoins, hash, *entry.ptx, nDepth, coinControl, nFilter,
                               fIncludeLocked);
        return;
    }
    // An empty locked set spares building an outpoint for each output.
    const bool fCheckLocked = !fIncludeLocked && !wallet.setLockedCoins.empty();
    // Coin control without a selection restricts nothing, the same as a null pointer.
    const bool fChosen = coinControl && coinControl->HasSelected();
    for (unsigned int k = 0; k < entry.nOutputs; k++) {
        const COwnUnspentTx::COwnOutput& out = entry.outputs[k];
        if (!PassesOutputFilter(nFilter, out.nValue))
            continue;
        if (fCheckLocked && wallet.setLockedCoins.count(COutPoint(hash, out.n)))
            continue;
        if (fChosen && !coinControl->Contains(hash, out.n))
            continue;
        // The position is out.n, the index in the transaction, not k. Outputs that are not
        // OwnershipSpendable are listed too, with the flag false, so callers have to test
        // fSpendable before signing.
        vCoins.emplace_back(entry.ptx, static_cast<int>(out.n), nDepth,
                            out.nMine == OwnershipSpendable);
    }
}

void CWalletOutputs::AppendSpendableOutputs(std::vector<CSpendableOutput>& vCoins,
                                            const uint256& hash, const CWalletTx& wtx, int nDepth,
                                            const CCoinSelection* coinControl, OutputFilter nFilter,
                                            bool fIncludeLocked) const
{
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        const CTxOut& txout = wtx.vout[i];
        // The cheap tests first: in a long chain of payments nearly every output is spent.
        if (wtx.IsSpent(i) || txout.nValue <= 0 || !PassesOutputFilter(nFilter, txout.nValue))
            continue;
        // Ownership is asked after the cheap tests, and the locked set only for outputs that are
        // the wallet's.
        const KeyOwnership mine = wallet.OutputOwnership(wtx, i);
        if (mine == OwnershipNone ||
            (!fIncludeLocked && wallet.setLockedCoins.count(COutPoint(hash, i))))
            continue;
        if (coinControl && coinControl->HasSelected() && !coinControl->Contains(hash, i))
            continue;
        vCoins.emplace_back(&wtx, i, nDepth, mine == OwnershipSpendable);
    }
}

void CWalletOutputs::ListSpendableOutputs(std::vector<CSpendableOutput>& vCoins,
                                          bool fOnlyConfirmed, const CCoinSelection* coinControl,
                                          OutputFilter nFilter, bool useSwiftlock) const
{
    ListOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter, useSwiftlock, false);
}

void CWalletOutputs::ListMasternodeCollateralOutputs(std::vector<CSpendableOutput>& vCoins,
                                                     bool fOnlyConfirmed,
                                                     const CCoinSelection* coinControl,
                                                     OutputFilter nFilter, bool useSwiftlock,
                                                     bool fIncludeLocked) const
{
    // Differs from ListSpendableOutputs in taking nDepth instead of nDepthNoLocks and in letting
    // the caller include locked outputs.
    ListOutputs(vCoins, fOnlyConfirmed, coinControl, nFilter, useSwiftlock, true, fIncludeLocked);
}

// The locked set is changed from the GUI, the mixing thread and RPC: each operation takes
// cs_wallet itself.
bool CWalletOutputs::IsOutputLocked(const uint256& hash, unsigned int n) const
{
    LOCK(wallet.cs_wallet);
    return wallet.setLockedCoins.count(COutPoint(hash, n)) != 0;
}

void CWalletOutputs::LockOutput(const COutPoint& output)
{
    LOCK(wallet.cs_wallet);
    // Only a real insertion counts as a change; locking an output twice leaves the cached credit
    // alone.
    if (wallet.setLockedCoins.insert(output).second)
        NoteOutputLockChanged(output);
}

void CWalletOutputs::UnlockOutput(const COutPoint& output)
{
    LOCK(wallet.cs_wallet);
    if (wallet.setLockedCoins.erase(output) != 0)
        NoteOutputLockChanged(output);
}

// The mixable credit leaves locked outputs out.
void CWalletOutputs::NoteOutputLockChanged(const COutPoint& output)
{
    // Called with cs_wallet held. An outpoint may name a transaction the wallet does not have;
    // then there is no cached credit to drop, but the change is still counted.
    const auto it = wallet.mapWallet.find(output.hash);
    if (it != wallet.mapWallet.end())
        it->second.fAnonamizableCreditCached = false;
    // The trusted balance does not read the locked set.
    wallet.CountWalletChange();
}

void CWalletOutputs::LockedOutputs(std::vector<COutPoint>& vOutpts) const
{
    // Appends to vOutpts without clearing it.
    LOCK(wallet.cs_wallet);
    for (const COutPoint& outpt : wallet.setLockedCoins)
        vOutpts.push_back(outpt);
}

// Several wallet transactions can spend the same outpoint, so each one in the range is checked.
// One at depth 0 or more makes it spent, unconfirmed ones included; a negative depth does not
// count, so an output whose only spend has depth -1 is reported unspent.
bool CWalletOutputs::IsOutputSpent(const uint256& hash, unsigned int n) const
{
    LOCK2(cs_main, wallet.cs_wallet);
    const auto range = wallet.mapSpends.equal_range(COutPoint(hash, n));
    for (auto it = range.first; it != range.second; ++it) {
        auto mit = wallet.mapWallet.find(it->second);
        if (mit != wallet.mapWallet.end() && wallet.TxStatus(mit->second).nDepth >= 0)
            return true;
    }
    return false;
}
