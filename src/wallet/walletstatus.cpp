// The wallet's cached answers about its transactions: each transaction's finality, depths,
// maturity and trust, kept per (best block, key-store epoch) and dropped with the transaction's
// own cached amounts, so that a send or a balance reads them instead of asking the chain again
// for every transaction. cs_main, then cs_wallet, guard them.
#include "wallet/wallet.h"

#include "wallet/walletsettings.h"

uint64_t CWallet::CurrentStatusGeneration() const
{
    const CBlockIndexEntry* pentryTip = Chain().BestEntry();
    const uint256 hashTip = pentryTip ? pentryTip->GetBlockHash() : uint256();
    const uint64_t nEpoch = nStatusEpoch.load(std::memory_order_relaxed);
    const bool fChangeConfirm = fRequireChangeConfirm;
    if (nStatusGeneration == 0 || hashTip != hashStatusTip || nEpoch != nStatusEpochSeen ||
        fChangeConfirm != fStatusChangeConfirm) {
        hashStatusTip = hashTip;
        nStatusEpochSeen = nEpoch;
        fStatusChangeConfirm = fChangeConfirm;
        ++nStatusGeneration;
        NoteWalletChanged();
    }
    return nStatusGeneration;
}

// Trust of a transaction not yet in a block: the wallet funded it, and every input spends an
// output of a wallet transaction that the wallet can sign for. An input whose transaction the
// wallet does not hold (yet) makes the answer one to ask again.
bool CWallet::ComputeTrust(const CWalletTx& wtx, const CWalletTxStatus& st, bool& fKeep) const
{
    if (!st.fFinal)
        return false;
    if (st.nDepth >= 1)
        return true;
    if (st.nDepth < 0)
        return false;
    if (fRequireChangeConfirm || wtx.GetDebit(OWNERSHIP_ALL) <= 0)
        return false;
    for (const CTxIn& txin : wtx.vin) {
        const auto it = mapWallet.find(txin.prevout.hash);
        if (it == mapWallet.end() || txin.prevout.n >= it->second.vout.size()) {
            fKeep = false;
            return false;
        }
        if (IsMineOutput(it->second.vout[txin.prevout.n]) != OwnershipSpendable)
            return false;
    }
    return true;
}

const CWalletTxStatus& CWallet::TxStatus(const CWalletTx& wtx) const
{
    LOCK2(cs_main, cs_wallet);
    return TxStatusLocked(wtx, CurrentStatusGeneration());
}

const CWalletTxStatus& CWallet::TxStatusLocked(const CWalletTx& wtx, uint64_t nGeneration) const
{
    CWalletTxStatus& st = wtx.status;
    if (st.nGeneration == nGeneration)
        return st;
    CWalletChainView& chain = Chain();
    st.fFinal = chain.IsFinal(wtx);
    const CWalletChainView::CTxDepths depths = chain.ReadDepths(wtx);
    st.nBranchDepth = depths.nBranch;
    st.nDepthNoLocks = depths.nNoLocks;
    st.nDepth = depths.nWithLocks;
    st.nBlocksToMaturity = depths.nToMaturity;
    // A transaction not final yet may become final with the clock alone.
    bool fKeep = st.fFinal;
    st.fTrusted = ComputeTrust(wtx, st, fKeep);
    if (fKeep) {
        st.nGeneration = nGeneration;
    } else {
        st.nGeneration = 0;
        ++nStatusUnkept;
    }
    return st;
}
