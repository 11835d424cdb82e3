/*
 * Decides whether a block may join the chain, in two stages. CheckBlock judges the block mostly by
 * its own contents, reading the best chain only for the masternode payment. AcceptBlock then takes
 * the height from the parent's entry, applies the rules that depend on it, and only after all of
 * them pass writes the block and adds it to the tree. AcceptBlock does not repeat the first stage
 * and indexes transactions on the strength of it, so CheckBlock has to pass first. The refusals in
 * both go through one helper that scores the block and logs the reason.
 */
#include "validation/blockcheck.h"

#include <set>

#include "chain/base58check.h"
#include "chain/blockfile.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/checkpoints.h"
#include "chain/kernel.h"
#include "chain/pow.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "validation/bestchain.h"
#include "validation/blockpeers.h"
#include "validation/masternodeservices.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"
#include "validation/txcheck.h"

namespace {

// Callers return this result directly as their own refusal. A score of 0 still refuses the block
// but adds no points, which suits failures such as a full disk that say nothing about the sender.
bool Refuse(const CBlock& block, int nScore, const std::string& strMessage)
{
    block.nDoSScore += nScore;
    return ReportError(strMessage);
}

// The instant-lock conflict rule: no input may spend an outpoint that a lock holds for another
// transaction.
bool FreeOfLockConflicts(const CBlock& block)
{
    // The whole rule hangs on this spork: while it is off, every block passes here.
    if (!g_sporkServices.Get().SporkIsOn(SPORK_3_SWIFTLOCK_BLOCK_FILTERING)) {
        if (fDebugLogging)
            LogFormatted("CheckBlock() : skipping transaction locking checks\n");
        return true;
    }
    const CMixingServices& services = g_mixingServices.Get();
    for (const CTransaction& tx : block.vtx) {
        if (tx.IsCoinbaseTx())
            continue;
        const uint256 hashTx = tx.GetHash();
        for (const CTxIn& txin : tx.vin) {
            uint256 hashLocked;
            // The transaction that holds the lock may itself be in the block, so only a different
            // id counts as a conflict.
            if (services.FindLockedInput(txin.prevout, hashLocked) && hashLocked != hashTx) {
                if (fDebugLogging)
                    LogFormatted(
                        "CheckBlock() : found conflicting transaction with transaction lock %s "
                        "%s\n",
                        hashLocked.ToString(), hashTx.ToString());
                return false;
            }
        }
    }
    return true;
}

// The masternode payment: a proof-of-stake block on the best block pays the stored winner the
// coinstake's last amount on one output; without a stored winner any output will do.
bool PaysMasternode(const CBlock& block)
{
    if (IsCatchingUp()) {
        int nNext = 0;
        {
            LOCK(cs_main);
            // Without a best block the height counts as -1, so the logged next height is 0.
            nNext = (pentryBest ? pentryBest->nHeight : -1) + 1;
        }
        if (fDebugLogging)
            LogFormatted(
                "CheckBlock() : Is initial download, skipping masternode payment check %d\n",
                nNext);
        return true;
    }
    LOCK2(cs_main, mempool.cs);
    // Proof-of-work blocks leave here too, as does any block while there is no best block yet.
    if (!block.IsStakeBlock() || !pentryBest) {
        if (fDebugLogging)
            LogFormatted("CheckBlock() : pindex is null, skipping masternode payment check\n");
        return true;
    }
    const int nHeight = pentryBest->nHeight + 1;
    // The winner is looked up for the height after the best block, so a block on any other parent
    // passes without a payment check.
    if (pentryBest->GetBlockHash() != block.hashPrevBlock) {
        if (fDebugLogging)
            LogFormatted("CheckBlock() : Skipping masternode payment check - nHeight %d Hash %s\n",
                         nHeight, block.GetHash().ToString());
        return true;
    }

    const CTransaction& coinstake = block.vtx[1];
    // The expected amount comes from the coinstake itself. With outputs of 0, 70 and 30 the winner
    // must be paid by an output of exactly 30; an earlier output of 30 would do as well.
    const int64_t nAmount = coinstake.vout.back().nValue;
    CScript payee;
    CTxIn vinWinner;
    const bool fSpecific =
        g_masternodeServices.Get().PayeeForBlock(nHeight, payee, vinWinner) && !payee.empty();
    // Without a stored winner all three flags start true, and since the loop only ORs into them
    // the block passes.
    bool fFoundAmount = !fSpecific;
    bool fFoundPayee = !fSpecific;
    bool fFoundBoth = !fSpecific;
    if (!fSpecific && fDebugLogging)
        LogFormatted("CheckBlock() : Using non-specific masternode payments %d\n", nHeight);
    for (const CTxOut& out : coinstake.vout) {
        const bool fAmount = out.nValue == nAmount;
        const bool fPayee = out.scriptPubKey == payee;
        fFoundAmount |= fAmount;
        fFoundPayee |= fPayee;
        // Amount and payee must meet on the same output; the right amount on one output and the
        // right script on another do not add up to a payment.
        fFoundBoth |= fAmount && fPayee;
    }

    CTxDestination dest;
    std::string strAddress;
    // Only the log lines use the address; it stays empty when the script yields no destination.
    if (ExtractScriptDestination(payee, dest))
        strAddress = CBase58Address(dest).ToString();
    if (!fFoundBoth) {
        if (fDebugLogging)
            LogFormatted(
                "CheckBlock() : Couldn't find masternode payment(%d|%d) or "
                "payee(%d|%s) nHeight %d. \n",
                fFoundAmount, nAmount, fFoundPayee, strAddress, nHeight);
        return false;
    }
    if (fDebugLogging)
        LogFormatted("CheckBlock() : Found payment(%d|%d) or payee(%d|%s) nHeight %d. \n",
                     fFoundAmount, nAmount, fFoundPayee, strAddress, nHeight);
    return true;
}

// The script a coinbase of that height begins with.
bool CoinbaseCarriesHeight(const CTransaction& coinbase, int nHeight)
{
    CScript expect;
    expect.PushInt64(nHeight);
    const CScript& scriptSig = coinbase.vin[0].scriptSig;
    // The size test must come first, or the comparison could read past the end of a shorter
    // script. Bytes after the height are allowed.
    return scriptSig.size() >= expect.size() &&
           std::equal(expect.begin(), expect.end(), scriptSig.begin());
}

void AnnounceBestBlock(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int nBest = nBestHeight;
    g_blockPeerList.Get().ForEachPeer([&](CBlockPeer& peer) {
        const int nStart = peer.GetStartingHeight();
        // A peer that started at height 10000 is told once our best height is 8001 or more. A
        // start height of -1 means none is known, and the checkpoint estimate is used instead.
        if (nBest > (nStart != -1 ? nStart - ANNOUNCE_HEIGHT_GAP : CheckpointHeightEstimate()))
            peer.QueueInventory(hash);
    });
}

}  // namespace

