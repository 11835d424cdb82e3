// The core's way to the user while the program runs: a node thread that holds cs_main raises a
// modal warning and a fee question; the warning is queued (the thread goes on), the question
// waits for the user's answer, and the window's timers keep running meanwhile.
#include "app/guimain.h"
#include "chain/blockindex.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "qt/tavringui.h"
#include "util/sync.h"
#include "util/uisignals.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QSplashScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

class HubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nFeeBefore = nPayTxFee.load();
        nPayTxFee = 10000;
        window.setClientModel(&clientModel);
        pMainWindow = &window;
    }
    void TearDown() override
    {
        pMainWindow = nullptr;
        window.setClientModel(nullptr);
        nPayTxFee = nFeeBefore;
    }

    OptionsModel options;
    ClientModel clientModel{&options};
    TavrinGUI window;
    int64_t nFeeBefore = 0;
};

TEST_F(HubTest, AWorkerHoldingTheChainLockIsAnsweredWhileTheWindowRuns)
{
    std::vector<QString> asked;
    qttest::PromptRecorder prompts([&asked](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        asked.push_back(box->windowTitle());
        return int(box->icon() == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok);
    });
    qttest::LagProbe probe;

    std::atomic<bool> fDone{false};
    bool fPaid = false;
    bool fSmallPaid = false;
    std::thread worker([&] {
        LOCK(cs_main);
        OnCoreMessageBox("Disk space is low!", "", CClientUISignals::StyleWarning);
        fPaid = OnCoreAskFee(100000, "");
        fSmallPaid = OnCoreAskFee(99999, "");
        fDone = true;
    });
    const bool fFinished =
        QTest::qWaitFor([&] { return fDone.load() && asked.size() >= 2; }, 20000);
    worker.join();
    ASSERT_TRUE(fFinished);
    EXPECT_TRUE(fPaid);
    EXPECT_TRUE(fSmallPaid);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], QStringLiteral("Pelmora - Warning"));
    EXPECT_EQ(asked[1], QStringLiteral("Confirm transaction fee"));
    // Lenient for a loaded machine; a GUI thread stuck on cs_main would stop the probe for good.
    EXPECT_LT(probe.longestGapMs(), 1000);
}

TEST_F(HubTest, AsksOnlyAboveTheThresholdAndThePayFee)
{
    qttest::PromptRecorder prompts([](QDialog*) { return int(QMessageBox::Cancel); });
    struct Case
    {
        int64_t nFee;
        int64_t nPayTxFee;
        bool fAsked;
        bool fAnswer;
    };
    const Case cases[] = {
        {99999, 10000, false, true},   {-5, 10000, false, true},      {100000, 10000, true, false},
        {100000, 100000, false, true}, {250000, 300000, false, true}, {250000, 10000, true, false},
    };
    for (const Case& c : cases) {
        prompts.clear();
        nPayTxFee = c.nPayTxFee;
        EXPECT_EQ(OnCoreAskFee(c.nFee, ""), c.fAnswer) << c.nFee;
        EXPECT_EQ(!prompts.prompts().empty(), c.fAsked) << c.nFee;
    }
    // Without a window nothing is asked and the fee is refused.
    prompts.clear();
    pMainWindow = nullptr;
    EXPECT_FALSE(OnCoreAskFee(99999, ""));
    EXPECT_TRUE(prompts.prompts().empty());
}

// A step message shows on the splash while it is up, the event loop turning for it; once the
// splash is hidden (the window is up) the message only goes to the log and no event runs there.
TEST_F(HubTest, StepMessagesRunTheEventLoopOnlyWhileTheSplashShows)
{
    QSplashScreen splash;
    pSplashScreen = &splash;
    for (const bool fShown : {true, false}) {
        SCOPED_TRACE(fShown ? "shown" : "hidden");
        splash.setVisible(fShown);
        bool fRan = false;
        QTimer::singleShot(0, [&fRan] { fRan = true; });
        // Not a progress step: those are drawn at most every 25 ms.
        const QString message =
            fShown ? QStringLiteral("Rescanning...") : QStringLiteral("Loading wallet...");
        OnCoreInitMessage(message.toStdString());
        EXPECT_EQ(fRan, fShown);
        EXPECT_EQ(splash.message() == message, fShown) << splash.message().toStdString();
        // The timer runs in the next turn at the latest.
        EXPECT_TRUE(QTest::qWaitFor([&fRan] { return fRan; }, 5000));
    }
    pSplashScreen = nullptr;
}

}  // namespace
