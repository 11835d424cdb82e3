// Starting masternodes from the page: the result boxes of a failed start (the error escaped) and
// of start-all over an empty list; a locked wallet's warning, starting nothing; the re-register
// thread in its 100 s wait ends at once when it is stopped, as at shutdown, and when a new start
// replaces it; while another thread holds cs_main or cs_wallet the page keeps handling events and
// the start completes once the lock is let go.
#include "qt/masternodestart.h"
#include "qt/masternodemanager.h"

#include "masternode/masternodeconf.h"
#include "qt/qt_harness.h"
#include "support/busylock.h"
#include "wallet/wallet.h"
#include "walletpages_fixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using pagetest::Child;
using pagetest::Click;

// The starts run on the wallet's action thread: the click's box follows once it is done.
void ClickAndWait(MasternodeManager& page, const char* pszButton)
{
    // qWaitFor keeps handling events, which lets the page take the result and open its box. A
    // timeout is a fatal failure, but it returns only from this helper and the calling test goes
    // on.
    Click(Child<QPushButton>(page, pszButton));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isStarting(); }, 10000)) << pszButton;
}

class MasternodeStartTest : public pagetest::WalletPageTest
{
public:
    void SetUp() override
    {
        WalletPageTest::SetUp();
        masternodeConfFile.Clear();
    }
    void TearDown() override
    {
        // The start threads are globals that outlive a test and may still be waiting to register
        // again. They are stopped before the base class takes the wallet down, and so that the
        // next test finds none running.
        StopMasternodeStartThreads();
        masternodeConfFile.Clear();
        WalletPageTest::TearDown();
    }
};

TEST_F(MasternodeStartTest, ResultBoxesOfStartAndStartAll)
{
    {
        // The inner scope ends this page and its recorder before an entry is added, so the second
        // page is built with the entry in its table.
        MasternodeManager page;
        page.setModel(walletModel.get());
        EXPECT_TRUE(Child<QPushButton>(page, "startAllButton")->isEnabled());
        // Start acts on the selected row and there is none, while start-all is available with an
        // empty list.
        EXPECT_FALSE(Child<QPushButton>(page, "startButton")->isEnabled());
        qttest::PromptRecorder prompts;
        ClickAndWait(page, "startAllButton");
        ASSERT_EQ(prompts.prompts().size(), 1U);
        EXPECT_EQ(prompts.prompts()[0].text,
                  QStringLiteral("Successfully started 0 masternodes, failed to start 0, total 0"));
    }
    // Neither the address nor the key can be used, so the start fails without any network. The
    // markup in the alias shows whether a box escapes it.
    masternodeConfFile.AddEntry("<b>mn</b>", "not-an-address", SecretString("nokey"),
                                std::string(64, 'c'), "0");
    MasternodeManager page;
    page.setModel(walletModel.get());
    auto* table = Child<QTableWidget>(page, "tableWidget_2");
    table->selectRow(0);
    ASSERT_TRUE(Child<QPushButton>(page, "startButton")->isEnabled());
    qttest::PromptRecorder prompts;
    ClickAndWait(page, "startButton");
    ASSERT_EQ(prompts.prompts().size(), 1U);
    const QString text = prompts.prompts()[0].text;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<center>Alias: &lt;b&gt;mn&lt;/b&gt;<br>Failed to "
                                       "start masternode.<br>Error: ")))
        << text.toStdString();
    // A failed attempt doesn't end the thread: it goes on to wait for its next try.
    EXPECT_TRUE(startThreads.Running());

    // Drops the first box so that the count below is again for one click.
    prompts.clear();
    ClickAndWait(page, "startAllButton");
    ASSERT_EQ(prompts.prompts().size(), 1U);
    // This message is plain text with line breaks, so here the alias stays as typed, unlike in the
    // HTML box above.
    EXPECT_TRUE(prompts.prompts()[0].text.startsWith(
        QStringLiteral("Successfully started 0 masternodes, failed to start 1, total 1\nFailed to "
                       "start <b>mn</b>. "
                       "Error: ")))
        << prompts.prompts()[0].text.toStdString();
}

