// How transactions enter and change in the wallet: the one gate AddToWallet, the test whether a
// transaction concerns the wallet, the chain's notifications, smart times, order positions, the
// spends index and its conflicts, and the "-walletnotify" command.
#include "wallet/wallet.h"

#include "util/logging.h"
#include "util/options.h"
#include "util/timedata.h"
#include "wallet/walletnotify.h"

// Returns false for an entry not bound to a wallet and true when there was nothing to write to, so
// callers can read false as a record that did not reach the disk.
bool CWalletTx::SaveToFile() const
{
    if (!pwallet)
        return false;
    // A wallet without a file keeps its transactions in memory only.
    if (pwallet->strWalletFile.empty())
        return true;
    LOCK(pwallet->cs_wallet);
    // When the wallet offers its send handle the record goes through that one, and a database
    // handle of its own is opened only when there is none.
    if (CWalletDB* pdb = pwallet->SendRecordHandle())
        return pdb->StoreTransaction(GetHash(), *this);
    CWalletDB walletdb(pwallet->strWalletFile, "r+");
    return walletdb.StoreTransaction(GetHash(), *this);
}

// The wallet's lookup gives all the spenders of a contested output, this transaction among them,
// so its own hash is taken out before the set is returned.
std::set<uint256> CWalletTx::ConflictingTxids() const
{
    std::set<uint256> result;
    if (!pwallet)
        return result;
    const uint256 myHash = GetHash();
    result = pwallet->ConflictingTxids(myHash);
    result.erase(myHash);
    return result;
}

