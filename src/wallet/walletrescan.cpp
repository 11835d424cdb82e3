// Keeping the wallet in step with the chain and its own transactions alive on the network: the
// block rescan, the repair and re-submission pass, supporting transactions, relay, the periodic
// rebroadcast and the peer-request counter.
#include "wallet/wallet.h"

#include "util/amount.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"

#include <algorithm>

// Finds the wallet's transactions in stored blocks, corrects spent flags that the transaction
// index contradicts, and offers unconfirmed transactions again to the memory pool and to peers.
// The repair pass drives the rest: a spend the wallet had missed leads to a rescan from genesis
// and another pass, and an entry absent from the index is submitted behind its ancestors. Those
// ancestors come from the wallet itself and from the copies kept in vtxPrev. Where both locks are
// held, cs_main is taken before cs_wallet, and the repair pass calls the rescan with both held, so
// they must be recursive.
int CWallet::RescanBlocks(const CBlockIndexEntry* pindexStart, bool fUpdate)
{
    int ret = 0;
    LOCK2(cs_main, cs_wallet);
    const CBlockIndexEntry* pentry = pindexStart;
    while (pentry) {
        // Blocks more than two hours older than the first key are passed over without being read:
        // with nTimeFirstKey 1000000, a block stamped 992799 is skipped and one stamped 992800 is
        // read. The margin allows for block times that are somewhat off. A zero nTimeFirstKey
        // turns the skip off.
        if (nTimeFirstKey && static_cast<int64_t>(pentry->nTime) < nTimeFirstKey - 7200) {
            pentry = Chain().NextMainEntry(pentry);
            continue;
        }
        CBlock block;
        // After a failed read the block is reset to an empty one, so the loop below has nothing to
        // add and the walk goes on with the next entry.
        if (!Chain().ReadBlock(pentry, block))
            block = CBlock();
        for (const CTransaction& tx : block.vtx) {
            if (AddIfMine(tx, &block, fUpdate))
                ret++;
        }
        pentry = Chain().NextMainEntry(pentry);
    }
    return ret;
}

namespace {

// Submits the supporting copies the pool and the index do not know yet and that were not
// submitted already.
void SubmitUnknownCopies(CWalletChainView& chain, const std::vector<CAnchoredTx>& vtxPrev,
                         std::set<uint256>& setSubmitted)
{
    for (const CAnchoredTx& tx : vtxPrev) {
        // Coinbase and coinstake transactions exist only as part of a block, so the pool cannot
        // take them on their own.
        if (tx.IsCoinbaseTx() || tx.IsCoinstakeTx())
            continue;
        const uint256 hash = tx.GetHash();
        if (!setSubmitted.count(hash) && !chain.IsKnownTransaction(hash)) {
            (void)chain.AcceptToMemoryPool(tx);
            // Recorded whatever the pool answered, so a refused copy is not offered again in the
            // same pass.
            setSubmitted.insert(hash);
        }
    }
}

// Offers the copies before wtx, since wtx may spend them. The result is the pool's answer for wtx
// alone; refused copies do not show in it.
bool SubmitWithCopies(CWalletChainView& chain, const CWalletTx& wtx,
                      std::set<uint256>& setSubmitted)
{
    SubmitUnknownCopies(chain, wtx.vtxPrev, setSubmitted);
    const bool fAccepted = chain.AcceptToMemoryPool(wtx);
    setSubmitted.insert(wtx.GetHash());
    return fAccepted;
}

// AcceptWithSupporting, passing over what setSubmitted holds (transactions submitted after their
// own ancestors) and adding what it submits: a pass that offers many transactions offers each
// once behind its ancestors, also when the pool refuses a whole chain.
bool AcceptWithSupportingOnce(const CWalletTx& wtx, std::set<uint256>& setSubmitted)
{
    CWalletChainView& chain = wtx.pwallet->Chain();
    // The wallet's own unconfirmed ancestors go first, deepest first, each once.
    std::vector<const CWalletTx*> vOrder;
    // Starting with the transaction's own hash keeps the walk from entering it a second time.
    std::set<uint256> setSeen{wtx.GetHash()};
    std::vector<std::pair<const CWalletTx*, size_t>> vStack{{&wtx, 0}};
    // A depth-first walk with its own stack, so a long unconfirmed chain cannot exhaust the call
    // stack. An ancestor joins vOrder only after its inputs are done: if wtx spends B and B spends
    // A, the stack grows to wtx, B, A and vOrder becomes A, B.
    while (!vStack.empty()) {
        auto& [pwtx, nNext] = vStack.back();
        if (nNext == pwtx->vin.size()) {
            if (pwtx != &wtx)
                vOrder.push_back(pwtx);
            vStack.pop_back();
            continue;
        }
        // The input counter moves on before emplace_back, which may reallocate vStack and leave
        // pwtx and nNext dangling. hashPrev stays valid because it refers into the transaction,
        // not into the stack.
        const uint256& hashPrev = pwtx->vin[nNext++].prevout.hash;
        const CWalletTx* pprev = wtx.pwallet->FindWalletTx(hashPrev);
        // The walk stops at an ancestor that is not the wallet's, was already submitted or seen,
        // or is known to the pool or the index; nothing behind it is visited through this path.
        if (pprev && !setSubmitted.count(hashPrev) && setSeen.insert(hashPrev).second &&
            !pprev->IsCoinbaseTx() && !pprev->IsCoinstakeTx() &&
            !chain.IsKnownTransaction(hashPrev))
            vStack.emplace_back(pprev, 0);
    }
    // This transaction's copies may support those ancestors, or need them: both orders.
    SubmitUnknownCopies(chain, wtx.vtxPrev, setSubmitted);
    for (const CWalletTx* pwtx : vOrder) {
        // Checked again because the copies submitted since the walk may have included this
        // ancestor.
        if (!setSubmitted.count(pwtx->GetHash()))
            (void)SubmitWithCopies(chain, *pwtx, setSubmitted);
    }
    return SubmitWithCopies(chain, wtx, setSubmitted);
}

}  // namespace

