// Instant locks: one vote check with 30, 500 and 5,000 listed masternodes beside its floor, the
// bare CVeilMixSigner::VerifyMessage of the same signature; a batch of 100 "txlreq" beside its
// floor, AdmitSignedBatchToPool (admission_bench.cpp), the bare memory-pool admission of the
// same transactions; and one expiry pass with every map at its cap. The list's records skip the
// collateral look-up (a node's costs one per record).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../test/support/masternodetestpeer.h"
#include "key/ecc.h"
#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "mixing/swiftlock.h"
#include "net/node.h"
#include "script/sigcheck.h"
#include "support/admission_chain.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/time.h"
#include "validation/anchoredtx.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"

namespace {

using benchchain::AdmissionSetup;
using benchchain::BATCH;

// The chain counts as synced; nothing else differs from the node's.
class BenchContext : public CSwiftlockContext
{
public:
    bool IsChainSynced() const override { return true; }
};

BenchContext& Context()
{
    static BenchContext context;
    return context;
}

// The scratch chain with its payments 9 blocks deep, so a request makes its lock record.
AdmissionSetup& DeepSetup()
{
    AdmissionSetup& s = benchchain::Setup();
    LOCK(cs_main);
    const CScript payTo = CScript() << OP_TRUE;
    while (InputConfirmationDepth(s.vBatch[0].vin[0]) < 9)
        benchsupport::CScratchChain::Append(
            benchsupport::CScratchChain::NextBlock({CTxOut(COIN, payTo)}));
    s.NoteTip();
    return s;
}

// N masternodes with keys of their own, the first one's vote for the height signed.
struct VoteSetup
{
    CConsensusVote vote;
    CPubKey pubkey;

