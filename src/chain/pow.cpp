/*
 * Derives the compact target of the next block of a kind, tests a hash against a compact target,
 * and gives rewards and maturity by height. The retarget measures the gap between the last two
 * blocks of one kind and scales the newer one's target by it.
 */
#include "chain/pow.h"

#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/widearith.h"
#include "util/logging.h"

uint32_t NextTargetCompact(const CBlockIndexEntry* plast, bool fProofOfStake)
{
    const uint256& bnLimit =
        fProofOfStake ? GetCurrentParams().StakeLimit() : GetCurrentParams().WorkLimit();
    if (!plast)
        return bnLimit.EncodeCompact();

    const CBlockIndexEntry* pprev = LastBlockOfKind(plast, fProofOfStake);
    // Both blocks measured must have a predecessor; until the kind has two such blocks there is no
    // spacing to use.
    if (!pprev->pprev)
        return bnLimit.EncodeCompact();
    const CBlockIndexEntry* pprevprev = LastBlockOfKind(pprev->pprev, fProofOfStake);
    if (!pprevprev->pprev)
        return bnLimit.EncodeCompact();

    int64_t nSpacing = static_cast<int64_t>(pprev->nTime) - static_cast<int64_t>(pprevprev->nTime);
    if (nSpacing < 0) {
        // Block times may run backwards; the target then stays as it was.
        nSpacing = TARGET_SPACING;
    } else if (fProofOfStake && nSpacing > MAX_STAKE_SPACING) {
        nSpacing = MAX_STAKE_SPACING;
    }

    uint256 bnOld;
    bnOld.DecodeCompact(pprev->nBits);
    // The times are 32-bit, so the factor stays far inside 64 bits.
    const uint64_t nFactor =
        static_cast<uint64_t>((RETARGET_INTERVAL - 1) * TARGET_SPACING + 2 * nSpacing);
    // A gap of 64 seconds gives 704 / 704 and keeps the target; 0 gives 576 / 704, a harder one,
    // and 640 gives 1856 / 704, an easier one.
    CWideProduct product(bnOld, nFactor);
    product.DivideBy(static_cast<uint32_t>((RETARGET_INTERVAL + 1) * TARGET_SPACING));

    uint256 bnNew = product.Saturated();
    // CheckProofOfWork rejects a zero target, so a quotient of zero must not be encoded.
    if (bnNew == uint256() || product.Compare(bnLimit) > 0)
        bnNew = bnLimit;
    return bnNew.EncodeCompact();
}

bool CheckProofOfWork(const uint256& hash, uint32_t nBits)
{
    uint256 bnTarget;
    bnTarget.DecodeCompact(nBits);
    if (bnTarget == uint256() || bnTarget > GetCurrentParams().WorkLimit())
        return ReportError("CheckProofOfWork() : nBits below minimum work");
    if (hash > bnTarget)
        return ReportError("CheckProofOfWork() : hash doesn't match nBits");
    return true;
}

int64_t WorkRewardForHeight(int nHeight)
{
    return nHeight <= WORK_REWARD_LAST_HEIGHT ? WORK_REWARD : 0;
}

int64_t StakeRewardForHeight(int64_t nCoinAge, int64_t nFees, int nHeight)
{
    (void)nCoinAge;
    return nFees +
           (nHeight <= STAKE_REWARD_EARLY_LAST_HEIGHT ? STAKE_REWARD_EARLY : STAKE_REWARD_LATE);
}

int CoinbaseMaturityDepth()
{
    return pentryBest->nHeight <= 100 ? 10 : 60;
}
