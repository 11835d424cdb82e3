// Event-loop lag of the main window: the largest gap between the ticks of a 10 ms timer on the GUI
// thread while the window shows the 100,000-row history at rest and while new blocks arrive (a
// block every 10 ms on the fixture's chain, connected under cs_main by a thread of its own as the
// node's are, the balances and the history's statuses following); the floor is the same timer in
// a bare event loop. Each run of the loop lasts one second; the gap is the
// "max_gap_ms" counter, the largest over the runs.
#include "chain/blockindex.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/tavringui.h"
#include "qt/walletmodel.h"

#include "support/history_fixture.h"
#include "support/smoke.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr int PROBE_MS = 10;
// A tenth under the suite's smoke run.
int RunMs()
{
    return BenchSmokeRun() ? 100 : 1000;
}

// Runs the event loop for RunMs() with the probe (and, when given, work on its own timer every
// PROBE_MS); gives the largest gap between probe ticks.
qint64 LargestGapMs(const std::function<void()>& work = {})
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 nLast = 0;
    qint64 nLargest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 nNow = clock.elapsed();
        nLargest = std::max(nLargest, nNow - nLast);
        nLast = nNow;
    });
    QTimer worker;
    if (work)
        QObject::connect(&worker, &QTimer::timeout, work);
    QTimer::singleShot(RunMs(), &loop, &QEventLoop::quit);
    clock.start();
    probe.start(PROBE_MS);
    if (work)
        worker.start(PROBE_MS);
    loop.exec();
    return nLargest;
}

struct HistoryWindow
{
    OptionsModel options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<WalletModel> walletModel;
    std::unique_ptr<TavrinGUI> window;

    HistoryWindow()
    {
        walletModel = std::make_unique<WalletModel>(BulkHistoryWallet().wallet.get(), &options);
        clientModel = std::make_unique<ClientModel>(&options);
        window = std::make_unique<TavrinGUI>();
        window->setClientModel(clientModel.get());
        window->setWalletModel(walletModel.get());
        window->show();
        window->gotoHistoryPage();
        // Let the window lay out and paint its first page before the probe runs.
        LargestGapMs();
    }
    ~HistoryWindow()
    {
        window->hide();
        window->setClientModel(nullptr);
        window->setWalletModel(nullptr);
        walletModel.reset();
        clientModel.reset();
        window.reset();
    }
};

void Report(benchmark::State& state, qint64 nLargest)
{
    state.counters["max_gap_ms"] = static_cast<double>(nLargest);
}

void EventLoopLagHistoryAtRest100k(benchmark::State& state)
{
    HistoryWindow shown;
    qint64 nLargest = 0;
    for (auto _ : state)
        nLargest = std::max(nLargest, LargestGapMs());
    Report(state, nLargest);
}

void EventLoopLagNewBlocksHistory100k(benchmark::State& state)
{
    HistoryWindow shown;
    testsupport::HistoryWallet& fixture = BulkHistoryWallet();
    qint64 nLargest = 0;
    for (auto _ : state) {
        std::atomic<bool> fDone{false};
        std::thread core([&] {
            while (!fDone) {
                {
                    LOCK(cs_main);
                    fixture.chain.AddBlock({}, 1700000000);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(PROBE_MS));
            }
        });
        nLargest = std::max(nLargest, LargestGapMs());
        fDone = true;
        core.join();
    }
    Report(state, nLargest);
}

// The floor: the same probe in a bare event loop.
void EventLoopLagBareFloor(benchmark::State& state)
{
    EnsureGuiApplication();
    qint64 nLargest = 0;
    for (auto _ : state)
        nLargest = std::max(nLargest, LargestGapMs());
    Report(state, nLargest);
}

}  // namespace

BENCHMARK(EventLoopLagHistoryAtRest100k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(EventLoopLagNewBlocksHistory100k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(EventLoopLagBareFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
