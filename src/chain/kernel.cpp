/*
 * Decides whether a coinstake's kernel meets its target and derives the two stake modifiers of a
 * new entry. CheckProofOfStake and TestStakeKernel both load the staked output through
 * ReadKernelSource, then let CheckStakeKernelHash build the kernel hash and compare it.
 * ComputeNextStakeModifier works apart from them: it finds the last generated modifier, gathers
 * recent blocks and has SelectBlockFromCandidates pick one per round, each giving one bit. The
 * walks follow pprev links and the selection reads mapBlockIndex, so cs_main has to stay held
 * throughout.
 */
#include "chain/kernel.h"

#include "chain/blockfile.h"
#include "chain/blocktree.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "chain/widearith.h"
#include "crypto/hash.h"
#include "script/verify.h"
#include "util/logging.h"
#include "util/streams.h"
#include "util/time.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Serves as a divisor below, so it must not be zero. At 7200 a new modifier is due once block time
// enters another two-hour slot.
int32_t nStakeModifierInterval = 7200;
// Within this code only StakeWeightTime subtracts it; CheckProofOfStake goes by confirmation depth
// instead of age.
int32_t nStakeMinimumAge = 3600;

namespace {

std::string FormatStakeTime(int64_t nTime)
{
    return FormatTimestamp(strUtcTimestampFormat, nTime);
}

// The nearest entry at or before pentry that generated a 64-bit modifier.
bool GetLastStakeModifier(const CBlockIndexEntry* pentry, uint64_t& nStakeModifier,
                          int64_t& nModifierTime)
{
    // pentry must not be null, since it is dereferenced after the loop. The walk also ends at the
    // genesis block, and fails if even that entry generated no modifier.
    while (pentry && pentry->pprev && !pentry->GeneratedStakeModifier())
        pentry = pentry->pprev;
    if (!pentry->GeneratedStakeModifier())
        return ReportError("GetLastStakeModifier: no generation at genesis block");
    nStakeModifier = pentry->nModifier64;
    nModifierTime = pentry->GetBlockTime();
    return true;
}

// Ranks a candidate: the lowest result wins the round. The input is the 32-byte proof hash
// followed by the previous modifier, written lowest byte first so that the machine's byte order
// has no effect. The shift for proof of stake divides the hash by 2^32, so a proof-of-work block
// beats it only with a hash below that reduced value.
uint256 SelectionHash(const CBlockIndexEntry* pentry, uint64_t nStakeModifierPrev)
{
    unsigned char buf[40];
    std::copy(pentry->hashProof.begin(), pentry->hashProof.end(), buf);
    for (int i = 0; i < 8; i++)
        buf[32 + i] = static_cast<unsigned char>(nStakeModifierPrev >> (8 * i));
    uint256 hashSelection = DoubleSha256(buf, buf + sizeof(buf));
    // Proof-of-stake candidates are favoured over proof-of-work ones.
    if (pentry->IsProofOfStake())
        hashSelection >>= 32;
    return hashSelection;
}

using Candidate = std::pair<int64_t, uint256>;

// Picks the unselected candidate with the lowest selection hash among those up to the stop time.
// The list must be sorted by time, because the loop ends at the first late entry. Returns false
// when no unselected candidate is left or when one is missing from mapBlockIndex.
bool SelectBlockFromCandidates(const std::vector<Candidate>& vSortedByTimestamp,
                               const std::map<uint256, const CBlockIndexEntry*>& mapSelectedBlocks,
                               int64_t nSelectionIntervalStop, uint64_t nStakeModifierPrev,
                               const CBlockIndexEntry** ppentrySelected)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    bool fSelected = false;
    uint256 hashBest;
    *ppentrySelected = nullptr;
    for (const Candidate& item : vSortedByTimestamp) {
        const auto it = mapBlockIndex.find(item.second);
        if (it == mapBlockIndex.end())
            return ReportError(
                "SelectBlockFromCandidates: failed to find block index for candidate block %s",
                item.second.ToString());
        const CBlockIndexEntry* pentry = it->second;
        // The stop time counts only once something is chosen. If no unselected block lies within
        // the interval, the earliest one after it is taken, so a gap in block times does not fail
        // the round.
        if (fSelected && pentry->GetBlockTime() > nSelectionIntervalStop)
            break;
        if (mapSelectedBlocks.count(pentry->GetBlockHash()))
            continue;
        const uint256 hashSelection = SelectionHash(pentry, nStakeModifierPrev);
        if (!fSelected || hashSelection < hashBest) {
            fSelected = true;
            hashBest = hashSelection;
            *ppentrySelected = pentry;
        }
    }
    LogPrintWithCategory("stakemodifier", "SelectBlockFromCandidates: selection hash=%s\n",
                         hashBest.ToString());
    return fSelected;
}

