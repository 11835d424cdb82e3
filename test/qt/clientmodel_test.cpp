// The client model: both timers skip while cs_main is held elsewhere and resume after, the hub's
// notices reach the GUI thread, alerts, the masternode text computed off the GUI thread, and the
// identity queries.
#include "qt/clientmodel.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "masternode/mnfixture.h"
#include "net/bans.h"
#include "protocol/alert.h"
#include "qt/bantablemodel.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "support/masternodetestpeer.h"
#include "testonly/testresets.h"
#include "util/sync.h"
#include "util/uisignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs a ClientModel on real timers against the process-wide chain height, ban list, alert map and
// masternode list, and watches its Qt signals from the GUI thread. A case first seeds that shared
// state, then builds the model, then changes the state or raises hub notices, often from a plain
// thread. Waits go through the Qt event loop, since ticks and queued notices are delivered only
// while it runs. The fixture clears the shared state on both sides of a case, so no count carries
// over from another test.
class ClientModelTest : public ::testing::Test
{
protected:
    // The index, bans, alerts and masternode list are global, so leftovers would change what a
    // case starts from, such as the ban table that must be empty before the hub notices are
    // raised.
    void SetUp() override
    {
        SelectChainParams(NETWORK_MAIN);
        ClearBlockIndexForTests();
        ClearBanList();
        ClearAlertsForTests();
        masternodeMan.Clear();
        mntest::SpentCollaterals().clear();
        // Collateral checks now answer from the set cleared above, so a case marks a masternode as
        // spent by inserting its outpoint there.
        g_collateralSpendTest.Install(&mntest::StubCollateralSpendTest());
    }
    void TearDown() override
    {
        // The model goes first, so that its timers and hub handlers are gone before the state they
        // read is cleared.
        model.reset();
        ClearBlockIndexForTests();
        ClearBanList();
        ClearAlertsForTests();
        masternodeMan.Clear();
        g_collateralSpendTest.Install(nullptr);
        // The masternode case pins the clock, and later tests must not inherit that time.
        OverrideClockTime(0);
        SelectChainParams(NETWORK_MAIN);
    }
    // The lock ends with this call, so the next tick can take cs_main and read the new height.
    void SetHeight(int n)
    {
        LOCK(cs_main);
        SetBestHeight(n);
    }

    // Declared before the model, which keeps a pointer to it: members are destroyed in reverse
    // order, so the options outlive the model.
    OptionsModel options;
    std::unique_ptr<ClientModel> model;
};

