/*
 * Resolves what a transaction spends, checks it, marks it spent and takes the marks back on
 * disconnect. FetchInputs fills a map, keyed by previous transaction id, with index records and
 * bodies; ConnectInputs needs that map filled, tests all the inputs without changing a record,
 * then marks them one by one. For a block or the miner the marked records also go to mapTestPool,
 * where the fetch for a later transaction finds them ahead of the database. DisconnectInputs and
 * ComputeCoinAge read the database themselves. When signature checks are queued, a failure found
 * here is reported only after the queue has been waited for.
 */
#include "validation/inputs.h"

#include <stdexcept>

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "script/verify.h"
#include "util/amount.h"
#include "util/logging.h"
#include "validation/blockreader.h"
#include "validation/blocksigchecks.h"
#include "validation/mempool.h"

namespace {

constexpr CAmount CENT = 1000000;

// The body and the index record come from different sources, so their sizes are tested separately;
// later code subscripts both vectors with n. With two outputs and two slots, n = 1 passes and n =
// 2 does not.
bool InRange(const CTransaction& txPrev, const CTxIndexRecord& txindex, uint32_t n)
{
    return n < txPrev.vout.size() && n < txindex.vSpent.size();
}

// Whether the block at pos lies within nDepth blocks below pentry (pentry itself included);
// nDistanceRet gets its height difference.
bool WithinDepth(const CBlockIndexEntry* pentry, const CDiskTxPos& pos, int nDepth,
                 int& nDistanceRet)
{
    // The range is half open: from height 100 with nDepth 10 the walk covers heights 100 down to
    // 91. A null pentry or an nDepth of zero or less finds nothing, and nDistanceRet is then left
    // as it was.
    for (const CBlockIndexEntry* p = pentry; p && pentry->nHeight - p->nHeight < nDepth;
         p = p->pprev) {
        // File and block position identify the block; the transaction's own offset inside it plays
        // no part.
        if (p->nFile == pos.nFile && p->nBlockPos == pos.nBlockPos) {
            nDistanceRet = pentry->nHeight - p->nHeight;
            return true;
        }
    }
    return false;
}

}  // namespace

bool FetchInputs(const CTransaction& tx, CTxDB& txdb, const PendingTxIndex& mapTestPool,
                 const CInputOptions& options, FetchedInputs& inputsRet, bool& fInvalid,
                 CBlockFileReader* preader, CBlockSignatureChecks* pchecks)
{
    const bool fBlock = options.fBlock, fMiner = options.fMiner;
    fInvalid = false;
    if (tx.IsCoinbaseTx() || tx.vin.empty())
        return true;
    // The id only goes into messages: worth hashing only on the way out.
    const auto hash = [&tx] { return tx.GetHash(); };
    // A signature of an earlier input that failed is the reason checking inline would give.
    const auto earlierFailure = [pchecks] { return pchecks && pchecks->ReportFirstFailure(); };

    for (const CTxIn& txin : tx.vin) {
        const uint256& prevHash = txin.prevout.hash;
        if (inputsRet.count(prevHash))
            continue;
        // The entry exists before anything is read into it, and a later call would skip it as
        // already fetched. After a false return the map may hold an incomplete entry and must not
        // be used again.
        auto& entry = inputsRet[prevHash];
        CTxIndexRecord& txindex = entry.first;
        CTransaction& txPrev = entry.second;

        bool fFound = true;
        const auto pending = mapTestPool.find(prevHash);
        // The pending record wins because it carries spends made by earlier transactions of the
        // same block, which the database does not have yet. Pool admission ignores these records.
        if ((fBlock || fMiner) && pending != mapTestPool.end())
            txindex = pending->second;
        else
            fFound = txdb.ReadTxIndex(prevHash, txindex);

        if (!fFound && (fBlock || fMiner)) {
            // The miner just leaves the transaction out: no message, no score.
            if (fMiner)
                return false;
            if (earlierFailure())
                return false;
            return ReportError("FetchInputs() : %s prev tx %s index entry not found",
                               hash().ToString(), prevHash.ToString());
        }
        // Without a record only pool admission gets this far. A record that was found but stands
        // at the pool position has no block file to read, so its body comes from the pool too.
        if (!fFound || txindex.pos == MempoolTxPos()) {
            if (!mempool.FindTx(prevHash, txPrev)) {
                if (earlierFailure())
                    return false;
                return ReportError("FetchInputs() : %s mempool Tx prev not found %s",
                                   hash().ToString(), prevHash.ToString());
            }
            // A fresh record gets one null slot per output, which SpendOutputs reads as unspent. A
            // record that was found keeps its slots, so spends already marked there still count.
            if (!fFound)
                txindex.vSpent.assign(txPrev.vout.size(), CDiskTxPos());
        } else if (!(preader ? preader->ReadTx(txPrev, txindex.pos)
                             : ReadTxFromDisk(txPrev, txindex.pos))) {
            if (earlierFailure())
                return false;
            return ReportError("FetchInputs() : %s ReadFromDisk prev tx %s failed",
                               hash().ToString(), prevHash.ToString());
        }
    }

    // The range test needs its own loop, since the first one skips a previous transaction it has
    // already loaded. If inputs name outputs 0 and 7 of the same two-output transaction, only this
    // loop looks at the 7.
    for (const CTxIn& txin : tx.vin) {
        const auto& entry = inputsRet[txin.prevout.hash];
        const CTxIndexRecord& txindex = entry.first;
        const CTransaction& txPrev = entry.second;
        if (!InRange(txPrev, txindex, txin.prevout.n)) {
            if (earlierFailure())
                return false;
            // Unlike a previous transaction that could not be found, an index out of range is the
            // transaction's own fault, so this is the one failure here that sets the flag and
            // raises the score.
            fInvalid = true;
            tx.nDoSScore += 100;
            return ReportError("FetchInputs() : %s prevout.n out of range %d %u %u prev tx %s\n%s",
                               hash().ToString(), txin.prevout.n, txPrev.vout.size(),
                               txindex.vSpent.size(), txin.prevout.hash.ToString(),
                               txPrev.ToString());
        }
    }
    return true;
}

