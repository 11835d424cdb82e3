// Starting masternodes from the page: the result boxes of a failed start (the error escaped) and
// of start-all over an empty list; the re-register thread in its 100 s wait ends at once when it
// is stopped, as at shutdown, and when a new start replaces it.
#include "qt/masternodemanager.h"
#include "qt/masternodestart.h"

#include "masternode/masternodeconf.h"
#include "qt/qt_harness.h"
#include "walletpages_fixture.h"

#include <QPushButton>
#include <QTableWidget>

#include <chrono>

namespace {

using pagetest::Child;
using pagetest::Click;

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
        StopMasternodeStartThreads();
        masternodeConfFile.Clear();
        WalletPageTest::TearDown();
    }
};

TEST_F(MasternodeStartTest, ResultBoxesOfStartAndStartAll)
{
    {
        MasternodeManager page;
        page.setModel(walletModel.get());
        EXPECT_TRUE(Child<QPushButton>(page, "startAllButton")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(page, "startButton")->isEnabled());
        qttest::PromptRecorder prompts;
        Click(Child<QPushButton>(page, "startAllButton"));
        ASSERT_EQ(prompts.prompts().size(), 1U);
        EXPECT_EQ(prompts.prompts()[0].text,
                  QStringLiteral("Successfully started 0 masternodes, failed to start 0, total 0"));
    }
    masternodeConfFile.AddEntry("<b>mn</b>", "not-an-address", SecretString("nokey"),
                                std::string(64, 'c'), "0");
    MasternodeManager page;
    page.setModel(walletModel.get());
    auto* table = Child<QTableWidget>(page, "tableWidget_2");
    table->selectRow(0);
    ASSERT_TRUE(Child<QPushButton>(page, "startButton")->isEnabled());
    qttest::PromptRecorder prompts;
    Click(Child<QPushButton>(page, "startButton"));
    ASSERT_EQ(prompts.prompts().size(), 1U);
    const QString text = prompts.prompts()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("<center>Alias: &lt;b&gt;mn&lt;/b&gt;<br>Failed to "
                                               "start masternode.<br>Error: ")))
        << text.toStdString();
    EXPECT_TRUE(startThreads.Running());

    prompts.clear();
    Click(Child<QPushButton>(page, "startAllButton"));
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_TRUE(prompts.prompts()[0].text.startsWith(QStringLiteral(
        "Successfully started 0 masternodes, failed to start 1, total 1\nFailed to start <b>mn</b>. "
        "Error: ")))
        << prompts.prompts()[0].text.toStdString();
}

TEST_F(MasternodeStartTest, WaitingThreadEndsWhenStoppedOrReplaced)
{
    const MasternodeStartTexts texts{"not-an-address", SecretString("nokey"), std::string(64, 'c'),
                                     "0"};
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
