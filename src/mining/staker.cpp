/*
 * Runs one proof-of-stake thread that turns block templates into signed stake blocks and submits
 * them. NextStakeWait decides whether a pass may search at all; then CreateNewBlock supplies the
 * template, StakeAndSign searches the current time slot and signs, and CheckStake verifies the
 * result before ProcessBlock gets it. The last search time carries over between passes, so a slot
 * searched in vain is not searched again.
 */
#include "mining/staker.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/kernel.h"
#include "mining/blockcreate.h"
#include "mining/blockkey.h"
#include "mining/miner.h"
#include "mining/stakestatus.h"
#include "net/net.h"
#include "platform/threadname.h"
#include "primitives/block.h"
#include "testonly/testresets.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/sync.h"
#include "util/thread.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/blockprocess.h"
#include "validation/shutdown.h"
#include "wallet/wallet.h"

#include <boost/thread/thread.hpp>

#include <memory>
#include <mutex>

std::atomic<int64_t> nStakeSleepMs{0};
// Time of the last search that found nothing; 0 until StakeAndSignEx first gets as far as seeding
// it with its own clock.
std::atomic<int64_t> nLastStakeSearchTime{0};

namespace {

// Must stay a power of two, because slot times are cut with the mask ~(STAKE_SLOT_SECONDS - 1).
constexpr int64_t STAKE_SLOT_SECONDS = 16;
constexpr size_t STAKE_MIN_PEERS = 3;
constexpr int64_t STAKE_SETTLE_AGE_SECONDS = 600;
// A coinstake may not lie further back than this before the best block.
constexpr int64_t STAKE_TIME_DRIFT = 16200;

CMutex csStakeGroup;
std::unique_ptr<boost::thread_group> stakeThreadGroup GUARDED_BY(csStakeGroup);

size_t PeerCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

int64_t BestBlockTime()
{
    LOCK(cs_main);
    return pentryBest ? pentryBest->GetBlockTime() : 0;
}

}  // namespace

bool CWalletStaking::IsLocked() const
{
    return wallet.IsLocked();
}

bool CWalletStaking::CreateCoinStake(uint32_t nBits, int64_t nSearchInterval, int64_t nFees,
                                     CTransaction& txNew, CSecretKey& key)
{
    return wallet.CreateCoinStake(wallet, nBits, nSearchInterval, nFees, txNew, key);
}

void CWalletStaking::MarkBlockMade(const uint256& hashBlock)
{
    LOCK(wallet.cs_wallet);
    wallet.mapRequestCount[hashBlock] = 0;
}

void CWalletStaking::FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion)
{
    wallet.FixSpentCoins(nMismatchFound, nBalanceInQuestion, false);
}

// The first matching reason wins: a locked wallet hides missing peers, and settling is considered
// only with 3 or more peers and a caught-up chain. With fTryToSync set and nNow 10000, a best
// block at 9399 means SETTLING and one at 9400 means NONE.
StakeWait NextStakeWait(bool fLocked, size_t nPeers, bool fCatchingUp, bool fTryToSync,
                        int64_t nBestBlockTime, int64_t nNow)
{
    if (fLocked)
        return StakeWait::WALLET_LOCKED;
    if (nPeers < STAKE_MIN_PEERS || fCatchingUp)
        return StakeWait::PEERS_OR_SYNC;
    if (fTryToSync && nBestBlockTime < nNow - STAKE_SETTLE_AGE_SECONDS)
        return StakeWait::SETTLING;
    return StakeWait::NONE;
}

bool StakeAndSignEx(CBlock& block, IStakingWallet& wallet, int64_t nFees, int64_t nAdjustedNow,
                    int64_t nBestBlockTime)
{
    if (block.vtx.empty() || block.vtx[0].vout.empty() || !block.vtx[0].vout[0].IsEmpty())
        return false;
    if (block.IsStakeBlock())
        return true;

    // Seeds the search time only while it is 0. At 1000 the slot start is 992, not past 1000, so
    // that call searches nothing; at 1008 the slot is new. After a fruitless search there, calls
    // up to 1023 still round to 1008 and return early.
    int64_t nExpected = 0;
    (void)nLastStakeSearchTime.compare_exchange_strong(nExpected, nAdjustedNow);

    CTransaction txCoinStake;
    txCoinStake.nVersion = 1;
    txCoinStake.nTime = static_cast<uint32_t>(nAdjustedNow & ~(STAKE_SLOT_SECONDS - 1));
    const int64_t nSearchTime = txCoinStake.nTime;
    if (nSearchTime <= nLastStakeSearchTime.load())
        return false;

    CSecretKey key;
    if (wallet.CreateCoinStake(block.nBits, 1, nFees, txCoinStake, key) &&
        static_cast<int64_t>(txCoinStake.nTime) > nBestBlockTime - STAKE_TIME_DRIFT) {
        // Block and coinbase take the coinstake's time, and transactions dated later are dropped,
        // so nothing in the block is later than the block itself.
        block.nTime = txCoinStake.nTime;
        block.vtx[0].nTime = block.nTime;
        for (auto it = block.vtx.begin() + 1; it != block.vtx.end();) {
            if (it->nTime > block.nTime)
                it = block.vtx.erase(it);
            else
                ++it;
        }
        block.vtx.insert(block.vtx.begin() + 1, txCoinStake);
        // The order matters: the Merkle root covers the final transaction list, and the signature
        // covers a hash of the header that contains that root. If signing fails, the block has
        // already been changed.
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return key.Sign(block.GetHash(), block.vchBlockSig);
    }
    // The interval needs the old search time, so it is computed first: from 1008 to 1040 it is 32.
    nLastStakeSearchInterval = nSearchTime - nLastStakeSearchTime.load();
    nLastStakeSearchTime = nSearchTime;
    return false;
}