// Holds cs_main on a thread of its own until released.
class MainLockHolder
{
public:
    MainLockHolder()
    {
        // The lock has to sit on another thread. cs_main is recursive, so a tick on the thread
        // that already owned it would simply get it again and not skip.
        thread = std::thread([this] {
            LOCK(cs_main);
            fHeld = true;
            while (!fRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        // Returns only once the lock is really held, so a caller can expect skipped ticks from its
        // next line on.
        while (!fHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joining waits until the thread's scoped lock has ended, so cs_main is free on return. A
    // second call finds nothing left to join.
    void Release()
    {
        fRelease = true;
        if (thread.joinable())
            thread.join();
    }
    // Covers a test that leaves early on a failed assertion: destroying a thread that is still
    // joinable would end the whole program.
    ~MainLockHolder() { Release(); }

private:
    // Each of the two flags is written on one thread and polled on the other, hence atomic.
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fRelease{false};
    std::thread thread;
};

TEST_F(ClientModelTest, TicksSkipWhileTheChainLockIsHeldAndResumeAfter)
{
    SetHeight(5);
    model = std::make_unique<ClientModel>(&options);
    QSignalSpy blocks(model.get(), &ClientModel::numBlocksChanged);
    QSignalSpy bytes(model.get(), &ClientModel::bytesChanged);
    {
        MainLockHolder holder;
        // The event loop runs during this wait, so the timers do come due; silence means that the
        // ticks skipped.
        QTest::qWait(2000);
        EXPECT_EQ(blocks.count(), 0);
        EXPECT_EQ(bytes.count(), 0);
        // The queries answer from what construction read, without waiting for the lock.
        EXPECT_EQ(model->blockCount(), 5);
        holder.Release();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocks.count() > 0 && bytes.count() > 0; }, 2000));
    // The first tick that gets the lock announces 5, although construction had already read that
    // height.
    EXPECT_EQ(blocks.takeFirst().at(0).toInt(), 5);
    // An unchanged height says nothing more while the byte totals keep coming.
    const int nBytesBefore = bytes.count();
    // Further byte signals show that the model is still ticking, which gives the empty block spy
    // below its meaning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bytes.count() >= nBytesBefore + 3; }, 3000));
    EXPECT_EQ(blocks.count(), 0);
    SetHeight(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocks.count() == 1; }, 2000));
    EXPECT_EQ(blocks.takeFirst().at(0).toInt(), 6);
    EXPECT_EQ(model->blockCount(), 6);
}

TEST_F(ClientModelTest, HubNoticesFromANodeThreadArriveOnTheGuiThread)
{
    model = std::make_unique<ClientModel>(&options);
    QThread* pThreadSeen = nullptr;
    int nSeen = -1;
    // Connected without a receiver object, so the function runs directly on whichever thread emits
    // the signal. That makes the recorded thread the model's emitting thread.
    QObject::connect(model.get(), &ClientModel::numConnectionsChanged, [&](int n) {
        pThreadSeen = QThread::currentThread();
        nSeen = n;
    });
    QSignalSpy progress(model.get(), &ClientModel::showProgress);
    ASSERT_FALSE(model->banTable()->hasEntries());
    // The thread is joined before any event is processed, so the notices have all been raised
    // while none could yet be delivered.
    std::thread([] {
        uiSignals.NotifyConnectionCountChanged(7);
        uiSignals.NotifyProgress("Rescanning...", 40);
        BanAddress(CNetAddr("10.0.0.9"), BAN_REASON_MANUAL, 3600);
        uiSignals.NotifyBanListChanged();
    }).join();
    // Nothing ran on the raising thread: every call waits in the GUI thread's queue.
    EXPECT_EQ(nSeen, -1);
    EXPECT_FALSE(model->banTable()->hasEntries());
    // The progress notice was queued between these two, so once both have taken effect its single
    // signal can be checked without another wait.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return nSeen == 7 && model->banTable()->hasEntries(); }, 2000));
    EXPECT_EQ(pThreadSeen, QCoreApplication::instance()->thread());
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toString(), QStringLiteral("Rescanning..."));
    EXPECT_EQ(progress.at(0).at(1).toInt(), 40);
    EXPECT_EQ(model->banTable()->rowCount(), 1);
    // After destruction no handler is left on the hub.
    model.reset();
    // A handler left behind would call into the deleted model at the next notice.
    EXPECT_TRUE(uiSignals.NotifyConnectionCountChanged.empty());
    EXPECT_TRUE(uiSignals.NotifyAlertChanged.empty());
    EXPECT_TRUE(uiSignals.NotifyBanListChanged.empty());
    EXPECT_TRUE(uiSignals.NotifyProgress.empty());
}

TEST_F(ClientModelTest, ANewStoredAlertShowsAMessageAndAWithdrawnOneOnlyTheWarnings)
{
    CAlert alert;
    alert.nExpiration = 4000000000LL;
    alert.strStatusBar = "Upgrade required";
    alert.vchPayload = {1, 2, 3};
    const uint256 hash = alert.GetHash();
    {
        // The notice carries only the hash, so the alert must be in the map for its status bar
        // text to be found.
        LOCK(cs_mapAlerts);
        mapAlerts[hash] = alert;
    }
    model = std::make_unique<ClientModel>(&options);
    // Both signals write to one list, because separate spies could not tell which of them came
    // first.
    std::vector<QString> order;
    QObject::connect(
        model.get(), &ClientModel::message,
        [&](const QString&, const QString&, bool, unsigned int) { order.push_back("message"); });
    QObject::connect(model.get(), &ClientModel::alertsChanged,
                     [&](const QString&) { order.push_back("alerts"); });
    QSignalSpy messages(model.get(), &ClientModel::message);
    std::thread([&] { uiSignals.NotifyAlertChanged(hash, CT_NEW); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 2000));
    EXPECT_EQ(order, (std::vector<QString>{"message", "alerts"}));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("Network Alert"));
    EXPECT_EQ(messages.at(0).at(1).toString(), QStringLiteral("Upgrade required"));
    EXPECT_FALSE(messages.at(0).at(2).toBool());
    EXPECT_EQ(messages.at(0).at(3).toUInt(), 2u);

    order.clear();
    std::thread([&] { uiSignals.NotifyAlertChanged(hash, CT_DELETED); }).join();
    // The alert is still in the map here, so it is the change type that holds back the message,
    // not a failed lookup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 1; }, 2000));
    EXPECT_EQ(order, (std::vector<QString>{"alerts"}));
    // A new-alert notice for a hash no longer stored shows nothing either.
    {
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    order.clear();
    // Called directly on this thread, so its signals have already arrived on the next line.
    model->updateAlert(QString::fromStdString(hash.GetHexString()), CT_NEW);
    EXPECT_EQ(order, (std::vector<QString>{"alerts"}));
}

