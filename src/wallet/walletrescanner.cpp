// Keeping the wallet in step with the chain and its own transactions alive on the network: the
// block rescan, the repair and re-submission pass, the check and repair of spent flags against the
// transaction index, the periodic rebroadcast and the peer-request counter.
#include "wallet/walletrescanner.h"

#include "util/amount.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"

#include <algorithm>
#include <set>
#include <vector>

// Brings the wallet's records into line with the chain and sends its waiting transactions out
// again, working directly on the wallet's map, flags and locks. Blocks feed AddIfMine, while the
// transaction index serves as the reference for spent flags. One repair pass only adds missed
// spends, then rescans and resubmits; the other corrects flags in both directions or merely
// reports them. cs_main is taken before cs_wallet, and both must be recursive because the first
// repair pass starts the rescan while holding them.
int CWalletRescanner::RescanBlocks(const CBlockIndexEntry* pindexStart, bool fUpdate)
{
    int ret = 0;
    LOCK2(cs_main, wallet.cs_wallet);
    const CBlockIndexEntry* pentry = pindexStart;
    while (pentry) {
        // With a first key at 500000, blocks stamped before 492800 are passed over unread; the two
        // hours of slack cover inexact block times. If no first key time is set, every block from
        // pindexStart on is read.
        if (wallet.nTimeFirstKey &&
            static_cast<int64_t>(pentry->nTime) < wallet.nTimeFirstKey - 7200) {
            pentry = wallet.Chain().NextMainEntry(pentry);
            continue;
        }
        CBlock block;
        // An unreadable block counts as empty, so one failed read does not end the rescan.
        if (!wallet.Chain().ReadBlock(pentry, block))
            block = CBlock();
        for (const CTransaction& tx : block.vtx) {
            // Counts the transactions AddIfMine reports as added or updated; the re-submission
            // pass uses a count above zero as its sign to go round again.
            if (wallet.AddIfMine(tx, &block, fUpdate))
                ret++;
        }
        pentry = wallet.Chain().NextMainEntry(pentry);
    }
    return ret;
}

// Repairs entries the index knows and resubmits those it does not. Marking a missed spend triggers
// a full rescan, and whatever that adds is examined in a new pass, since it may bring further
// spends or parents.
void CWalletRescanner::ReacceptWalletTransactions()
{
    bool fRepeat = true;
    while (fRepeat) {
        fRepeat = false;
        bool fMissing = false;
        {
            LOCK2(cs_main, wallet.cs_wallet);
            // Shared by the whole pass: an ancestor submitted for one entry is not offered again
            // when the loop reaches its own entry. A new pass starts afresh.
            std::set<uint256> setSubmitted;
            for (auto& item : wallet.mapWallet) {
                CWalletTx& wtx = item.second;
                // An entry that is not stored under its own hash is passed over.
                if (wtx.GetHash() != item.first)
                    continue;
                const int nDepth = wallet.Chain().GetChainDepth(wtx, true);
                if (!wtx.IsCoinbaseTx() && nDepth < 0)
                    (void)wallet.Chain().AcceptToMemoryPool(wtx);
                // The paying output of a generated transaction is output 0 for a coinbase and
                // output 1 for a coinstake. Once it is marked spent there is nothing left to
                // repair or submit.
                if ((wtx.IsCoinbaseTx() && wtx.IsSpent(0)) ||
                    (wtx.IsCoinstakeTx() && wtx.vout.size() > 1 && wtx.IsSpent(1)))
                    continue;
                std::vector<bool> vSpent;
                if (wallet.Chain().ReadTxSpends(wtx.GetHash(), vSpent)) {
                    // vSpent[i] and vout[i] must describe the same output, so a difference in
                    // length rules out the comparison.
                    if (vSpent.size() != wtx.vout.size()) {
                        LogFormatted(
                            "ERROR: ReacceptWalletTransactions() : txindex.vSpent.size() "
                            "%u != wtx.vout.size() %u\n",
                            static_cast<unsigned int>(vSpent.size()),
                            static_cast<unsigned int>(wtx.vout.size()));
                        continue;
                    }
                    bool fUpdated = false;
                    for (unsigned int i = 0; i < vSpent.size(); i++) {
                        if (wtx.IsSpent(i))
                            continue;
                        // Flags are only ever set here, not cleared: a spend known to the wallet
                        // but not to the index may still be waiting in the pool.
                        if (vSpent[i] && wallet.IsMineOutput(wtx.vout[i]) != OwnershipNone) {
                            wtx.MarkSpent(i);
                            fUpdated = true;
                            fMissing = true;
                        }
                    }
                    if (fUpdated) {
                        LogFormatted("ReacceptWalletTransactions found spent coin %s TZX %s\n",
                                     FormatCoinAmount(wtx.GetCredit(OWNERSHIP_ALL)),
                                     wtx.GetHash().ToString());
                        wtx.InvalidateCaches();
                        // The mark stays in memory when the write fails; fTxWriteFailed records
                        // that the file lags behind.
                        if (!wtx.SaveToFile())
                            wallet.fTxWriteFailed = true;
                    }
                } else if (!wtx.IsCoinbaseTx() && !wtx.IsCoinstakeTx() &&
                           !setSubmitted.count(item.first)) {
                    (void)wtx.AcceptWithSupporting(setSubmitted);
                }
            }
            // Transactions submitted again are in the pool now.
            wallet.NoteStatusInputsChanged();
            if (fMissing && RescanBlocks(wallet.Chain().GenesisEntry()) > 0)
                fRepeat = true;
        }
    }
}