// Sets nTimeSmart to the block time, held between the time of the newest tolerated other entry and
// the latest known "now". Received at 1000 with a block time of 900 and a previous entry at 950,
// the result is max(950, min(900, 1000)) = 950, so the transaction does not sort before the one
// already there.
void CWallet::ComputeSmartTime(CWalletTx& wtx, int64_t nBlockTime)
{
    const int64_t nTimeReceived = wtx.nTimeReceived;
    int64_t latestNow = nTimeReceived;
    int64_t latestEntry = 0;
    const int64_t latestTolerated = latestNow + 300;
    for (auto it = mapOrderedTx.rbegin(); it != mapOrderedTx.rend(); ++it) {
        CWalletTx* const pwtx = it->second.first;
        // AddToWallet puts the transaction into mapOrderedTx before calling here, so it meets
        // itself in the walk and must not serve as its own lower bound.
        if (pwtx == &wtx)
            continue;
        // An index pair holds either a transaction or an account move. The second pointer is read
        // only when the first is null.
        const CAccountMove* const pacentry = it->second.second;
        int64_t nSmartTime = 0;
        if (pwtx) {
            nSmartTime = pwtx->nTimeSmart;
            if (!nSmartTime)
                nSmartTime = pwtx->nTimeReceived;
        } else {
            nSmartTime = pacentry->nTime;
        }
        // Entries more than 300 seconds ahead of the receive time are passed over and the walk
        // goes on to older positions. With a receive time of 1000, an entry at 1400 is skipped,
        // while one at 1200 is taken and also raises latestNow to 1200.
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
    // latestNow is never below latestEntry, so the two bounds cannot cross. If no entry was
    // tolerated, latestEntry is 0 and only the upper bound acts.
    wtx.nTimeSmart = std::max(uEntry, std::min(uBlock, uNow));
}

// Loading replaces the entry in memory and neither writes nor notifies. The other path inserts or
// merges, saves what changed, then notifies. False means the record could not be written; the
// entry in memory stays, changed as it is.
bool CWallet::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    const uint256 hash = wtxIn.GetHash();
    if (fFromLoadWallet) {
        LOCK(cs_wallet);
        auto itOld = mapWallet.find(hash);
        // The assignment below reuses the same map node, so an index pair left from before would
        // point at the new contents under the old position, and the transaction would be listed
        // twice.
        if (itOld != mapWallet.end()) {
            // The ordered index never points at a replaced entry.
            for (auto it = mapOrderedTx.begin(); it != mapOrderedTx.end();)
                it = it->second.first == &itOld->second ? mapOrderedTx.erase(it) : std::next(it);
        }
        CWalletTx& wtx = mapWallet[hash];
        wtx = wtxIn;
        wtx.BindWallet(this);  // noted as changed
        mapOrderedTx.insert(std::make_pair(wtx.nOrderPos, TxPair(&wtx, nullptr)));
        AddSpends(hash);
        return true;
    }

    // The block time is read from the chain: cs_main first, as everywhere.
    LOCK2(cs_main, cs_wallet);
    // insert leaves an existing entry untouched, and ret.second tells the new case from the merge
    // further down. mapOrderedTx keeps the address of the map's element, not of wtxIn.
    auto ret = mapWallet.insert(std::make_pair(hash, wtxIn));
    CWalletTx& wtx = ret.first->second;
    wtx.BindWallet(this);
    const bool fInsertedNew = ret.second;
    if (fInsertedNew) {
        wtx.nTimeReceived = static_cast<uint32_t>(GetPeerAdjustedTime());
        wtx.nOrderPos = NextOrderPosition();
        mapOrderedTx.insert(std::make_pair(wtx.nOrderPos, TxPair(&wtx, nullptr)));
        wtx.nTimeSmart = wtx.nTimeReceived;
        // The receive time set above stays as the smart time when the transaction has no block or
        // the block cannot be looked up.
        if (wtxIn.hashBlock != 0) {
            int64_t nBlockTime = 0;
            bool fMainChain = false;
            bool fKnown = false;
            fKnown = Chain().LookupBlockTime(wtxIn.hashBlock, nBlockTime, fMainChain);
            if (fKnown) {
                ComputeSmartTime(wtx, nBlockTime);
            } else {
                LogFormatted("AddToWallet() : found %s in block %s not in index\n", hash.ToString(),
                             wtxIn.hashBlock.ToString());
            }
        }
    }

    bool fUpdated = false;
    // A merge only adds knowledge: a zero block hash, an index of -1 or an unset fFromMe in the
    // incoming copy leaves the stored value alone. A copy seen outside a block therefore does not
    // wipe the block already recorded.
    if (!fInsertedNew) {
        if (wtxIn.hashBlock != 0 && wtxIn.hashBlock != wtx.hashBlock) {
            wtx.hashBlock = wtxIn.hashBlock;
            fUpdated = true;
        }
        if (wtxIn.nIndex != -1 &&
            (wtxIn.vMerkleBranch != wtx.vMerkleBranch || wtxIn.nIndex != wtx.nIndex)) {
            wtx.vMerkleBranch = wtxIn.vMerkleBranch;
            wtx.nIndex = wtxIn.nIndex;
            fUpdated = true;
        }
        if (wtxIn.fFromMe && wtxIn.fFromMe != wtx.fFromMe) {
            wtx.fFromMe = wtxIn.fFromMe;
            fUpdated = true;
        }
        fUpdated |= wtx.UpdateSpent(wtxIn.vfSpent);
    }

    LogFormatted("AddToWallet %s  %s%s\n", hash.ToString(), fInsertedNew ? "new" : "",
                 fUpdated ? "update" : "");

    // A repeated sighting that changes nothing costs no disk write, though the notification and
    // the command below still go out for it.
    if (fInsertedNew || fUpdated) {
        if (!wtx.SaveToFile()) {
            // Until a record is written the locator stays put, so the next start's rescan finds
            // the transaction again.
            fTxWriteFailed = true;
            LogFormatted(
                "ERROR: AddToWallet() : could not write transaction %s; the wallet's "
                "best-block locator is held back until it is saved\n",
                hash.ToString());
            return false;
        }
    }

    wtx.InvalidateCaches();
    NotifyTransactionChanged(this, hash, fInsertedNew ? CT_NEW : CT_UPDATED);

    const std::string strCmd = GetOptionString("-walletnotify", "");
    if (!strCmd.empty())
        PostWalletNotifyCommand(WalletNotifyCommand(strCmd, hash.GetHexString()));
    return true;
}

// A transaction already in the wallet skips the ownership test and goes on to be merged if fUpdate
// is set. A new one must pay the wallet or spend from it. False also covers a failed write in
// AddToWallet.
bool CWallet::AddIfMine(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    const uint256 hash = tx.GetHash();
    // The merkle branch is read from the chain: cs_main first, as everywhere.
    LOCK2(cs_main, cs_wallet);
    const bool fExisted = mapWallet.count(hash) != 0;
    if (fExisted && !fUpdate)
        return false;
    // Before the ownership test: a payment to a stealth address adds the key that owns it.
    WalletValueMap mapNarr;
    (void)FindStealthTransactions(tx, mapNarr);
    if (!fExisted && !PaysWallet(tx) && GetDebit(tx, OWNERSHIP_ALL) <= 0)
        return false;
    CWalletTx wtx(this, tx);
    // Narrations have to be in mapValue before AddToWallet is called, which takes that map over
    // only as part of a new entry.
    for (const auto& narration : mapNarr)
        wtx.mapValue.insert(narration);
    if (pblock)
        (void)Chain().SetMerkleBranch(wtx, pblock);
    return AddToWallet(wtx, false);
}

