// What one transaction means to the wallet: ownership of inputs and outputs, debit and credit,
// the cached amounts of a wallet transaction, trust before confirmation, and the split into
// sent, received and fee.
#include "wallet/wallet.h"

#include "script/standard.h"
#include "util/logging.h"
#include "validation/policy.h"

#include <stdexcept>

KeyOwnership CWallet::IsMineInput(const CTxIn& txin) const
{
    LOCK(cs_wallet);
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
    return (IsMineOutput(prevout) & filter) ? prevout.nValue : 0;
}

int64_t CWallet::GetOutputCredit(const CTxOut& txout, int filter) const
{
    if (!InMoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return (IsMineOutput(txout) & filter) ? txout.nValue : 0;
}

bool CWallet::IsChange(const CTxOut& txout) const
{
    if (IsMineOutput(txout) == OwnershipNone)
        return false;
    CTxDestination address;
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
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWallet::GetCredit() : value out of range");
    }
    return nCredit;
}

bool CWallet::PaysWallet(const CTransaction& tx) const
{
    for (const CTxOut& txout : tx.vout) {
        if (IsMineOutput(txout) != OwnershipNone && txout.nValue >= nMinInputValue)
            return true;
    }
    return false;
}

// ---- The wallet transaction's cached amounts ----

int64_t CWalletTx::GetDebit(int filter) const
{
    if (vin.empty() || !pwallet)
        return 0;
    int64_t nDebit = 0;
    if (filter & OWNERSHIP_SPENDABLE) {
        if (!fDebitCached) {
            nDebitCached = pwallet->GetDebit(*this, OWNERSHIP_SPENDABLE);
            fDebitCached = true;
        }
        nDebit += nDebitCached;
    }
    if (filter & OWNERSHIP_WATCH_ONLY) {
        if (!fWatchDebitCached) {
            nWatchDebitCached = pwallet->GetDebit(*this, OWNERSHIP_WATCH_ONLY);
            fWatchDebitCached = true;
        }
        nDebit += nWatchDebitCached;
    }
    return nDebit;
}

int64_t CWalletTx::GetCredit(int filter) const
{
    if (!pwallet)
        return 0;
    if (IsMaturing())
        return 0;
    int64_t nCredit = 0;
    if (filter & OWNERSHIP_SPENDABLE) {
        if (!fCreditCached) {
            nCreditCached = pwallet->GetCredit(*this, OWNERSHIP_SPENDABLE);
            fCreditCached = true;
        }
        nCredit += nCreditCached;
    }
    if (filter & OWNERSHIP_WATCH_ONLY) {
        if (!fWatchCreditCached) {
            nWatchCreditCached = pwallet->GetCredit(*this, OWNERSHIP_WATCH_ONLY);
            fWatchCreditCached = true;
        }
        nCredit += nWatchCreditCached;
    }
    return nCredit;
}

int64_t CWalletTx::GetImmatureCredit(bool fUseCache) const
{
    if (fUseCache && fImmatureCreditCached)
        return nImmatureCreditCached;
    nImmatureCreditCached = pwallet->GetCredit(*this, OWNERSHIP_SPENDABLE);
    fImmatureCreditCached = true;
    return nImmatureCreditCached;
}

int64_t CWalletTx::GetImmatureWatchOnlyCredit(bool fUseCache) const
{
    if (fUseCache && fImmatureWatchCreditCached)
        return nImmatureWatchCreditCached;
    nImmatureWatchCreditCached = pwallet->GetCredit(*this, OWNERSHIP_WATCH_ONLY);
    fImmatureWatchCreditCached = true;
    return nImmatureWatchCreditCached;
}

int64_t CWalletTx::GetAvailableCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing())
        return 0;
    return CountingAvailableCredit(fUseCache);
}

