// Handling 1,000 announcements of masternodes not yet listed, beside the two floors each of them
// costs: 1,000 bare CVeilMixSigner::VerifyMessage of their signatures, and 1,000 collateral
// spend tests (the one-input transaction through AcceptableInputs). The ratio is the handler's
// time over the sum of the floors. The chain is written straight into a scratch data directory:
// 1,000 blocks whose coinbases each pay one collateral, then 60 more.
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/diskpos.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/chainsync.h"
#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "masternode/mnmessages.h"
#include "masternode/signer.h"
#include "net/node.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/time.h"
#include "validation/blockpeers.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "wallet/wallet.h"

#include "support/key_context.h"
#include "support/scratch_chain.h"

namespace {

using benchsupport::CScratchChain;

constexpr int BATCH = 1000;

struct AnnounceSetup
{
    benchsupport::CScratchChain chain{"mn"};
    CSecretKey key;
    CPubKey pubkey;
    std::vector<CTxIn> vCollaterals;
    std::vector<std::string> vTexts;
    std::vector<std::vector<unsigned char>> vSigs;
    std::vector<CDataStream> vPayloads;
    CNode peer{INVALID_SOCKET, CPeerAddress(CService("127.0.0.1:30000")), "", true};
    // The clock its announcements are checked at, a day after genesis; the tip it was built to.
    int64_t nClock = 0;
    uint256 hashTip;

    AnnounceSetup()
    {
        benchsupport::StartKeySigningContextOnce();
        static VerifyContextHandle verify;
        std::vector<unsigned char> secret(32, 0);
        secret[31] = 9;
        if (!key.SetSecret(secret.begin(), secret.end(), true))
            std::abort();
        pubkey = key.GetPubKey();
        const CScript payTo = BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
        std::vector<uint256> vFunding;
        int64_t nFifteenth = 0;
        {
            LOCK(cs_main);
            CScratchChain::Append(GetCurrentParams().GetGenesisBlock());
            // One small collateral transaction per masternode, as on the network.
            for (int i = 0; i < BATCH; i++) {
                const CBlock funding =
                    CScratchChain::NextBlock({CTxOut(MASTERNODE_COLLATERAL, payTo)});
                vFunding.push_back(funding.vtx[0].GetHash());
                CScratchChain::Append(funding);
            }
            // Past the maturity of coinbases above height 100, and so past 15 confirmations.
            for (int i = 0; i < 60; i++)
                CScratchChain::Append(CScratchChain::NextBlock({CTxOut(COIN, payTo)}));
            nFifteenth = pentryBest->GetBlockTime();
            nClock = nFifteenth + 64;
            hashTip = pentryBest->GetBlockHash();
        }
        OverrideClockTime(nClock);
        const bool fSynced = IsChainSynced();
        OverrideClockTime(0);
        if (!fSynced)
            std::abort();
        CPubKey pubkey2 = pubkey;
        for (uint32_t n = 0; n < BATCH; n++) {
            CMasternodeAnnouncement a;
            a.vin = CTxIn(vFunding[n], 0);
            a.addr = CService("127.0.0.1:" + std::to_string(20000 + n));
            a.sigTime = nFifteenth;
            a.pubkey = pubkey;
            a.pubkey2 = pubkey2;
            a.nProtocolVersion = 95605;
            std::string strError;
            if (!veilmixSigner.SignMessage(a.SignedText(), strError, a.vchSig, key))
                std::abort();
            vCollaterals.push_back(a.vin);
            vTexts.push_back(a.SignedText());
            vSigs.push_back(a.vchSig);
            CDataStream ss(SerTypeNetwork, ProtocolVersion);
            ss << a;
            vPayloads.push_back(ss);
        }
        LOCK(cs_main);
        InitNodeChainState(peer.id, "bench");
    }
};

// Built again when another benchmark replaced the chain: a reference is good until the next call.
AnnounceSetup& Setup()
{
    static std::unique_ptr<AnnounceSetup> setup;
    bool fLoaded = false;
    if (setup) {
        LOCK(cs_main);
        fLoaded =
            pentryBest && pentryBest->GetBlockHash() == setup->hashTip && setup->chain.IsCurrent();
    }
    if (!fLoaded) {
        setup.reset();
        setup = std::make_unique<AnnounceSetup>();
    }
    return *setup;
}

// The clock at the announcements' time while a benchmark runs, the real one again after it, and
// the list the handler filled emptied, so that the benchmarks after it find what they left.
class CAnnounceScope
{
public:
    CAnnounceScope() : setup(Setup()) { OverrideClockTime(setup.nClock); }
    ~CAnnounceScope()
    {
        masternodeMan.Clear();
        OverrideClockTime(0);
    }
    CAnnounceScope(const CAnnounceScope&) = delete;
    CAnnounceScope& operator=(const CAnnounceScope&) = delete;

    AnnounceSetup& setup;
};

void NewMasternodeAnnouncements(benchmark::State& state)
{
    CAnnounceScope scope;
    AnnounceSetup& s = scope.setup;
    for (auto _ : state) {
        state.PauseTiming();
        masternodeMan.Clear();
        state.ResumeTiming();
        for (const CDataStream& payload : s.vPayloads) {
            CDataStream ss = payload;
            masternodeMan.ProcessMessage(&s.peer, "vmee", ss);
        }
    }
    if (masternodeMan.Size() != BATCH)
        std::abort();
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void AnnouncementsVerifyFloor(benchmark::State& state)
{
    CAnnounceScope scope;
    AnnounceSetup& s = scope.setup;
    std::string strError;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) {
            if (!veilmixSigner.VerifyMessage(s.pubkey, s.vSigs[i], s.vTexts[i], strError))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void AnnouncementsAcceptableInputsFloor(benchmark::State& state)
{
    CAnnounceScope scope;
    AnnounceSetup& s = scope.setup;
    LOCK(cs_main);
    for (auto _ : state) {
        for (const CTxIn& vin : s.vCollaterals) {
            if (!IsCollateralSpendable(vin))
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

}  // namespace

BENCHMARK(NewMasternodeAnnouncements)->Unit(benchmark::kMillisecond);
BENCHMARK(AnnouncementsVerifyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(AnnouncementsAcceptableInputsFloor)->Unit(benchmark::kMillisecond);