// Reads the kernel's previous transaction and the header of its block, checks the coinstake's
// first input against it when one is given (fScriptFailed), and applies the depth rule (nDepth:
// the distance below the predecessor of a block too young to stake).
enum class KernelSource
{
    // Also returned when the script check fails, so a caller that passes a coinstake must test
    // fScriptFailed as well.
    OK,
    NO_TX,
    NO_BLOCK,
    TOO_YOUNG,
};

KernelSource ReadKernelSource(const CBlockIndexEntry* pentryPrev, const COutPoint& prevout,
                              CTransaction& txPrev, CBlock& blockFrom, int& nDepth,
                              const CTransaction* pCoinstake, bool& fScriptFailed)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    fScriptFailed = false;
    CTxIndexRecord txindex;
    {
        CTxDB txdb("r");
        if (!ReadTxFromDisk(txPrev, txdb, prevout, txindex))
            return KernelSource::NO_TX;
    }
    // This check runs before the block is read, so on a script failure blockFrom and nDepth have
    // not been filled in and must not be used.
    if (pCoinstake && !VerifyInputAgainstPrevTx(txPrev, *pCoinstake, 0, 0, 0)) {
        fScriptFailed = true;
        return KernelSource::OK;
    }
    if (!ReadBlockFromDisk(blockFrom, txindex.pos.nFile, txindex.pos.nBlockPos, false))
        return KernelSource::NO_BLOCK;
    if (FindConfirmationDepth(txindex, pentryPrev, CoinbaseMaturityDepth() - 1, nDepth))
        return KernelSource::TOO_YOUNG;
    return KernelSource::OK;
}

}  // namespace

// Sections grow with their number. With the interval at 7200, section 0 lasts 7200 * 63 / 189 =
// 2400 seconds and section 63 lasts 7200 * 63 / 63 = 7200. The division drops fractions, so
// section 1 is 2425.
uint32_t SelectionIntervalSection(int nSection)
{
    assert(nSection >= 0 && nSection < MODIFIER_SELECTION_ROUNDS);
    return static_cast<uint32_t>(nStakeModifierInterval) * 63 / (63 + 2 * (63 - nSection));
}

int64_t SelectionIntervalTotal()
{
    int64_t nTotal = 0;
    for (int nSection = 0; nSection < MODIFIER_SELECTION_ROUNDS; nSection++)
        nTotal += SelectionIntervalSection(nSection);
    return nTotal;
}

// The layout is fixed: modifier at 0, previous transaction's time at 32, its hash at 36, output
// number at 68, coinstake time at 72. Integers go in lowest byte first. Moving a field or changing
// its width would change every kernel hash and with it which blocks are valid.
uint256 KernelHash(const uint256& hashModifierV2, uint32_t nTimeTxPrev, const COutPoint& prevout,
                   uint32_t nTimeTx)
{
    unsigned char buf[76];
    auto putUint32 = [&buf](size_t nOffset, uint32_t n) {
        for (int i = 0; i < 4; i++)
            buf[nOffset + i] = static_cast<unsigned char>(n >> (8 * i));
    };
    std::copy(hashModifierV2.begin(), hashModifierV2.end(), buf);
    putUint32(32, nTimeTxPrev);
    std::copy(prevout.hash.begin(), prevout.hash.end(), buf + 36);
    putUint32(68, prevout.n);
    putUint32(72, nTimeTx);
    return DoubleSha256(buf, buf + sizeof(buf));
}

