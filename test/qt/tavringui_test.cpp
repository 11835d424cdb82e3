// The main window without a node: its placement, pages and tab pictures, the status icons'
// tables, the core's messages as boxes or notices, the fee question, URIs it cannot use, the
// progress window, and pictures of it on each page.
#include "qt/tavringui.h"
#include "everywindow.h"
#include "qt/clientmodel.h"
#include "qt/mywidgetform.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"

#include "qt/masternodemanager.h"
#include "qt/multisigdialog.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidgetAction>

#include <memory>
#include <vector>

namespace {

// An icon does not tell which resource it came from, so the tests compare pixels. The size must
// match that of the status bar's pictures, or equal icons would compare as different.
QImage IconImage(const char* pszResource)
{
    return QIcon(QLatin1String(pszResource)).pixmap(16, 16).toImage();
}

// Finds the label by its object name, so renaming it in the window breaks the lookup; the result
// is then null, which callers check before use.
QLabel* StatusIcon(TavrinGUI& window, const char* pszName)
{
    return window.findChild<QLabel*>(QLatin1String(pszName));
}

// Counts the tabs showing their "on" picture. The tests expect 1 after a page switch and 0 when
// the chosen action has no tab.
int LitTabs(TavrinGUI& window)
{
    int n = 0;
    for (MyWidgetForm* tab : everywindow::Tabs(window))
        n += tab->isShowingOnImage() ? 1 : 0;
    return n;
}

// Matches the whole text, with its & mnemonic and dots, and returns the first match or null.
// Changing a menu text in the window therefore means changing it here.
QAction* ActionNamed(TavrinGUI& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(TavrinGUI, PlacesItselfOnTheScreen)
{
    struct Case
    {
        QSize available;
        QRect expected;
    };
    // The window is centred and then raised by 100: for 1366 x 900, x = (1366 - 1024) / 2 = 171
    // and y = (900 - 440) / 2 - 100 = 130. Only a lack of height shrinks it, in proportion; at 800
    // x 600 it keeps its full width and x becomes (800 - 1024) / 2 = -112.
    const Case cases[] = {
        {QSize(1366, 900), QRect(171, 130, 1024, 440)},
        {QSize(1024, 440), QRect(0, -100, 1024, 440)},
        // 439 x 1024 / 440, rounded down.
        {QSize(1024, 439), QRect(1, -100, 1021, 439)},
        {QSize(800, 600), QRect(-112, -20, 1024, 440)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TavrinGUI::placementFor(c.available), c.expected)
            << c.available.width() << "x" << c.available.height();

    TavrinGUI window;
    // Full size, so the screen the tests run on must be at least 440 high.
    EXPECT_EQ(window.size(), QSize(1024, 440));
    EXPECT_EQ(window.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pelmora - Wallet"));
    EXPECT_EQ(window.statusBar()->objectName(), QStringLiteral("statusBar"));
    EXPECT_EQ(window.menuBar()->height(), 30);
    EXPECT_TRUE(window.acceptDrops());
}

TEST(TavrinGUI, SwitchesPagesByKeyAndPictureWithOneTabLit)
{
    TavrinGUI window;
    window.show();
    window.activateWindow();
    // Keyboard shortcuts fire only in the active window; without this wait the Alt keys below
    // could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAction* exportAction = ActionNamed(window, QStringLiteral("&Export..."));
    ASSERT_NE(exportAction, nullptr);
    ASSERT_EQ(window.pages()->count(), 6);
    EXPECT_EQ(window.pages()->currentIndex(), 0);
    EXPECT_EQ(LitTabs(window), 1);
    EXPECT_FALSE(exportAction->isEnabled());

    // The stack's order is not that of the keys or the tabs: page 0 is the overview, 1 history, 2
    // the address book, 3 receive, 4 send and 5 masternodes. Export is possible on pages 1 to 3
    // only.
    struct Key
    {
        Qt::Key key;
        int nPage;
        bool fExport;
    };
    // Alt+1 overview, Alt+2 receive, Alt+3 send, Alt+4 history, Alt+5 address book.
    const Key keys[] = {{Qt::Key_4, 1, true},
                        {Qt::Key_5, 2, true},
                        {Qt::Key_2, 3, true},
                        {Qt::Key_3, 4, false},
                        {Qt::Key_1, 0, false}};
    for (const Key& k : keys) {
        // The key goes to the window itself, so the switch has to come from a shortcut and not
        // from a focused tab.
        QTest::keyClick(&window, k.key, Qt::AltModifier);
        EXPECT_EQ(window.pages()->currentIndex(), k.nPage) << k.key;
        EXPECT_EQ(exportAction->isEnabled(), k.fExport) << k.key;
        EXPECT_EQ(LitTabs(window), 1) << k.key;
    }

    // Each picture leads to its page; the tabs in bar order: overview, receive, send, history,
    // address book, masternodes.
    const int pictures[] = {0, 3, 4, 1, 2, 5};
    const std::vector<MyWidgetForm*> tabs = everywindow::Tabs(window);
    // Fatal, because the loop uses the same index for the tabs and for the six entries of
    // pictures.
    ASSERT_EQ(tabs.size(), 6u);
    for (size_t i = 0; i < tabs.size(); ++i) {
        // A press without a release: the page must change as soon as the button goes down.
        QTest::mousePress(tabs[i]->findChild<QLabel*>(QStringLiteral("label")), Qt::LeftButton,
                          Qt::NoModifier, QPoint(45, 45));
        EXPECT_EQ(window.pages()->currentIndex(), pictures[i]) << i;
        EXPECT_TRUE(tabs[i]->isShowingOnImage()) << i;
        EXPECT_EQ(LitTabs(window), 1) << i;
        const bool fExport = pictures[i] >= 1 && pictures[i] <= 3;
        EXPECT_EQ(exportAction->isEnabled(), fExport) << i;
        qttest::SaveScreenshot(&window, QStringLiteral("mainwindow_page_%1").arg(pictures[i]));
    }

    // The multisig entry belongs to the group but has no picture: all go dark, the page stays.
    ActionNamed(window, QStringLiteral("Multisig"))->trigger();
    EXPECT_EQ(LitTabs(window), 0);
    // Still the masternode page, the last one opened by the loop above.
    EXPECT_EQ(window.pages()->currentIndex(), 5);
}

TEST(TavrinGUI, ShowsTheConnectionCountTable)
{
    TavrinGUI window;
    QLabel* icon = StatusIcon(window, "connectionsIcon");
    ASSERT_NE(icon, nullptr);
    struct Case
    {
        int count;
        const char* pszIcon;
    };
    // Both ends of each step are tried: 1 to 3 share a picture, as do 4 to 6 and 7 to 9, and from
    // 10 on it stays the same. A negative count falls through to that last picture as well.
    const Case cases[] = {{0, ":/icons/connect_0"},   {1, ":/icons/connect_1"},
                          {3, ":/icons/connect_1"},   {4, ":/icons/connect_2"},
                          {6, ":/icons/connect_2"},   {7, ":/icons/connect_3"},
                          {9, ":/icons/connect_3"},   {10, ":/icons/connect_4"},
                          {125, ":/icons/connect_4"}, {-1, ":/icons/connect_4"}};
    for (const Case& c : cases) {
        window.setNumConnections(c.count);
        EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).toImage(), IconImage(c.pszIcon)) << c.count;
        // (The toolkit fills in only counts of 0 and above.)
        if (c.count >= 0) {
            EXPECT_EQ(icon->toolTip(),
                      QStringLiteral("%1 active connection(s) to Pelmora network").arg(c.count));
        }
    }
}

TEST(TavrinGUI, WritesTheTimeTexts)
{
    struct Behind
    {
        int64_t nSecs;
        const char* pszText;
    };
    // The values sit on both sides of each change of unit: hours up to 2 days, days up to 2 weeks,
    // weeks up to a year of 31556952 seconds, then years with the weeks left over. Divisions round
    // down, so 5400 seconds, an hour and a half, read as 1 hour, and the 5 odd seconds of the last
    // row vanish.
    const Behind behind[] = {
        {5400, "1 hour(s)"},
        {172799, "47 hour(s)"},
        {172800, "2 day(s)"},
        {1209599, "13 day(s)"},
        {1209600, "2 week(s)"},
        {31556951, "52 week(s)"},
        {31556952, "1 year(s) and 0 week(s)"},
        {2 * 31556952 + 3 * 604800 + 5, "2 year(s) and 3 week(s)"},
    };
    for (const Behind& b : behind)
        EXPECT_EQ(TavrinGUI::timeBehindText(b.nSecs), QLatin1String(b.pszText)) << b.nSecs;

    struct Stake
    {
        uint32_t nSecs;
        const char* pszText;
    };
    // These texts use one unit only and stop at days: 864000 seconds are 10 days, where the text
    // for blocks behind would already count in larger units from 14 days on.
    const Stake stakes[] = {{0, "0 second(s)"},     {59, "59 second(s)"}, {60, "1 minute(s)"},
                            {3599, "59 minute(s)"}, {3600, "1 hour(s)"},  {86399, "23 hour(s)"},
                            {86400, "1 day(s)"},    {864000, "10 day(s)"}};
    for (const Stake& s : stakes)
        EXPECT_EQ(TavrinGUI::stakingTimeText(s.nSecs), QLatin1String(s.pszText)) << s.nSecs;
}

TEST(TavrinGUI, ExpectedStakeTimeStaysInRange)
{
    struct Case
    {
        double dNetwork;
        uint64_t nWeight;
        uint32_t nExpected;
    };
    // The wait is 64 x network weight / own weight in seconds, rounded down. An own weight of 0
    // and a network weight that is not a number both give 0, so neither a division by zero nor an
    // undefined conversion decides the result.
    const Case cases[] = {
        {6.4e9, 1000000000, 409},                             // 64 x 6.4e9 / 1e9 = 409.6
        {1e8, 100000000, 64},         {-5e12, 100000000, 0},  // a negative estimate counts as none
        {1e30, 1, UINT32_MAX},  // clamped to 2^63, then the wait saturates
        {std::nan(""), 100000000, 0}, {6.4e9, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TavrinGUI::expectedStakeSeconds(c.dNetwork, c.nWeight), c.nExpected)
            << c.dNetwork << " / " << c.nWeight;

    struct Tip
    {
        uint64_t nWeight;
        double dNetwork;
        const char* pszText;
    };
    // Whole coins, truncated; 64 x 1e12 / 1.5e8 = 426,666 s, four days.
    const Tip tips[] = {
        {150000000, 1e12,
         "Your weight is 1<br>Network weight is 10000<br>Expected time to earn "
         "reward is 4 day(s)"},
        {99999999, 3.2e9,
         "Your weight is 0<br>Network weight is 32<br>Expected time to earn "
         "reward is 34 minute(s)"},
        {500000000, -3e9,
         "Your weight is 5<br>Network weight is 0<br>Expected time to earn "
         "reward is 0 second(s)"},
    };
    // The wait is worked out from the full weight, not from the whole coins shown. In the second
    // row 99999999 shows as 0 coins, yet 64 x 3.2e9 / 99999999 is about 2048 seconds, which reads
    // as 34 minutes.
    for (const Tip& t : tips)
        EXPECT_EQ(TavrinGUI::stakingToolTip(t.nWeight, t.dNetwork),
                  QStringLiteral("Staking.<br>") + QLatin1String(t.pszText));
}

TEST(TavrinGUI, ShowsTheWalletLockRows)
{
    TavrinGUI window;
    QLabel* icon = StatusIcon(window, "encryptionIcon");
    ASSERT_NE(icon, nullptr);
    QAction* change = ActionNamed(window, QStringLiteral("&Change Passphrase..."));
    QAction* unlock = ActionNamed(window, QStringLiteral("&Unlock Wallet..."));
    QAction* lock = ActionNamed(window, QStringLiteral("&Lock Wallet"));
    QAction* encrypt = ActionNamed(window, QStringLiteral("&Encrypt Wallet..."));
    // One row of the lock table. Two of the actions are greyed out when they do not apply, while
    // unlock and lock disappear from the menu, hence isEnabled for the first pair and isVisible
    // for the second.
    struct Row
    {
        int status;
        bool fStakingOnly;
        const char* pszIcon;
        const char* pszTip;
        bool fChange, fUnlock, fLock, fEncrypt;
    };
    // The last row has the same status as the second, 1 for locked, and differs only in the
    // staking flag. That flag turns the picture to an open lock and offers both unlock, for full
    // use, and lock.
    const Row rows[] = {
        {0, false, ":/icons/lock_open", "Wallet is <b>not encrypted</b>", false, false, false,
         true},
        {1, false, ":/icons/lock_closed", "Wallet is <b>encrypted</b> and currently <b>locked</b>",
         true, true, false, false},
        {2, false, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked</b>",
         true, false, true, false},
        {1, true, ":/icons/lock_open",
         "Wallet is <b>encrypted</b> and currently <b>unlocked for staking only</b>", false, true,
         true, false},
    };
    for (const Row& r : rows) {
        // A global that setEncryptionStatus reads, so it has to be set before the call.
        fStakingOnlyUnlock = r.fStakingOnly;
        window.setEncryptionStatus(r.status);
        EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).toImage(), IconImage(r.pszIcon)) << r.status;
        EXPECT_EQ(icon->toolTip(), QLatin1String(r.pszTip));
        EXPECT_EQ(change->isEnabled(), r.fChange) << r.status;
        EXPECT_EQ(unlock->isVisible(), r.fUnlock) << r.status;
        EXPECT_EQ(lock->isVisible(), r.fLock) << r.status;
        EXPECT_EQ(encrypt->isEnabled(), r.fEncrypt) << r.status;
    }
    // Reset because the flag outlives this window and would colour what later tests see.
    fStakingOnlyUnlock = false;
    // Unlocked for mixing only changes nothing.
    window.setEncryptionStatus(3);
    // The text is that of the last row even though the flag is now off, which shows that status 3
    // left the icon alone.
    EXPECT_EQ(icon->toolTip(),
              QStringLiteral("Wallet is <b>encrypted</b> and currently <b>unlocked for staking "
                             "only</b>"));
}

TEST(TavrinGUI, ShowsMessagesAsBoxesOrNotices)
{
    TavrinGUI window;
    // Plain copies of what a box showed, so the checks need no dialog that is still alive once
    // message() has returned.
    struct Shown
    {
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    std::vector<Shown> shown;
    // Stands in for the user: it notes each box that opens and answers Ok, so a modal box does not
    // hold up the test.
    qttest::PromptRecorder prompts([&shown](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        shown.push_back({box->windowTitle(), box->icon(), box->standardButtons()});
        return int(QMessageBox::Ok);
    });
    // A null pszCaption marks a notice that opens no box; pszStatus then holds the text expected
    // on the status bar.
    struct Case
    {
        unsigned int style;
        bool fModal;
        const char* pszCaption;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        const char* pszStatus = nullptr;  // the status bar's message for a notice
    };
    using S = CClientUISignals;
    // The three predefined styles bring their own caption in place of the caller's "Title"; other
    // styles keep it. A style that names no icon gets the information picture and an Ok button,
    // and where both error and warning are set, error wins.
    const Case cases[] = {
        {S::StyleWarning, true, "Pelmora - Warning", QMessageBox::Warning, QMessageBox::Ok},
        {S::StyleError, true, "Pelmora - Error", QMessageBox::Critical, QMessageBox::Ok},
        {S::StyleInformation, true, "Pelmora - Information", QMessageBox::Information,
         QMessageBox::Ok},
        {0x4, true, "Pelmora - Title", QMessageBox::Information, QMessageBox::Ok},
        {S::IconWarning | 0x00004000 | 0x00010000, true, "Pelmora - Title", QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No},
        {S::IconError | S::IconWarning, true, "Pelmora - Title", QMessageBox::Critical,
         QMessageBox::Ok},
        // No tray here: a critical notice comes as a box, the others on the status bar.
        {S::StyleError, false, "Pelmora - Error", QMessageBox::Critical, QMessageBox::Ok},
        {S::StyleWarning, false, nullptr, QMessageBox::NoIcon, QMessageBox::NoButton,
         "Pelmora - Warning: text"},
        {S::StyleInformation, false, nullptr, QMessageBox::NoIcon, QMessageBox::NoButton,
         "Pelmora - Information: text"},
    };
    // The rows for notices hold only without a tray, so a desktop that has one must stop the test
    // here.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    for (const Case& c : cases) {
        shown.clear();
        // A status message stays until it is replaced or cleared; the last case's text would
        // otherwise be taken for this one's.
        window.statusBar()->clearMessage();
        window.message(QStringLiteral("Title"), QStringLiteral("text"), c.fModal, c.style);
        EXPECT_EQ(window.statusBar()->currentMessage(),
                  c.pszStatus != nullptr ? QLatin1String(c.pszStatus) : QLatin1String())
            << c.style;
        // Nothing was recorded for a notice, so shown[0] below must not be reached.
        if (c.pszCaption == nullptr) {
            EXPECT_TRUE(shown.empty()) << c.style;
            continue;
        }
        ASSERT_EQ(shown.size(), 1u) << c.style;
        EXPECT_EQ(shown[0].title, QLatin1String(c.pszCaption)) << c.style;
        EXPECT_EQ(shown[0].icon, c.icon) << c.style;
        // For a critical notice shown as a box only the caption and the picture are checked, not
        // the buttons.
        if (c.fModal) {
            EXPECT_EQ(shown[0].buttons, c.buttons) << c.style;
        }
    }
}

TEST(TavrinGUI, AnswersWhatItCannotDoWithoutItsModels)
{
    TavrinGUI window;
    // Given no answering function here; it serves to prove that no question came up.
    qttest::PromptRecorder prompts;
    // No client model: the fee question is left as the caller set it.
    bool fPay = true;
    // The flag starts as true, so a window that refused by default would be noticed.
    window.askFee(200000, &fPay);
    EXPECT_TRUE(fPay);
    EXPECT_TRUE(prompts.prompts().empty());

    // A URI the window cannot use is said where the user sees it (no tray here).
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    window.handleURI(QStringLiteral("Pelmora:PAddr?amount=1"));
    EXPECT_TRUE(
        window.statusBar()->currentMessage().startsWith(QStringLiteral("URI can not be parsed!")));

    // The progress window: a value without a start is ignored; 0 opens it, 100 closes it.
    const auto progressWindows = [] {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            n += qobject_cast<QProgressDialog*>(widget) != nullptr ? 1 : 0;
        return n;
    };
    const int nBefore = progressWindows();
    window.showProgress(QStringLiteral("Rescanning..."), 50);
    EXPECT_EQ(progressWindows(), nBefore);
    window.showProgress(QStringLiteral("Rescanning..."), 0);
    EXPECT_EQ(progressWindows(), nBefore + 1);
    window.showProgress(QStringLiteral("Rescanning..."), 40);
    window.showProgress(QStringLiteral("Rescanning..."), 100);
    // Closing only schedules the dialog's deletion. Outside an event loop such deletions wait
    // until they are asked for, and until then the dialog would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(progressWindows(), nBefore);
}

TEST(TavrinGUI, ShowsTheSynchronisationStatus)
{
    TavrinGUI window;
    // A child widget counts as visible only when its window is shown, so the isVisible checks
    // below depend on this.
    window.show();
    auto* label = window.findChild<QLabel*>(QStringLiteral("syncLabel"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("syncProgressBar"));
    QLabel* blocks = StatusIcon(window, "blocksIcon");
    ASSERT_TRUE(label != nullptr && bar != nullptr && blocks != nullptr);
    const int64_t nGenesis = 1000000;
    // The chain is 100 days old here, which makes the bar's range 8,640,000 seconds.
    const int64_t nNow = nGenesis + 100 * 86400;

    struct Case
    {
        int64_t nSecs;
        bool fImporting;
        bool fCatchingUp;
        const char* pszBehind;
    };
    // The limit is 5400 seconds: one second less is up to date, 5400 itself is catching up. The
    // last row is also importing, which changes the label's text but not the rest.
    const Case cases[] = {
        {5399, false, false, nullptr},
        {-600, false, false, nullptr},  // a block from the future counts as up to date
        {5400, false, true, "1 hour(s)"},
        {5 * 86400, true, true, "5 day(s)"},
    };
    int nCount = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSecs);
        // A new count for each case, as a block arriving would give; the four cases use 11 to 14.
        window.showSyncStatus(++nCount, c.nSecs, nNow, nGenesis, c.fImporting);
        EXPECT_EQ(label->isVisible(), c.fCatchingUp);
        EXPECT_EQ(bar->isVisible(), c.fCatchingUp);
        const QString processed =
            QStringLiteral("Processed %1 blocks of transaction history.").arg(nCount);
        if (!c.fCatchingUp) {
            EXPECT_EQ(blocks->toolTip(),
                      QStringLiteral("<nobr>Up to date.<br>") + processed + "</nobr>");
            // Up to date the label holds a still picture; while catching up it holds a movie
            // instead, which the check on movie() below relies on.
            EXPECT_EQ(blocks->pixmap(Qt::ReturnByValue).toImage(), IconImage(":/icons/synced"));
            continue;
        }
        const QString behind = QLatin1String(c.pszBehind);
        EXPECT_EQ(label->text(), c.fImporting ? QStringLiteral("Importing blocks...")
                                              : QStringLiteral("Synchronizing with network..."));
        EXPECT_EQ(bar->format(), behind + QStringLiteral(" behind"));
        EXPECT_EQ(bar->maximum(), int(nNow - nGenesis));
        // The bar measures time and not blocks: 5 days behind gives 8,640,000 - 432,000 =
        // 8,208,000.
        EXPECT_EQ(bar->value(), int(nNow - nGenesis - c.nSecs));
        EXPECT_NE(blocks->movie(), nullptr);
        const QString tip = QStringLiteral("<nobr>Catching up...<br>") + processed +
                            QStringLiteral("<br>Last received block was generated ") + behind +
                            QStringLiteral(
                                " ago.<br>Transactions after this will not yet be "
                                "visible.</nobr>");
        EXPECT_EQ(blocks->toolTip(), tip);
        EXPECT_EQ(label->toolTip(), tip);
        EXPECT_EQ(bar->toolTip(), tip);
    }
    // A new block moves the spinner on by one frame; the same count leaves it.
    QMovie* spinner = blocks->movie();
    // Needs the last case to be one that is catching up, since only then does the label have a
    // movie. The 6000 seconds used below stay above the limit and keep it there.
    const int nFrame = spinner->currentFrameNumber();
    window.showSyncStatus(nCount, 6000, nNow, nGenesis, false);
    EXPECT_EQ(spinner->currentFrameNumber(), nFrame);
    window.showSyncStatus(nCount + 1, 6000, nNow, nGenesis, false);
    EXPECT_NE(spinner->currentFrameNumber(), nFrame);
    qttest::SaveScreenshot(&window, QStringLiteral("mainwindow_catching_up"));