TEST_F(MasternodeStartTest, ALockedWalletStartsNothingAndSaysSo)
{
    const SecretString pass("start pass phrase");
    // Encrypting leaves the wallet locked, as the next line confirms.
    ASSERT_TRUE(walletModel->setEncrypted(true, pass));
    ASSERT_TRUE(fixture.wallet->IsLocked());
    masternodeConfFile.AddEntry("mn1", "192.0.2.1:20000", SecretString("nokey"),
                                std::string(64, 'c'), "0");
    MasternodeManager page;
    page.setModel(walletModel.get());
    Child<QTableWidget>(page, "tableWidget_2")->selectRow(0);
    for (const char* pszButton : {"startButton", "startAllButton"}) {
        SCOPED_TRACE(pszButton);
        std::vector<QMessageBox::Icon> icons;
        std::vector<QMessageBox::StandardButtons> buttons;
        qttest::PromptRecorder prompts([&](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            icons.push_back(box->icon());
            buttons.push_back(box->standardButtons());
            return int(QMessageBox::Ok);
        });
        // A plain click without waiting: the warning must already be recorded when the click
        // returns, as no start is under way.
        Click(Child<QPushButton>(page, pszButton));
        ASSERT_EQ(prompts.prompts().size(), 1U);
        EXPECT_EQ(prompts.prompts()[0].title, QStringLiteral("Masternode Start Failed"));
        EXPECT_EQ(prompts.prompts()[0].text,
                  QStringLiteral("Wallet is currently encrypted! \nPlease unlock your wallet "
                                 "before continuing"));
        EXPECT_EQ(icons[0], QMessageBox::Warning);
        EXPECT_EQ(buttons[0], QMessageBox::StandardButtons(QMessageBox::Ok));
        // Relies on TearDown having stopped the threads of earlier tests.
        EXPECT_FALSE(startThreads.Running());
        EXPECT_FALSE(startAllThreads.Running());
        EXPECT_TRUE(fixture.wallet->IsLocked());
    }

    // Unlocked, the same click starts (and fails on the bad key) and locks the wallet again.
    ASSERT_TRUE(walletModel->changeLockState(false, pass, false));
    qttest::PromptRecorder prompts;
    ClickAndWait(page, "startButton");
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_TRUE(prompts.prompts()[0].text.startsWith(QStringLiteral("<center>Alias: mn1<br>")))
        << prompts.prompts()[0].text.toStdString();
    EXPECT_TRUE(startThreads.Running());
    EXPECT_TRUE(fixture.wallet->IsLocked());
}

TEST_F(MasternodeStartTest, ABusyCoreHoldsUpTheStartButNotThePage)
{
    const SecretString pass("busy start pass phrase");
    ASSERT_TRUE(walletModel->setEncrypted(true, pass));
    masternodeConfFile.AddEntry("mn1", "192.0.2.1:20000", SecretString("nokey"),
                                std::string(64, 'c'), "0");
    MasternodeManager page;
    page.setModel(walletModel.get());
    Child<QTableWidget>(page, "tableWidget_2")->selectRow(0);
    const struct
    {
        const char* pszLock;
        CRecursiveMutex* mutex;
        const char* pszButton;
        const char* pszResult;
        // The global thread that this button's start must leave running.
        MasternodeStartThread* thread;
    } cases[] = {
        {"cs_main", &cs_main, "startButton", "<center>Alias: mn1<br>Failed to start masternode.",
         &startThreads},
        {"cs_wallet", &fixture.wallet->cs_wallet, "startAllButton",
         "Successfully started 0 masternodes, failed to start 1, total 1\nFailed to start mn1.",
         &startAllThreads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLock);
        // Ends the thread left waiting by the round before, so that only this round's start is at
        // work.
        StopMasternodeStartThreads();
        // Has to come before the lock is taken elsewhere. The round before also left the wallet
        // locked, and a locked wallet would give the warning instead of a start.
        ASSERT_TRUE(walletModel->changeLockState(false, pass, false));
        qttest::PromptRecorder prompts;
        // An optional, so that the lock can be let go in the middle of the round.
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(*c.mutex, std::chrono::milliseconds(10000));
        Click(Child<QPushButton>(page, c.pszButton));
        // The click returned with the lock still held elsewhere, and events keep being handled.
        ASSERT_TRUE(busy->stillHeld());
        EXPECT_TRUE(page.isStarting());
        EXPECT_FALSE(Child<QPushButton>(page, "startButton")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(page, "startAllButton")->isEnabled());
        bool fTicked = false;
        // The timer can fire only if the event loop turns. Its wait of 5 seconds is shorter than
        // the hold, so a pass here falls within the time the lock is held.
        QTimer::singleShot(20, &page, [&] { fTicked = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fTicked; }, 5000));
        EXPECT_TRUE(busy->stillHeld());
        EXPECT_TRUE(prompts.prompts().empty());
        // The wallet stays open until the pending start has used it.
        EXPECT_FALSE(fixture.wallet->IsLocked());

        // Letting the lock go is all the start was waiting for; from here it has to finish by
        // itself.
        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isStarting(); }, 10000));
        ASSERT_EQ(prompts.prompts().size(), 1U);
        EXPECT_TRUE(prompts.prompts()[0].text.startsWith(QString::fromLatin1(c.pszResult)))
            << prompts.prompts()[0].text.toStdString();
        EXPECT_TRUE(fixture.wallet->IsLocked());
        EXPECT_TRUE(c.thread->Running());
        // The row is still selected, so the single start comes back as well as start-all.
        EXPECT_TRUE(Child<QPushButton>(page, "startButton")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(page, "startAllButton")->isEnabled());
    }
}

TEST_F(MasternodeStartTest, WaitingThreadEndsWhenStoppedOrReplaced)
{
    const MasternodeStartTexts texts{"not-an-address", SecretString("nokey"), std::string(64, 'c'),
                                     "0"};
    // A thread of the test's own, so the global ones play no part.
    MasternodeStartThread thread;
    thread.Start(texts);
    ASSERT_TRUE(thread.Running());
    // A replacement stops the first thread's 100 s wait, and a stop ends the second one.
    const auto start = std::chrono::steady_clock::now();
    thread.Start(texts);
    thread.Stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(thread.Running());
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

}  // namespace