namespace {

// The first pass over the inputs: each previous output exists, is mature and older than the
// transaction, and the values are in range; nValueIn gets their sum.
bool CheckSpentOutputs(const CTransaction& tx, const FetchedInputs& inputs,
                       const CBlockIndexEntry* pentryBlock, CBlockSignatureChecks* pchecks,
                       CAmount& nValueIn) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const auto hash = [&tx] { return tx.GetHash(); };
    // A queued signature check that failed comes first, as it would have inline.
    const auto earlierFailure = [pchecks] { return pchecks && pchecks->ReportFirstFailure(); };
    nValueIn = 0;
    for (const CTxIn& txin : tx.vin) {
        const COutPoint& prevout = txin.prevout;
        const auto it = inputs.find(prevout.hash);
        // A missing entry means the caller skipped FetchInputs or passed another map. That says
        // nothing about the transaction, hence an exception instead of a failed check.
        if (it == inputs.end())
            throw std::runtime_error("ConnectInputs() : inputs were not fetched");
        const CTxIndexRecord& txindex = it->second.first;
        const CTransaction& txPrev = it->second.second;

        if (!InRange(txPrev, txindex, prevout.n)) {
            if (earlierFailure())
                return false;
            tx.nDoSScore += 100;
            return ReportError(
                "ConnectInputs() : %s prevout.n out of range %d %u %u prev tx %s\n%s",
                hash().ToString(), prevout.n, txPrev.vout.size(), txindex.vSpent.size(),
                prevout.hash.ToString(), txPrev.ToString());
        }

        // A null pentryBlock skips the maturity test. Otherwise, with a maturity depth of 10 and
        // pentryBlock at height 100, coins generated at height 91 are refused and those at 90
        // pass. No score is added, as the same spend can become valid later.
        if (pentryBlock && (txPrev.IsCoinbaseTx() || txPrev.IsCoinstakeTx())) {
            int nDistance = 0;
            if (WithinDepth(pentryBlock, txindex.pos, CoinbaseMaturityDepth(), nDistance)) {
                if (earlierFailure())
                    return false;
                return ReportError("ConnectInputs() : tried to spend %s at depth %d",
                                   txPrev.IsCoinbaseTx() ? "coinbase" : "coinstake", nDistance);
            }
        }

        // Equal timestamps pass; only a strictly older spender is refused.
        if (tx.nTime < txPrev.nTime) {
            if (earlierFailure())
                return false;
            tx.nDoSScore += 100;
            return ReportError(
                "ConnectInputs() : transaction timestamp earlier than input transaction");
        }

        // The value is tested before it is added, so the sum stays within twice the range.
        const CAmount nValue = txPrev.vout[prevout.n].nValue;
        if (!MoneyRange(nValue) || !MoneyRange(nValueIn + nValue)) {
            if (earlierFailure())
                return false;
            tx.nDoSScore += 100;
            return ReportError("ConnectInputs() : txin values out of range");
        }
        nValueIn += nValue;
    }
    return true;
}