// Both output values are written before the comparison, so a caller can log them after a miss, but
// the two early returns leave them untouched. nTimeBlockFrom and the 64-bit modifier appear only
// in log lines and do not affect the result.
bool CheckStakeKernelHash(const CBlockIndexEntry* pentryPrev, uint32_t nBits,
                          uint32_t nTimeBlockFrom, const CTransaction& txPrev,
                          const COutPoint& prevout, uint32_t nTimeTx, uint256& hashProofOfStake,
                          uint256& targetProofOfStake, bool fPrintProofOfStake)
{
    if (txPrev.nTime > nTimeTx)
        return ReportError("CheckStakeKernelHash() : nTime violation");
    // Guards the vout access below; with two outputs, only 0 and 1 pass.
    if (prevout.n >= txPrev.vout.size())
        return ReportError("CheckStakeKernelHash() : prevout out of range");

    uint256 bnTarget;
    bnTarget.DecodeCompact(nBits);
    // A value outside the amount range never stakes; the range check itself is elsewhere.
    const int64_t nValue = txPrev.vout[prevout.n].nValue;
    // Target times value can exceed 256 bits, so the product is kept whole for the comparison. A
    // negative value would turn into a huge weight when cast to unsigned, hence the zero.
    const CWideProduct weightedTarget(bnTarget, nValue > 0 ? static_cast<uint64_t>(nValue) : 0);
    targetProofOfStake = weightedTarget.Saturated();

    hashProofOfStake = KernelHash(pentryPrev->hashModifierV2, txPrev.nTime, prevout, nTimeTx);

    if (fPrintProofOfStake) {
        LogFormatted(
            "CheckStakeKernelHash() : using modifier 0x%016x at height=%d timestamp=%s for block "
            "from timestamp=%s\n",
            pentryPrev->nModifier64, pentryPrev->nHeight,
            FormatStakeTime(pentryPrev->GetBlockTime()), FormatStakeTime(nTimeBlockFrom));
        LogFormatted(
            "CheckStakeKernelHash() : check modifier=0x%016x nTimeBlockFrom=%u nTimeTxPrev=%u "
            "nPrevout=%u nTimeTx=%u hashProof=%s\n",
            pentryPrev->nModifier64, nTimeBlockFrom, txPrev.nTime, prevout.n, nTimeTx,
            hashProofOfStake.ToString());
    }

    // A hash equal to the weighted target still passes.
    if (weightedTarget.Compare(hashProofOfStake) < 0)
        return false;

    // Callers that did not ask for printing still get log lines for a hit when debug logging is
    // on; their misses are not logged here.
    if (fDebugLogging && !fPrintProofOfStake) {
        LogFormatted(
            "CheckStakeKernelHash() : using modifier 0x%016x at height=%d timestamp=%s for block "
            "from timestamp=%s\n",
            pentryPrev->nModifier64, pentryPrev->nHeight,
            FormatStakeTime(pentryPrev->GetBlockTime()), FormatStakeTime(nTimeBlockFrom));
        LogFormatted(
            "CheckStakeKernelHash() : pass modifier=0x%016x nTimeBlockFrom=%u nTimeTxPrev=%u "
            "nPrevout=%u nTimeTx=%u hashProof=%s\n",
            pentryPrev->nModifier64, nTimeBlockFrom, txPrev.nTime, prevout.n, nTimeTx,
            hashProofOfStake.ToString());
    }
    return true;
}

// Failures add to tx.nDoSScore by kind: 1 for an unreadable previous transaction or a missed
// target, 100 for a stake that is too young or a failed script. An unreadable block adds nothing,
// and neither does a transaction that is no coinstake.
bool CheckProofOfStake(const CBlockIndexEntry* pentryPrev, CTransaction& tx, uint32_t nBits,
                       uint256& hashProofOfStake, uint256& targetProofOfStake)
{
    if (!tx.IsCoinstakeTx())
        return ReportError("CheckProofOfStake() : called on non-coinstake %s",
                           tx.GetHash().ToString());

    const COutPoint& prevout = tx.vin[0].prevout;
    CTransaction txPrev;
    CBlock blockFrom;
    int nDepth = 0;
    bool fScriptFailed = false;
    switch (ReadKernelSource(pentryPrev, prevout, txPrev, blockFrom, nDepth, &tx, fScriptFailed)) {
        case KernelSource::NO_TX:
            tx.nDoSScore += 1;
            return ReportError("CheckProofOfStake() : INFO: read txPrev failed");
        case KernelSource::NO_BLOCK:
            if (fDebugLogging)
                return ReportError("CheckProofOfStake() : read block failed");
            return false;
        case KernelSource::TOO_YOUNG:
            tx.nDoSScore += 100;
            return ReportError("CheckProofOfStake() : tried to stake at depth %d", nDepth + 1);
        case KernelSource::OK:
            break;
    }
    // Has to come before the kernel check, which needs the blockFrom time that a script failure
    // leaves unread.
    if (fScriptFailed) {
        tx.nDoSScore += 100;
        return ReportError("CheckProofOfStake() : VerifySignature failed on coinstake %s",
                           tx.GetHash().ToString());
    }

    if (!CheckStakeKernelHash(pentryPrev, nBits, blockFrom.nTime, txPrev, prevout, tx.nTime,
                              hashProofOfStake, targetProofOfStake, fDebugLogging)) {
        tx.nDoSScore += 1;
        return ReportError(
            "CheckProofOfStake() : INFO: check kernel failed on coinstake %s, hashProof=%s",
            tx.GetHash().ToString(), hashProofOfStake.ToString());
    }
    return true;
}

