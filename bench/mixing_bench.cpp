// The masternode's mixing work beside its floors: handling a "vmq" beside the one signature
// verification it needs; a "vmi" of 10 inputs beside the 10 look-ups of what they spend and the
// one memory-pool test of the entry; 9 submitted signatures (AddScriptSig) beside verifying the
// same 9 scripts bare. The coins are those of the benchmarks' shared chain.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../test/support/masternodetestpeer.h"
#include "../test/support/testveilmixpool.h"
#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "mixing/veilmixpool.h"
#include "net/node.h"
#include "script/verify.h"
#include "support/admission_chain.h"
#include "util/clientversion.h"
#include "util/time.h"
#include "validation/anchoredtx.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"

namespace {

// A masternode's pool that counts the chain as synced and sends only to one peer.
class BenchContext : public CVeilmixContext
{
public:
    CTxIn vinLocal{uint256(std::string(64, '7')), 0};
    CSecretKey key;
    CNode* ppeer = nullptr;

    bool IsMasternode() const override { return true; }
    bool IsChainSynced() const override { return true; }
    CTxIn LocalMasternodeVin() const override { return vinLocal; }
    bool LocalMasternodeKey(CSecretKey& keyRet) const override
    {
        keyRet = key;
        return true;
    }
    void ForEachPeer(const std::function<void(CNode&)>& f) override { f(*ppeer); }
};

class EveryCollateralSpendable final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override { return true; }
};
EveryCollateralSpendable collateralAlwaysSpendable;

struct MixingBench
{
    // The shared chain, built again when another benchmark replaced it (see Bench()).
    benchchain::AdmissionSetup* pchain = &benchchain::Setup();
    benchchain::AdmissionSetup& chain = *pchain;
    BenchContext context;
    CNode peer{INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true};
    CTestVeilmixPool pool{context};
    CScript payTo;

    MixingBench()
    {
        context.key = chain.key;
        context.ppeer = &peer;
        peer.nVersion = ProtocolVersion;
        payTo = BuildScriptForDestination(chain.key.GetPubKey().GetKeyId());
    }

    // The local masternode listed and its collateral taken as spendable, for one benchmark.
    void Install()
    {
        g_collateralSpendTest.Install(&collateralAlwaysSpendable);
        CMasternodeEntry entry(CService("127.0.0.1:20000"), context.vinLocal, CPubKey(), {},
                               GetUnixTime(), chain.key.GetPubKey(), ProtocolVersion, CScript(), 0);
        entry.nLastSeen = GetUnixTime();
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
    }

    void DropSent()
    {
        LOCK(peer.cs_vSend);
        peer.vSendQueue.clear();
        peer.nSendSize = 0;
    }

    // The payment's output n, signed for tx's input nIn with ALL|ANYONECANPAY.
    static void SignInput(CTransaction& tx, unsigned int nIn, const CTransaction& prev,
                          const CSecretKey& key)
    {
        CBasicKeyStore keystore;
        if (!keystore.AddKey(key) ||
            !SignTransactionInputFromPrevTx(keystore, prev, tx, nIn,
                                            SIGHASH_ALL | SIGHASH_ANYONECANPAY))
            std::abort();
    }
};

// Made again when the shared chain was: the pool and its entries read that chain's coins.
MixingBench& Bench()
{
    // Never destroyed at exit, as the peer and pool it holds would outlive what they use.
    static MixingBench* bench = nullptr;
    benchchain::AdmissionSetup* pchain = &benchchain::Setup();
    if (!bench || bench->pchain != pchain) {
        delete bench;
        bench = new MixingBench();
    }
    // The pool benchmarks leave their spends of the same payments in the memory pool.
    LOCK(cs_main);
    mempool.Clear();
    return *bench;
}

// One benchmark's run: the local masternode listed, and after it the list, the collateral test
// and the memory pool as it found them, so that no other benchmark sees them.
class CMixingScope
{
public:
    CMixingScope() : bench(Bench()) { bench.Install(); }
    ~CMixingScope()
    {
        masternodeMan.Clear();
        g_collateralSpendTest.Install(nullptr);
        LOCK(cs_main);
        mempool.Clear();
    }
    CMixingScope(const CMixingScope&) = delete;
    CMixingScope& operator=(const CMixingScope&) = delete;

    MixingBench& bench;
};

CVeilmixQueue SignedQueue(MixingBench& b)
{
    CVeilmixQueue queue(8, b.context.vinLocal, GetUnixTime(), false);
    if (!queue.Sign(&b.chain.key))
        std::abort();
    return queue;
}

void HandleQueueAnnouncement(benchmark::State& state)
{
    CMixingScope scope;
    MixingBench& b = scope.bench;
    CDataStream ssQueue(SerTypeNetwork, ProtocolVersion);
    ssQueue << SignedQueue(b);
    for (auto _ : state) {
        CDataStream ss(ssQueue.begin(), ssQueue.end(), SerTypeNetwork, ProtocolVersion);
        b.pool.HandleMixingMessages(&b.peer, "vmq", ss);
        LOCK(b.pool.cs_veilmix);
        if (b.pool.vecVeilmixQueue.size() != 1)
            std::abort();
        b.pool.vecVeilmixQueue.clear();
        b.DropSent();
    }
}

void VerifyQueueSignatureBare(benchmark::State& state)
{
    CMixingScope scope;
    MixingBench& b = scope.bench;
    const CVeilmixQueue queue = SignedQueue(b);
    const std::string strText = queue.SignedText();
    const CPubKey pubkey = b.chain.key.GetPubKey();
    for (auto _ : state) {
        std::string strError;
        if (!veilmixSigner.VerifyMessage(pubkey, queue.vchSig, strText, strError))
            std::abort();
    }
}