// The order matters: the first tests establish that there is a first transaction and that it is
// the coinbase, which later steps index without asking again. On refusal the caller's pvTxHashes
// is left untouched.
bool CheckBlock(const CBlock& block, const CBlockCheckOptions& options,
                std::vector<uint256>* pvTxHashes)
{
    const bool fCheckWork = options.fCheckWork, fCheckMerkle = options.fCheckMerkle,
               fCheckSignature = options.fCheckSignature;
    // The cheap count test runs before the block is measured, and the empty test protects every
    // later use of vtx[0].
    if (block.vtx.empty() || block.vtx.size() > MAX_BLOCK_SIZE ||
        BlockSerializedSize(block) > MAX_BLOCK_SIZE)
        return Refuse(block, 100, "CheckBlock() : size limits failed");

    const bool fProofOfStake = block.IsStakeBlock();
    // A proof-of-stake block is exempt here because its proof needs the parent; AcceptBlock checks
    // it.
    if (fCheckWork && !fProofOfStake && !CheckProofOfWork(block.GetHash(), block.nBits))
        return Refuse(block, 50, "CheckBlock() : proof of work failed");

    // No points are added: the limit moves with the clock, so the same block can pass later.
    if (static_cast<int64_t>(block.nTime) > GetPeerAdjustedTime() + MAX_BLOCK_TIME_DRIFT)
        return Refuse(block, 0, "CheckBlock() : block timestamp too far in the future");

    if (!block.vtx[0].IsCoinbaseTx())
        return Refuse(block, 100, "CheckBlock() : first tx is not coinbase");
    for (size_t i = 1; i < block.vtx.size(); i++) {
        if (block.vtx[i].IsCoinbaseTx())
            return Refuse(block, 100, "CheckBlock() : more than one coinbase");
    }

    if (fProofOfStake) {
        const CTransaction& coinbase = block.vtx[0];
        if (coinbase.vout.size() != 1 || !coinbase.vout[0].IsEmpty())
            return Refuse(block, 100,
                          "CheckBlock() : coinbase output not empty for proof-of-stake block");
        // Starts at 2 because a proof-of-stake block has its coinstake at index 1.
        for (size_t i = 2; i < block.vtx.size(); i++) {
            if (block.vtx[i].IsCoinstakeTx())
                return Refuse(block, 100, "CheckBlock() : more than one coinstake");
        }
    }

    if (fCheckSignature && !VerifyBlockSignature(block))
        return Refuse(block, 100, "CheckBlock() : bad proof-of-stake block signature");

    if (!FreeOfLockConflicts(block))
        return Refuse(block, 0,
                      "CheckBlock() : found conflicting transaction with transaction lock");

    if (!PaysMasternode(block))
        return Refuse(block, 100, "CheckBlock() : Couldn't find masternode payment or payee");

    for (const CTransaction& tx : block.vtx) {
        // The points the transaction check left on the transaction are carried over to the block.
        if (!CheckTransaction(tx))
            return Refuse(block, tx.nDoSScore, "CheckBlock() : CheckTransaction failed");
        if (block.nTime < tx.nTime)
            return Refuse(block, 50,
                          "CheckBlock() : block timestamp earlier than transaction timestamp");
    }

    // Each id is hashed once: the merkle tree begins with them, and the caller may keep them.
    std::vector<uint256> vTxHashes;
    uint256 hashMerkleRoot;
    if (fCheckMerkle) {
        hashMerkleRoot = block.ComputeMerkleTree();
        // ComputeMerkleTree must have run just before, as it fills vMerkleTree; its first
        // vtx.size() entries are the transaction ids in block order.
        vTxHashes.assign(block.vMerkleTree.begin(), block.vMerkleTree.begin() + block.vtx.size());
    } else {
        vTxHashes.reserve(block.vtx.size());
        for (const CTransaction& tx : block.vtx)
            vTxHashes.push_back(tx.GetHash());
    }
    const std::set<uint256> setHashes(vTxHashes.begin(), vTxHashes.end());
    // The set merges equal ids, so five transactions with one repeated leave four entries and the
    // block is refused.
    if (setHashes.size() != block.vtx.size())
        return Refuse(block, 100, "CheckBlock() : duplicate transaction");

    unsigned int nSigOps = 0;
    for (const CTransaction& tx : block.vtx)
        nSigOps += CountLegacySigOps(tx);
    if (nSigOps > MAX_BLOCK_SIGOPS)
        return Refuse(block, 100, "CheckBlock() : out-of-bounds SigOpCount");

    if (fCheckMerkle && block.hashMerkleRoot != hashMerkleRoot)
        return Refuse(block, 100, "CheckBlock() : hashMerkleRoot mismatch");

    if (pvTxHashes)
        pvTxHashes->swap(vTxHashes);
    return true;
}

