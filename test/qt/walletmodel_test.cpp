// The wallet model: the lock-state and unlock tables, the balance poll against a busy core, the
// sums read off the GUI thread one reading at a time, the watch-only zeros and the instant-lock
// re-emission, the queued relay of held notifications
// (0, 10, 11 and 25 held), the status notices and the passphrase calls.
#include "qt/walletmodel.h"

#include "mixingstandin.h"

#include "qt/addresstablemodel.h"
#include "qt/optionsmodel.h"
#include "qt/transactiontablemodel.h"
#include "support/busylock.h"
#include "support/history_wallet.h"
#include "validation/mixingservices.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::HistoryWallet;

const SecretString kPass("correct horse");

// Records the calls the relays queue, in the order they run.
class CallRecorder : public QObject
{
    Q_OBJECT
public:
    std::vector<std::string> calls;
public Q_SLOTS:
    void updateTransaction() { calls.push_back("tx"); }
    void setProcessingQueuedTransactions(bool value) { calls.push_back(value ? "busy" : "idle"); }
    void showProgress(const QString& title, int nProgress)
    {
        calls.push_back("progress " + title.toStdString() + " " + std::to_string(nProgress));
    }
};

class LockCounter : public CMixingServices
{
public:
    std::atomic<int> n{0};
    int CompletedLockCount() const override { return n; }
};