// Adds or merges the transaction first, and goes on to the inputs only if that succeeded. The
// locks are held throughout and taken again inside AddIfMine, so they must allow recursive
// locking.
void CWallet::SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    LOCK2(cs_main, cs_wallet);
    if (!AddIfMine(tx, pblock, true))
        return;
    for (const CTxIn& txin : tx.vin) {
        auto it = mapWallet.find(txin.prevout.hash);
        if (it == mapWallet.end())
            continue;
        CWalletTx& prev = it->second;
        // The parent's cached figures depend on who spends it, so they are dropped on connect and
        // disconnect alike, before any spent mark is considered.
        prev.InvalidateCaches();
        // A wallet transaction seen spending the wallet's own output marks it spent at once;
        // otherwise the coin would count in the balance until the next start's repair pass.
        if (fConnect && !tx.IsCoinbaseTx() && txin.prevout.n < prev.vout.size() &&
            IsMineOutput(prev.vout[txin.prevout.n]) != OwnershipNone &&
            !prev.IsSpent(txin.prevout.n)) {
            prev.MarkSpent(txin.prevout.n);
            if (!prev.SaveToFile())
                fTxWriteFailed = true;
            NotifyTransactionChanged(this, prev.GetHash(), CT_UPDATED);
        }
    }
    // On disconnect only a coinstake that spends the wallet's coins has its inputs released here;
    // the spent marks made for other transactions are left as they are.
    if (fConnect) {
        (void)AddIfMine(tx, pblock, true);
    } else if (tx.IsCoinstakeTx() && GetDebit(tx, OWNERSHIP_ALL) > 0) {
        ReleaseStakeInputs(tx);
    }
}

// Makes the wallet's outputs consumed by a coinstake spendable again. The coinstake and debit
// tests are repeated here, so a direct call with another kind of transaction changes nothing.
void CWallet::ReleaseStakeInputs(const CTransaction& tx)
{
    if (!tx.IsCoinstakeTx() || GetDebit(tx, OWNERSHIP_ALL) <= 0)
        return;
    LOCK(cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        auto it = mapWallet.find(txin.prevout.hash);
        if (it == mapWallet.end())
            continue;
        CWalletTx& prev = it->second;
        // The range test must come first, since the index comes from the spending transaction and
        // is then used on the parent's vout.
        if (txin.prevout.n >= prev.vout.size() ||
            IsMineOutput(prev.vout[txin.prevout.n]) == OwnershipNone)
            continue;
        prev.MarkUnspent(txin.prevout.n);
        if (!prev.SaveToFile())
            fTxWriteFailed = true;
    }
}

// Does nothing at all, not even in memory, for a wallet that is not file backed. mapSpends is not
// touched, so an id found there may have no entry in mapWallet.
void CWallet::EraseFromWallet(const uint256& hash)
{
    if (!fFileBacked)
        return;
    LOCK(cs_wallet);
    auto itWtx = mapWallet.find(hash);
    if (itWtx == mapWallet.end())
        return;
    // The ordered index never points at an erased entry.
    for (auto it = mapOrderedTx.begin(); it != mapOrderedTx.end();)
        it = it->second.first == &itWtx->second ? mapOrderedTx.erase(it) : std::next(it);
    mapWallet.erase(itWtx);
    // The transactions that spent it lose a parent: their trust is to be asked again.
    NoteStatusInputsChanged();
    CWalletDB walletdb(strWalletFile, "r+");
    (void)walletdb.EraseTransaction(hash);
}

bool CWallet::UpdatedTransaction(const uint256& hashTx)
{
    LOCK(cs_wallet);
    auto it = mapWallet.find(hashTx);
    if (it == mapWallet.end())
        return false;
    // An instant lock or another change the chain saw: its depth is to be asked again.
    it->second.InvalidateCaches();
    NotifyTransactionChanged(this, hashTx, CT_UPDATED);
    return true;
}

