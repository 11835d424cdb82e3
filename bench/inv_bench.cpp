// An "inv" of 50,000 transaction ids the node has never seen, from one peer, over a chain on
// disk: the time of the whole message and, measured by a second thread that keeps asking for
// cs_main while the message is handled, the longest the chain lock was held from it (goal: at
// most 50 ms). Beside it the floor: the same ids looked up in the transaction index alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "chain/txdb.h"
#include "net/node.h"
#include "protocol/peerprotocol.h"
#include "util/clientversion.h"
#include "util/random.h"
#include "util/streams.h"

#include "support/scratch_chain.h"

namespace {

using benchsupport::CScratchChain;

constexpr size_t ITEMS = 50000;

struct InvSetup
{
    CScratchChain chain{"inv"};
    std::vector<CInv> vInv;

    InvSetup()
    {
        {
            LOCK(cs_main);
            const CScript payTo = CScript() << OP_TRUE;
            CScratchChain::Append(GetCurrentParams().GetGenesisBlock());
            for (int i = 0; i < 20; i++)
                CScratchChain::Append(CScratchChain::NextBlock({CTxOut(COIN, payTo)}));
        }
        for (size_t i = 0; i < ITEMS; i++)
            vInv.emplace_back(MSG_TX, GetRandUint256());
    }
};

// The longest wait for cs_main seen by a thread taking it over and over, 20 µs apart.
class CLockProber
{
public:
    CLockProber() : thread([this] { Run(); }) {}
    ~CLockProber() { (void)Stop(); }
    // Ends the probing (a wait still under way is counted) and gives the longest wait.
    [[nodiscard]] double Stop()
    {
        fStop = true;
        if (thread.joinable())
            thread.join();
        return nLongestUs.load() / 1000.0;
    }

private:
    void Run()
    {
        while (!fStop) {
            const auto t0 = std::chrono::steady_clock::now();
            {
                LOCK(cs_main);
            }
            const int64_t nUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - t0)
                                    .count();
            if (nUs > nLongestUs)
                nLongestUs = nUs;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    std::atomic<bool> fStop{false};
    std::atomic<int64_t> nLongestUs{0};
    std::thread thread;
};

void HandleInvOf50kUnknownTransactions(benchmark::State& state)
{
    InvSetup setup;
    CDataStream ssInv(SerTypeNetwork, ProtocolVersion);
    ssInv << setup.vInv;
    double dLongestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh peer each round: a known id is scheduled once per peer.
        auto ppeer = std::make_unique<CNode>(INVALID_SOCKET,
                                             CPeerAddress(CService("127.0.0.1:30000")), "", true);
        ppeer->nVersion = ProtocolVersion;
        CDataStream ss = ssInv;
        state.ResumeTiming();
        {
            CLockProber prober;
            LOCK(ppeer->cs_vRecvMsg);
            if (!ProcessMessage(ppeer.get(), "inv", ss))
                std::abort();
            dLongestMs = std::max(dLongestMs, prober.Stop());
        }
        state.PauseTiming();
        ppeer.reset();
        state.ResumeTiming();
    }
    state.counters["longest_cs_main_hold_ms"] = dLongestMs;
    state.SetItemsProcessed(state.iterations() * ITEMS);
}

// The floor: each id looked up once in the transaction index.
void LookUpUnknownTransactionsInTheIndex(benchmark::State& state)
{
    InvSetup setup;
    CTxDB txdb("r");
    for (auto _ : state) {
        size_t nFound = 0;
        for (const CInv& inv : setup.vInv)
            nFound += txdb.ContainsTx(inv.hash) ? 1 : 0;
        benchmark::DoNotOptimize(nFound);
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}

}  // namespace

BENCHMARK(HandleInvOf50kUnknownTransactions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LookUpUnknownTransactionsInTheIndex)->Unit(benchmark::kMillisecond);