bool StakeAndSign(CBlock& block, IStakingWallet& wallet, int64_t nFees)
{
    return StakeAndSignEx(block, wallet, nFees, GetPeerAdjustedTime(), BestBlockTime());
}

bool CheckStake(CBlock& block, IStakingWallet& wallet)
{
    const uint256 hashBlock = block.GetHash();
    if (!block.IsStakeBlock())
        return ReportError("CheckStake() : %s is not a proof-of-stake block",
                           hashBlock.GetHexString());

    // Held to the end, so the best block compared below cannot change before ProcessBlock runs.
    LOCK(cs_main);
    const auto itPrev = mapBlockIndex.find(block.hashPrevBlock);
    uint256 hashProof, target;
    if (itPrev == mapBlockIndex.end() ||
        !CheckProofOfStake(itPrev->second, block.vtx[1], block.nBits, hashProof, target))
        return ReportError("CheckStake() : proof-of-stake checking failed");

    LogPrintWithCategory("coinstake",
                         "CheckStake() : new proof-of-stake block found  \n  hash: %s \nproofhash: "
                         "%s  \ntarget: %s\n",
                         hashBlock.GetHexString(), hashProof.GetHexString(), target.GetHexString());
    LogPrintWithCategory("coinstake", "%s\n", block.ToString());
    LogPrintWithCategory("coinstake", "out %s\n", FormatCoinAmount(block.vtx[1].GetValueOut()));

    if (block.hashPrevBlock != hashBestChain)
        return ReportError("CheckStake() : generated block is stale");
    wallet.MarkBlockMade(hashBlock);
    block.nDoSScore = 0;
    if (!ProcessBlock(nullptr, block))
        return ReportError("CheckStake() : ProcessBlock, block not accepted");

    int nMismatch = 0;
    int64_t nBalanceInQuestion = 0;
    wallet.FixSpentCoins(nMismatch, nBalanceInQuestion);
    if (nMismatch != 0)
        LogFormatted("PoS mismatched spent coins = %d and balance affects = %d \n", nMismatch,
                     nBalanceInQuestion);
    return true;
}

void StakeMinerLoop(CWallet* pwallet)
{
    (void)LowerCurrentThreadPriority();
    NameCurrentThread("Pelmora-miner");
    CBlockReserveKey reservekey(pwallet);
    CWalletStaking wallet(*pwallet);
    // Allows one settling wait at the start and again after each loss of peers or sync.
    bool fTryToSync = true;
    int64_t nFees = 0;
    try {
        while (true) {
            const StakeWait wait = NextStakeWait(wallet.IsLocked(), PeerCount(), IsCatchingUp(),
                                                 fTryToSync, BestBlockTime(), GetUnixTime());
            if (wait == StakeWait::WALLET_LOCKED || wait == StakeWait::PEERS_OR_SYNC) {
                nLastStakeSearchInterval = 0;
                if (wait == StakeWait::PEERS_OR_SYNC)
                    fTryToSync = true;
                SleepMilliseconds(1000);
                continue;
            }
            if (wait == StakeWait::SETTLING) {
                SleepMilliseconds(10000);
                // Cleared after a single 10-second wait even if the best block is still old;
                // otherwise a quiet chain would keep the thread from staking.
                fTryToSync = false;
                continue;
            }

            std::unique_ptr<CBlock> pblock = CreateNewBlock(reservekey, true, &nFees);
            if (!pblock)
                return;
            if (StakeAndSign(*pblock, wallet, nFees)) {
                (void)CheckStake(*pblock, wallet);
                SleepMilliseconds(500);
            } else if (nStakeSleepMs.load() > 0) {
                SleepMilliseconds(nStakeSleepMs.load());
            }
            fTryToSync = false;
        }
    } catch (const boost::thread_interrupted&) {
    } catch (const std::exception& e) {
        ReportException(&e, "Pelmora-miner");
    }
}

void StartStakeMinerThread(CWallet* pwallet)
{
    LOCK(csStakeGroup);
    // An existing group blocks a second start even if its thread has ended by itself;
    // StopBlockProduction clears it.
    if (stakeThreadGroup || !pwallet || ShutdownRequested())
        return;
    stakeThreadGroup = std::make_unique<boost::thread_group>();
    stakeThreadGroup->create_thread([pwallet] { StakeMinerLoop(pwallet); });
}

// Must not be called with cs_main held while the stake thread runs: that thread takes cs_main with
// a plain LOCK, not the miners' interruptible one, so the join could wait forever.
void StopBlockProduction()
{
    StartMinerThreads(false, nullptr);
    LOCK(csStakeGroup);
    if (stakeThreadGroup) {
        stakeThreadGroup->interrupt_all();
        stakeThreadGroup->join_all();
        stakeThreadGroup.reset();
    }
}

void ResetStakeSearchForTests()
{
    nLastStakeSearchTime = 0;
    nLastStakeSearchInterval = 0;
}