// Compares the spent flags of own outputs with the index. Both totals restart at zero and count
// mismatches of either kind: a lost coin of 5 and a spent coin of 3 give 2 mismatches and 8 in
// question. With fCheckOnly the totals and log lines are produced but no flag changes.
void CWalletRescanner::FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion,
                                     bool fCheckOnly)
{
    nMismatchFound = 0;
    nBalanceInQuestion = 0;

    LOCK2(cs_main, wallet.cs_wallet);
    std::vector<CWalletTx*> vCoins;
    vCoins.reserve(wallet.mapWallet.size());
    // The index records only spends in blocks: a coin that a wallet transaction in the memory
    // pool spends is spent all the same, not lost.
    std::set<COutPoint> setPoolSpent;
    // Pool spends are gathered over the whole wallet before any coin is judged, because the
    // spending entry may come after the coin in the map.
    for (auto& entry : wallet.mapWallet) {
        vCoins.push_back(&entry.second);
        if (wallet.Chain().GetChainDepth(entry.second, true) == 0) {
            for (const CTxIn& txin : entry.second.vin)
                setPoolSpent.insert(txin.prevout);
        }
    }

    for (CWalletTx* pcoin : vCoins) {
        std::vector<bool> vIndexSpent;
        // A transaction the index does not hold gives nothing to compare with, so its flags stay.
        if (!wallet.Chain().ReadTxSpends(pcoin->GetHash(), vIndexSpent))
            continue;
        for (unsigned int n = 0; n < pcoin->vout.size(); n++) {
            if (wallet.IsMineOutput(pcoin->vout[n]) == OwnershipNone)
                continue;
            // An output beyond the end of the index's list counts as unspent there.
            const bool fIndexSpent = n < vIndexSpent.size() && vIndexSpent[n];
            const bool fWalletSpent = pcoin->IsSpent(n);
            // Flags that agree need nothing. If the wallet says spent and the index does not, a
            // pool spend explains it; without one the coin is lost and gets unmarked. If only the
            // index says spent, the coin gets marked.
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
                wallet.fTxWriteFailed = true;
                LogFormatted("ERROR: FixSpentCoins() : could not store %s\n",
                             pcoin->GetHash().ToString());
            }
        }
    }
}

namespace {
// Read and written only by the message thread's unforced resends.
int64_t nNextResend = 0;
int64_t nLastResend = 0;
}  // namespace

// Unforced calls pass a random timer first, then a check that the chain's best received time is
// not older than the last resend. Forced calls go straight to sending and take all entries
// whatever their age; Rebroadcast still drops those not at depth 0.
void CWalletRescanner::ResendWalletTransactions(bool fForce)
{
    if (!fForce) {
        if (GetUnixTime() < nNextResend)
            return;
        const bool fFirst = (nNextResend == 0);
        // Set before the later checks, so a call that ends without sending also waits for a new
        // random delay.
        nNextResend = GetUnixTime() + GetRandIntBelow(30 * 60);
        if (fFirst)
            return;
        if (wallet.Chain().BestReceivedTime() < nLastResend)
            return;
        nLastResend = GetUnixTime();
    }
    LogFormatted("ResendWalletTransactions()\n");
    std::vector<CWalletTx*> vSorted;
    {
        // Rebroadcast reads the chain: cs_main before cs_wallet.
        LOCK2(cs_main, wallet.cs_wallet);
        const int64_t nBestReceived = wallet.Chain().BestReceivedTime();
        for (auto& item : wallet.mapWallet) {
            CWalletTx& wtx = item.second;
            if (fForce || nBestReceived - static_cast<int64_t>(wtx.nTimeReceived) > 5 * 60)
                vSorted.push_back(&wtx);
        }
        // Order of receipt puts parents normally ahead of their children; the stable sort keeps
        // map order for equal times. The pointers stay good because cs_wallet is held until the
        // last one is sent.
        std::stable_sort(vSorted.begin(), vSorted.end(),
                         [](const CWalletTx* a, const CWalletTx* b) {
                             return a->nTimeReceived < b->nTimeReceived;
                         });
        for (CWalletTx* pwtx : vSorted)
            pwtx->Rebroadcast("tx");
    }
}

// Raises the count of a hash the wallet already tracks; an unknown hash leaves the map unchanged,
// so peers' requests cannot make it grow.
void CWalletRescanner::Inventory(const uint256& hash)
{
    LOCK(wallet.cs_wallet);
    auto mi = wallet.mapRequestCount.find(hash);
    if (mi != wallet.mapRequestCount.end())
        mi->second++;
}