TEST_F(ClientModelTest, TheMasternodeTextIsCountedOffTheGuiThreadAndSentOnChange)
{
    OverrideClockTime(mntest::TEST_NOW);
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        for (uint32_t n = 0; n < 15; ++n)
            CMasternodeTestPeer::Entries(masternodeMan)
                .push_back(mntest::MakeEntry(uint256(static_cast<uint64_t>(100 + n)), n));
    }
    // These match the first three entries by hash and index, (100, 0), (101, 1) and (102, 2),
    // which leaves 12 of the 15 counted.
    for (uint32_t n = 0; n < 3; ++n)
        mntest::SpentCollaterals().insert(COutPoint(uint256(static_cast<uint64_t>(100 + n)), n));
    // The status checks run on the worker, never on the GUI thread.
    static std::atomic<bool> fCheckedOnGuiThread{false};
    // Statics can be used in the function below without a capture, and they outlive the case just
    // as that static function object does.
    static QThread* pGuiThread = nullptr;
    pGuiThread = QCoreApplication::instance()->thread();
    // A static keeps its value when the test is repeated in one process, so it is reset by hand.
    fCheckedOnGuiThread = false;
    static mntest::CollateralTestFunction test([](const CTxIn& vin) {
        if (QThread::currentThread() == pGuiThread)
            fCheckedOnGuiThread = true;
        return mntest::StubCollateralTest(vin);
    });
    // Replaces the fixture's stub before the model exists, so that even the first count passes
    // through the thread check.
    g_collateralSpendTest.Install(&test);
    model = std::make_unique<ClientModel>(&options);
    QSignalSpy texts(model.get(), &ClientModel::strMasternodesChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.count() == 1; }, 3000));
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("12 / 15"));
    QTest::qWait(2200);  // two more ticks with the same text
    EXPECT_EQ(texts.count(), 1);
    {
        // The worker may be walking the list at this moment, so the entry is added under the
        // list's lock.
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan).push_back(mntest::MakeEntry(uint256(200), 0));
    }
    // The added entry has no spent collateral, so both numbers rise by one, from 12 of 15 to 13 of
    // 16.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.count() == 2; }, 3000));
    EXPECT_EQ(texts.at(1).at(0).toString(), QStringLiteral("13 / 16"));
    QTest::qWait(1200);
    EXPECT_EQ(texts.count(), 2);
    EXPECT_FALSE(fCheckedOnGuiThread);
}

TEST_F(ClientModelTest, IdentityQueriesAndTheStartupCount)
{
    struct Case
    {
        ChainNetwork network;
        const char* pszName;
        bool fTest;
    };
    for (const Case& c : {Case{NETWORK_MAIN, "main", false}, Case{NETWORK_TEST, "testnet", true}}) {
        SelectChainParams(c.network);
        // Built after the network is selected, and gone before the next pass selects another.
        ClientModel clientModel(&options);
        EXPECT_EQ(clientModel.networkName(), QString::fromLatin1(c.pszName));
        EXPECT_EQ(clientModel.onTestNetwork(), c.fTest);
        EXPECT_TRUE(clientModel.isReleaseBuild());
    }
    SelectChainParams(NETWORK_MAIN);
    SetHeight(-1);
    model = std::make_unique<ClientModel>(&options);
    EXPECT_EQ(model->blockCount(), -1) << "no chain loaded";
    // With no best block the date falls back to the genesis block of the selected network, which
    // is why the main network is selected again first.
    EXPECT_EQ(model->lastBlockDate().toSecsSinceEpoch(),
              static_cast<qint64>(GetCurrentParams().GetGenesisBlock().nTime));
    EXPECT_EQ(model->clientNameText(), QStringLiteral("Pelmora"));
    EXPECT_EQ(model->optionsModel(), &options);
    SetHeight(3);
    QTest::qWait(400);
    // Construction saw -1, which does not count as a start: the first loaded height, 3, is kept,
    // and the later 9 moves only the current count.
    EXPECT_EQ(model->blockCountAtStartup(), 3);
    SetHeight(9);
    QTest::qWait(400);
    EXPECT_EQ(model->blockCount(), 9);
    EXPECT_EQ(model->blockCountAtStartup(), 3);
    // The start time's text is the toolkit's default form of a moment at or before now.
    const QDateTime started = QDateTime::fromString(model->startupTimeText(), Qt::TextDate);
    ASSERT_TRUE(started.isValid()) << model->startupTimeText().toStdString();
    EXPECT_LE(started.toSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch());
}

}  // namespace