// Passing no coinstake skips the script check, so fScriptFailed stays false here. pBlockTime, if
// given, is set as soon as the source is read, even when the kernel then misses.
bool TestStakeKernel(const CBlockIndexEntry* pentryPrev, uint32_t nBits, int64_t nTimeTx,
                     const COutPoint& prevout, int64_t* pBlockTime)
{
    CTransaction txPrev;
    CBlock blockFrom;
    int nDepth = 0;
    bool fScriptFailed = false;
    if (ReadKernelSource(pentryPrev, prevout, txPrev, blockFrom, nDepth, nullptr, fScriptFailed) !=
        KernelSource::OK)
        return false;
    if (pBlockTime)
        *pBlockTime = blockFrom.nTime;
    uint256 hashProofOfStake;
    uint256 targetProofOfStake;
    return CheckStakeKernelHash(pentryPrev, nBits, blockFrom.nTime, txPrev, prevout,
                                static_cast<uint32_t>(nTimeTx), hashProofOfStake,
                                targetProofOfStake, false);
}

bool StakeTimestampValid(int nHeight, int64_t nTimeBlock, int64_t nTimeTx)
{
    (void)nHeight;
    // The mask tests the low four bits: 1600000000 passes, 1600000008 does not. The height plays
    // no part.
    return nTimeBlock == nTimeTx && (nTimeTx & 15) == 0;
}

