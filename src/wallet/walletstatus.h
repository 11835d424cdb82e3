// The wallet's status keeper: each transaction's finality, depths, maturity and trust, kept per
// status generation (best block, key-store epoch), the kept ownership of its outputs, and the
// index of transactions with an own unspent output with its send coins. cs_main, then the
// wallet's cs_wallet, guard them; the members the wallet forwards to check that the caller holds
// what the wallet's own member requires.
#pragma once

#include "wallet/wallet.h"

#include <cstdint>
#include <utility>
#include <vector>

class CWalletStatus
{
public:
    explicit CWalletStatus(CWallet& walletIn) : wallet(walletIn) {}
    CWalletStatus(const CWalletStatus&) = delete;
    CWalletStatus& operator=(const CWalletStatus&) = delete;

    // The caller holds cs_main and cs_wallet.
    [[nodiscard]] uint64_t CurrentStatusGeneration() const;
    [[nodiscard]] const CWalletTxStatus& TxStatusLocked(const CWalletTx& wtx,
                                                        uint64_t nGeneration) const;
    void ReadListFacts(COwnUnspentTx& entry, uint64_t nGeneration) const;
    void ReadSendCoinFacts(CSendCoin& coin, uint64_t nGeneration) const;
    // Takes cs_main, then cs_wallet.
    [[nodiscard]] const CWalletTxStatus& TxStatus(const CWalletTx& wtx) const;

    // The caller holds cs_wallet.
    [[nodiscard]] KeyOwnership OutputOwnership(const CWalletTx& wtx, unsigned int i) const;
    [[nodiscard]] COwnUnspentIndex& OwnUnspentIndex() const;
    [[nodiscard]] bool HasOwnUnspentOutput(const CWalletTx& wtx) const;
    [[nodiscard]] std::vector<std::pair<int64_t, COutPoint>> KeptSendCoins() const;
    [[nodiscard]] bool IsFromMe(COwnUnspentTx& entry) const;

    // Takes only the leaf lock of the notes.
    void NoteTxChanged(const CWalletTx& wtx) const;

private:
    CWallet& wallet;

    [[nodiscard]] bool ComputeTrust(const CWalletTx& wtx, const CWalletTxStatus& st,
                                    bool& fKeep) const EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    // wtx's entry, its outputs read again and nothing else kept; false when it has none.
    bool ReadOwnUnspent(const CWalletTx& wtx, COwnUnspentTx& entry) const
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
    // wtx's coins in the send-coin index as they are now: added, erased, or kept to be read
    // again; or, for a rebuild, appended to *pvRebuild.
    void PutSendCoins(const uint256& hash, const CWalletTx& wtx,
                      std::vector<CSendCoin>* pvRebuild = nullptr) const
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet);
};
