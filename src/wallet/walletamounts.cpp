// What one transaction means to the wallet: ownership of inputs and outputs, debit and credit.
#include "wallet/wallet.h"

#include "script/standard.h"
#include "util/logging.h"
#include "validation/policy.h"

#include <stdexcept>

KeyOwnership CWallet::IsMineInput(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    // An input names its coin only by transaction hash and output index, so the owner is found
    // through the wallet's own copy of that transaction. An unknown hash or an index past the end,
    // such as 2 with two outputs, counts as not owned.
    auto it = mapWallet.find(txin.prevout.hash);
    if (it == mapWallet.end() || txin.prevout.n >= it->second.vout.size())
        return OwnershipNone;
    return IsMineOutput(it->second.vout[txin.prevout.n]);
}

int64_t CWallet::GetInputDebit(const CTxIn& txin, int filter) const
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(txin.prevout.hash);
    if (it == mapWallet.end() || txin.prevout.n >= it->second.vout.size())
        return 0;
    const CTxOut& prevout = it->second.vout[txin.prevout.n];
    // The filter is a bit mask: one shared ownership bit counts the full value, none gives zero.
    return (IsMineOutput(prevout) & filter) ? prevout.nValue : 0;
}

int64_t CWallet::GetOutputCredit(const CTxOut& txout, int filter) const
{
    // Checked before ownership, so a bad value throws even for an output that isn't the wallet's.
    if (!InMoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return (IsMineOutput(txout) & filter) ? txout.nValue : 0;
}

bool CWallet::IsChange(const CTxOut& txout) const
{
    if (IsMineOutput(txout) == OwnershipNone)
        return false;
    CTxDestination address;
    // An owned output with no extractable address counts as change. With one, it is change until
    // the address enters the address book, so adding a label alters the answer.
    if (!ExtractScriptDestination(txout.scriptPubKey, address))
        return true;
    LOCK(cs_wallet);
    return mapAddressBook.count(address) == 0;
}

int64_t CWallet::GetDebit(const CTransaction& tx, int filter) const
{
    int64_t nDebit = 0;
    for (const CTxIn& txin : tx.vin) {
        nDebit += GetInputDebit(txin, filter);
        if (!InMoneyRange(nDebit))
            throw std::runtime_error("CWallet::GetDebit() : value out of range");
    }
    return nDebit;
}

int64_t CWallet::GetCredit(const CTransaction& tx, int filter) const
{
    int64_t nCredit = 0;
    for (const CTxOut& txout : tx.vout) {
        nCredit += GetOutputCredit(txout, filter);
        // Both terms have passed the range check before they are added, so the sum can't overflow.
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWallet::GetCredit() : value out of range");
    }
    return nCredit;
}

bool CWallet::PaysWallet(const CTransaction& tx) const
{
    for (const CTxOut& txout : tx.vout) {
        // Outputs are judged singly, not summed: with a minimum of 100, two outputs of 60 don't
        // count.
        if (IsMineOutput(txout) != OwnershipNone && txout.nValue >= nMinInputValue)
            return true;
    }
    return false;
}
