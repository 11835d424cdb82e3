/*
 * Checks a block against the rules that need the chain's state and moves the index database
 * forward or back by that block. ConnectBlock runs in stages that feed each other: CheckBlock
 * yields the transaction hashes, ConnectTransactions turns them into queued index records and
 * value totals, FollowsRewardRule judges the totals, and WriteBlockIndexes writes what was queued,
 * after which the wallets are told. A stage that fails ends the call before the later ones run.
 * Undoing works from the block's transactions when they can be read, and otherwise from a scan of
 * the transaction index for positions inside the block.
 */
#include "validation/blockconnect.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "chain/blockfile.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/serialize.h"
#include "validation/addrindex.h"
#include "validation/blockcheck.h"
#include "validation/blockreader.h"
#include "validation/blocksigchecks.h"
#include "validation/inputs.h"
#include "validation/txcheck.h"
#include "validation/walletregistry.h"

namespace {

// Raises the block's nDoSScore as well as reporting. Failed lookups and writes use plain
// ReportError instead, which is not given the block and so leaves its score alone.
bool Refuse(const CBlock& block, int nScore, const std::string& strMessage)
{
    block.nDoSScore += nScore;
    return ReportError(strMessage);
}

// The sums over the block's transactions that the reward rule and the index need.
struct CBlockTotals
{
    // Summed over ordinary transactions only; nValueIn and nValueOut also take in the coinstake,
    // and nValueOut the coinbase.
    int64_t nFees = 0;
    int64_t nValueIn = 0;
    int64_t nValueOut = 0;
    int64_t nStakeReward = 0;
};

// Every transaction's inputs fetched and connected in block order, the sigop limit kept, the
// index records to write collected in mapQueuedChanges.
bool ConnectTransactions(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentry,
                         const std::vector<uint256>& vTxHashes, PendingTxIndex& mapQueuedChanges,
                         CBlockTotals& totals) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // File position of the first transaction, behind the 80 header bytes and the transaction
    // count. The count's own size varies: with 1 transaction it takes 1 byte, so the offset is 81;
    // with 300 it takes 3, so the offset is 83.
    uint32_t nTxPos =
        pentry->nBlockPos + 80 + GetSizeOfCompactSize(static_cast<uint64_t>(block.vtx.size()));
    unsigned int nSigOps = 0;

    // The previous transactions come through files opened once for the whole block, and the
    // signature checks run on the pool's threads beside the other rules; any rule that fails
    // first asks whether a signature checked earlier failed, so the reason is the inline one.
    CBlockFileReader reader;
    std::optional<CBlockSignatureChecks> checks;
    // With a lone transaction or no check threads pchecks stays null, and earlierFailure then
    // answers false.
    if (block.vtx.size() > 1 && SignatureCheckThreads() > 0)
        checks.emplace();
    CBlockSignatureChecks* pchecks = checks ? &*checks : nullptr;
    const auto earlierFailure = [pchecks] { return pchecks && pchecks->ReportFirstFailure(); };

    for (size_t nTx = 0; nTx < block.vtx.size(); nTx++) {
        const CTransaction& tx = block.vtx[nTx];
        const uint256& hashTx = vTxHashes[nTx];
        nSigOps += CountLegacySigOps(tx);
        // Tested before the inputs are fetched, so a block over the limit is refused without that
        // work. The count runs on over the whole block and is not reset per transaction.
        if (nSigOps > MAX_BLOCK_SIGOPS) {
            if (earlierFailure())
                return false;
            return Refuse(block, 100, "ConnectBlock() : too many sigops");
        }

        // Taken before nTxPos moves on, so it names this transaction's first byte; nTxPos then
        // stands at the next one.
        const CDiskTxPos posThisTx(pentry->nFile, pentry->nBlockPos, nTxPos);
        nTxPos += tx.SerializedSize();

        if (tx.IsCoinbaseTx()) {
            totals.nValueOut += tx.GetValueOut();
        } else {
            FetchedInputs inputs;
            bool fInvalid = false;
            if (!FetchInputs(tx, txdb, mapQueuedChanges, CInputOptions::ForBlock(), inputs,
                             fInvalid, &reader, pchecks))
                return false;
            // These operations can only be counted once the spent outputs are known, hence the
            // second test of the same running total.
            nSigOps += CountP2SHSigOps(tx, inputs);
            if (nSigOps > MAX_BLOCK_SIGOPS) {
                if (earlierFailure())
                    return false;
                return Refuse(block, 100, "ConnectBlock() : too many sigops");
            }
            const int64_t nTxValueIn = SumInputValues(tx, inputs);
            const int64_t nTxValueOut = tx.GetValueOut();
            totals.nValueIn += nTxValueIn;
            totals.nValueOut += nTxValueOut;
            // Inputs of 100 and outputs of 99 add a fee of 1. A coinstake runs the other way:
            // inputs of 1000 and outputs of 1010 give a reward of 10, which must not enter the
            // fees as -10.
            if (!tx.IsCoinstakeTx())
                totals.nFees += nTxValueIn - nTxValueOut;
            else
                totals.nStakeReward = nTxValueOut - nTxValueIn;
            if (!ConnectInputs(tx, txdb, inputs, mapQueuedChanges, posThisTx, pentry,
                               CInputOptions::ForBlock(1), pchecks))
                return false;
        }
        // Queued only after the transaction's inputs are connected, so later transactions of the
        // block are handled with this record in the map, while this one was handled without it.
        mapQueuedChanges[hashTx] = CTxIndexRecord(posThisTx, tx.vout.size());
    }
    // Passing every rule above is not enough: a signature that failed on the pool's threads still
    // fails the block here.
    return !earlierFailure();
}