// Holds each reading of the balance thread (which asks for the completed locks last, with the
// core's locks held) until released, and counts them; the GUI thread's own asks pass.
class HeldReading : public CMixingServices
{
public:
    const std::thread::id gui = std::this_thread::get_id();
    mutable std::atomic<int> readings{0};
    std::atomic<bool> release{false};
    int CompletedLockCount() const override
    {
        if (std::this_thread::get_id() == gui)
            return 0;
        ++readings;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
};

void ProcessEventsFor(int nMs)
{
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < nMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class AtEnd
{
public:
    explicit AtEnd(std::function<void()> fnIn) : fn(std::move(fnIn)) {}
    ~AtEnd() { fn(); }

private:
    std::function<void()> fn;
};

template <typename Condition>
bool WaitUntil(Condition done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class WalletModelTest : public ::testing::Test
{
public:
    HistoryWallet fixture;
    OptionsModel options;
    std::unique_ptr<WalletModel> model;

    void SetUp() override { model = std::make_unique<WalletModel>(fixture.wallet.get(), &options); }
    void TearDown() override
    {
        model.reset();
        fStakingOnlyUnlock = false;
        g_mixingServices.Install(nullptr);
    }
    // One poll tick and, when it asked for the sums, their answer.
    void Poll()
    {
        model->pollBalanceChanged();
        ASSERT_TRUE(WaitUntil([&] { return !model->isReadingBalances(); }));
    }
    void Encrypt()
    {
        ASSERT_TRUE(model->setEncrypted(true, kPass));
        ASSERT_TRUE(fixture.wallet->IsLocked());
    }
};

TEST_F(WalletModelTest, LockStateTable)
{
    struct Case
    {
        bool encrypted, unlocked, stakingOnly, mixingOnly;
        int state;
    };
    const std::vector<Case> cases = {
        {false, true, true, true, WalletModel::Unencrypted},
        {true, false, false, false, WalletModel::Locked},
        {true, false, false, true, WalletModel::Locked},
        {true, true, false, false, WalletModel::Unlocked},
        {true, true, true, false, WalletModel::Locked},
        {true, true, false, true, WalletModel::UnlockedForMixingOnly},
        // Both flags: staking-only wins.
        {true, true, true, true, WalletModel::Locked},
    };
    for (const Case& c : cases) {
        HistoryWallet w;
        WalletModel m(w.wallet.get(), &options);
        if (c.encrypted) {
            ASSERT_TRUE(m.setEncrypted(true, kPass));
            if (c.unlocked) {
                ASSERT_TRUE(m.changeLockState(false, kPass, c.mixingOnly));
            }
        }
        w.wallet->fUnlockForMixingOnly = c.mixingOnly;
        fStakingOnlyUnlock = c.stakingOnly;
        EXPECT_EQ(m.lockState(), c.state)
            << c.encrypted << c.unlocked << c.stakingOnly << c.mixingOnly;
        fStakingOnlyUnlock = false;
    }
}

TEST_F(WalletModelTest, AskUnlockTable)
{
    enum Start
    {
        Plain,
        Open,
        Closed,
        StakingOnly,
        MixingOnly
    };
    struct Case
    {
        const char* what;
        Start start;
        bool answer;  // the unlock dialog succeeds
        int asked;
        bool valid;
        int stateInside;
        int stateAfter;
    };
    const std::vector<Case> cases = {
        {"unencrypted", Plain, true, 0, true, WalletModel::Unencrypted, WalletModel::Unencrypted},
        {"unlocked", Open, true, 0, true, WalletModel::Unlocked, WalletModel::Unlocked},
        {"locked, unlocked", Closed, true, 1, true, WalletModel::Unlocked, WalletModel::Locked},
        {"locked, declined", Closed, false, 1, false, WalletModel::Locked, WalletModel::Locked},
        // A restricted unlock is asked about and comes back as it was.
        {"staking only, unlocked", StakingOnly, true, 1, true, WalletModel::Unlocked,
         WalletModel::Locked},
        {"mixing only, unlocked", MixingOnly, true, 1, true, WalletModel::Unlocked,
         WalletModel::UnlockedForMixingOnly},
        {"mixing only, declined", MixingOnly, false, 1, false, WalletModel::UnlockedForMixingOnly,
         WalletModel::UnlockedForMixingOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryWallet w;
        WalletModel m(w.wallet.get(), &options);
        if (c.start != Plain) {
            ASSERT_TRUE(m.setEncrypted(true, kPass));
            if (c.start != Closed) {
                ASSERT_TRUE(m.changeLockState(false, kPass, c.start == MixingOnly));
            }
            fStakingOnlyUnlock = c.start == StakingOnly;
        }
        int asked = 0;
        // The window's unlock: a full unlock ends any staking-only restriction.
        QObject::connect(&m, &WalletModel::requireUnlock, [&] {
            asked++;
            if (c.answer && m.changeLockState(false, kPass, false))
                fStakingOnlyUnlock = false;
        });
        {
            WalletModel::UnlockScope scope = m.askUnlock();
            EXPECT_EQ(asked, c.asked);
            EXPECT_EQ(scope.isValid(), c.valid);
            EXPECT_EQ(m.lockState(), c.stateInside);
            // A copy takes over the duty; the original's end changes nothing.
            {
                WalletModel::UnlockScope copy(scope);
                {
                    WalletModel::UnlockScope gone(scope);
                }
                EXPECT_EQ(m.lockState(), c.stateInside);
            }
        }
        EXPECT_EQ(m.lockState(), c.stateAfter);
        EXPECT_EQ(w.wallet->IsLocked(), c.start == Closed);
        fStakingOnlyUnlock = false;
    }
}

TEST_F(WalletModelTest, AMixingUnlockOutlivesItsScopeUntilMixingEnds)
{
    enum Start
    {
        Closed,
        StakingOnly
    };
    enum Meanwhile
    {
        Nothing,
        UserLocked,
        UserUnlockedFully
    };
    struct Case
    {
        const char* what;
        Start start;
        Meanwhile meanwhile;
        int stateAfter;
        bool lockedAfter;
        bool stakingOnlyAfter;
    };
    const std::vector<Case> cases = {
        {"locked", Closed, Nothing, WalletModel::Locked, true, false},
        {"staking only", StakingOnly, Nothing, WalletModel::Locked, false, true},
        // The user's own choice since then stands.
        {"locked, then locked by the user", Closed, UserLocked, WalletModel::Locked, true, false},
        {"locked, then unlocked fully", Closed, UserUnlockedFully, WalletModel::Unlocked, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryWallet w;
        WalletModel m(w.wallet.get(), &options);
        ASSERT_TRUE(m.setEncrypted(true, kPass));
        if (c.start == StakingOnly) {
            ASSERT_TRUE(m.changeLockState(false, kPass, false));
            fStakingOnlyUnlock = true;
        }
        QObject::connect(&m, &WalletModel::requireUnlock, [&] {
            if (m.changeLockState(false, kPass, false))
                fStakingOnlyUnlock = false;
        });
        {
            WalletModel::UnlockScope scope = m.askUnlock();
            ASSERT_TRUE(scope.isValid());
            m.keepUnlockedForMixing(scope);
            EXPECT_EQ(m.lockState(), WalletModel::UnlockedForMixingOnly);
        }
        EXPECT_EQ(m.lockState(), WalletModel::UnlockedForMixingOnly);
        EXPECT_FALSE(w.wallet->IsLocked());
        if (c.meanwhile == UserLocked) {
            ASSERT_TRUE(m.changeLockState(true, SecretString(), false));
        }
        if (c.meanwhile == UserUnlockedFully) {
            ASSERT_TRUE(m.changeLockState(false, kPass, false));
        }
        m.endMixingUnlock();
        EXPECT_EQ(m.lockState(), c.stateAfter);
        EXPECT_EQ(w.wallet->IsLocked(), c.lockedAfter);
        EXPECT_EQ(fStakingOnlyUnlock.load(), c.stakingOnlyAfter);
        // Only once: a second end changes nothing.
        fStakingOnlyUnlock = false;
        const int nState = m.lockState();
        m.endMixingUnlock();
        EXPECT_EQ(m.lockState(), nState);
    }
}

TEST_F(WalletModelTest, PollWaitsOutABusyCoreWithoutLosingTheChange)
{
    QSignalSpy spy(model.get(), &WalletModel::balanceChanged);
    ASSERT_TRUE(spy.wait(5000));  // the first tick reports the balances
    spy.clear();
    std::atomic<bool> held{false}, release{false};
    // The core confirms a payment, as a block's connection does under cs_main, and stays busy.
    std::thread holder([&] {
        LOCK(cs_main);
        {
            LOCK(fixture.wallet->cs_wallet);
            CWalletTx& wtx = fixture.wallet->mapWallet.at(fixture.tx["unconfirmed"]);
            wtx.hashBlock = fixture.chain.AddBlock({wtx}, 1600005000).GetHash();
            wtx.InvalidateCaches();
            fixture.wallet->NotifyTransactionChanged(fixture.wallet.get(),
                                                     fixture.tx["unconfirmed"], CT_UPDATED);
        }
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(spy.size(), 0);
    release = true;
    holder.join();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<CAmount>(), model->balance());
    EXPECT_EQ(spy[0][2].value<CAmount>(), model->unconfirmedBalance());
}

TEST_F(WalletModelTest, TheSumsAreReadOffTheGuiThreadOneReadingAtATime)
{
    HeldReading held, counted;
    counted.release = true;
    // Whatever fails below, the balance thread lets go and ends before the stand-ins go.
    const AtEnd end([&] {
        held.release = true;
        model.reset();
    });
    g_mixingServices.Install(&held);
    QSignalSpy spy(model.get(), &WalletModel::balanceChanged);
    model->updateTransaction();
    // The poll returns while the reading is held on the balance thread.
    model->pollBalanceChanged();
    QElapsedTimer started;
    started.start();
    while (held.readings == 0 && started.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held.readings, 1);
    // Changes, sends and ticks meanwhile start no second reading; the event loop keeps running.
    for (int i = 0; i < 3; i++) {
        model->updateTransaction();
        model->pollBalanceChanged();
        model->refreshBalances();
        ProcessEventsFor(100);
    }
    EXPECT_EQ(held.readings, 1);
    EXPECT_TRUE(model->isReadingBalances());
    EXPECT_EQ(spy.size(), 0);
    held.release = true;
    ASSERT_TRUE(spy.wait(5000));
    ASSERT_EQ(spy.size(), 1);
    const std::vector<CAmount> shown = {model->balance(),
                                        model->stake(),
                                        model->unconfirmedBalance(),
                                        model->immatureBalance(),
                                        model->anonymizedBalance(),
                                        model->watchOnlyBalance(),
                                        model->watchOnlyStake(),
                                        model->watchUnconfBalance(),
                                        model->watchImmatureBalance()};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(spy[0][i].value<CAmount>(), shown[i]) << i;
    EXPECT_NE(shown[0], 0);
    // What was asked meanwhile makes one more reading, with nothing new to emit.
    EXPECT_TRUE(WaitUntil([&] { return held.readings == 2; }));
    ProcessEventsFor(300);
    EXPECT_EQ(held.readings, 2);
    EXPECT_FALSE(model->isReadingBalances());
    EXPECT_EQ(spy.size(), 1);

    // A reading that finds the core busy reads nothing and is made again by the next poll.
    g_mixingServices.Install(&counted);
    std::atomic<bool> locked{false}, unlock{false};
    std::thread holder([&] {
        LOCK(cs_main);
        locked = true;
        while (!unlock)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    model->refreshBalances();
    EXPECT_TRUE(WaitUntil([&] { return !model->isReadingBalances(); }));
    EXPECT_EQ(counted.readings, 0);
    unlock = true;
    holder.join();
    EXPECT_TRUE(WaitUntil([&] { return counted.readings == 1; }));
    ProcessEventsFor(300);
    EXPECT_EQ(counted.readings, 1);
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(WalletModelTest, TheStakeWeightIsReadOffTheGuiThreadAndABusyCoreIsNotWaitedFor)
{
    const uint64_t nExpected = [&] {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        const int64_t nWeight = fixture.wallet->ComputeStakeWeight();
        return nWeight > 0 ? uint64_t(nWeight) : 0;
    }();
    QSignalSpy spy(model.get(), &WalletModel::stakeWeightsRead);
    for (CRecursiveMutex* mutex : {&cs_main, &fixture.wallet->cs_wallet}) {
        testsupport::BusyLock<CRecursiveMutex> busy(*mutex);
        model->refreshStakeWeights();
        ASSERT_TRUE(model->isReadingStakeWeights());
        // The ask returned at once; its answer is "not read", and the next ask tries again.
        EXPECT_TRUE(WaitUntil([&] { return !model->isReadingStakeWeights(); }));
        EXPECT_EQ(spy.size(), 0);
        EXPECT_TRUE(busy.stillHeld());
    }
    model->refreshStakeWeights();
    // Asks meanwhile fold into the one in flight.
    model->refreshStakeWeights();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_TRUE(WaitUntil([&] { return !model->isReadingStakeWeights(); }));
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(model->lastStakeWeights().wallet, nExpected);
}

TEST_F(WalletModelTest, WatchOnlyZerosAndTheInstantLockReemission)
{
    LockCounter locks;
    const CScopedMixingStandIn standIn(*model, locks);
    QSignalSpy spy(model.get(), &WalletModel::balanceChanged);
    Poll();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(model->hasWatchOnly());
    EXPECT_EQ(spy[0][5].value<CAmount>(), 7 * COIN);
    // Nothing changed: nothing emitted.
    Poll();
    EXPECT_EQ(spy.size(), 1);
    // A completed instant lock re-emits the same amounts once.
    locks.n = 1;
    Poll();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[1], spy[0]);
    Poll();
    EXPECT_EQ(spy.size(), 2);
    // Without watch-only scripts the four watch-only values are 0, whatever the getters say.
    model->updateWatchOnlyFlag(false);
    model->updateTransaction();
    Poll();
    ASSERT_EQ(spy.size(), 3);
    for (int i = 5; i < 9; i++)
        EXPECT_EQ(spy[2][i].value<CAmount>(), 0) << i;
    EXPECT_EQ(model->watchOnlyBalance(), 7 * COIN);
}

TEST_F(WalletModelTest, HeldNotificationsReplayInTheirOrder)
{
    struct Case
    {
        int held;
        int busy;  // 1 when the burst is announced
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {10, 0}, {11, 1}, {25, 1}}) {
        CallRecorder recorder;
        NotifyProgressChanged(&recorder, "Importing...", 0);
        for (int i = 0; i < c.held; i++)
            NotifyTransactionChanged(&recorder, uint256(), CT_NEW);
        NotifyProgressChanged(&recorder, "", 37);
        NotifyProgressChanged(&recorder, "", 100);
        QCoreApplication::processEvents();
        std::vector<std::string> expected{"progress Importing... 0", "progress  37",
                                          "progress  100"};
        if (c.busy)
            expected.push_back("busy");
        for (int i = 0; i < c.held; i++) {
            if (c.held - i <= 10)
                expected.push_back("idle");
            expected.push_back("tx");
        }
        EXPECT_EQ(recorder.calls, expected) << c.held;
        // Delivering again: straight through.
        recorder.calls.clear();
        NotifyTransactionChanged(&recorder, uint256(), CT_UPDATED);
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"tx"});
    }
}

TEST_F(WalletModelTest, AnotherJobReleasesWhatAnUnfinishedOneHeld)
{
    // A job that never reports 100 cannot keep the GUI from following the wallet.
    CallRecorder recorder;
    NotifyProgressChanged(&recorder, "Importing...", 0);
    NotifyTransactionChanged(&recorder, uint256(), CT_NEW);
    NotifyProgressChanged(&recorder, "", 50);
    NotifyProgressChanged(&recorder, "Rescanning...", 0);
    NotifyTransactionChanged(&recorder, uint256(), CT_NEW);
    NotifyProgressChanged(&recorder, "", 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"progress Importing... 0", "progress  50",
                                                        "progress Rescanning... 0", "idle", "tx",
                                                        "progress  100", "idle", "tx"}));
}

// The user's actions run one after another on the model's action thread, with cs_main and
// cs_wallet held, and answer on the GUI thread; an answer whose context has gone is dropped, and
// the model's end stops an action still waiting for a lock instead of waiting with it.
TEST_F(WalletModelTest, ActionsRunInOrderOffTheGuiThreadAndTheModelsEndStopsAWait)
{
    const std::thread::id guiThread = std::this_thread::get_id();
    std::vector<int> ran;
    std::vector<int> answered;
    std::atomic<bool> fOffGui{true};
    auto context = std::make_unique<QObject>();
    for (int i = 0; i < 3; ++i) {
        model->runAction<int>(
            i == 1 ? context.get() : nullptr,
            [&, i]() {
                if (std::this_thread::get_id() == guiThread)
                    fOffGui = false;
                AssertLockHeld(cs_main);
                AssertLockHeld(fixture.wallet->cs_wallet);
                ran.push_back(i);
                return i * 10;
            },
            [&](const int& n) {
                EXPECT_EQ(std::this_thread::get_id(), guiThread);
                answered.push_back(n);
            });
    }
    context.reset();
    EXPECT_FALSE(model->actionsIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->actionsIdle(); }, 10000));
    EXPECT_TRUE(fOffGui);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(answered, (std::vector<int>{0, 20}));

    std::atomic<bool> fRan{false};
    {
        testsupport::BusyLock<CRecursiveMutex> busy(cs_main, std::chrono::milliseconds(10000));
        model->runAction<bool>(
            nullptr, [&] { return fRan = true; }, [](const bool&) { ADD_FAILURE(); });
        QTest::qWait(50);
        EXPECT_FALSE(fRan);
        model.reset();
        EXPECT_TRUE(busy.stillHeld());
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(fRan);
}

// A model made while a core thread holds cs_main (or a wallet job cs_wallet) does not wait for
// it: the tables that need the busy lock are read on the action thread once it is let go, with
// the rows a model made on a free core shows.
TEST_F(WalletModelTest, TablesMadeWhileALockIsHeldAreReadOffTheGuiThread)
{
    const auto txRows = [this] { return model->transactionModel()->rowCount(); };
    const auto addressRows = [this] { return model->addressModel()->rowCount(); };
    const int nTxRows = txRows();
    const int nAddressRows = addressRows();
    ASSERT_GT(nTxRows, 0);
    ASSERT_GT(nAddressRows, 0);
    struct Case
    {
        const char* what;
        CRecursiveMutex* lock;
        bool fBookAtOnce;  // the address book needs cs_wallet only
    };
    const Case cases[] = {{"cs_main", &cs_main, true},
                          {"cs_wallet", &fixture.wallet->cs_wallet, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.reset();
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(*c.lock, std::chrono::milliseconds(10000));
        model = std::make_unique<WalletModel>(fixture.wallet.get(), &options);
        ASSERT_TRUE(busy->stillHeld());
        EXPECT_EQ(txRows(), 0);
        EXPECT_EQ(addressRows(), c.fBookAtOnce ? nAddressRows : 0);
        QTest::qWait(20);
        EXPECT_EQ(txRows(), 0);
        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([this] { return model->actionsIdle(); }, 10000));
        EXPECT_EQ(txRows(), nTxRows);
        EXPECT_EQ(addressRows(), nAddressRows);
    }
}

// An unlock lent to an operation ends without waiting for a wallet job that holds cs_wallet: the
// wallet is locked again once the job lets go.
TEST_F(WalletModelTest, AnUnlockEndingWhileTheWalletIsBusyLocksItOnceFree)
{
    ASSERT_TRUE(model->setEncrypted(true, kPass));
    ASSERT_TRUE(model->changeLockState(false, kPass, false));
    ASSERT_FALSE(fixture.wallet->IsLocked());
    {
        const WalletModel::UnlockScope scope(model.get(), true, true);
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(fixture.wallet->cs_wallet, std::chrono::milliseconds(10000));
        {
            const WalletModel::UnlockScope ending(scope);
        }
        ASSERT_TRUE(busy->stillHeld());
        EXPECT_FALSE(fixture.wallet->IsLocked());
        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([this] { return model->actionsIdle(); }, 10000));
        EXPECT_TRUE(fixture.wallet->IsLocked());
    }
    // With the wallet free the scope locks it at once.
    ASSERT_TRUE(model->changeLockState(false, kPass, false));
    {
        const WalletModel::UnlockScope scope(model.get(), true, true);
    }
    EXPECT_TRUE(fixture.wallet->IsLocked());
}

TEST_F(WalletModelTest, TheWalletsSignalsReachTheModel)
{
    QSignalSpy status(model.get(), &WalletModel::encryptionStatusChanged);
    QSignalSpy watch(model.get(), &WalletModel::notifyWatchonlyChanged);
    QSignalSpy progress(model.get(), &WalletModel::showProgress);
    EXPECT_FALSE(model->setEncrypted(false, kPass));
    EXPECT_FALSE(fixture.wallet->IsEncrypted());
    Encrypt();
    ASSERT_TRUE(model->changeLockState(false, kPass, false));
    ASSERT_TRUE(model->changeLockState(true, SecretString(), false));
    QCoreApplication::processEvents();
    // Every notice of an encrypted wallet is emitted, changed or not.
    ASSERT_GE(status.size(), 2);
    EXPECT_EQ(status.last()[0].toInt(), WalletModel::Locked);
    fixture.wallet->NotifyWatchonlyChanged(false);
    fixture.wallet->ShowProgress("Importing...", 0);
    fixture.wallet->ShowProgress("", 100);
    QCoreApplication::processEvents();
    ASSERT_EQ(watch.size(), 1);
    EXPECT_FALSE(model->hasWatchOnly());
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0][0].toString(), "Importing...");
    EXPECT_FALSE(model->isProcessingQueuedTransactions());
    EXPECT_TRUE(model->replacePassphrase(kPass, SecretString("new one")));
    EXPECT_FALSE(model->changeLockState(false, kPass, false));
    EXPECT_TRUE(model->changeLockState(false, SecretString("new one"), true));
    EXPECT_TRUE(model->mixingOnlyUnlocked());
}

}  // namespace

#include "walletmodel_test.moc"
