// The masternode ranking with the real collateral test: 1,000 records whose collaterals are
// unspent 50,000-coin outputs of a chain on disk, so each ranking built asks the pool whether every
// collateral could still be spent. Beside it the floor: the same 1,000 test spends through bare
// AcceptableInputs (goal: at most 1.2x).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "util/timedata.h"
#include "validation/anchoredtx.h"
#include "validation/mempool.h"
#include "validation/txadmission.h"
#include "wallet/wallet.h"

#include "../test/support/masternodetestpeer.h"
#include "support/scratch_chain.h"
#include "testonly/testresets.h"

namespace {

using benchsupport::CScratchChain;

constexpr int COLLATERALS = 1000;

// One coinbase paying the 1,000 collaterals, matured by ten more blocks.
struct CollateralChain
{
    CScratchChain chain{"mnrank"};
    uint256 hashCollaterals;
    CMasternodeMan man;

    CollateralChain()
    {
        LOCK(cs_main);
        const CScript payTo = CScript() << OP_TRUE;
        CScratchChain::Append(GetCurrentParams().GetGenesisBlock());
        const CBlock collaterals = CScratchChain::NextBlock(
            std::vector<CTxOut>(COLLATERALS, CTxOut(MASTERNODE_COLLATERAL, payTo)));
        CScratchChain::Append(collaterals);
        hashCollaterals = collaterals.vtx[0].GetHash();
        for (int i = 0; i < 10; i++)
            CScratchChain::Append(CScratchChain::NextBlock({CTxOut(COIN, payTo)}));
    }
    bool StillLoaded() const
    {
        LOCK(cs_main);
        CTransaction tx;
        uint256 hashBlock;
        return pentryBest != nullptr && pentryBest->nHeight == 11 &&
               LookupTransaction(hashCollaterals, tx, hashBlock);
    }
    int Height() const
    {
        LOCK(cs_main);
        return pentryBest->nHeight;
    }
    // Every record enabled and checked against the chain, not a stub.
    void FillList()
    {
        g_collateralSpendTest.Install(nullptr);
        ClearBlockHashCacheForTests();
        mempool.Clear();
        man.Clear();
        for (uint32_t n = 0; n < COLLATERALS; n++) {
            CMasternodeEntry entry;
            entry.vin = CTxIn(hashCollaterals, n);
            entry.addr = CService("10.0.0.1", static_cast<int>(20000 + n % 1000));
            entry.vchSig.assign(65, 0x1b);
            entry.nLastSeen = GetPeerAdjustedTime();
            entry.nProtocolVersion = 95605;
            (void)man.Add(entry);
        }
    }
};

// Built again when another benchmark replaced the chain.
CollateralChain& Setup()
{
    static std::unique_ptr<CollateralChain> setup;
    if (!setup || !setup->StillLoaded()) {
        setup.reset();
        setup = std::make_unique<CollateralChain>();
    }
    setup->FillList();
    return *setup;
}

}  // namespace

static void MasternodeRankedListRealCollateral(benchmark::State& state)
{
    CollateralChain& setup = Setup();
    const int nHeight = setup.Height();
    if (setup.man.RankedList(nHeight, 0).size() != COLLATERALS)
        std::abort();  // every collateral must pass the test, or the figure measures refusals
    for (auto _ : state) {
        {
            // A ranking is kept per list version: each round measures one built afresh.
            LOCK(CMasternodeTestPeer::ListLock(setup.man));
            CMasternodeTestPeer::NoteEntryChanged(setup.man);
        }
        benchmark::DoNotOptimize(setup.man.RankedList(nHeight, 0).size());
    }
}
BENCHMARK(MasternodeRankedListRealCollateral)->Unit(benchmark::kMillisecond);

// The floor: the spend each record's status check tries, through bare AcceptableInputs.
static void MasternodeCollateralTestFloor(benchmark::State& state)
{
    CollateralChain& setup = Setup();
    std::vector<CTransaction> vTests;
    for (uint32_t n = 0; n < COLLATERALS; n++)
        vTests.push_back(CollateralTestSpend(CTxIn(setup.hashCollaterals, n)));
    for (auto _ : state) {
        int nPassed = 0;
        for (const CTransaction& tx : vTests)
            nPassed += AcceptableInputs(mempool, tx, false, nullptr) ? 1 : 0;
        if (nPassed != COLLATERALS)
            std::abort();
        benchmark::DoNotOptimize(nPassed);
    }
}
BENCHMARK(MasternodeCollateralTestFloor)->Unit(benchmark::kMillisecond);
