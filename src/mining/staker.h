// The staking thread and staked blocks: the loop that waits for an unlocked wallet, peers and a
// caught-up chain, builds proof-of-stake templates, turns them into signed staked blocks through
// the wallet's coinstake and hands them to block processing. One staking thread at most, in a
// group of its own that the shutdown interrupts and joins before the wallet goes. The search
// times are atomics written by that thread; CheckStake takes cs_main, then the wallet's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CBlock;
class CSecretKey;
class CTransaction;
class CWallet;
class uint256;

// Pause after a signing attempt that found no stake ("-minersleep", read at start-up).
extern std::atomic<int64_t> nStakeSleepMs;
// The time up to which coinstakes were last searched (0 until the first signing attempt).
extern std::atomic<int64_t> nLastStakeSearchTime;

// What the staking code needs of a wallet.
class IStakingWallet
{
public:
    virtual ~IStakingWallet() = default;
    // Encrypted and without its master key in memory.
    [[nodiscard]] virtual bool IsLocked() const = 0;
    // A coinstake on the best block at txNew's time (which may move back); key signs the block.
    [[nodiscard]] virtual bool CreateCoinStake(uint32_t nBits, int64_t nSearchInterval,
                                               int64_t nFees, CTransaction& txNew,
                                               CSecretKey& key) = 0;
    // The block was made here: peers asking for it are not counted as requests.
    virtual void MarkBlockMade(const uint256& hashBlock) = 0;
    // Repairs spent flags that disagree with the chain; counts and sums the disagreements.
    virtual void FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion) = 0;
};

// The main wallet as IStakingWallet.
class CWalletStaking : public IStakingWallet
{
public:
    explicit CWalletStaking(CWallet& walletIn) : wallet(walletIn) {}
    [[nodiscard]] bool IsLocked() const override;
    [[nodiscard]] bool CreateCoinStake(uint32_t nBits, int64_t nSearchInterval, int64_t nFees,
                                       CTransaction& txNew, CSecretKey& key) override;
    void MarkBlockMade(const uint256& hashBlock) override;
    void FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion) override;

private:
    CWallet& wallet;
};

// Where the staking loop stands before an attempt.
enum class StakeWait
{
    WALLET_LOCKED,  // sleep 1 s, search interval 0
    PEERS_OR_SYNC,  // fewer than 3 peers or catching up: sleep 1 s, search interval 0
    SETTLING,       // after such a wait, a best block older than 600 s: sleep 10 s once
    NONE,           // attempt now
};
[[nodiscard]] StakeWait NextStakeWait(bool fLocked, size_t nPeers, bool fCatchingUp,
                                      bool fTryToSync, int64_t nBestBlockTime, int64_t nNow);

// Turns a proof-of-stake template into a signed staked block; false when it is no such template,
// the 16-second slot was already searched or no stake was found. The Ex form takes the clock and
// the best block's time; the plain one reads them.
[[nodiscard]] bool StakeAndSign(CBlock& block, IStakingWallet& wallet, int64_t nFees);
[[nodiscard]] bool StakeAndSignEx(CBlock& block, IStakingWallet& wallet, int64_t nFees,
                                  int64_t nAdjustedNow, int64_t nBestBlockTime);

// A staked block on the current best block into block processing; false (logged) when it is
// not proof of stake, fails the stake check, is stale or is refused.
[[nodiscard]] bool CheckStake(CBlock& block, IStakingWallet& wallet);

// The staking thread's body: runs until interrupted or a template cannot be built.
void StakeMinerLoop(CWallet* pwallet);

// Starts the one staking thread on the wallet (none when one runs or a shutdown was asked for).
void StartStakeMinerThread(CWallet* pwallet);
// Interrupts and joins the miner threads and the staking thread: nothing producing blocks uses
// the wallet, pool or chain after it returns.
void StopBlockProduction();
