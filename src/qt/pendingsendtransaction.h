// The payment the send page builds for one attempt: its recipients, the transaction the wallet
// built for them with its change key, and the fee. Prepared once and committed at most once;
// owned by the send page on the GUI thread. The change key goes back to the pool when the
// attempt ends uncommitted.
#pragma once

#include "qt/sendcoinsrecipient.h"
#include "util/amount.h"

#include <QList>

class CReserveKey;
class CWallet;
class CWalletTx;

class PendingSendTransaction
{
public:
    explicit PendingSendTransaction(const QList<SendCoinsRecipient>& recipients);
    ~PendingSendTransaction();
    PendingSendTransaction(const PendingSendTransaction&) = delete;
    PendingSendTransaction& operator=(const PendingSendTransaction&) = delete;

    QList<SendCoinsRecipient> recipientList() const { return recipients; }
    CWalletTx* transaction() const { return walletTx; }
    // The serialized size of the transaction, counted without serializing it.
    unsigned int transactionSize() const;
    CAmount fee() const { return nFee; }
    void setFee(const CAmount& newFee) { nFee = newFee; }
    CAmount totalAmount() const;

    // A new reserve key of the wallet (none reserved yet), replacing any earlier one.
    void reserveChangeKey(CWallet* wallet);
    CReserveKey* changeKey() const { return pChangeKey; }

    // The transaction was built and passed every check: it is the one a commit sends.
    bool isPrepared() const { return fPrepared; }
    void setPrepared(bool prepared) { fPrepared = prepared; }

private:
    QList<SendCoinsRecipient> recipients;
    CWalletTx* walletTx;
    CReserveKey* pChangeKey = nullptr;
    CAmount nFee = 0;
    bool fPrepared = false;
};
