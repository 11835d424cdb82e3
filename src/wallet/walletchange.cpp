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

std::map<CTxDestination, int64_t> CWallet::BalancesByAddress() const
{
    std::map<CTxDestination, int64_t> balances;
    LOCK2(cs_main, cs_wallet);
    for (const auto& entry : mapWallet) {
        const CWalletTx* pcoin = &entry.second;
        if (!Chain().IsFinal(*pcoin) || !pcoin->IsTrustedTx())
            continue;
        if ((pcoin->IsCoinbaseTx() || pcoin->IsCoinstakeTx()) &&
            Chain().BlocksUntilMature(*pcoin) > 0)
            continue;
        const int nDepth = Chain().GetChainDepth(*pcoin, true);
        if (nDepth < (pcoin->GetDebit(OWNERSHIP_ALL) > 0 ? 0 : 1))
            continue;
        for (unsigned int i = 0; i < pcoin->vout.size(); i++) {
            if (IsMineOutput(pcoin->vout[i]) == OwnershipNone)
                continue;
            CTxDestination addr;
            if (!ExtractScriptDestination(pcoin->vout[i].scriptPubKey, addr))
                continue;
            balances[addr] += pcoin->IsSpent(i) ? 0 : pcoin->vout[i].nValue;
        }
    }
    return balances;
}

std::set<std::set<CTxDestination>> CWallet::GroupLinkedAddresses() const
{
    std::set<std::set<CTxDestination>> groupings;
    std::set<CTxDestination> grouping;

    for (const auto& entry : mapWallet) {
        const CWalletTx* pcoin = &entry.second;
        if (!pcoin->vin.empty() && IsMineInput(pcoin->vin[0]) != OwnershipNone) {
            bool fAnyMine = false;
            for (const CTxIn& txin : pcoin->vin) {
                if (IsMineInput(txin) == OwnershipNone)
                    continue;
                const CWalletTx* prev = FindWalletTx(txin.prevout.hash);
                CTxDestination address;
                if (!prev || txin.prevout.n >= prev->vout.size() ||
                    !ExtractScriptDestination(prev->vout[txin.prevout.n].scriptPubKey, address))
                    continue;
                grouping.insert(address);
                fAnyMine = true;
            }
            if (fAnyMine) {
                for (const CTxOut& txout : pcoin->vout) {
                    CTxDestination txoutAddr;
                    if (IsChange(txout) && ExtractScriptDestination(txout.scriptPubKey, txoutAddr))
                        grouping.insert(txoutAddr);
                }
            }
            if (!grouping.empty()) {
                groupings.insert(grouping);
                grouping.clear();
            }
        }

        for (const CTxOut& txout : pcoin->vout) {
            CTxDestination address;
            if (IsMineOutput(txout) == OwnershipNone ||
                !ExtractScriptDestination(txout.scriptPubKey, address))
                continue;
            grouping.insert(address);
            groupings.insert(grouping);
            grouping.clear();
        }
    }

    // Merge groups that share an address, each merged group kept once.
    std::set<std::set<CTxDestination>*> uniqueGroupings;
    std::map<CTxDestination, std::set<CTxDestination>*> setmap;
    std::vector<std::unique_ptr<std::set<CTxDestination>>> owned;
    for (const std::set<CTxDestination>& raw : groupings) {
        std::set<std::set<CTxDestination>*> hits;
        for (const CTxDestination& address : raw) {
            auto it = setmap.find(address);
            if (it != setmap.end())
                hits.insert(it->second);
        }
        owned.push_back(std::make_unique<std::set<CTxDestination>>(raw));
        std::set<CTxDestination>* merged = owned.back().get();
        for (std::set<CTxDestination>* hit : hits) {
            merged->insert(hit->begin(), hit->end());
            uniqueGroupings.erase(hit);
        }
        uniqueGroupings.insert(merged);
        for (const CTxDestination& element : *merged)
            setmap[element] = merged;
    }

    std::set<std::set<CTxDestination>> result;
    for (const std::set<CTxDestination>* group : uniqueGroupings)
        result.insert(*group);
    return result;
}
