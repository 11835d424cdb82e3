// The node views on the GUI thread, each beside its floor: a peer-table refresh with 125 peers
// beside copying their statistics alone under cs_vNodes; a 10,000-element reply rendered in the
// console beside the JSON writer alone; the traffic graph painted with full queues beside
// building its two paths alone; and the GUI thread's time per masternode tick with 5,000
// records beside counting them on the calling thread.
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/peertablemodel.h"
#include "qt/rpcconsole.h"
#include "qt/trafficgraphwidget.h"

#include "masternode/masternode.h"
#include "masternode/masternodeman.h"
#include "net/net.h"
#include "net/node.h"
#include "qt/guiresources.h"
#include "rpc/jsontext.h"
#include "util/sync.h"
#include "util/time.h"

#include "../test/support/masternodetestpeer.h"
#include "support/gui_application.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QImage>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The application with the GUI's resources (the console's row icons).
void EnsureGuiWithResources()
{
    EnsureGuiApplication();
    InitGuiResources();
}

constexpr int PEERS = 125;
constexpr int REPLY_ELEMENTS = 10000;
constexpr int MASTERNODES = 5000;

// 125 listed peers without sockets, each with statistics worth copying.
struct ListedPeers
{
    ListedPeers()
    {
        LOCK(cs_vNodes);
        for (int i = 0; i < PEERS; ++i) {
            const std::string strIp =
                "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
            CNode* pnode =
                new CNode(INVALID_SOCKET, CPeerAddress(CService(strIp, 20000)), "", i % 3 == 0);
            {
                LOCK(pnode->cs_subVersion);
                pnode->strPeerSubVersionSafe = "/Pelmora:2.1.5/";
            }
            pnode->nPingRoundTripUs = (i * 7919) % 300000;
            vNodes.push_back(pnode);
        }
    }
    ~ListedPeers()
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            delete pnode;
        vNodes.clear();
    }
};

void PeerTableRefresh125(benchmark::State& state)
{
    EnsureGuiWithResources();
    ListedPeers peers;
    OptionsModel options;
    ClientModel model(&options);
    PeerTableModel* table = model.peerTable();
    table->sort(PeerTableModel::Ping, Qt::DescendingOrder);
    // A view's selection: one persistent index to carry over.
    const QPersistentModelIndex selected(table->index(10, 0));
    for (auto _ : state)
        table->refresh();
    benchmark::DoNotOptimize(selected.row());
}

// The floor: the statistics copied under cs_vNodes, nothing else.
void PeerStatisticsCopy125(benchmark::State& state)
{
    ListedPeers peers;
    for (auto _ : state) {
        std::vector<CNodeStatistics> vStats;
        LOCK(cs_vNodes);
        vStats.resize(vNodes.size());
        for (size_t i = 0; i < vNodes.size(); ++i)
            vNodes[i]->FillStatistics(vStats[i]);
        benchmark::DoNotOptimize(vStats.data());
    }
}

CJsonValue LargeReply()
{
    CJsonValue arr = CJsonValue::EmptyArray();
    for (int i = 0; i < REPLY_ELEMENTS; ++i) {
        CJsonValue obj = CJsonValue::EmptyObject();
        obj.push_back("txid", CJsonValue(std::string(64, "0123456789abcdef"[i % 16])));
        obj.push_back("amount", CJsonValue(i * 0.001));
        arr.push_back(obj);
    }
    return arr;
}

// What the GUI thread does with the executor's reply: the text as the executor makes it, escaped
// and appended to the output.
void ConsoleRender10k(benchmark::State& state)
{
    EnsureGuiWithResources();
    const CJsonValue reply = LargeReply();
    RPCConsole console;
    for (auto _ : state) {
        console.message(ENTRY_REPLY, QString::fromStdString(WriteJsonConsole(reply)));
        state.PauseTiming();
        console.clear();
        state.ResumeTiming();
    }
}

// The floor: the JSON writer alone.
void ConsoleJsonWriter10k(benchmark::State& state)
{
    const CJsonValue reply = LargeReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteJsonConsole(reply));
}