int64_t CWalletTx::CountingAvailableCredit(bool fUseCache) const
{
    if (fUseCache && fAvailableCreditCached)
        return nAvailableCreditCached;
    int64_t nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        if (IsSpent(i))
            continue;
        const CTxOut& txout = vout[i];
        nCredit += pwallet->GetOutputCredit(txout, OWNERSHIP_SPENDABLE);
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
    }
    nAvailableCreditCached = nCredit;
    fAvailableCreditCached = true;
    return nCredit;
}

int64_t CWalletTx::GetAvailableWatchOnlyCredit(bool fUseCache) const
{
    if (!pwallet || IsMaturing())
        return 0;
    return CountingAvailableWatchOnlyCredit(fUseCache);
}

int64_t CWalletTx::CountingAvailableWatchOnlyCredit(bool fUseCache) const
{
    if (fUseCache && fAvailableWatchCreditCached)
        return nAvailableWatchCreditCached;
    const uint256 hashTx = GetHash();
    int64_t nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        if (pwallet->IsOutputSpent(hashTx, i))
            continue;
        nCredit += pwallet->GetOutputCredit(vout[i], OWNERSHIP_WATCH_ONLY);
        if (!InMoneyRange(nCredit))
            throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
    }
    nAvailableWatchCreditCached = nCredit;
    fAvailableWatchCreditCached = true;
    return nCredit;
}

bool CWalletTx::IsMaturing() const
{
    return (IsCoinbaseTx() || IsCoinstakeTx()) && pwallet->TxStatus(*this).nBlocksToMaturity > 0;
}

bool CWalletTx::IsTrustedTx() const
{
    return pwallet && pwallet->TxStatus(*this).fTrusted;
}

void CWalletTx::GetAmounts(std::list<std::pair<CTxDestination, int64_t> >& listReceived,
                           std::list<std::pair<CTxDestination, int64_t> >& listSent, int64_t& nFee,
                           std::string& strSentAccount, int filter) const
{
    LOCK(pwallet->cs_wallet);
    nFee = 0;
    listReceived.clear();
    listSent.clear();
    strSentAccount = strFromAccount;
    const int64_t nDebit = GetDebit(filter);
    if (nDebit > 0)
        nFee = nDebit - GetValueOut();
    for (const CTxOut& txout : vout) {
        // The empty first output of a coinstake, and the marker output of a stealth payment,
        // carry no money.
        if (txout.scriptPubKey.empty() || IsNarrationMarker(txout.scriptPubKey))
            continue;
        const KeyOwnership fIsMine = pwallet->IsMineOutput(txout);
        if (nDebit > 0) {
            if (pwallet->IsChange(txout))
                continue;
        } else if (!(fIsMine & filter)) {
            continue;
        }
        CTxDestination address;
        if (!ExtractScriptDestination(txout.scriptPubKey, address)) {
            LogFormatted("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n",
                         GetHash().ToString());
            address = CNoDestination();
        }
        if (nDebit > 0)
            listSent.push_back(std::make_pair(address, txout.nValue));
        if (fIsMine & filter)
            listReceived.push_back(std::make_pair(address, txout.nValue));
    }
}

void CWalletTx::AmountsForAccount(const std::string& strAccount, int64_t& nReceived, int64_t& nSent,
                                  int64_t& nFee, int filter) const
{
    nReceived = nSent = nFee = 0;
    int64_t allFee = 0;
    std::string strSentAccount;
    std::list<std::pair<CTxDestination, int64_t> > listReceived;
    std::list<std::pair<CTxDestination, int64_t> > listSent;
    GetAmounts(listReceived, listSent, allFee, strSentAccount, filter);
    if (strAccount == strSentAccount) {
        for (const auto& s : listSent)
            nSent += s.second;
        nFee = allFee;
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& r : listReceived) {
        const auto mi = pwallet->mapAddressBook.find(r.first);
        if (mi != pwallet->mapAddressBook.end() ? mi->second == strAccount : strAccount.empty())
            nReceived += r.second;
    }
}