    // No wallet and no peers here: the staking icon says why it is off.
    EXPECT_EQ(StatusIcon(window, "stakingIcon")->toolTip(),
              QStringLiteral("Not staking because wallet is offline"));
}

TEST(TavrinGUI, CatchingUpFromBlockZeroShowsTheSpinnerAndProgress)
{
    TavrinGUI window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("syncProgressBar"));
    QLabel* blocks = StatusIcon(window, "blocksIcon");
    ASSERT_TRUE(bar != nullptr && blocks != nullptr);
    const int64_t nGenesis = 1000000;
    const int64_t nNow = nGenesis + 400 * 86400;
    // Nothing but the genesis block: its age is the whole way to go.
    window.showSyncStatus(0, nNow - nGenesis, nNow, nGenesis, false);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), int(nNow - nGenesis));
    // 400 days are 34,560,000 seconds; less one year of 31,556,952 that leaves 3,003,048, which is
    // 4 whole weeks.
    EXPECT_EQ(bar->format(), QStringLiteral("1 year(s) and 4 week(s) behind"));
    ASSERT_NE(blocks->movie(), nullptr);
    // A movie object can exist without a readable picture behind it, so its presence alone proves
    // nothing.
    EXPECT_FALSE(blocks->movie()->currentPixmap().isNull()) << "a spinner with no picture";
    // What the label draws: not just the status bar's own colour.
    const QImage icon = blocks->grab().toImage();
    // The corner pixel serves as the background, which assumes that the spinner leaves its corner
    // free. One pixel of another colour is enough to end the search.
    const QRgb ground = icon.pixel(0, 0);
    bool fDrawn = false;
    for (int y = 0; y < icon.height() && !fDrawn; ++y)
        for (int x = 0; x < icon.width() && !fDrawn; ++x)
            fDrawn = icon.pixel(x, y) != ground;
    EXPECT_TRUE(fDrawn);
    qttest::SaveScreenshot(&window, QStringLiteral("mainwindow_catching_up_from_block_0"));
}