// On failure the outputs stay at 0 and false. A true result with fGeneratedStakeModifier false
// means the previous modifier was carried over.
bool ComputeNextStakeModifier(const CBlockIndexEntry* pentryPrev, uint64_t& nStakeModifier,
                              bool& fGeneratedStakeModifier)
{
    nStakeModifier = 0;
    fGeneratedStakeModifier = false;
    if (!pentryPrev) {
        fGeneratedStakeModifier = true;
        return true;
    }

    uint64_t nStakeModifierPrev = 0;
    int64_t nModifierTime = 0;
    if (!GetLastStakeModifier(pentryPrev, nStakeModifierPrev, nModifierTime))
        return ReportError("ComputeNextStakeModifier: unable to get last modifier");
    LogPrintWithCategory("stakemodifier",
                         "ComputeNextStakeModifier: prev modifier=0x%016x time=%s\n",
                         nStakeModifierPrev, FormatStakeTime(nModifierTime));
    // Compares interval numbers, not elapsed time. With the interval at 7200 and the last modifier
    // made at 14000 (slot 1), a predecessor at 14399 keeps it, while one at 14400 (slot 2) leads
    // to a new one.
    if (nModifierTime / nStakeModifierInterval >=
        pentryPrev->GetBlockTime() / nStakeModifierInterval) {
        nStakeModifier = nStakeModifierPrev;
        return true;
    }

    std::vector<Candidate> vSortedByTimestamp;
    vSortedByTimestamp.reserve(MODIFIER_SELECTION_ROUNDS * nStakeModifierInterval / TARGET_SPACING);
    const int64_t nSelectionInterval = SelectionIntervalTotal();
    // Rounds the predecessor's time down to an interval boundary, then goes back by the length of
    // all sections. The walk below has no upper limit, so blocks after the boundary are candidates
    // too.
    int64_t nSelectionIntervalStart =
        (pentryPrev->GetBlockTime() / nStakeModifierInterval) * nStakeModifierInterval -
        nSelectionInterval;
    const CBlockIndexEntry* pentry = pentryPrev;
    while (pentry && pentry->GetBlockTime() >= nSelectionIntervalStart) {
        vSortedByTimestamp.emplace_back(pentry->GetBlockTime(), pentry->GetBlockHash());
        pentry = pentry->pprev;
    }
    // The walk stopped on the block just below the first candidate, or ran past the genesis block,
    // which makes the first height 0.
    const int nHeightFirstCandidate = pentry ? pentry->nHeight + 1 : 0;
    // Selection depends on list order, so equal times are ordered by hash; otherwise nodes could
    // arrive at different modifiers from the same chain.
    std::sort(vSortedByTimestamp.begin(), vSortedByTimestamp.end(),
              [](const Candidate& a, const Candidate& b) {
                  if (a.first != b.first)
                      return a.first < b.first;
                  return a.second < b.second;
              });

    uint64_t nStakeModifierNew = 0;
    int64_t nSelectionIntervalStop = nSelectionIntervalStart;
    std::map<uint256, const CBlockIndexEntry*> mapSelectedBlocks;
    // One block is used up per round, so there can be no more rounds than candidates. On a chain
    // with 10 candidates only bits 0 to 9 can be set.
    const int nRounds =
        std::min(MODIFIER_SELECTION_ROUNDS, static_cast<int>(vSortedByTimestamp.size()));
    for (int nRound = 0; nRound < nRounds; nRound++) {
        // Stops accumulate: with the interval at 7200 the first lies 2400 seconds after the start
        // and the second 4825.
        nSelectionIntervalStop += SelectionIntervalSection(nRound);
        const CBlockIndexEntry* pentrySelected = nullptr;
        if (!SelectBlockFromCandidates(vSortedByTimestamp, mapSelectedBlocks,
                                       nSelectionIntervalStop, nStakeModifierPrev, &pentrySelected))
            return ReportError("ComputeNextStakeModifier: unable to select block at round %d",
                               nRound);
        // Round n supplies bit n. Recording the block afterwards keeps later rounds from choosing
        // it again.
        nStakeModifierNew |= static_cast<uint64_t>(pentrySelected->GetStakeEntropyBit()) << nRound;
        mapSelectedBlocks.emplace(pentrySelected->GetBlockHash(), pentrySelected);
        LogPrintWithCategory("stakemodifier",
                             "ComputeNextStakeModifier: selected round %d stop=%s height=%d "
                             "bit=%d\n",
                             nRound, FormatStakeTime(nSelectionIntervalStop),
                             pentrySelected->nHeight, pentrySelected->GetStakeEntropyBit());
    }

    // Builds a picture for the log only, one character per height: '-' for proof of work, '=' for
    // proof of stake, then 'W' or 'S' over the selected ones. Selected blocks must be drawn last
    // or their marks would be overwritten.
    if (IsLogCategoryEnabled("stakemodifier")) {
        std::string strSelectionMap(
            static_cast<size_t>(pentryPrev->nHeight - nHeightFirstCandidate + 1), '-');
        for (const CBlockIndexEntry* p = pentryPrev; p && p->nHeight >= nHeightFirstCandidate;
             p = p->pprev) {
            if (p->IsProofOfStake())
                strSelectionMap[p->nHeight - nHeightFirstCandidate] = '=';
        }
        for (const auto& item : mapSelectedBlocks) {
            const CBlockIndexEntry* p = item.second;
            strSelectionMap[p->nHeight - nHeightFirstCandidate] = p->IsProofOfStake() ? 'S' : 'W';
        }
        LogPrintWithCategory("stakemodifier",
                             "ComputeNextStakeModifier: selection height [%d, %d] map %s\n",
                             nHeightFirstCandidate, pentryPrev->nHeight, strSelectionMap);
    }
    LogPrintWithCategory("stakemodifier",
                         "ComputeNextStakeModifier: new modifier=0x%016x time=%s\n",
                         nStakeModifierNew, FormatStakeTime(pentryPrev->GetBlockTime()));

    nStakeModifier = nStakeModifierNew;
    fGeneratedStakeModifier = true;
    return true;
}

// The kernel source is hashed first and the predecessor's modifier second. Swapping them would
// change this modifier and all that are chained after it.
uint256 NextStakeModifierV2(const CBlockIndexEntry* pentryPrev, const uint256& hashKernelSource)
{
    if (!pentryPrev)
        return uint256();
    return DoubleSha256(hashKernelSource.begin(), hashKernelSource.end(),
                        pentryPrev->hashModifierV2.begin(), pentryPrev->hashModifierV2.end());
}

// The result is not clamped: with the minimum age at 3600, a span of 10000 seconds gives 6400 and
// one of 3000 gives -600, so callers must expect negative values.
int64_t StakeWeightTime(int64_t nIntervalBeginning, int64_t nIntervalEnd)
{
    return nIntervalEnd - nIntervalBeginning - nStakeMinimumAge;
}
