// How transactions enter and change in the wallet: the one gate AddToWallet, the test whether a
// transaction concerns the wallet, the chain's notifications, smart times, order positions, the
// spends index and its conflicts, and the "-walletnotify" command.
#include "wallet/walletsyncer.h"

#include "util/logging.h"
#include "util/options.h"
#include "util/timedata.h"
#include "wallet/walletnotify.h"

// Chooses a time for display order from three values: the block's time, the latest time known so
// far, and the time of the closest earlier entry. Received at 1000 with the previous entry at 1200
// and a block time of 1500, latestNow becomes 1200 and the result is max(1200, min(1500, 1200)) =
// 1200.
void CWalletSyncer::ComputeSmartTime(CWalletTx& wtx, int64_t nBlockTime)
{
    const int64_t nTimeReceived = wtx.nTimeReceived;
    int64_t latestNow = nTimeReceived;
    int64_t latestEntry = 0;
    const int64_t latestTolerated = latestNow + 300;
    // The walk runs from the highest order position down and stops at the first entry within
    // tolerance, so normally just the last few entries are looked at.
    for (auto it = wallet.mapOrderedTx.rbegin(); it != wallet.mapOrderedTx.rend(); ++it) {
        CWalletTx* const pwtx = it->second.first;
        // The transaction being timed is already in the index by now. Its provisional smart time
        // equals its receive time and would otherwise be picked at once as the lower bound.
        if (pwtx == &wtx)
            continue;
        const CAccountMove* const pacentry = it->second.second;
        int64_t nSmartTime = 0;
        if (pwtx) {
            nSmartTime = pwtx->nTimeSmart;
            // An entry without a smart time is judged by its receive time instead; a zero would
            // pass the tolerance test and end the walk with no useful lower bound.
            if (!nSmartTime)
                nSmartTime = pwtx->nTimeReceived;
        } else {
            nSmartTime = pacentry->nTime;
        }
        if (nSmartTime <= latestTolerated) {
            latestEntry = nSmartTime;
            if (nSmartTime > latestNow)
                latestNow = nSmartTime;
            break;
        }
    }
    const uint32_t uBlock = static_cast<uint32_t>(nBlockTime);
    const uint32_t uNow = static_cast<uint32_t>(latestNow);
    const uint32_t uEntry = static_cast<uint32_t>(latestEntry);
    // The lower bound is applied last, so a block time older than the previous entry is lifted to
    // that entry's time.
    wtx.nTimeSmart = std::max(uEntry, std::min(uBlock, uNow));
}

