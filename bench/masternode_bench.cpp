// The masternode list's rankings over 1,000 records (with a stub collateral test) beside their
// floor, 2,000 bare SHA-256d plus sorting 1,000 keys (goal: at most 2x); the 5,000-record cache
// write and read beside serialising and hashing the same bytes; and VerifyMessage beside a bare
// public-key recovery (both over the signed-message digest).
#include <benchmark/benchmark.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <vector>

#include "../test/support/masternodetestpeer.h"
#include "chain/blockindex.h"
#include "chain/signedmessage.h"
#include "crypto/hash.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/masternodeman.h"
#include "masternode/mncache.h"
#include "masternode/signer.h"
#include "util/streams.h"
#include "util/timedata.h"

namespace {

constexpr int RECORDS = 1000;
constexpr int CACHE_RECORDS = 5000;
constexpr int HEIGHT = 50;

class EveryCollateralSpendable final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override { return true; }
};
// Static storage, because g_collateralSpendTest goes on holding this pointer after the setup
// returns.
EveryCollateralSpendable alwaysSpendable;

// A synthetic best chain of HEIGHT blocks (index entries only) and a list of enabled records.
void SetUpChainAndList(CMasternodeMan& man, int nRecords)
{
    g_collateralSpendTest.Install(&alwaysSpendable);
    {
        LOCK(cs_main);
        // Only the first call builds the chain: later benchmarks find pentryBest set and reuse it.
        // The entries are never freed, because mapBlockIndex and the chain globals keep pointing
        // to them.
        if (pentryBest == nullptr) {
            CBlockIndexEntry* pprev = nullptr;
            for (int h = 0; h <= HEIGHT; h++) {
                auto* pentry = new CBlockIndexEntry();
                const uint256 hash = DoubleSha256Bytes(reinterpret_cast<unsigned char*>(&h), 4);
                // The entry points at the key stored in the map instead of holding a copy, so the
                // map's element has to outlive it.
                pentry->phashBlock = &mapBlockIndex.emplace(hash, pentry).first->first;
                pentry->pprev = pprev;
                pentry->nHeight = h;
                if (pprev)
                    pprev->pnextMain = pentry;
                pprev = pentry;
            }
            // pprev is now the entry at height 50. The three tip globals change together under
            // cs_main, so they agree for a reader holding it.
            pentryBest = pprev;
            nBestHeight = pprev->nHeight;
            hashBestChain = pprev->GetBlockHash();
        }
    }
    // BenchList hands out one shared manager, so the records of an earlier benchmark, perhaps
    // 5,000 of them, must go before 1,000 are added.
    man.Clear();
    for (int i = 0; i < nRecords; i++) {
        CMasternodeEntry entry;
        // Hashing i makes the outpoint unique. The address is not: with 5,000 records, numbers 7
        // and 1007 both get port 20007.
        entry.vin = CTxIn(DoubleSha256Bytes(reinterpret_cast<unsigned char*>(&i), 4), i % 3);
        entry.addr = CService("10.0.0.1", 20000 + i % 1000);
        entry.vchSig.assign(65, 0x1b);
        entry.nLastSeen = GetPeerAdjustedTime();
        entry.nProtocolVersion = 95605;
        (void)man.Add(entry);
    }
}

// Built on first use and never destroyed. It holds whatever the last benchmark left in it, so each
// caller refills it with SetUpChainAndList before its loop.
CMasternodeMan& BenchList()
{
    static CMasternodeMan* pman = new CMasternodeMan();
    return *pman;
}

}  // namespace

static void MasternodeRankOf(benchmark::State& state)
{
    CMasternodeMan& man = BenchList();
    SetUpChainAndList(man, RECORDS);
    // Record 500 in the list's own order. Its outpoint is copied under the list lock, which is
    // released before the loop, so RankOf is called without it.
    const CTxIn vin = WITH_LOCK(CMasternodeTestPeer::ListLock(man),
                                CMasternodeTestPeer::Entries(man)[RECORDS / 2].vin);
    for (auto _ : state)
        benchmark::DoNotOptimize(man.RankOf(vin, HEIGHT, 0, true));
}
BENCHMARK(MasternodeRankOf);

static void MasternodeRankedList(benchmark::State& state)
{
    CMasternodeMan& man = BenchList();
    SetUpChainAndList(man, RECORDS);
    for (auto _ : state)
        benchmark::DoNotOptimize(man.RankedList(HEIGHT, 0).size());
}
BENCHMARK(MasternodeRankedList);

static void MasternodeCurrentWinner(benchmark::State& state)
{
    CMasternodeMan& man = BenchList();
    SetUpChainAndList(man, RECORDS);
    for (auto _ : state) {
        // CurrentWinner is reached through the test peer with both locks already held, cs_main
        // first. They are taken inside the loop, so each iteration's time includes the locking.
        LOCK2(cs_main, CMasternodeTestPeer::ListLock(man));
        benchmark::DoNotOptimize(CMasternodeTestPeer::CurrentWinner(man, 1, HEIGHT, 0));
    }
}
BENCHMARK(MasternodeCurrentWinner);

