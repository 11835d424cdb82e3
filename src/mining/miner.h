// The node's own proof-of-work miner: one thread per hardware thread (at most "-genproclimit")
// hashing templates of the best block until a header meets the target, and the hash meter they
// share. The thread group is guarded by its own mutex; replacing or stopping it interrupts and
// joins the old threads first, so no miner outlives the wallet, pool or chain it uses. The
// meter's counters are atomics; its period change takes the meter lock.
#pragma once

#include <atomic>
#include <cstdint>

class CBlockReserveKey;
class CWallet;

// Hashes per second of the last finished meter period (0 before the first).
extern std::atomic<double> dHashMeterRate;

// How many miner threads to run: one per hardware thread, cut to nProcLimit when it is above 0;
// none when the platform reports no hardware thread or the limit is 0.
[[nodiscard]] unsigned MinerThreadCount(unsigned nHardwareThreads, int64_t nProcLimit);

// Interrupts and joins the running miner threads; then, when fGenerate, a wallet is given and
// no shutdown was requested, starts MinerThreadCount(hardware threads, "-genproclimit") new ones
// building blocks that pay to keys of that wallet. The caller may hold cs_main: the miners wait
// for it interruptibly.
void StartMinerThreads(bool fGenerate, CWallet* pwallet);
// The number of miner threads started by the last call and not stopped since.
[[nodiscard]] unsigned RunningMinerThreads();

// One miner thread's body; returns when interrupted or when no template can be built. The second
// form draws the coinbase keys from the given reservation.
void ProofOfWorkMinerLoop(CWallet* pwallet);
void ProofOfWorkMinerLoop(CWallet* pwallet, CBlockReserveKey& reservekey);

// Tests: counts nHashes into the meter as the miner threads do, at nNowMs.
void AddToHashMeter(uint64_t nHashes, int64_t nNowMs);