// Works on the wallet's own maps, in two ways. From loading, the stored position and times are
// kept as read and nothing is written back. Otherwise a new entry gets a position and times here,
// an existing one is merged, and a failed save returns false before caches are dropped or
// listeners told.
bool CWalletSyncer::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    const uint256 hash = wtxIn.GetHash();
    if (fFromLoadWallet) {
        LOCK(wallet.cs_wallet);
        auto itOld = wallet.mapWallet.find(hash);
        // Index pairs are matched by the address of the map element, so this has to run while the
        // old element is still known, before its nOrderPos is overwritten.
        if (itOld != wallet.mapWallet.end()) {
            // The ordered index never points at a replaced entry.
            for (auto it = wallet.mapOrderedTx.begin(); it != wallet.mapOrderedTx.end();)
                it = it->second.first == &itOld->second ? wallet.mapOrderedTx.erase(it)
                                                        : std::next(it);
        }
        CWalletTx& wtx = wallet.mapWallet[hash];
        wtx = wtxIn;
        wtx.BindWallet(&wallet);  // noted as changed
        wallet.mapOrderedTx.insert(std::make_pair(wtx.nOrderPos, CWallet::TxPair(&wtx, nullptr)));
        // AddSpends looks the transaction up by hash, so it comes after the entry is filled. It
        // may also replace this entry's metadata with that of an earlier spender of the same
        // output.
        wallet.AddSpends(hash);
        return true;
    }

    // The block time is read from the chain: cs_main first, as everywhere.
    LOCK2(cs_main, wallet.cs_wallet);
    auto ret = wallet.mapWallet.insert(std::make_pair(hash, wtxIn));
    CWalletTx& wtx = ret.first->second;
    wtx.BindWallet(&wallet);
    const bool fInsertedNew = ret.second;
    if (fInsertedNew) {
        wtx.nTimeReceived = static_cast<uint32_t>(GetPeerAdjustedTime());
        wtx.nOrderPos = wallet.NextOrderPosition();
        // This must precede ComputeSmartTime, and the position must be assigned before it, as it
        // is the index key.
        wallet.mapOrderedTx.insert(std::make_pair(wtx.nOrderPos, CWallet::TxPair(&wtx, nullptr)));
        wtx.nTimeSmart = wtx.nTimeReceived;
        if (wtxIn.hashBlock != 0) {
            int64_t nBlockTime = 0;
            bool fMainChain = false;
            bool fKnown = false;
            fKnown = wallet.Chain().LookupBlockTime(wtxIn.hashBlock, nBlockTime, fMainChain);
            if (fKnown) {
                ComputeSmartTime(wtx, nBlockTime);
            } else {
                LogFormatted("wallet.AddToWallet() : found %s in block %s not in index\n",
                             hash.ToString(), wtxIn.hashBlock.ToString());
            }
        }
    }

    bool fUpdated = false;
    if (!fInsertedNew) {
        if (wtxIn.hashBlock != 0 && wtxIn.hashBlock != wtx.hashBlock) {
            wtx.hashBlock = wtxIn.hashBlock;
            fUpdated = true;
        }
        // The branch and the index are taken over together, since a merkle branch proves a
        // transaction only at its own position in the block.
        if (wtxIn.nIndex != -1 &&
            (wtxIn.vMerkleBranch != wtx.vMerkleBranch || wtxIn.nIndex != wtx.nIndex)) {
            wtx.vMerkleBranch = wtxIn.vMerkleBranch;
            wtx.nIndex = wtxIn.nIndex;
            fUpdated = true;
        }
        // fFromMe can go from false to true here but never back.
        if (wtxIn.fFromMe && wtxIn.fFromMe != wtx.fFromMe) {
            wtx.fFromMe = wtxIn.fFromMe;
            fUpdated = true;
        }
        // The bitwise form always evaluates UpdateSpent, so the incoming spent flags are merged
        // even when an earlier field has already set fUpdated.
        fUpdated |= wtx.UpdateSpent(wtxIn.vfSpent);
    }

    LogFormatted("wallet.AddToWallet %s  %s%s\n", hash.ToString(), fInsertedNew ? "new" : "",
                 fUpdated ? "update" : "");

    // The save comes before the notification, so listeners and the command hear only of
    // transactions whose record was written, needed no new write, or belong to a wallet without a
    // file.
    if (fInsertedNew || fUpdated) {
        if (!wtx.SaveToFile()) {
            // Until a record is written the locator stays put, so the next start's rescan finds
            // the transaction again.
            wallet.fTxWriteFailed = true;
            LogFormatted(
                "ERROR: wallet.AddToWallet() : could not write transaction %s; the wallet's "
                "best-block locator is held back until it is saved\n",
                hash.ToString());
            return false;
        }
    }

    wtx.InvalidateCaches();
    wallet.NotifyTransactionChanged(&wallet, hash, fInsertedNew ? CT_NEW : CT_UPDATED);

    const std::string strCmd = GetOptionString("-walletnotify", "");
    if (!strCmd.empty())
        PostWalletNotifyCommand(WalletNotifyCommand(strCmd, hash.GetHexString()));
    return true;
}

// Builds a wallet entry from a plain transaction and passes it to the wallet's AddToWallet. With
// fUpdate false a known transaction is refused before the stealth scan, so neither keys nor
// narrations are looked for.
bool CWalletSyncer::AddIfMine(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    const uint256 hash = tx.GetHash();
    // The merkle branch is read from the chain: cs_main first, as everywhere.
    LOCK2(cs_main, wallet.cs_wallet);
    const bool fExisted = wallet.mapWallet.count(hash) != 0;
    if (fExisted && !fUpdate)
        return false;
    // Before the ownership test: a payment to a stealth address adds the key that owns it.
    WalletValueMap mapNarr;
    (void)wallet.FindStealthTransactions(tx, mapNarr);
    // The debit test catches a transaction that spends the wallet's coins while paying only
    // others. For a known transaction the test is skipped, so later changes still reach its entry.
    if (!fExisted && !wallet.PaysWallet(tx) && wallet.GetDebit(tx, OWNERSHIP_ALL) <= 0)
        return false;
    CWalletTx wtx(&wallet, tx);
    for (const auto& narration : mapNarr)
        wtx.mapValue.insert(narration);
    if (pblock)
        (void)wallet.Chain().SetMerkleBranch(wtx, pblock);
    return wallet.AddToWallet(wtx, false);
}

