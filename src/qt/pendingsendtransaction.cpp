/*
 * Holds one payment attempt and owns its wallet transaction and change key through raw pointers,
 * which is why copying is disabled.
 */
#include "qt/pendingsendtransaction.h"

#include "util/serialize.h"
#include "wallet/wallet.h"

PendingSendTransaction::PendingSendTransaction(const QList<SendCoinsRecipient>& recipientsIn)
    : recipients(recipientsIn), walletTx(new CWalletTx())
{
}

PendingSendTransaction::~PendingSendTransaction()
{
    if (pChangeKey) {
        pChangeKey->GiveBack();
        delete pChangeKey;
    }
    delete walletTx;
}

// Adds up the fixed fields and the length-prefixed scripts. An input with an empty script counts
// 36 + 1 + 0 + 4 = 41 bytes, an output with a 25-byte script 8 + 1 + 25 = 34.
unsigned int PendingSendTransaction::transactionSize() const
{
    if (!walletTx)
        return 0;
    const CTransaction& tx = *walletTx;
    unsigned int n = 4 + 4 + GetSizeOfCompactSize(tx.vin.size());
    for (const CTxIn& txin : tx.vin)
        n += 36 + GetSizeOfCompactSize(txin.scriptSig.size()) + txin.scriptSig.size() + 4;
    n += GetSizeOfCompactSize(tx.vout.size());
    for (const CTxOut& txout : tx.vout)
        n += 8 + GetSizeOfCompactSize(txout.scriptPubKey.size()) + txout.scriptPubKey.size();
    return n + 4;
}

CAmount PendingSendTransaction::totalAmount() const
{
    CAmount total = 0;
    for (const SendCoinsRecipient& rcp : recipients)
        total += rcp.amount;
    return total;
}

// The earlier key is given back before its object is deleted, so repeated calls leave this object
// holding one key.
void PendingSendTransaction::reserveChangeKey(CWallet* wallet)
{
    if (pChangeKey) {
        pChangeKey->GiveBack();
        delete pChangeKey;
    }
    pChangeKey = new CReserveKey(wallet);
}