// Ten 9-coin coins into 8 tens, 9 ones and 9 tenths: within the 1 % fee limit.
struct Entry
{
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    CTransaction collateral;
    CTransaction tx;  // the entry as the memory pool tests it
};

const Entry& TenInputEntry(MixingBench& b)
{
    static const Entry entry = [&] {
        Entry e;
        for (uint32_t n = 0; n < 10; n++)
            e.vin.emplace_back(b.chain.vPayments[n].GetHash(), 0);
        for (const auto& item :
             {std::make_pair(8, int64_t(1000010000)), std::make_pair(9, int64_t(100001000)),
              std::make_pair(9, int64_t(10000100))})
            for (int k = 0; k < item.first; k++)
                e.vout.emplace_back(item.second, b.payTo);
        e.collateral.vin.emplace_back(b.chain.vPayments[10].GetHash(), 1);
        e.collateral.vout.emplace_back(COIN - 2000000, b.payTo);
        MixingBench::SignInput(e.collateral, 0, b.chain.vPayments[10], b.chain.key);
        e.tx.vin = e.vin;
        e.tx.vout = e.vout;
        return e;
    }();
    return entry;
}

void HandleTenInputEntry(benchmark::State& state)
{
    CMixingScope scope;
    MixingBench& b = scope.bench;
    const Entry& e = TenInputEntry(b);
    CDataStream ssEntry(SerTypeNetwork, ProtocolVersion);
    ssEntry << e.vin << int64_t(90 * COIN) << e.collateral << e.vout;
    for (auto _ : state) {
        {
            LOCK(b.pool.cs_veilmix);
            b.pool.ClearSession();
            b.pool.state = POOL_STATE_ACCEPTING_ENTRIES;
            b.pool.sessionUsers = 3;
            b.pool.mapAdmittedPeers[b.peer.id].collateral = e.collateral;
        }
        CDataStream ss(ssEntry.begin(), ssEntry.end(), SerTypeNetwork, ProtocolVersion);
        b.pool.HandleMixingMessages(&b.peer, "vmi", ss);
        LOCK(b.pool.cs_veilmix);
        if (b.pool.entries.size() != 1)
            std::abort();
        b.DropSent();
    }
}

void LookupTenInputsAndTestEntryBare(benchmark::State& state)
{
    CMixingScope scope;
    MixingBench& b = scope.bench;
    const Entry& e = TenInputEntry(b);
    for (auto _ : state) {
        for (const CTxIn& txin : e.vin) {
            CTransaction txPrev;
            uint256 hashBlock;
            if (!LookupTransaction(txin.prevout.hash, txPrev, hashBlock))
                std::abort();
        }
        LOCK(cs_main);
        if (!AcceptableInputs(mempool, e.tx, false, nullptr, false, true))
            std::abort();
    }
}

// A joint transaction of 9 inputs (three entries of three), each input signed.
struct Joint
{
    CTransaction txFinal;
    std::vector<CVeilmixEntry> vEntries;
    std::vector<CTxIn> vSigned;
    std::vector<CScript> vPrevScripts;
};

const Joint& NineInputJoint(MixingBench& b)
{
    static const Joint joint = [&] {
        Joint j;
        for (uint32_t n = 20; n < 29; n++) {
            j.txFinal.vin.emplace_back(b.chain.vPayments[n].GetHash(), 0);
            j.txFinal.vout.emplace_back(9 * COIN - 1000000, b.payTo);
        }
        for (int e = 0; e < 3; e++) {
            CVeilmixEntry entry;
            const std::vector<CTxIn> vin(j.txFinal.vin.begin() + 3 * e,
                                         j.txFinal.vin.begin() + 3 * e + 3);
            (void)entry.Add(vin, 27 * COIN, CTransaction(),
                            std::vector<CTxOut>(3, j.txFinal.vout[0]), 0);
            j.vEntries.push_back(entry);
        }
        for (unsigned int n = 0; n < 9; n++) {
            CTransaction tx = j.txFinal;
            MixingBench::SignInput(tx, n, b.chain.vPayments[20 + n], b.chain.key);
            j.vSigned.push_back(tx.vin[n]);
            j.vPrevScripts.push_back(b.chain.vPayments[20 + n].vout[0].scriptPubKey);
        }
        return j;
    }();
    return joint;
}

void AddNineScriptSigs(benchmark::State& state)
{
    CMixingScope scope;
    MixingBench& b = scope.bench;
    const Joint& j = NineInputJoint(b);
    LOCK(b.pool.cs_veilmix);
    for (auto _ : state) {
        b.pool.finalTransaction = j.txFinal;
        b.pool.entries = j.vEntries;
        for (const CTxIn& txin : j.vSigned) {
            if (!b.pool.AddScriptSig(txin))
                std::abort();
        }
    }
}

void VerifyNineScriptsBare(benchmark::State& state)
{
    CMixingScope scope;
    MixingBench& b = scope.bench;
    const Joint& j = NineInputJoint(b);
    for (auto _ : state) {
        CTransaction txSigned = j.txFinal;
        for (unsigned int n = 0; n < 9; n++) {
            txSigned.vin[n].scriptSig = j.vSigned[n].scriptSig;
            if (!VerifyScriptForTx(j.vSigned[n].scriptSig, j.vPrevScripts[n], txSigned, n, 3, 0))
                std::abort();
        }
    }
}

}  // namespace

BENCHMARK(HandleQueueAnnouncement)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyQueueSignatureBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(HandleTenInputEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupTenInputsAndTestEntryBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(AddNineScriptSigs)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyNineScriptsBare)->Unit(benchmark::kMicrosecond);
