/*
 * Runs the proof-of-work threads and measures their speed. Each thread waits for peers and a
 * caught-up chain, builds a block template, scans its nonces in batches and passes a hit to
 * CheckWork; between batches it decides whether the template is still worth hashing.
 * StartMinerThreads stops and joins the old group before it creates a new one, under csMinerGroup.
 * Chain access goes through CInterruptibleMainLock, which keeps that join possible while the
 * caller holds cs_main.
 */
#include "mining/miner.h"

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "mining/blockhash.h"
#include "mining/blockkey.h"
#include "mining/work.h"
#include "net/net.h"
#include "platform/threadname.h"
#include "primitives/block.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"
#include "util/thread.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/mempool.h"
#include "validation/shutdown.h"
#include "wallet/wallet.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <memory>

std::atomic<double> dHashMeterRate{0.0};

namespace {

std::atomic<int64_t> nHashMeterCount{0};
// Start of the open meter period; 0 means no period has begun.
std::atomic<int64_t> nHashMeterStartMs{0};
CMutex csHashMeter;

CMutex csMinerGroup;
std::unique_ptr<boost::thread_group> minerThreadGroup GUARDED_BY(csMinerGroup);
std::atomic<unsigned> nRunningMiners{0};

// Nonces hashed between two looks at the chain, the pool and the interruption flag: a few
// milliseconds of work.
constexpr uint32_t SCAN_BATCH = 1u << 16;
// A batch begun below this value cannot wrap: from 0xfffeffff its 65536 nonces end at 0xfffffffe.
constexpr uint32_t LAST_NONCE_START = 0xffff0000u;
constexpr int64_t TEMPLATE_REFRESH_SECONDS = 60;

// cs_main as a miner thread takes it: tried, with an interruption point between tries, so that
// a caller replacing the miners while it holds cs_main (the RPC dispatch does) can still join
// them. Nested LOCK(cs_main) calls inside then succeed at once.
class SCOPED_CAPABILITY CInterruptibleMainLock
{
public:
    CInterruptibleMainLock() ACQUIRE(cs_main)
    {
        // Checked as the wait it is, though it is made of tries.
        lockorder::Acquired(&cs_main, "cs_main", __FILE__, __LINE__, false, true);
        try {
            while (!cs_main.try_lock())
                SleepMilliseconds(1);  // an interruption point
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the recorded
            // acquisition is undone here.
            lockorder::Released(&cs_main);
            throw;
        }
    }
    ~CInterruptibleMainLock() RELEASE()
    {
        lockorder::Released(&cs_main);
        cs_main.unlock();
    }
    CInterruptibleMainLock(const CInterruptibleMainLock&) = delete;
    CInterruptibleMainLock& operator=(const CInterruptibleMainLock&) = delete;
};

bool CatchingUp()
{
    CInterruptibleMainLock lock;
    return IsCatchingUp();
}

bool HasPeers()
{
    LOCK(cs_vNodes);
    return !vNodes.empty();
}

const CBlockIndexEntry* BestEntry()
{
    CInterruptibleMainLock lock;
    return pentryBest;
}

}  // namespace

// With 8 hardware threads a limit of 3 gives 3, while 12 or -1 gives 8: a negative limit means no
// cap.
unsigned MinerThreadCount(unsigned nHardwareThreads, int64_t nProcLimit)
{
    if (nProcLimit == 0)
        return 0;
    if (nProcLimit > 0 && static_cast<uint64_t>(nProcLimit) < nHardwareThreads)
        return static_cast<unsigned>(nProcLimit);
    return nHardwareThreads;
}

// Adds to the open period and closes it once more than 4000 ms have passed. 12,000,000 hashes over
// 5000 ms give 1000 * 12000000 / 5000 = 2,400,000 hashes per second, logged as 2400 khash/s.
void AddToHashMeter(uint64_t nHashes, int64_t nNowMs)
{
    if (nHashMeterStartMs.load() == 0) {
        LOCK(csHashMeter);
        if (nHashMeterStartMs.load() == 0) {
            nHashMeterStartMs = nNowMs;
            nHashMeterCount = 0;
        }
    }
    nHashMeterCount += static_cast<int64_t>(nHashes);
    if (nNowMs - nHashMeterStartMs.load() <= 4000)
        return;
    LOCK(csHashMeter);
    const int64_t nElapsed = nNowMs - nHashMeterStartMs.load();
    if (nElapsed <= 4000)
        return;  // another thread closed the period
    // Reading and zeroing the count in one step puts hashes added meanwhile by another thread into
    // one period or the next, without losing them.
    dHashMeterRate =
        1000.0 * static_cast<double>(nHashMeterCount.exchange(0)) / static_cast<double>(nElapsed);
    nHashMeterStartMs = nNowMs;
    LogFormatted("hashmeter %6.0f khash/s\n", dHashMeterRate.load() / 1000.0);
}