// Handles a transaction the chain connected or disconnected. The inputs are visited only after
// AddIfMine accepted it, so a transaction foreign to the wallet, or one that could not be saved,
// leaves its parents untouched.
void CWalletSyncer::SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    LOCK2(cs_main, wallet.cs_wallet);
    if (!wallet.AddIfMine(tx, pblock, true))
        return;
    // Only parents held in the wallet matter; inputs spending other people's outputs find no entry
    // and are passed over.
    for (const CTxIn& txin : tx.vin) {
        auto it = wallet.mapWallet.find(txin.prevout.hash);
        if (it == wallet.mapWallet.end())
            continue;
        CWalletTx& prev = it->second;
        prev.InvalidateCaches();
        // A wallet transaction seen spending the wallet's own output marks it spent at once;
        // otherwise the coin would count in the balance until the next start's repair pass.
        if (fConnect && !tx.IsCoinbaseTx() && txin.prevout.n < prev.vout.size() &&
            wallet.IsMineOutput(prev.vout[txin.prevout.n]) != OwnershipNone &&
            !prev.IsSpent(txin.prevout.n)) {
            // The IsSpent test before this keeps a repeated connect from writing and announcing
            // the parent again.
            prev.MarkSpent(txin.prevout.n);
            if (!prev.SaveToFile())
                wallet.fTxWriteFailed = true;
            wallet.NotifyTransactionChanged(&wallet, prev.GetHash(), CT_UPDATED);
        }
    }
    // When the transaction is connected, this second pass finds it already in the wallet, so it is
    // merged and written again only if something differs.
    if (fConnect) {
        (void)wallet.AddIfMine(tx, pblock, true);
    } else if (tx.IsCoinstakeTx() && wallet.GetDebit(tx, OWNERSHIP_ALL) > 0) {
        wallet.ReleaseStakeInputs(tx);
    }
}

// Undoes the spent marks of a coinstake's inputs, one parent at a time, and saves each. A failed
// save does not stop the loop: the other inputs are still released, and the flag holds the
// best-block locator back.
void CWalletSyncer::ReleaseStakeInputs(const CTransaction& tx)
{
    if (!tx.IsCoinstakeTx() || wallet.GetDebit(tx, OWNERSHIP_ALL) <= 0)
        return;
    LOCK(wallet.cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        auto it = wallet.mapWallet.find(txin.prevout.hash);
        if (it == wallet.mapWallet.end())
            continue;
        CWalletTx& prev = it->second;
        if (txin.prevout.n >= prev.vout.size() ||
            wallet.IsMineOutput(prev.vout[txin.prevout.n]) == OwnershipNone)
            continue;
        prev.MarkUnspent(txin.prevout.n);
        if (!prev.SaveToFile())
            wallet.fTxWriteFailed = true;
    }
}

// Order matters: the index pairs are removed while the entry still exists, as they are found by
// its address, then the entry goes, then its record on disk. An unknown hash returns before the
// database is opened.
void CWalletSyncer::EraseFromWallet(const uint256& hash)
{
    if (!wallet.fFileBacked)
        return;
    LOCK(wallet.cs_wallet);
    auto itWtx = wallet.mapWallet.find(hash);
    if (itWtx == wallet.mapWallet.end())
        return;
    // The ordered index never points at an erased entry.
    for (auto it = wallet.mapOrderedTx.begin(); it != wallet.mapOrderedTx.end();)
        it = it->second.first == &itWtx->second ? wallet.mapOrderedTx.erase(it) : std::next(it);
    wallet.mapWallet.erase(itWtx);
    // The transactions that spent it lose a parent: their trust is to be asked again.
    wallet.NoteStatusInputsChanged();
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    (void)walletdb.EraseTransaction(hash);
}

// Only refreshes what is cached and tells listeners; no field changes, so nothing is saved. False
// means the wallet does not hold the transaction.
bool CWalletSyncer::UpdatedTransaction(const uint256& hashTx)
{
    LOCK(wallet.cs_wallet);
    auto it = wallet.mapWallet.find(hashTx);
    if (it == wallet.mapWallet.end())
        return false;
    // An instant lock or another change the chain saw: its depth is to be asked again.
    it->second.InvalidateCaches();
    wallet.NotifyTransactionChanged(&wallet, hashTx, CT_UPDATED);
    return true;
}

// The locator on disk marks how far the wallet is known to be complete, so it moves only while
// every transaction write has succeeded.
void CWalletSyncer::SetBestChain(const CBlockLocator& loc)
{
    if (wallet.fTxWriteFailed) {
        LogFormatted(
            "ERROR: CWallet::SetBestChain() : a wallet transaction is not saved; the "
            "best-block locator is kept where it was\n");
        return;
    }
    CWalletDB walletdb(wallet.strWalletFile, "r+");
    (void)walletdb.StoreBestBlockLocator(loc);
}