struct FullGraph
{
    OptionsModel options;
    ClientModel model{&options};
    TrafficGraphWidget graph;
    FullGraph()
    {
        graph.attachClientModel(&model);
        graph.setGraphRangeMins(10);
        for (int i = 0; i < TrafficGraphWidget::SAMPLE_COUNT; ++i) {
            RecordBytesReceived(static_cast<uint64_t>(20000 + (i * 7919) % 50000));
            RecordBytesSent(static_cast<uint64_t>(5000 + (i * 104729) % 20000));
            graph.updateRates();
        }
        graph.resize(700, 350);
    }
};

void TrafficGraphPaint800(benchmark::State& state)
{
    EnsureGuiWithResources();
    FullGraph full;
    QImage image(700, 350, QImage::Format_RGB32);
    for (auto _ : state)
        full.graph.render(&image);
}

// The floor: the two paths alone.
void TrafficGraphPaths800(benchmark::State& state)
{
    EnsureGuiWithResources();
    FullGraph full;
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.graph.buildSamplePath(full.graph.inboundRates(), 700, 350));
        benchmark::DoNotOptimize(full.graph.buildSamplePath(full.graph.outboundRates(), 700, 350));
    }
}

class EveryCollateralSpendable final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override { return true; }
};
EveryCollateralSpendable spendableCollateral;

struct ListedMasternodes
{
    ListedMasternodes()
    {
        g_collateralSpendTest.Install(&spendableCollateral);
        const int64_t nNow = GetUnixTime();
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        for (int i = 0; i < MASTERNODES; ++i) {
            CMasternodeEntry entry(CService("10.1.2.3", 20000),
                                   CTxIn(uint256(static_cast<uint64_t>(i + 1)), 0), CPubKey(), {},
                                   nNow - 100, CPubKey(), 95605, CScript(), 0);
            entry.nLastSeen = nNow;
            CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
        }
    }
    ~ListedMasternodes()
    {
        masternodeMan.Clear();
        g_collateralSpendTest.Install(nullptr);
    }
};

double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The GUI thread's own time for one tick: asking the worker, and taking its answer. The list
// alternates between 5,000 and 5,001 records so that every answer is a new text.
void MasternodeTickGuiThread5000(benchmark::State& state)
{
    EnsureGuiWithResources();
    ListedMasternodes masternodes;
    OptionsModel options;
    ClientModel model(&options);
    QEventLoop loop;
    QObject::connect(&model, &ClientModel::strMasternodesChanged, &loop, &QEventLoop::quit);
    bool fExtra = false;
    for (auto _ : state) {
        {
            LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
            if (fExtra)
                CMasternodeTestPeer::Entries(masternodeMan).pop_back();
            else
                CMasternodeTestPeer::Entries(masternodeMan)
                    .push_back(CMasternodeTestPeer::Entries(masternodeMan).front());
        }
        fExtra = !fExtra;
        const double dStart = ThreadSeconds();
        model.updateMnTimer();
        loop.exec();
        state.SetIterationTime(ThreadSeconds() - dStart);
    }
}

// The count on the calling thread: what a tick would cost the GUI thread without the worker.
void MasternodeCountOnCaller5000(benchmark::State& state)
{
    ListedMasternodes masternodes;
    for (auto _ : state)
        benchmark::DoNotOptimize(ClientModel::masternodeCountText());
}

}  // namespace

BENCHMARK(PeerTableRefresh125)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerStatisticsCopy125)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConsoleRender10k)->Unit(benchmark::kMillisecond);
BENCHMARK(ConsoleJsonWriter10k)->Unit(benchmark::kMillisecond);
BENCHMARK(TrafficGraphPaint800)->Unit(benchmark::kMicrosecond);
BENCHMARK(TrafficGraphPaths800)->Unit(benchmark::kMicrosecond);
BENCHMARK(MasternodeTickGuiThread5000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MasternodeCountOnCaller5000)->Unit(benchmark::kMicrosecond);