void ResetHashMeterForTests()
{
    LOCK(csHashMeter);
    nHashMeterCount = 0;
    nHashMeterStartMs = 0;
    dHashMeterRate = 0.0;
}

void ProofOfWorkMinerLoop(CWallet* pwallet)
{
    CBlockReserveKey reservekey(pwallet);
    // Interruption and std::exception are caught inside this call, so the key release below still
    // runs after them.
    ProofOfWorkMinerLoop(pwallet, reservekey);
    reservekey.ReleaseWithoutWaiting();
}

void ProofOfWorkMinerLoop(CWallet* pwallet, CBlockReserveKey& reservekey)
{
    LogFormatted("PelmoraMiner started\n");
    (void)LowerCurrentThreadPriority();
    NameCurrentThread("PelmoraMiner-miner");
    uint32_t nExtraNonce = 0;
    try {
        while (true) {
            while (!HasPeers() || CatchingUp())
                SleepMilliseconds(1000);

            // Both marks are read before the template is built, so a pool or chain change during
            // the build is seen by the checks after a batch.
            const uint32_t nPoolUpdates = mempool.GetUpdateCount();
            const CBlockIndexEntry* pentryPrev = BestEntry();
            std::unique_ptr<CBlock> pblock;
            {
                CInterruptibleMainLock lock;
                pblock = CreateNewBlock(reservekey, false);
            }
            if (!pblock) {
                LogFormatted("PelmoraMiner: no key to reserve, thread ends\n");
                return;
            }
            BumpExtraNonce(*pblock, pentryPrev, nExtraNonce);
            LogFormatted("Running PelmoraMiner with %llu transactions in block (%u bytes)\n",
                         static_cast<unsigned long long>(pblock->vtx.size()),
                         BlockSerializedSize(*pblock));

            const int64_t nStart = GetUnixTime();
            uint256 target;
            target.DecodeCompact(pblock->nBits);
            while (true) {
                // Built anew for each batch because nNonce and possibly nTime have moved on.
                unsigned char header[80];
                SerializeHeader80(*pblock, header);
                const CHeaderHasher hasher(header);
                uint32_t nFound = 0;
                uint64_t nTried = 0;
                const bool fFound = hasher.Scan(pblock->nNonce, SCAN_BATCH, target, nFound, nTried);
                AddToHashMeter(nTried, GetTimeMilliseconds());
                if (fFound) {
                    pblock->nNonce = nFound;
                    CInterruptibleMainLock lock;
                    (void)CheckWork(*pblock, *pwallet, reservekey);
                    break;
                }
                pblock->nNonce += static_cast<uint32_t>(nTried);
                boost::this_thread::interruption_point();
                // A sum smaller than its addend has wrapped: 0x8000 tries from 0xffff8000 leave 0,
                // which is below 0x8000.
                if (!HasPeers() || pblock->nNonce >= LAST_NONCE_START ||
                    pblock->nNonce < static_cast<uint32_t>(nTried))
                    break;
                // A changed pool alone does not discard the template; it must also be over 60
                // seconds old, which limits rebuilding under steady traffic.
                if (mempool.GetUpdateCount() != nPoolUpdates &&
                    GetUnixTime() - nStart > TEMPLATE_REFRESH_SECONDS)
                    break;
                if (BestEntry() != pentryPrev)
                    break;
                // The header time only moves forward, even when the adjusted clock falls behind
                // the template's.
                pblock->nTime =
                    std::max<uint32_t>(pblock->nTime, static_cast<uint32_t>(GetPeerAdjustedTime()));
            }
            pblock.reset();
            if (!HasPeers())
                SleepMilliseconds(1000);
        }
    } catch (const boost::thread_interrupted&) {
        // thread_interrupted does not derive from std::exception, so it needs its own handler.
        LogFormatted("PelmoraMiner terminated\n");
    } catch (const std::exception& e) {
        // Ends this thread only; the node and the other miners go on.
        ReportException(&e, "PelmoraMiner");
    }
}

void StartMinerThreads(bool fGenerate, CWallet* pwallet)
{
    LOCK(csMinerGroup);
    if (minerThreadGroup) {
        // The mutex stays held through the join, so a second caller cannot start miners before the
        // old ones have ended.
        minerThreadGroup->interrupt_all();
        minerThreadGroup->join_all();
        minerThreadGroup.reset();
        nRunningMiners = 0;
    }
    if (!fGenerate || !pwallet || ShutdownRequested())
        return;
    const unsigned nThreads = MinerThreadCount(boost::thread::hardware_concurrency(),
                                               GetOptionInt64("-genproclimit", -1));
    if (nThreads == 0)
        return;
    minerThreadGroup = std::make_unique<boost::thread_group>();
    for (unsigned i = 0; i < nThreads; i++)
        minerThreadGroup->create_thread([pwallet] { ProofOfWorkMinerLoop(pwallet); });
    // This counts threads started; a miner that ends by itself does not lower it.
    nRunningMiners = nThreads;
}

unsigned RunningMinerThreads()
{
    return nRunningMiners.load();
}