// The caller must hold cs_wallet; otherwise two transactions could be given the same position. The
// counter is advanced in memory first and its new value stored, so a later start continues after
// the position returned.
int64_t CWalletSyncer::NextOrderPosition(CWalletDB* pwalletdb)
{
    AssertLockHeld(wallet.cs_wallet);
    const int64_t nRet = wallet.nOrderPosNext++;
    if (!pwalletdb)
        pwalletdb = wallet.pwalletdbSend;
    // While the wallet has a send handle the counter is written through it, beside the other
    // records of that send.
    if (pwalletdb) {
        (void)pwalletdb->StoreOrderPosNext(wallet.nOrderPosNext);
    } else {
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        (void)walletdb.StoreOrderPosNext(wallet.nOrderPosNext);
    }
    return nRet;
}

// Records each input of a wallet transaction in the spends index. An unknown id is ignored, and a
// coinbase has no real outpoint to record.
void CWalletSyncer::AddSpends(const uint256& wtxid)
{
    AssertLockHeld(wallet.cs_wallet);
    auto it = wallet.mapWallet.find(wtxid);
    if (it == wallet.mapWallet.end() || it->second.IsCoinbaseTx())
        return;
    for (const CTxIn& txin : it->second.vin)
        wallet.AddSpend(txin.prevout, wtxid);
}

// mapSpends is a multimap, so a second spender of an outpoint is added beside the first rather
// than replacing it. The range is fetched after the insert so that the new spender takes part in
// the metadata copy.
void CWalletSyncer::AddSpend(const COutPoint& outpoint, const uint256& wtxid)
{
    AssertLockHeld(wallet.cs_wallet);
    wallet.mapSpends.insert(std::make_pair(outpoint, wtxid));
    wallet.SyncSpendMetadata(wallet.mapSpends.equal_range(outpoint));
}

// Picks the spender with the lowest order position as the source and copies its metadata to the
// others in the range. With a single spender, source and target are the same entry and nothing
// changes.
void CWalletSyncer::SyncSpendMetadata(std::pair<std::multimap<COutPoint, uint256>::iterator,
                                                std::multimap<COutPoint, uint256>::iterator>
                                          range)
{
    AssertLockHeld(wallet.cs_wallet);
    int nMinOrderPos = 2147483647;
    const CWalletTx* copyFrom = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        auto itWtx = wallet.mapWallet.find(it->second);
        // An id can outlast its transaction, because EraseFromWallet removes the wallet entry but
        // not its records in mapSpends.
        if (itWtx == wallet.mapWallet.end())
            continue;
        const int n = static_cast<int>(static_cast<int32_t>(itWtx->second.nOrderPos));
        if (n < nMinOrderPos) {
            nMinOrderPos = n;
            copyFrom = &itWtx->second;
        }
    }
    if (!copyFrom)
        return;
    for (auto it = range.first; it != range.second; ++it) {
        auto itWtx = wallet.mapWallet.find(it->second);
        if (itWtx == wallet.mapWallet.end())
            continue;
        CWalletTx& copyTo = itWtx->second;
        if (copyFrom == &copyTo)
            continue;
        copyTo.mapValue = copyFrom->mapValue;
        copyTo.vOrderForm = copyFrom->vOrderForm;
        copyTo.nTimeSmart = copyFrom->nTimeSmart;
        copyTo.fFromMe = copyFrom->fFromMe;
        copyTo.strFromAccount = copyFrom->strFromAccount;
    }
}

// The result includes txid itself whenever one of its inputs is contested;
// CWalletTx::ConflictingTxids removes it. A set is used because two transactions may share several
// inputs and would otherwise be listed more than once.
std::set<uint256> CWalletSyncer::ConflictingTxids(const uint256& txid) const
{
    std::set<uint256> result;
    LOCK(wallet.cs_wallet);
    auto it = wallet.mapWallet.find(txid);
    if (it == wallet.mapWallet.end())
        return result;
    for (const CTxIn& txin : it->second.vin) {
        if (wallet.mapSpends.count(txin.prevout) <= 1)
            continue;
        const auto range = wallet.mapSpends.equal_range(txin.prevout);
        for (auto itSpend = range.first; itSpend != range.second; ++itSpend)
            result.insert(itSpend->second);
    }
    return result;
}

// Drops the cached figures of every entry under one lock, so a reader holding cs_wallet does not
// see some entries refreshed and others not. Nothing is written and no notification is sent.
void CWalletSyncer::InvalidateCaches()
{
    LOCK(wallet.cs_wallet);
    wallet.NoteStatusInputsChanged();
    for (auto& entry : wallet.mapWallet)
        entry.second.InvalidateCaches();
}