// A work block's coinbase stays within the height's reward; a stake block's coinstake within
// the reward its coin age and the fees allow.
bool FollowsRewardRule(const CBlock& block, CTxDB& txdb, const CBlockIndexEntry* pentry,
                       const CBlockTotals& totals) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (!block.IsStakeBlock()) {
        const int64_t nReward = WorkRewardForHeight(pentry->nHeight);
        // The limit depends on the height alone, so a work block's coinbase cannot claim the fees
        // on top. Paying exactly the reward passes.
        if (block.vtx[0].GetValueOut() > nReward)
            return Refuse(block, 50,
                          FormatString("ConnectBlock() : coinbase reward exceeded (actual=%d vs "
                                       "calculated=%d)",
                                       block.vtx[0].GetValueOut(), nReward));
        return true;
    }
    uint64_t nCoinAge = 0;
    // Being unable to work out the age is no broken rule, so the block's score stays as it was.
    if (!ComputeCoinAge(block.vtx[1], txdb, pentry->pprev, nCoinAge))
        return ReportError("ConnectBlock() : %s unable to get coin age for coinstake",
                           block.vtx[1].GetHash().ToString());
    const int64_t nAllowed =
        StakeRewardForHeight(static_cast<int64_t>(nCoinAge), totals.nFees, pentry->nHeight);
    if (totals.nStakeReward > nAllowed)
        return Refuse(block, 100,
                      FormatString("ConnectBlock() : coinstake pays too much(actual=%d vs "
                                   "calculated=%d)",
                                   totals.nStakeReward, nAllowed));
    return true;
}

// The entry's minted and supply figures, its record, the transaction records, the address index
// and the parent's link to it.
bool WriteBlockIndexes(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentry,
                       const PendingTxIndex& mapQueuedChanges, const CBlockTotals& totals)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // A coinbase paying 50 beside a transaction with 100 in and 99 out gives nValueOut 149,
    // nValueIn 100 and nFees 1. Minted is then 50, but the supply grows by only 49, since the fee
    // is paid to nobody. The parent's nSupplyTotal must already be set, and both figures must be
    // on the entry before the record is built from it.
    pentry->nMinted = totals.nValueOut - totals.nValueIn + totals.nFees;
    pentry->nSupplyTotal =
        (pentry->pprev ? pentry->pprev->nSupplyTotal : 0) + totals.nValueOut - totals.nValueIn;
    CBlockIndexRecord record(*pentry);
    if (!txdb.WriteBlockIndex(record))
        return ReportError("Connect() : WriteBlockIndex for pindex failed");

    // The queued records reach the database only now, when the reward rule has passed too.
    for (const auto& change : mapQueuedChanges) {
        if (!txdb.UpdateTxIndex(change.first, change.second))
            return ReportError("ConnectBlock() : UpdateTxIndex failed");
    }

    if (GetOptionBool("-addrindex", false)) {
        for (const CTransaction& tx : block.vtx) {
            if (!IndexTransactionAddresses(txdb, tx, "ConnectBlock()"))
                return false;
        }
    }

    if (pentry->pprev) {
        // The parent's record is rebuilt from its entry and the new link set on that copy alone;
        // the entry keeps its own links.
        CBlockIndexRecord recordPrev(*pentry->pprev);
        recordPrev.hashNext = pentry->GetBlockHash();
        if (!txdb.WriteBlockIndex(recordPrev))
            return ReportError("ConnectBlock() : WriteBlockIndex failed");
    }
    return true;
}

}  // namespace

bool ConnectBlock(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentry)
{
    std::vector<uint256> vTxHashes;
    // Fills vTxHashes in block order, which ConnectTransactions indexes in step with block.vtx.
    if (!CheckBlock(block, CBlockCheckOptions().WithoutSignature(), &vTxHashes))
        return false;

    PendingTxIndex mapQueuedChanges;
    CBlockTotals totals;
    if (!ConnectTransactions(block, txdb, pentry, vTxHashes, mapQueuedChanges, totals))
        return false;
    if (!FollowsRewardRule(block, txdb, pentry, totals))
        return false;
    if (!WriteBlockIndexes(block, txdb, pentry, mapQueuedChanges, totals))
        return false;

    // Sent after the last write has succeeded, so a block that fails to connect is not announced
    // from here.
    for (const CTransaction& tx : block.vtx)
        GetWalletSignals().SyncTransaction(tx, &block, true);
    return true;
}

