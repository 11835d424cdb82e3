// Has a wallet model read its sums afresh on its balance thread, as its first tick or a change
// would, and lets the answer reach the pages connected to it.
#pragma once

#include "qt/walletmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qttest {

inline bool ReadBalancesNow(WalletModel& model)
{
    QElapsedTimer waited;
    waited.start();
    const auto settle = [&] {
        while (model.isReadingBalances() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // A reading under way may have started before what the caller changed.
    settle();
    model.refreshBalances();
    settle();
    return !model.isReadingBalances() && model.hasBalanceReading();
}

}  // namespace qttest
