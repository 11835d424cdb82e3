// Change outputs, the check and repair of the wallet's spent flags against the transaction
// index, and the address-level picture: balances per address and the groups of addresses
// linked by being spent together or by change.
#include "wallet/wallet.h"

#include "util/amount.h"
#include "util/logging.h"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

int64_t CWallet::GetChange(const CTransaction& tx) const
{
    int64_t nChange = 0;
    for (const CTxOut& txout : tx.vout) {
        if (!InMoneyRange(txout.nValue))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
        if (!IsChange(txout))
            continue;
        nChange += txout.nValue;
        if (!InMoneyRange(nChange))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
    }
    return nChange;
}

void CWallet::FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion, bool fCheckOnly)
{
    nMismatchFound = 0;
    nBalanceInQuestion = 0;

    LOCK2(cs_main, cs_wallet);
    std::vector<CWalletTx*> vCoins;
    vCoins.reserve(mapWallet.size());
    // The index records only spends in blocks: a coin that a wallet transaction in the memory
    // pool spends is spent all the same, not lost.
    std::set<COutPoint> setPoolSpent;
    for (auto& entry : mapWallet) {
        vCoins.push_back(&entry.second);
        if (Chain().GetChainDepth(entry.second, true) == 0) {
            for (const CTxIn& txin : entry.second.vin)
                setPoolSpent.insert(txin.prevout);
        }
    }

    for (CWalletTx* pcoin : vCoins) {
        std::vector<bool> vIndexSpent;
        if (!Chain().ReadTxSpends(pcoin->GetHash(), vIndexSpent))
            continue;
        for (unsigned int n = 0; n < pcoin->vout.size(); n++) {
            if (IsMineOutput(pcoin->vout[n]) == OwnershipNone)
                continue;
            const bool fIndexSpent = n < vIndexSpent.size() && vIndexSpent[n];
            const bool fWalletSpent = pcoin->IsSpent(n);
            if (fWalletSpent == fIndexSpent ||
                (fWalletSpent && setPoolSpent.count(COutPoint(pcoin->GetHash(), n))))
                continue;
            LogFormatted(fWalletSpent ? "FixSpentCoins found lost coin %s TZX %s[%d], %s\n"
                                      : "FixSpentCoins found spent coin %s TZX %s[%d], %s\n",
                         FormatCoinAmount(pcoin->vout[n].nValue), pcoin->GetHash().ToString(), n,
                         fCheckOnly ? "repair not attempted" : "repairing");
            nMismatchFound++;
            nBalanceInQuestion += pcoin->vout[n].nValue;
            if (fCheckOnly)
                continue;
            if (fWalletSpent)
                pcoin->MarkUnspent(n);
            else
                pcoin->MarkSpent(n);
            if (!pcoin->SaveToFile()) {
                fTxWriteFailed = true;
                LogFormatted("ERROR: FixSpentCoins() : could not store %s\n",
                             pcoin->GetHash().ToString());
            }
        }
    }
}
