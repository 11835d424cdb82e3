// The masternode page's network table rebuilt over 5,000 records (the list copied after its
// status checks, one row of five cells each, sorting put back) beside copying the list alone,
// the floor the rebuild cannot go below.
#include "qt/masternodemanager.h"

#include "key/ecc.h"
#include "key/key.h"
#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "net/netbase.h"
#include "util/timedata.h"

#include "support/gui_application.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int RECORDS = 5000;

void FillList()
{
    static std::unique_ptr<KeyContextsHandle> contexts;
    // contexts doubles as the mark that the list is filled: whichever benchmark runs first does
    // the work, and both then use the same 5,000 records.
    if (contexts)
        return;
    contexts = std::make_unique<KeyContextsHandle>();
    masternodeMan.Clear();
    CSecretKey key;
    key.GenerateNew(true);
    for (int i = 0; i < RECORDS; i++) {
        CService addr;
        const std::string text =
            "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1:20000";
        if (!ResolveServiceNumeric(text, addr, 20000))
            abort();
        uint256 hash;
        *reinterpret_cast<uint32_t*>(hash.begin()) = static_cast<uint32_t>(i + 1);
        CMasternodeEntry entry(addr, CTxIn(hash, 0), key.GetPubKey(), {}, 0, key.GetPubKey(), 95605,
                               CScript(), 0);
        entry.fSkipInputCheck = true;
        // Last-seen ages run from 0 to 599 seconds, and the signature time lies a further 37
        // seconds back per record: record 100 was seen 100 seconds ago and signed 3,700 seconds
        // before that.
        entry.nLastSeen = GetPeerAdjustedTime() - i % 600;
        entry.sigTime = entry.nLastSeen - 37 * i;
        if (!masternodeMan.Add(entry))
            abort();
    }
}

void BM_MasternodeTableRebuild(benchmark::State& state)
{
    EnsureGuiApplication();
    FillList();
    // Constructed after the application object, which Qt needs before any widget, and outside the
    // loop, so that only the rebuild is timed.
    MasternodeManager page;
    for (auto _ : state)
        page.updateNodeList();
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_MasternodeTableRebuild)->Unit(benchmark::kMillisecond);

void BM_MasternodeListCopy(benchmark::State& state)
{
    FillList();
    for (auto _ : state)
        benchmark::DoNotOptimize(masternodeMan.CopyEntries());
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_MasternodeListCopy)->Unit(benchmark::kMillisecond);

}  // namespace