bool AcceptBlock(CBlock& block)
{
    if (block.nVersion > MAX_BLOCK_VERSION)
        return Refuse(
            block, 100,
            FormatString("AcceptBlock() : reject unknown block version %d", block.nVersion));

    const uint256 hash = block.GetHash();
    if (mapBlockIndex.count(hash))
        return Refuse(block, 0, "AcceptBlock() : block already in mapBlockIndex");

    const auto itPrev = mapBlockIndex.find(block.hashPrevBlock);
    if (itPrev == mapBlockIndex.end())
        return Refuse(block, 10, "AcceptBlock() : prev block not found");
    CBlockIndexEntry* pentryPrev = itPrev->second;
    // The height comes from the parent, never from the block's own claim; the coinbase is compared
    // with it further down.
    const int nHeight = pentryPrev->nHeight + 1;

    const bool fProofOfStake = block.IsStakeBlock();
    if (!fProofOfStake && nHeight > GetCurrentParams().LastWorkHeight())
        return Refuse(block, 100,
                      FormatString("AcceptBlock() : reject proof-of-work at height %d", nHeight));

    if (fProofOfStake) {
        // CheckBlock already refuses a transaction later than its block, so the coinbase time must
        // lie within the 16200 seconds up to and including the block's time.
        if (static_cast<int64_t>(block.nTime) >
            static_cast<int64_t>(block.vtx[0].nTime) + MAX_BLOCK_TIME_DRIFT)
            return Refuse(block, 50, "AcceptBlock() : coinbase timestamp is too early");
        if (!StakeTimestampValid(nHeight, block.nTime, block.vtx[1].nTime))
            return Refuse(block, 50,
                          FormatString("AcceptBlock() : coinstake timestamp violation "
                                       "nTimeBlock=%d nTimeTx=%u",
                                       static_cast<int64_t>(block.nTime), block.vtx[1].nTime));
    }

    if (block.nBits != NextTargetCompact(pentryPrev, fProofOfStake))
        return Refuse(block, 100,
                      FormatString("AcceptBlock() : incorrect %s",
                                   fProofOfStake ? "proof-of-stake" : "proof-of-work"));

    // With a parent at 1000000, a time of 983800 is refused and 983801 passes. The signed casts
    // keep the subtraction from wrapping for small times.
    if (static_cast<int64_t>(block.nTime) <=
        static_cast<int64_t>(pentryPrev->nTime) - MAX_BLOCK_TIME_DRIFT)
        return Refuse(block, 0, "AcceptBlock() : block's timestamp is too early");

    for (const CTransaction& tx : block.vtx) {
        // Lock times are judged at this block's own height and time, not at those of the current
        // tip.
        if (!IsLockTimeFinal(tx, nHeight, block.nTime))
            return Refuse(block, 10, "AcceptBlock() : contains a non-final transaction");
    }

    if (!CheckHardenedCheckpoint(nHeight, hash))
        return Refuse(
            block, 100,
            FormatString("AcceptBlock() : rejected by hardened checkpoint lock-in at %d", nHeight));

    // For proof-of-work the block hash is itself the proof; for proof-of-stake the variable is
    // handed to CheckProofOfStake before it goes on to the tree.
    uint256 hashProof = hash;
    if (fProofOfStake) {
        uint256 targetProofOfStake;
        if (!CheckProofOfStake(pentryPrev, block.vtx[1], block.nBits, hashProof,
                               targetProofOfStake))
            return Refuse(block, 0,
                          FormatString("AcceptBlock() : check proof-of-stake failed for block %s",
                                       hash.ToString()));
    }

    if (!IsAboveSyncCheckpoint(nHeight))
        return Refuse(block, 0, "AcceptBlock() : rejected by synchronized checkpoint");

    if (!CoinbaseCarriesHeight(block.vtx[0], nHeight))
        return Refuse(block, 100, "AcceptBlock() : block height mismatch in coinbase");

    if (!HasFreeDiskSpace(BlockSerializedSize(block)))
        return Refuse(block, 0, "AcceptBlock() : out of disk space");

    uint32_t nFile = 0;
    uint32_t nBlockPos = 0;
    // The write comes before the tree because AddToBlockIndex needs the file number and position
    // it yields. If adding then fails, nothing here takes the written block back out.
    if (!WriteBlockToDisk(block, nFile, nBlockPos))
        return Refuse(block, 0, "AcceptBlock() : WriteToDisk failed");
    if (!AddToBlockIndex(block, nFile, nBlockPos, hashProof))
        return Refuse(block, 0, "AcceptBlock() : AddToBlockIndex failed");

    // A block accepted on a side branch leaves hashBestChain unchanged: it still returns true but
    // is not announced.
    if (hashBestChain == hash)
        AnnounceBestBlock(hash);
    return true;
}