// Each pass holds both locks from start to end. Another pass follows only if this one marked a
// missed spend and the rescan then added something; a pass that marks nothing ends the loop.
void CWallet::ReacceptWalletTransactions()
{
    bool fRepeat = true;
    while (fRepeat) {
        fRepeat = false;
        bool fMissing = false;
        {
            LOCK2(cs_main, cs_wallet);
            std::set<uint256> setSubmitted;
            for (auto& item : mapWallet) {
                CWalletTx& wtx = item.second;
                // An entry that is not stored under its own hash is passed over.
                if (wtx.GetHash() != item.first)
                    continue;
                const int nDepth = Chain().GetChainDepth(wtx, true);
                // The result is dropped and the hash is not put in setSubmitted, so a transaction
                // refused here for lack of its parents can still be offered behind them further
                // down.
                if (!wtx.IsCoinbaseTx() && nDepth < 0)
                    (void)Chain().AcceptToMemoryPool(wtx);
                // A generated transaction whose paying output is already marked spent needs no
                // repair. That is output 0 of a coinbase and output 1 of a coinstake, whose output
                // 0 is an empty marker; the size test keeps IsSpent(1) within range.
                if ((wtx.IsCoinbaseTx() && wtx.IsSpent(0)) ||
                    (wtx.IsCoinstakeTx() && wtx.vout.size() > 1 && wtx.IsSpent(1)))
                    continue;
                std::vector<bool> vSpent;
                if (Chain().ReadTxSpends(wtx.GetHash(), vSpent)) {
                    // The loop below uses one index for both vectors, so entries of different
                    // length are logged and left as they are.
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
                        // The index knows a spend of an own output that the wallet did not mark,
                        // so the spending transaction may be missing from the wallet too. fMissing
                        // asks for the rescan that can find it.
                        if (vSpent[i] && IsMineOutput(wtx.vout[i]) != OwnershipNone) {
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
                        if (!wtx.SaveToFile())
                            fTxWriteFailed = true;
                    }
                } else if (!wtx.IsCoinbaseTx() && !wtx.IsCoinstakeTx() &&
                           !setSubmitted.count(item.first)) {
                    (void)AcceptWithSupportingOnce(wtx, setSubmitted);
                }
            }
            // Transactions submitted again are in the pool now.
            NoteStatusInputsChanged();
            // The costly walk over the whole chain runs only when a missed spend was found.
            if (fMissing && RescanBlocks(Chain().GenesisEntry()) > 0)
                fRepeat = true;
        }
    }
}

void CWalletTx::AddSupportingTransactions()
{
    vtxPrev.clear();
    CWalletChainView& chain = pwallet->Chain();
    LOCK(cs_main);
    const int nCopyDepth = 3;
    // A transaction already three or more deep gets no copies and keeps the empty vtxPrev.
    if (chain.SetMerkleBranch(*this, nullptr) < nCopyDepth) {
        std::vector<uint256> vWorkQueue;
        for (const CTxIn& txin : vin)
            vWorkQueue.push_back(txin.prevout.hash);
        LOCK(pwallet->cs_wallet);
        std::set<uint256> setAlreadyDone;
        // Counted by index because the queue grows inside the loop; hash is a copy for the same
        // reason, as push_back may move the elements.
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            const uint256 hash = vWorkQueue[i];
            // Two inputs may spend outputs of the same transaction, which is then handled once.
            if (!setAlreadyDone.insert(hash).second)
                continue;
            // The wallet stores and submits its own transactions: a copy here would repeat a
            // whole unconfirmed chain in every descendant. Its own sends carry what supports
            // them; behind a payment it received, the strangers' transactions are still copied.
            if (const CWalletTx* pwtx = pwallet->FindWalletTx(hash)) {
                if (!pwtx->fFromMe && chain.GetDepthFromBranch(*pwtx) < nCopyDepth) {
                    for (const CTxIn& txin : pwtx->vin)
                        vWorkQueue.push_back(txin.prevout.hash);
                }
                continue;
            }
            CTransaction txFound;
            if (!chain.LookupTransaction(hash, txFound)) {
                LogFormatted("ERROR: AddSupportingTransactions() : unsupported transaction\n");
                continue;
            }
            CAnchoredTx tx(txFound);
            // Done before the push so that the stored copy carries its merkle branch.
            const int nDepth = chain.SetMerkleBranch(tx, nullptr);
            vtxPrev.push_back(tx);
            // Ancestors are followed until one is deep enough: a parent at depth 1 is copied and
            // its inputs queued, while a grandparent at depth 5 is copied and the walk ends there.
            if (nDepth < nCopyDepth) {
                for (const CTxIn& txin : tx.vin)
                    vWorkQueue.push_back(txin.prevout.hash);
            }
        }
    }
    // If this transaction spends B and B spends A, the queue yields B, A. Reversed, A stands
    // first, and SubmitUnknownCopies offers the copies in that order.
    std::reverse(vtxPrev.begin(), vtxPrev.end());
}