// The second pass: each output is unspent, its script passes (or is queued), and it is marked
// spent at posThisTx.
bool SpendOutputs(const CTransaction& tx, FetchedInputs& inputs, PendingTxIndex& mapTestPool,
                  const CDiskTxPos& posThisTx, const CInputOptions& options,
                  CBlockSignatureChecks* pchecks)
{
    const auto hash = [&tx] { return tx.GetHash(); };
    const auto earlierFailure = [pchecks] { return pchecks && pchecks->ReportFirstFailure(); };
    const unsigned int flags = options.nScriptFlags;
    // Each input is marked before the next is looked at, so a second input naming the same output
    // meets the first one's mark and fails. Marks made before a failure stay in inputs and
    // mapTestPool; the caller has to discard both.
    for (uint32_t i = 0; i < tx.vin.size(); i++) {
        const COutPoint& prevout = tx.vin[i].prevout;
        auto& entry = inputs[prevout.hash];
        CTxIndexRecord& txindex = entry.first;
        const CTransaction& txPrev = entry.second;

        if (!txindex.vSpent[prevout.n].IsNull()) {
            if (options.fMiner)
                return false;
            if (earlierFailure())
                return false;
            return ReportError("ConnectInputs() : %s prev tx already used at %s", hash().ToString(),
                               txindex.vSpent[prevout.n].ToString());
        }

        // The fetched transaction is the one its key names (FetchInputs saw to it) and the index
        // is in range, which is all the previous-transaction form of this check adds.
        const CScript& scriptPubKey = txPrev.vout[prevout.n].scriptPubKey;
        // Queuing gives no verdict yet: the output is marked and the function can return true
        // while the check is still pending. The block is only good once ReportFirstFailure has
        // returned false after the last Add.
        if (options.fVerifySig && pchecks) {
            pchecks->Add(tx, i, scriptPubKey, flags);
        } else if (options.fVerifySig &&
                   !VerifyScriptForTx(tx.vin[i].scriptSig, scriptPubKey, tx, i, flags, 0)) {
            // A spend that only breaks the relay rules is refused without blame.
            if ((flags & RELAY_ONLY_SCRIPT_FLAGS) &&
                VerifyScriptForTx(tx.vin[i].scriptSig, scriptPubKey, tx, i,
                                  flags & ~RELAY_ONLY_SCRIPT_FLAGS, 0))
                return ReportError("ConnectInputs() : %s non-mandatory VerifySignature failed",
                                   hash().ToString());
            // Reached when the script fails even without the relay-only bits, or when none were
            // set. Flags of 0x93, for instance, are retried as 0x01, and only a second failure
            // costs score.
            tx.nDoSScore += 100;
            return ReportError("ConnectInputs() : %s VerifySignature failed", hash().ToString());
        }

        // The whole record is copied, so when two inputs spend from one previous transaction, the
        // second copy holds both marks.
        txindex.vSpent[prevout.n] = posThisTx;
        if (options.fBlock || options.fMiner)
            mapTestPool[prevout.hash] = txindex;
    }
    return true;
}

}  // namespace