    explicit VoteSetup(int nMasternodes)
    {
        static VerifyContextHandle verify;
        AdmissionSetup& s = DeepSetup();
        int nBest = 0;
        if (!Context().BestHeight(nBest))
            std::abort();
        masternodeMan.Clear();
        const uint256 hashCollateral(std::string(64, 'c'));
        CSecretKey keyFirst;
        for (int i = 0; i < nMasternodes; i++) {
            std::vector<unsigned char> secret(32, 0);
            secret[30] = static_cast<unsigned char>(1 + i / 256);
            secret[31] = static_cast<unsigned char>(i % 256);
            CSecretKey key;
            if (!key.SetSecret(secret.begin(), secret.end(), true))
                std::abort();
            CMasternodeEntry entry(CService("127.0.0.1:20000"), CTxIn(hashCollateral, i), CPubKey(),
                                   {}, GetUnixTime(), key.GetPubKey(), 95605, CScript(), 0);
            entry.nLastSeen = GetUnixTime();
            entry.fSkipInputCheck = true;
            LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
            CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
            if (i == 0)
                keyFirst = key;
        }
        vote.txHash = s.vBatch[0].GetHash();
        vote.nBlockHeight = nBest - 5;
        // A voter that ranks within the top for the height.
        CMasternodeEntry entryTop;
        if (!masternodeMan.AtRank(1, vote.nBlockHeight, SWIFTLOCK_MIN_PROTOCOL, true, entryTop))
            std::abort();
        vote.vinVoter = entryTop.vin;
        const uint32_t n = entryTop.vin.prevout.n;
        std::vector<unsigned char> secret(32, 0);
        secret[30] = static_cast<unsigned char>(1 + n / 256);
        secret[31] = static_cast<unsigned char>(n % 256);
        CSecretKey key;
        if (!key.SetSecret(secret.begin(), secret.end(), true) || !vote.Sign(key))
            std::abort();
        pubkey = key.GetPubKey();
    }
};

void CheckOneVote(benchmark::State& state)
{
    VoteSetup setup(static_cast<int>(state.range(0)));
    CSwiftlock sl(Context());
    CNode peer(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true);
    if (!sl.ProcessConsensusVote(&peer, setup.vote))
        std::abort();
    for (auto _ : state) {
        // Known by now: the rank and signature are checked, then the vote is found kept.
        benchmark::DoNotOptimize(sl.ProcessConsensusVote(&peer, setup.vote));
    }
    masternodeMan.Clear();
}

void VerifyOneVoteSignatureBare(benchmark::State& state)
{
    VoteSetup setup(1);
    const std::string strText = setup.vote.SignedText();
    std::string strError;
    for (auto _ : state) {
        if (!veilmixSigner.VerifyMessage(setup.pubkey, setup.vote.vchSig, strText, strError))
            std::abort();
    }
    masternodeMan.Clear();
}

void HandleLockRequestBatch(benchmark::State& state)
{
    AdmissionSetup& s = DeepSetup();
    CSwiftlock sl(Context());
    CNode peer(INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true);
    std::vector<CDataStream> vPayloads;
    for (const CTransaction& tx : s.vBatch) {
        vPayloads.emplace_back(SerTypeNetwork, ProtocolVersion);
        vPayloads.back() << tx;
    }
    for (auto _ : state) {
        state.PauseTiming();
        mempool.Clear();
        sl.Clear();
        ClearSignatureCacheForTests();
        ResetFreeRateLimitersForTests();
        std::vector<CDataStream> vRound = vPayloads;
        state.ResumeTiming();
        for (CDataStream& ss : vRound)
            sl.ProcessMessage(&peer, "txlreq", ss);
    }
    if (sl.Sizes().nRequests != BATCH || sl.Sizes().nLocks != BATCH)
        std::abort();
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// Every map at its cap, none of it old enough to go: the pass a node makes each minute.
void ExpiryPassAtTheCaps(benchmark::State& state)
{
    (void)DeepSetup();
    auto psl = std::make_unique<CSwiftlock>(Context());
    CSwiftlock& sl = *psl;
    const int64_t nNow = GetUnixTime();
    {
        LOCK(sl.cs_swiftlock);
        CTransaction tx;
        tx.vin.emplace_back(uint256(std::string(64, 'a')), 0);
        for (size_t i = 0; i < SWIFTLOCK_MAX_REQUESTS; i++) {
            tx.nTime = static_cast<uint32_t>(i);
            sl.mapLockRequests[tx.GetHash()] = {tx, nNow};
            tx.nTime = static_cast<uint32_t>(i + SWIFTLOCK_MAX_REQUESTS);
            sl.mapRejectedLockRequests[tx.GetHash()] = nNow;
        }
        for (size_t i = 0; i < SWIFTLOCK_MAX_LOCKS; i++) {
            CTransactionLock lock;
            lock.txHash = uint256(static_cast<uint64_t>(i + 1));
            lock.nBlockHeight = 10;
            lock.nExpireTime = nNow + SWIFTLOCK_LIFETIME;
            lock.nTimeoutTime = nNow + SWIFTLOCK_TIMEOUT;
            sl.mapTransactionLocks[lock.txHash] = lock;
        }
        for (size_t i = 0; i < SWIFTLOCK_MAX_VOTES; i++) {
            CConsensusVote vote;
            vote.txHash = uint256(static_cast<uint64_t>(i % SWIFTLOCK_MAX_LOCKS + 1));
            vote.vinVoter = CTxIn(uint256(std::string(64, 'b')), static_cast<uint32_t>(i));
            vote.nBlockHeight = 10;
            sl.mapTransactionLocks[vote.txHash].vVotes.push_back(vote);
            sl.mapLockVotes[vote.GetHash()] = {vote, nNow};
        }
        for (size_t i = 0; i < SWIFTLOCK_MAX_LOCKED_OUTPOINTS; i++)
            sl.mapLockedOutpoints[COutPoint(uint256(static_cast<uint64_t>(i + 7)), 0)] =
                uint256(static_cast<uint64_t>(i % SWIFTLOCK_MAX_LOCKS + 1));
        for (size_t i = 0; i < SWIFTLOCK_MAX_UNKNOWN_VOTE_TIMES; i++)
            sl.mapUnknownVoteTimes[uint256(static_cast<uint64_t>(i + 1))] = nNow + 600;
    }
    const CSwiftlockSizes before = sl.Sizes();
    for (auto _ : state)
        sl.ExpireTransactionLocks();
    const CSwiftlockSizes after = sl.Sizes();
    if (after.nLocks != before.nLocks || after.nVotes != before.nVotes ||
        after.nRequests != SWIFTLOCK_MAX_REQUESTS)
        std::abort();
}

}  // namespace

BENCHMARK(CheckOneVote)->Arg(30)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyOneVoteSignatureBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(HandleLockRequestBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpiryPassAtTheCaps)->Unit(benchmark::kMillisecond);