TEST(TavrinGUI, WithoutATrayClosingOrMinimisingLeavesARestorableWindow)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    OptionsModel options;
    for (OptionsModel::OptionID option :
         {OptionsModel::MinimizeToTray, OptionsModel::MinimizeOnClose}) {
        SCOPED_TRACE(int(option));
        // Both options are cleared first, so that each round tests one of them alone and does not
        // inherit the other from the round before.
        options.setData(options.index(OptionsModel::MinimizeToTray), false);
        options.setData(options.index(OptionsModel::MinimizeOnClose), false);
        options.setData(options.index(option), true);
        ClientModel client(&options);
        TavrinGUI window;
        window.setClientModel(&client);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // There is no tray to come back from: the window stays, minimised.
        window.close();
        // Hidden and minimised are separate states: a hidden window would have no taskbar entry to
        // bring it back, a minimised one does.
        EXPECT_FALSE(window.isHidden());
        EXPECT_TRUE(window.isMinimized());
        window.showNormal();
        window.showMinimized();
        // A reaction to the change of state may be queued, so pending events must run before the
        // window can be said to have stayed.
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isHidden());
        // The title strip's minimise button: to the taskbar, from where the window comes back.
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* minimise = window.findChild<QPushButton*>(QStringLiteral("icon_min"));
        ASSERT_NE(minimise, nullptr);
        QTest::mouseClick(minimise, Qt::LeftButton, Qt::NoModifier, minimise->rect().center());
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isHidden());
        EXPECT_TRUE(window.isMinimized());
        window.showNormal();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
        // Detaches the model while both objects are still alive; they are destroyed at the end of
        // each round.
        window.setClientModel(nullptr);
    }
}

