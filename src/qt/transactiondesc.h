// The details page of one wallet transaction as HTML: status with its instant-lock state,
// source, counterparties with their labels, credits, debits, fee, net amount, message, comment,
// the row's id, the maturity note and, with debug logging, the raw transaction and its inputs.
// The caller holds cs_main and then the wallet's cs_wallet (the history model has tried them).
#pragma once

#include "chain/blockindex.h"
#include "util/threadsafety.h"

#include <QObject>
#include <QString>

class CWallet;
class CWalletTx;
class WalletTxListEntry;

class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    static QString detailsHtml(CWallet* wallet, const CWalletTx& wtx, const WalletTxListEntry* row,
                               int unit) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    static QString statusText(CWallet* wallet, const CWalletTx& wtx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);

private:
    TransactionDesc() = default;
};
