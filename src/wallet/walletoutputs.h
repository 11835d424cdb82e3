// The wallet's outputs: the lists of outputs a send, a mixing session or a masternode entry may
// take, and the outputs locked against sends. The lists read the index of transactions with an
// own unspent output under cs_main, then the wallet's cs_wallet; the locked set is the wallet's,
// guarded by its cs_wallet.
#pragma once

#include "wallet/wallet.h"

#include <vector>

class CWalletOutputs
{
public:
    explicit CWalletOutputs(CWallet& walletIn) : wallet(walletIn) {}
    CWalletOutputs(const CWalletOutputs&) = delete;
    CWalletOutputs& operator=(const CWalletOutputs&) = delete;

    void ListSpendableOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                              const CCoinSelection* coinControl, OutputFilter nFilter,
                              bool useSwiftlock) const;
    void ListMasternodeCollateralOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                                         const CCoinSelection* coinControl, OutputFilter nFilter,
                                         bool useSwiftlock, bool fIncludeLocked) const;
    // The entry's kept outputs, without reading the transaction. The caller holds cs_wallet.
    void AppendOwnOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                          const COwnUnspentTx& entry, int nDepth, const CCoinSelection* coinControl,
                          OutputFilter nFilter, bool fIncludeLocked) const;

    // Each takes cs_wallet itself (IsOutputSpent cs_main first).
    [[nodiscard]] bool IsOutputLocked(const uint256& hash, unsigned int n) const;
    void LockOutput(const COutPoint& output);
    void UnlockOutput(const COutPoint& output);
    void LockedOutputs(std::vector<COutPoint>& vOutpts) const;
    [[nodiscard]] bool IsOutputSpent(const uint256& hash, unsigned int n) const;

private:
    CWallet& wallet;

    void ListOutputs(std::vector<CSpendableOutput>& vCoins, bool fOnlyConfirmed,
                     const CCoinSelection* coinControl, OutputFilter nFilter, bool useSwiftlock,
                     bool fDepthWithLocks, bool fIncludeLocked = false) const;
    // Appends the outputs of wtx (id hash) the wallet may spend, not locked, spent or filtered
    // out, and in the coin control's choice when it made one.
    void AppendSpendableOutputs(std::vector<CSpendableOutput>& vCoins, const uint256& hash,
                                const CWalletTx& wtx, int nDepth, const CCoinSelection* coinControl,
                                OutputFilter nFilter, bool fIncludeLocked) const
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    void NoteOutputLockChanged(const COutPoint& output) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
};