TEST(TavrinGUI, OffersItsCommandsInTheTrayMenu)
{
    TavrinGUI window;
    // The icon object and its menu exist even where the desktop has no tray, so the menu can be
    // checked without one.
    QSystemTrayIcon* tray = window.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Pelmora client"));
    QMenu* menu = tray->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
    // Compares order and grouping as well as texts, with "|" for a separator. A new or moved entry
    // has to be entered here.
    EXPECT_EQ(
        entries.join(QLatin1Char(',')),
        QStringLiteral("&Show / Hide,|,&Receive coins,Multisig,&Send coins,|,Sign &message...,"
                       "&Verify message...,|,"
                       "&Options...,&Debug window,Show Auto&Backups,|,E&xit"));
    // popup() returns at once, where exec() would wait for a choice and the picture could never be
    // taken.
    menu->popup(QPoint(0, 0));
    qttest::SaveScreenshot(menu, QStringLiteral("tray_menu"));
    menu->hide();
}

}  // namespace

TEST(TavrinGUI, HoldsTheMasternodePageAndTheMultisigWindow)
{
    TavrinGUI window;
    ASSERT_EQ(window.pages()->count(), 6);
    // Each page sits in a scroll area of the stack.
    EXPECT_NE(window.pages()->widget(5)->findChild<MasternodeManager*>(), nullptr);
    // The dialog is built along with the main window and belongs to it as a child, though it opens
    // as a window of its own; it stays hidden until its action is triggered.
    auto* multisig = window.findChild<MultisigDialog*>();
    ASSERT_NE(multisig, nullptr);
    EXPECT_FALSE(multisig->isVisible());
    ActionNamed(window, QStringLiteral("Multisig"))->trigger();
    EXPECT_TRUE(multisig->isVisible());
    // Not modal, so the main window remains usable beside it.
    EXPECT_FALSE(multisig->isModal());
    multisig->close();
}
