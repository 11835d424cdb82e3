// One row of the transaction history: a wallet transaction split into the rows the user reads
// (one per output received, one per payment to others, one for a payment to oneself or a mixing
// step), each with a status computed lazily from the chain and the wallet. Plain values; the
// decomposition and the status read the wallet under cs_main and then cs_wallet, held by the
// caller.
#pragma once

#include "chain/blockindex.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <string>

class CWallet;
class CWalletTx;

class WalletTxListStatus
{
public:
    enum State
    {
        Confirmed = 0,
        OpenUntilDate = 1,
        OpenUntilBlock = 2,
        Offline = 3,
        Unconfirmed = 4,
        Confirming = 5,
        Conflicted = 6,
        Immature = 7,
        MaturesWarning = 8,
        NotAccepted = 9,
    };

    // Trusted and not immature: counts toward the spendable balance.
    bool inBalance = false;
    std::string orderKey;
    int blocksToMaturity = 0;
    State state = Offline;
    // Depth with the instant-lock bonus; negative when conflicted.
    int64_t confirmations = 0;
    // Blocks left for OpenUntilBlock, the lock time for OpenUntilDate.
    int64_t lockValue = 0;
    // The best height and completed-lock count the status was computed at; -1 until then.
    int heightSeen = -1;
    int locksSeen = -1;
};

class WalletTxListEntry
{
public:
    enum Type
    {
        Other = 0,
        Generated = 1,
        SendToAddress = 2,
        SendToOther = 3,
        RecvWithAddress = 4,
        RecvFromOther = 5,
        SendToSelf = 6,
        RecvWithVeilmix = 7,
        VeilmixDenominate = 8,
        VeilmixCollateralPayment = 9,
        VeilmixMakeCollaterals = 10,
        VeilmixCreateDenominations = 11,
        Veilmixed = 12,
    };

    static constexpr int SafeConfirmations = 10;

    uint256 txHash;
    int64_t txTime = 0;
    Type entryType = Other;
    std::string counterparty;
    int64_t debitAmount = 0;
    int64_t creditAmount = 0;
    int rowIndex = 0;
    WalletTxListStatus listStatus;
    bool watchOnly = false;

    WalletTxListEntry() = default;
    WalletTxListEntry(const uint256& hash, int64_t time) : txHash(hash), txTime(time) {}
    WalletTxListEntry(const uint256& hash, int64_t time, Type type, const std::string& party,
                      int64_t debit, int64_t credit)
        : txHash(hash),
          txTime(time),
          entryType(type),
          counterparty(party),
          debitAmount(debit),
          creditAmount(credit)
    {
    }

    [[nodiscard]] int64_t netAmount() const { return creditAmount + debitAmount; }

    // Whether the history shows the transaction at all: a coinbase only once in the main chain.
    [[nodiscard]] static bool isListed(const CWallet* wallet, const CWalletTx& wtx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The rows of the transaction, statuses at their defaults. Throws std::runtime_error when an
    // output value or a sum leaves the money range.
    [[nodiscard]] static QList<WalletTxListEntry> fromWalletTx(const CWallet* wallet,
                                                               const CWalletTx& wtx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The same, where a decomposition that fails gives one Other row and a log line instead.
    [[nodiscard]] static QList<WalletTxListEntry> rowsOrFallback(const CWallet* wallet,
                                                                 const uint256& hash,
                                                                 const CWalletTx& wtx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    void refreshStatus(const CWallet* wallet, const CWalletTx& wtx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The same with the transaction's depth (instant locks counted) already known: the rows of
    // one transaction share it, and asking it may hash the whole transaction.
    void refreshStatus(const CWallet* wallet, const CWalletTx& wtx, int64_t nDepth)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    [[nodiscard]] bool statusIsStale(const CWallet* wallet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main);

    [[nodiscard]] QString rowId() const { return formatRowId(txHash, rowIndex); }
    [[nodiscard]] static QString formatRowId(const uint256& hash, int index);
};

// The number of instant locks completed since start, as the mixing code reports it.
[[nodiscard]] int CompletedLockCount();