bool ConnectInputs(const CTransaction& tx, CTxDB&, FetchedInputs& inputs,
                   PendingTxIndex& mapTestPool, const CDiskTxPos& posThisTx,
                   const CBlockIndexEntry* pentryBlock, const CInputOptions& options,
                   CBlockSignatureChecks* pchecks)
{
    if (tx.IsCoinbaseTx())
        return true;
    CAmount nValueIn = 0;
    // The order matters: the first pass tests every input before any script is run or mark made,
    // and its sum feeds the fee test below.
    if (!CheckSpentOutputs(tx, inputs, pentryBlock, pchecks, nValueIn) ||
        !SpendOutputs(tx, inputs, mapTestPool, posThisTx, options, pchecks))
        return false;

    // Block connection tests the coinstake's reward and fee.
    if (tx.IsCoinstakeTx())
        return true;

    // A queued signature check that failed comes first, as it would have inline.
    const auto earlierFailure = [pchecks] { return pchecks && pchecks->ReportFirstFailure(); };
    const CAmount nValueOut = tx.GetValueOut();
    if (nValueIn < nValueOut) {
        if (earlierFailure())
            return false;
        tx.nDoSScore += 100;
        return ReportError("ConnectInputs() : %s value in < value out", tx.GetHash().ToString());
    }
    // The test above rules out a negative difference, so this one bounds the fee from above; a fee
    // of zero passes.
    if (!MoneyRange(nValueIn - nValueOut)) {
        if (earlierFailure())
            return false;
        tx.nDoSScore += 100;
        return ReportError("ConnectInputs() : nFees out of range");
    }
    return true;
}

// Each input reads, clears and writes back its record separately, so inputs sharing a previous
// transaction build on each other's update. After a false return the earlier updates have already
// gone to txdb and must not be kept. A coinbase has no spends to undo, but its own record is still
// erased.
bool DisconnectInputs(const CTransaction& tx, CTxDB& txdb)
{
    if (!tx.IsCoinbaseTx()) {
        for (const CTxIn& txin : tx.vin) {
            const COutPoint& prevout = txin.prevout;
            CTxIndexRecord txindex;
            if (!txdb.ReadTxIndex(prevout.hash, txindex))
                return ReportError("DisconnectInputs() : ReadTxIndex failed");
            if (prevout.n >= txindex.vSpent.size())
                return ReportError("DisconnectInputs() : prevout.n out of range");
            txindex.vSpent[prevout.n].SetNull();
            if (!txdb.UpdateTxIndex(prevout.hash, txindex))
                return ReportError("DisconnectInputs() : UpdateTxIndex failed");
        }
    }
    (void)txdb.EraseTxIndex(tx);
    return true;
}

bool ComputeCoinAge(const CTransaction& tx, CTxDB& txdb, const CBlockIndexEntry* pentry,
                    uint64_t& nCoinAge)
{
    nCoinAge = 0;
    if (tx.IsCoinbaseTx())
        return true;

    uint256 bnCentSecond;
    for (const CTxIn& txin : tx.vin) {
        CTransaction txPrev;
        CTxIndexRecord txindex;
        if (!ReadTxFromDisk(txPrev, txdb, txin.prevout, txindex))
            continue;
        if (tx.nTime < txPrev.nTime)
            return false;

        if (pentry) {
            // One less than the maturity depth: with a depth of 10, distances 0 to 8 are skipped
            // and 9 counts.
            const int nDepth = CoinbaseMaturityDepth() - 1;
            int nDistance = 0;
            if (nDepth > 0 && WithinDepth(pentry, txindex.pos, nDepth, nDistance)) {
                LogPrintWithCategory("coinage", "coin age skip nSpendDepth=%d\n", nDistance + 1);
                continue;
            }
        }

        const CAmount nValueIn = txPrev.vout[txin.prevout.n].nValue;
        // The timestamp test above keeps this unsigned subtraction from wrapping.
        const uint32_t nTimeDiff = tx.nTime - txPrev.nTime;
        // The product is taken in 256 bits, since a 64-bit value times 32-bit seconds can overflow
        // 64. Division truncates per input: 50000000 held for 86400 seconds adds 4320000, while
        // 999999 held for one second adds nothing.
        bnCentSecond += uint256(static_cast<uint64_t>(nValueIn)) * uint256(nTimeDiff) /
                        uint256(static_cast<uint64_t>(CENT));
        LogPrintWithCategory("coinage", "coin age nValueIn=%d nTimeDiff=%d bnCentSecond=%s\n",
                             nValueIn, nTimeDiff, bnCentSecond.ToString());
    }

    // Multiplying before dividing keeps precision; the fraction of a coin-day is dropped once, on
    // the total.
    const uint256 bnCoinDay = bnCentSecond * uint256(static_cast<uint64_t>(CENT)) /
                              uint256(static_cast<uint64_t>(COIN)) / uint256(uint64_t{86400});
    LogPrintWithCategory("coinage", "coin age bnCoinDay=%s\n", bnCoinDay.ToString());
    nCoinAge = bnCoinDay.Low64();
    return true;
}