bool DisconnectBlock(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentry)
{
    // Last transaction first: one that spends an output of an earlier transaction in the same
    // block must be undone while that earlier one is still in the index.
    for (auto it = block.vtx.rbegin(); it != block.vtx.rend(); ++it) {
        if (!DisconnectInputs(*it, txdb))
            return false;
    }
    if (pentry->pprev) {
        CBlockIndexRecord recordPrev(*pentry->pprev);
        // A null hash stands for no next block; FindOrInsertBlockIndex turns it into a null
        // pointer when the index is loaded.
        recordPrev.hashNext = uint256();
        if (!txdb.WriteBlockIndex(recordPrev))
            return ReportError("DisconnectBlock() : WriteBlockIndex failed");
    }
    for (const CTransaction& tx : block.vtx)
        GetWalletSignals().SyncTransaction(tx, &block, false);
    return true;
}

bool BlockRecordCutShort(const CBlockIndexEntry* pentry)
{
    // Keeps the subtraction of 4 below from wrapping. Here, as when the file cannot be opened,
    // sought or read, the answer is false, so a block counts as cut short only on evidence.
    if (pentry->nBlockPos < BLOCK_RECORD_PREFIX_SIZE)
        return false;
    FILE* file = OpenBlockFile(pentry->nFile, 0, "rb");
    if (!file)
        return false;
    bool fCut = false;
    unsigned char chLength[4];
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long nFileSize = std::ftell(file);
        if (nFileSize >= 0 && static_cast<uint64_t>(nFileSize) < pentry->nBlockPos) {
            fCut = true;
        } else if (std::fseek(file, static_cast<long>(pentry->nBlockPos - 4), SEEK_SET) == 0 &&
                   std::fread(chLength, 1, 4, file) == 4) {
            // The four bytes before the block hold its length, lowest byte first.
            const uint32_t nLength = uint32_t(chLength[0]) | (uint32_t(chLength[1]) << 8) |
                                     (uint32_t(chLength[2]) << 16) | (uint32_t(chLength[3]) << 24);
            // A block at 1000 with length 300 needs a file of at least 1300 bytes: 1299 is cut
            // short, 1300 is whole. The sum is taken in 64 bits so that it cannot wrap, and a
            // failed ftell, -1, becomes the largest value and gives false.
            fCut = static_cast<uint64_t>(pentry->nBlockPos) + nLength >
                   static_cast<uint64_t>(nFileSize);
        }
    }
    std::fclose(file);
    return fCut;
}

bool DisconnectUnreadableBlock(CTxDB& txdb, CBlockIndexEntry* pentry)
{
    if (!BlockRecordCutShort(pentry))
        return false;
    LogFormatted(
        "DisconnectUnreadableBlock() : block %s at height %d was cut short; undoing it "
        "from the transaction index\n",
        pentry->GetBlockHash().ToString(), pentry->nHeight);

    std::vector<uint256> vOwn;
    std::vector<uint256> vSpentFrom;
    // Compares file and block position but not the transaction's offset, so it matches any
    // transaction of this block.
    const auto inBlock = [pentry](const CDiskTxPos& pos) {
        return !pos.IsNull() && pos.nFile == pentry->nFile && pos.nBlockPos == pentry->nBlockPos;
    };
    // The scan only collects hashes; the index is changed after it has ended, not while it is
    // being walked. The break lists a transaction once even when the block spends several of its
    // outputs.
    if (!txdb.ForEachTxIndexRecord([&](const uint256& hash, const CTxIndexRecord& record) {
            if (inBlock(record.pos))
                vOwn.push_back(hash);
            for (const CDiskTxPos& spent : record.vSpent) {
                if (inBlock(spent)) {
                    vSpentFrom.push_back(hash);
                    break;
                }
            }
            return true;
        }))
        return ReportError("DisconnectUnreadableBlock() : scanning the transaction index failed");

    // A transaction of this block whose output is spent within the block is in both lists: its
    // mark is cleared here, and its record is then erased below.
    for (const uint256& hash : vSpentFrom) {
        CTxIndexRecord record;
        if (!txdb.ReadTxIndex(hash, record))
            continue;
        for (CDiskTxPos& spent : record.vSpent) {
            if (inBlock(spent))
                spent.SetNull();
        }
        if (!txdb.UpdateTxIndex(hash, record))
            return ReportError("DisconnectUnreadableBlock() : UpdateTxIndex failed");
    }
    for (const uint256& hash : vOwn) {
        if (!txdb.Erase(std::make_pair(std::string("tx"), hash)))
            return ReportError("DisconnectUnreadableBlock() : erasing %s failed", hash.ToString());
    }
    if (pentry->pprev) {
        CBlockIndexRecord recordPrev(*pentry->pprev);
        recordPrev.hashNext = uint256();
        if (!txdb.WriteBlockIndex(recordPrev))
            return ReportError("DisconnectBlock() : WriteBlockIndex failed");
    }
    return true;
}
