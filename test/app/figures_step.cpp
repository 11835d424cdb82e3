// The program side of guifigures.py (not run by CTest), in the real program: the event loop's
// largest gap (a 10 ms probe) while the peer's blocks arrive; then, on the 100,000-row history,
// the time from the process's start to the window and to the history's first page, the time per
// filter keystroke, and the largest gap at rest and during a send.
#include "guidriver.h"

#include "qt/sendcoinsdialog.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavringui.h"
#include "qt/transactionview.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace guiaccept;

namespace {

// The largest gap between the ticks of a 10 ms timer while it lives.
class Probe
{
public:
    Probe()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 nNow = clock.elapsed();
            nLargest = std::max(nLargest, nNow - nLast);
            nLast = nNow;
        });
        timer.start(10);
    }
    qint64 LargestMs() const { return nLargest; }

private:
    QElapsedTimer clock;
    QTimer timer;
    qint64 nLast = 0;
    qint64 nLargest = 0;
};

qint64 SinceStartMs()
{
    const char* psz = std::getenv("PELMORA_FIGURE_T0_MS");
    return psz == nullptr ? -1 : QDateTime::currentMSecsSinceEpoch() - std::atoll(psz);
}

void ReportMs(const char* pszKey, qint64 nMs)
{
    Report(pszKey, std::to_string(nMs));
}

}  // namespace

// The first run: the peer's blocks arriving while the window runs, then its payments.
GUI_STEP(FiguresSync)
{
    ReportMs("WINDOW_MS", SinceStartMs());
    auto* blocksIcon = window.findChild<QLabel*>(QStringLiteral("blocksIcon"));
    Report("READY_FOR_BLOCKS", "yes");
    const QString target =
        QStringLiteral("Processed %1 blocks").arg(QString::fromStdString(FromParent("HEIGHT")));
    Probe probe;
    QElapsedTimer arriving;
    arriving.start();
    EXPECT_TRUE(WaitFor([&] { return blocksIcon->toolTip().contains(target); }, 1800000));
    ReportMs("BLOCKS_MS", arriving.elapsed());
    ReportMs("LAG_BLOCKS_MS", probe.LargestMs());
    // The history's payments arrive; the run ends once they are all listed.
    const int nRows = std::atoi(FromParent("ROWS", 3600000).c_str());
    PressTab(window, Qt::Key_4);
    auto* view = CurrentPage(window)->findChild<TransactionView*>();
    ASSERT_NE(view, nullptr);
    auto* table = view->findChild<QTableView*>(QStringLiteral("transactionTable"));
    EXPECT_TRUE(WaitFor([&] { return table->model()->rowCount() >= nRows; }, 1800000));
    Report("ROWS", std::to_string(table->model()->rowCount()));
}

// The second run, on the history: the first page, keystrokes, rest and a send.
GUI_STEP(FiguresHistory)
{
    ReportMs("WINDOW_MS", SinceStartMs());
    PressTab(window, Qt::Key_4);
    auto* view = CurrentPage(window)->findChild<TransactionView*>();
    ASSERT_NE(view, nullptr);
    auto* table = view->findChild<QTableView*>(QStringLiteral("transactionTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() > 0; }, 600000));
    QCoreApplication::processEvents();
    ReportMs("FIRST_PAGE_MS", SinceStartMs());
    Report("ROWS", std::to_string(table->model()->rowCount()));

    // One keystroke at a time into the filter, each until the event loop is idle again.
    auto* search = view->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    std::vector<qint64> keystrokes;
    const auto timed = [&](auto press) {
        QElapsedTimer keystroke;
        keystroke.start();
        press();
        QCoreApplication::processEvents();
        keystrokes.push_back(keystroke.elapsed());
    };
    for (const char c : std::string("Wb7xWgq"))
        timed([&] { QTest::keyClick(search, c); });
    for (int i = 0; i < 7; ++i)
        timed([&] { QTest::keyClick(search, Qt::Key_Backspace); });
    std::sort(keystrokes.begin(), keystrokes.end());
    ReportMs("KEYSTROKE_MEDIAN_MS", keystrokes[keystrokes.size() / 2]);
    ReportMs("KEYSTROKE_MAX_MS", keystrokes.back());

    {
        Probe probe;
        QTest::qWait(5000);
        ReportMs("LAG_AT_REST_MS", probe.LargestMs());
    }
    const QString address = QString::fromStdString(FromParent("PAYTO"));
    PressTab(window, Qt::Key_3);
    auto* send = qobject_cast<SendCoinsDialog*>(CurrentPage(window));
    ASSERT_NE(send, nullptr);
    TypeInto(Find<QLineEdit>(send, "payTo"), address);
    TypeInto(Find<TavrinAmountField>(send, "payAmount")->findChild<QDoubleSpinBox*>(),
             QStringLiteral("1"));
    ClickOnNextModal(QStringLiteral("Yes"));
    // A payment gathered from many small coins is large: its fee is asked for too.
    ClickOnNextModal(QStringLiteral("Yes"));
    Probe probe;
    Click(Find<QPushButton>(send, "sendButton"));
    QTest::qWait(1000);
    ReportMs("LAG_SEND_MS", probe.LargestMs());
}