// The floor of the three above: the two digests of each score and the sort of the low words.
static void MasternodeRankingFloor(benchmark::State& state)
{
    std::vector<uint256> vAux(RECORDS);
    for (int i = 0; i < RECORDS; i++)
        vAux[i] = DoubleSha256Bytes(reinterpret_cast<unsigned char*>(&i), 4);
    const uint256 hashBlock = vAux[7];
    for (auto _ : state) {
        std::vector<std::pair<uint32_t, int>> vKeys;
        vKeys.reserve(RECORDS);
        for (int i = 0; i < RECORDS; i++) {
            // h2 does not depend on i, yet it is computed for each record: moving it out of the
            // inner loop would leave 1,001 digests instead of 2,000 and lower the floor.
            const uint256 h2 = DoubleSha256(hashBlock.begin(), hashBlock.end());
            const uint256 h3 =
                DoubleSha256(hashBlock.begin(), hashBlock.end(), vAux[i].begin(), vAux[i].end());
            vKeys.emplace_back(static_cast<uint32_t>((h3 - h2).Low64()), i);
        }
        // Highest key first. Equal keys may land in either order, since the index is not compared.
        std::sort(vKeys.begin(), vKeys.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(vKeys.data());
    }
}
BENCHMARK(MasternodeRankingFloor);

namespace {

boost::filesystem::path CacheBenchPath()
{
    // The random part is filled in once per process, so writing, reading and removing name the
    // same file, while two processes running at once get different ones.
    static const boost::filesystem::path path =
        boost::filesystem::temp_directory_path() /
        boost::filesystem::unique_path("pelmora-bench-mncache-%%%%%%%%.dat");
    return path;
}

}  // namespace

static void MasternodeCacheWrite(benchmark::State& state)
{
    CMasternodeMan& man = BenchList();
    SetUpChainAndList(man, CACHE_RECORDS);
    CMasternodeCacheDB db(CacheBenchPath());
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Write(man));
    boost::filesystem::remove(CacheBenchPath());
}
BENCHMARK(MasternodeCacheWrite)->Unit(benchmark::kMillisecond);

static void MasternodeCacheRead(benchmark::State& state)
{
    CMasternodeMan& man = BenchList();
    SetUpChainAndList(man, CACHE_RECORDS);
    // Writes its own file first: the write benchmark removes the one it made, and a filter may run
    // this benchmark alone.
    CMasternodeCacheDB db(CacheBenchPath());
    (void)db.Write(man);
    CMasternodeMan manRead;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Read(manRead));
    boost::filesystem::remove(CacheBenchPath());
}
BENCHMARK(MasternodeCacheRead)->Unit(benchmark::kMillisecond);

// The floor of both: the same list serialised into memory and hashed.
static void MasternodeCacheFloor(benchmark::State& state)
{
    CMasternodeMan& man = BenchList();
    SetUpChainAndList(man, CACHE_RECORDS);
    for (auto _ : state) {
        // A new stream each time: one kept across iterations would grow by a whole list per pass,
        // and the hash would cover all of it.
        CDataStream ss(SerTypeDisk, 2010500);
        ss << man;
        benchmark::DoNotOptimize(DoubleSha256(ss.begin(), ss.end()));
    }
}
BENCHMARK(MasternodeCacheFloor)->Unit(benchmark::kMillisecond);

namespace {

struct SignedText
{
    CSecretKey key;
    CPubKey pubkey;
    std::string strMessage = "vin 127.0.0.1:20000 1700000000 02abcdef 95605";
    std::vector<unsigned char> vchSig;

    SignedText()
    {
        // One handle for the process, made before the first key operation and never freed. Being
        // static, it is reused by the second SignedText.
        static KeyContextsHandle* contexts = new KeyContextsHandle();
        (void)contexts;
        key.GenerateNew(true);
        pubkey = key.GetPubKey();
        std::string strError;
        (void)veilmixSigner.SignMessage(strMessage, strError, vchSig, key);
    }
};

}  // namespace

static void SignerVerifyMessage(benchmark::State& state)
{
    SignedText s;
    std::string strError;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            veilmixSigner.VerifyMessage(s.pubkey, s.vchSig, s.strMessage, strError));
}
BENCHMARK(SignerVerifyMessage);

// The floor: the digest and the bare recovery through libsecp256k1.
static void SignerRecoveryFloor(benchmark::State& state)
{
    SignedText s;
    for (auto _ : state) {
        const uint256 hash = SignedMessageHash(s.strMessage);
        // The first signature byte carries the recovery id: 27 is taken off and the low two bits
        // are kept, so 31 gives 4 & 3 = 0 and 32 gives 5 & 3 = 1. The 64 bytes after it are the
        // compact signature itself.
        secp256k1_ecdsa_recoverable_signature sig;
        secp256k1_pubkey pubkey;
        (void)secp256k1_ecdsa_recoverable_signature_parse_compact(
            secp256k1_context_verify, &sig, &s.vchSig[1], (s.vchSig[0] - 27) & 3);
        benchmark::DoNotOptimize(
            secp256k1_ecdsa_recover(secp256k1_context_verify, &pubkey, &sig, hash.begin()));
    }
}
BENCHMARK(SignerRecoveryFloor);