// Starts with an empty set, so nothing is passed over on account of earlier calls.
bool CWalletTx::AcceptWithSupporting()
{
    std::set<uint256> setSubmitted;
    return AcceptWithSupportingOnce(*this, setSubmitted);
}

void CWalletTx::Rebroadcast(const std::string& strCommand)
{
    if (IsCoinbaseTx() || IsCoinstakeTx() || !pwallet)
        return;
    CWalletChainView& chain = pwallet->Chain();
    {
        LOCK(cs_main);
        // Only depth 0 is relayed: a positive depth is already in a block, a negative one is not
        // in a state to be sent.
        if (chain.GetChainDepth(*this, true) != 0)
            return;
    }
    const uint256 hash = GetHash();
    if (strCommand == "txlreq") {
        LogFormatted("Relaying txlreq %s\n", hash.ToString());
        chain.RelayLockRequest(*this);
    } else {
        LogFormatted("Relaying wtx %s\n", hash.ToString());
        chain.RelayTransaction(*this, hash);
    }
}

namespace {
// Read and written only by the message thread's unforced resends.
int64_t nNextResend = 0;
int64_t nLastResend = 0;
}  // namespace

// A forced call skips both timers and the age test and leaves the timers unchanged.
void CWallet::ResendWalletTransactions(bool fForce)
{
    if (!fForce) {
        if (GetUnixTime() < nNextResend)
            return;
        const bool fFirst = (nNextResend == 0);
        nNextResend = GetUnixTime() + GetRandIntBelow(30 * 60);
        // The first unforced call only sets the random delay, so a resend does not come right at
        // startup.
        if (fFirst)
            return;
        // Nothing is sent again unless the chain's best received time has reached the last resend.
        if (Chain().BestReceivedTime() < nLastResend)
            return;
        nLastResend = GetUnixTime();
    }
    LogFormatted("ResendWalletTransactions()\n");
    std::vector<CWalletTx*> vSorted;
    {
        // Rebroadcast reads the chain: cs_main before cs_wallet.
        LOCK2(cs_main, cs_wallet);
        const int64_t nBestReceived = Chain().BestReceivedTime();
        for (auto& item : mapWallet) {
            CWalletTx& wtx = item.second;
            // Leaves out recent transactions, which may not have had their chance at a block: with
            // a best received time of 1000, one received at 700 waits and one received at 699 is
            // sent.
            if (fForce || nBestReceived - static_cast<int64_t>(wtx.nTimeReceived) > 5 * 60)
                vSorted.push_back(&wtx);
        }
        // Earlier transactions go first, so a parent normally reaches peers before the child that
        // spends it.
        std::stable_sort(vSorted.begin(), vSorted.end(),
                         [](const CWalletTx* a, const CWalletTx* b) {
                             return a->nTimeReceived < b->nTimeReceived;
                         });
        for (CWalletTx* pwtx : vSorted)
            pwtx->Rebroadcast("tx");
    }
}

// Counts requests only for hashes already in the map; others are ignored and add no entry.
void CWallet::Inventory(const uint256& hash)
{
    LOCK(cs_wallet);
    auto mi = mapRequestCount.find(hash);
    if (mi != mapRequestCount.end())
        mi->second++;
}

// Returns -1 when no count is kept. A generated transaction is counted through its block, as it is
// not relayed by itself.
int CWalletTx::PeerRequestCount() const
{
    if (!pwallet)
        return -1;
    LOCK(pwallet->cs_wallet);
    const auto& counts = pwallet->mapRequestCount;
    if (IsCoinbaseTx() || IsCoinstakeTx()) {
        if (hashBlock != 0) {
            auto mi = counts.find(hashBlock);
            if (mi != counts.end())
                return mi->second;
        }
        return -1;
    }
    auto mi = counts.find(GetHash());
    if (mi == counts.end())
        return -1;
    if (mi->second != 0)
        return mi->second;
    // The transaction's own count is zero here, so its block decides: no block gives 0, a block
    // with a count of 3 gives 3, and a block without a count gives 1, since being in a block shows
    // that the transaction got out.
    if (hashBlock == 0)
        return 0;
    auto mb = counts.find(hashBlock);
    return mb != counts.end() ? mb->second : 1;
}
