// The GUI benchmarks' long-used wallet: the test history wallet and 100,000 more payments (2,000
// under the suite's smoke run), built once for every benchmark that asks (the build itself takes
// seconds).
#pragma once

#include "../../test/support/history_wallet.h"
#include "gui_application.h"
#include "smoke.h"
#include "wallet_fixture.h"

#include <memory>

inline int BulkHistoryTxCount()
{
    return BenchSmokeRun() ? 2000 : 100000;
}

inline testsupport::HistoryWallet& BulkHistoryWallet()
{
    static std::unique_ptr<testsupport::HistoryWallet> fixture;
    if (!fixture) {
        EnsureWalletBenchEnv();
        EnsureGuiApplication();
        fixture = std::make_unique<testsupport::HistoryWallet>();
        testsupport::AddBulkHistory(*fixture->wallet, fixture->chain, fixture->kRecv,
                                    BulkHistoryTxCount());
    }
    return *fixture;
}