// One failed transaction write blocks the locator from then on, as no method here clears the flag.
// Moving it forward would let a rescan start past the unsaved transaction.
void CWallet::SetBestChain(const CBlockLocator& loc)
{
    if (fTxWriteFailed) {
        LogFormatted(
            "ERROR: CWallet::SetBestChain() : a wallet transaction is not saved; the "
            "best-block locator is kept where it was\n");
        return;
    }
    CWalletDB walletdb(strWalletFile, "r+");
    (void)walletdb.StoreBestBlockLocator(loc);
}

// Hands out the current position and stores the following one: with the counter at 7 it returns 7
// and writes 8. The handle passed in is preferred, then the send handle, then one opened for this
// write.
int64_t CWallet::NextOrderPosition(CWalletDB* pwalletdb)
{
    const int64_t nRet = nOrderPosNext++;
    if (!pwalletdb)
        pwalletdb = pwalletdbSend;
    if (pwalletdb) {
        (void)pwalletdb->StoreOrderPosNext(nOrderPosNext);
    } else {
        CWalletDB walletdb(strWalletFile, "r+");
        (void)walletdb.StoreOrderPosNext(nOrderPosNext);
    }
    return nRet;
}

// The entry must already be in mapWallet, as its inputs are read from there. A coinbase is left
// out because its input refers to no earlier output.
void CWallet::AddSpends(const uint256& wtxid)
{
    auto it = mapWallet.find(wtxid);
    if (it == mapWallet.end() || it->second.IsCoinbaseTx())
        return;
    for (const CTxIn& txin : it->second.vin)
        AddSpend(txin.prevout, wtxid);
}

void CWallet::AddSpend(const COutPoint& outpoint, const uint256& wtxid)
{
    mapSpends.insert(std::make_pair(outpoint, wtxid));
    SyncSpendMetadata(mapSpends.equal_range(outpoint));
}

// Transactions spending the same output share the metadata of the one with the lowest order
// position. With positions 5 and 9, the second takes its values from the first. The copies change
// memory only; nothing is saved here.
void CWallet::SyncSpendMetadata(std::pair<std::multimap<COutPoint, uint256>::iterator,
                                          std::multimap<COutPoint, uint256>::iterator>
                                    range)
{
    int nMinOrderPos = 2147483647;
    const CWalletTx* copyFrom = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        auto itWtx = mapWallet.find(it->second);
        if (itWtx == mapWallet.end())
            continue;
        const int n = static_cast<int>(static_cast<int32_t>(itWtx->second.nOrderPos));
        // The strict comparison keeps the first one found when positions are equal, and copyFrom
        // stays null if none of the ids has a wallet entry.
        if (n < nMinOrderPos) {
            nMinOrderPos = n;
            copyFrom = &itWtx->second;
        }
    }
    if (!copyFrom)
        return;
    for (auto it = range.first; it != range.second; ++it) {
        auto itWtx = mapWallet.find(it->second);
        if (itWtx == mapWallet.end())
            continue;
        CWalletTx& copyTo = itWtx->second;
        if (copyFrom == &copyTo)
            continue;
        // nOrderPos and nTimeReceived are not copied, so each transaction keeps its own place in
        // the ordered index.
        copyTo.mapValue = copyFrom->mapValue;
        copyTo.vOrderForm = copyFrom->vOrderForm;
        copyTo.nTimeSmart = copyFrom->nTimeSmart;
        copyTo.fFromMe = copyFrom->fFromMe;
        copyTo.strFromAccount = copyFrom->strFromAccount;
    }
}

// Gathers the spenders of each input that has more than one recorded. If A and B spend the same
// output, asking for A gives both A and B; without a contested input the set is empty.
std::set<uint256> CWallet::ConflictingTxids(const uint256& txid) const
{
    std::set<uint256> result;
    LOCK(cs_wallet);
    auto it = mapWallet.find(txid);
    if (it == mapWallet.end())
        return result;
    for (const CTxIn& txin : it->second.vin) {
        if (mapSpends.count(txin.prevout) <= 1)
            continue;
        const auto range = mapSpends.equal_range(txin.prevout);
        for (auto itSpend = range.first; itSpend != range.second; ++itSpend)
            result.insert(itSpend->second);
    }
    return result;
}

void CWallet::InvalidateCaches()
{
    LOCK(cs_wallet);
    NoteStatusInputsChanged();
    for (auto& entry : mapWallet)
        entry.second.InvalidateCaches();
}
