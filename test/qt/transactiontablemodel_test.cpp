// The history table model: the change table (new, updated, deleted x listed x cached), rows of
// a new transaction in their order at their hash's place, the roles, colours, icons and tool
// tips of every state, a busy core, the status announcements after new blocks (rows outside
// blocks, in at most 64 ranges, from the first reading on; a repaint for the others) and after a
// reorganisation, the display unit, the import's held
// notices, the labels painted and filtered while the wallet is busy, the notices that wait in
// order for a busy core; all under QAbstractItemModelTester.
#include "qt/transactiontablemodel.h"

#include "qt/optionsmodel.h"
#include "qt/tavrinunits.h"
#include "qt/transactionfilterproxy.h"
#include "qt/walletmodel.h"
#include "support/busylock.h"
#include "support/history_wallet.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using testsupport::HistoryWallet;
using E = WalletTxListEntry;
using S = WalletTxListStatus;
using M = TransactionTableModel;

// Global because a Qt message handler is a plain function and cannot carry a pointer to the
// fixture. Cleared in SetUp, and again in ChangeTable just before the notice under test.
QStringList g_warnings;
// Keeps warnings for the tests to check. Messages of other levels are dropped while it is
// installed, as the previous handler is not called.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtWarningMsg)
        g_warnings << msg;
}

class TableModelTest : public ::testing::Test
{
public:
    HistoryWallet fixture;
    OptionsModel options;
    // Held by pointer so that a test can build the wallet model again, for instance to get rows
    // whose status has not been read yet.
    std::unique_ptr<WalletModel> walletModel;
    // Belongs to walletModel and is not deleted here. A test that replaces walletModel must fetch
    // this pointer again, or it dangles.
    M* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QtMessageHandler previous = nullptr;

    void SetUp() override
    {
        walletModel = std::make_unique<WalletModel>(fixture.wallet.get(), &options);
        model = walletModel->transactionModel();
        // Checks the model's signals and indexes as they happen; Fatal ends the run at the first
        // breach instead of logging it.
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        g_warnings.clear();
        // The handler is global to the process, so the previous one is kept for TearDown to put
        // back.
        previous = qInstallMessageHandler(CollectWarnings);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        // The tester watches the model, so it goes before the wallet model that owns it.
        tester.reset();
        walletModel.reset();
    }

    // Row of the transaction's first row, or -1.
    int RowOf(const std::string& name) const
    {
        // at() throws on a name the fixture does not know, so a misspelt name is not mistaken for
        // a transaction without rows, which gives -1.
        const QString hash = QString::fromStdString(fixture.tx.at(name).ToString());
        for (int i = 0; i < model->rowCount(); i++) {
            if (model->index(i, 0).data(M::TxHashTextRole).toString() == hash)
                return i;
        }
        return -1;
    }
    QVariant Data(const std::string& name, int column, int role) const
    {
        // Reads the first row of the transaction. The tests that loop over names check RowOf
        // first, so a missing row fails there and not as a puzzling wrong value.
        return model->index(RowOf(name), column).data(role);
    }
    void ExpectSorted() const
    {
        // Compares the hashes as uint256 values, not as texts. Equal neighbours pass, since a
        // transaction with several rows repeats its hash; a table of one row or none passes too.
        for (int i = 1; i < model->rowCount(); i++) {
            uint256 a, b;
            a.SetHexString(model->index(i - 1, 0).data(M::TxHashTextRole).toString().toStdString());
            b.SetHexString(model->index(i, 0).data(M::TxHashTextRole).toString().toStdString());
            EXPECT_FALSE(b < a) << i;
        }
    }
    void Update(const std::string& name, int status, bool listed)
    {
        // Hands the notice straight to the model, without the wallet's signal and the queue that
        // holds notices during an import.
        model->updateTransaction(QString::fromStdString(fixture.tx.at(name).ToString()), status,
                                 listed);
    }
};

TEST_F(TableModelTest, BuildsEveryListedRowSortedByHash)
{
    // All listed transactions: one row each, two for sendtwo; the orphaned coinbase is not.
    int nExpected = 0;
    {
        // cs_main before cs_wallet, the order used wherever these tests take both. The scope ends
        // before the model is read.
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        for (const auto& item : fixture.wallet->mapWallet) {
            if (E::isListed(fixture.wallet.get(), item.second))
                nExpected += E::fromWalletTx(fixture.wallet.get(), item.second).size();
        }
    }
    EXPECT_EQ(model->rowCount(), nExpected);
    EXPECT_EQ(RowOf("coinbase_orphan"), -1);
    ExpectSorted();
    EXPECT_EQ(model->columnCount(), 6);
}

TEST_F(TableModelTest, ChangeTable)
{
    struct Case
    {
        const char* what;
        int status;
        bool listed;
        bool cached;  // in the model before the notice
        int delta;    // rows after - rows before
        const char* warning;
    };
    // The payment has two rows, hence steps of 2. In "deleted cached" the listed flag is true and
    // the rows still go: a deletion does not look at it. "new cached" sends CT_NEW twice, once as
    // preparation and once as the notice under test.
    const std::vector<Case> cases = {
        {"new listed", CT_NEW, true, false, 2, nullptr},
        {"new cached", CT_NEW, true, true, 0, "Got CT_NEW, but transaction is already in model"},
        {"new unlisted", CT_NEW, false, false, 0, nullptr},
        {"updated listed uncached", CT_UPDATED, true, false, 2, nullptr},
        {"updated unlisted cached", CT_UPDATED, false, true, -2, nullptr},
        {"updated listed cached", CT_UPDATED, true, true, 0, nullptr},
        {"updated unlisted uncached", CT_UPDATED, false, false, 0, nullptr},
        {"deleted cached", CT_DELETED, true, true, -2, nullptr},
        {"deleted uncached", CT_DELETED, false, false, 0,
         "Got CT_DELETED, but transaction is not in model"},
    };
    // Goes into both the name and the transaction, so each case gets a transaction of its own: the
    // first is "case100", built with seed 100.
    int nSeed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A payment of two rows, recorded before or after the model was built.
        const std::string name = std::string("case") + std::to_string(nSeed);
        const CTransaction t =
            HistoryWallet::Make({fixture.Out("confirming", 0)},
                                {{HistoryWallet::Pay(HistoryWallet::ForeignKey()), COIN},
                                 {HistoryWallet::Pay(HistoryWallet::ForeignKey()), COIN}},
                                nSeed++);
        {
            LOCK2(cs_main, fixture.wallet->cs_wallet);
            fixture.Add(name, t, uint256());
        }
        // Recording in the wallet does not show a transaction by itself; the model learns of it by
        // a notice. The assertion below confirms this for the cases that start uncached.
        if (c.cached)
            Update(name, CT_NEW, true);
        ASSERT_EQ(RowOf(name) >= 0, c.cached);
        const int before = model->rowCount();
        // Created after the preparing notice, so it records just the insertion caused by the
        // notice under test.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        g_warnings.clear();
        Update(name, c.status, c.listed);
        EXPECT_EQ(model->rowCount() - before, c.delta);
        if (c.warning) {
            ASSERT_EQ(g_warnings.size(), 1);
            EXPECT_TRUE(g_warnings[0].contains(c.warning)) << g_warnings[0].toStdString();
        } else {
            EXPECT_TRUE(g_warnings.isEmpty());
        }
        if (c.delta > 0) {
            // One contiguous insertion at the hash's place, the rows in decomposition order.
            ASSERT_EQ(inserted.size(), 1);
            // The arguments of rowsInserted are parent, first and last, with last included: two
            // rows put in at 4 arrive as 4 and 5.
            const int first = inserted[0][1].toInt();
            EXPECT_EQ(inserted[0][2].toInt(), first + 1);
            EXPECT_EQ(model->index(first, 0).data(M::RowIdRole).toString(),
                      E::formatRowId(fixture.tx[name], 0));
            EXPECT_EQ(model->index(first + 1, 0).data(M::RowIdRole).toString(),
                      E::formatRowId(fixture.tx[name], 1));
        }
        ExpectSorted();
    }
}

// One expected row of the state table. The letters are codes of this test, turned into checks by
// the switch and the branch in RolesColoursAndIconsPerState.
struct StateView
{
    const char* name;
    S::State state;
    bool inBalance;
    // Foreground of the amount column: 'g'rey, 'r'ed, 'G'reen, '-' none.
    char amountColour;
    // Status decoration: 'i'con or a colour.
    char decoration;
    // Read only when decoration is 'c'; the icon cases leave it empty.
    QColor colour;
    const char* status;
};

TEST_F(TableModelTest, RolesColoursAndIconsPerState)
{
    // The names are transactions of the fixture. The texts depend on its chain height: a block
    // added to the fixture's chain would move the confirmation counts here, such as 8 of 10 for
    // "confirming".
    const std::vector<StateView> cases = {
        {"receive", S::Confirmed, true, 'G', 'i', {}, "Confirmed (19 confirmations)"},
        {"send", S::Confirmed, true, 'r', 'i', {}, "Confirmed (18 confirmations)"},
        {"confirming",
         S::Confirming,
         true,
         'G',
         'i',
         {},
         "Confirming (8 of 10 recommended confirmations)"},
        {"unconfirmed", S::Unconfirmed, false, 'g', 'i', {}, "Unconfirmed"},
        {"offline", S::Offline, false, 'g', 'c', QColor(192, 192, 192), "Offline"},
        {"conflicted", S::Conflicted, false, 'g', 'i', {}, "Conflicted"},
        {"openblock", S::OpenUntilBlock, false, 'g', 'c', QColor(64, 64, 255),
         "Open for 50 more block(s)"},
        // A Generated row is never green; an immature one is not grey although not in balance.
        {"coinbase_mature", S::Confirmed, true, '-', 'i', {}, "Confirmed (19 confirmations)"},
        {"coinbase_immature",
         S::Immature,
         false,
         '-',
         'i',
         {},
         "Immature (5 confirmations, will be available after 11)"},
        {"coinstake_immature",
         S::MaturesWarning,
         false,
         'g',
         'i',
         {},
         "This block was not received by any other nodes and will probably not be accepted!"},
        {"coinstake_orphan", S::NotAccepted, false, 'g', 'i', {}, "Generated but not accepted"},
    };
    for (const StateView& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a row, Data would be reading from row -1, so the case stops here.
        ASSERT_GE(RowOf(c.name), 0);
        EXPECT_EQ(Data(c.name, 0, M::EntryStateRole).toInt(), c.state);
        EXPECT_EQ(Data(c.name, 0, M::InBalanceRole).toBool(), c.inBalance);
        const QVariant fg = Data(c.name, M::AmountColumn, Qt::ForegroundRole);
        switch (c.amountColour) {
            case 'g':
                EXPECT_EQ(fg.value<QColor>(), QColor(128, 128, 128));
                break;
            case 'r':
                EXPECT_EQ(fg.value<QColor>(), QColor(255, 0, 0));
                break;
            case 'G':
                EXPECT_EQ(fg.value<QColor>(), QColor(0, 128, 0));
                break;
            default:
                // No colour at all is expected here, not black: the view then falls back to its
                // own text colour.
                EXPECT_FALSE(fg.isValid());
        }
        const QVariant deco = Data(c.name, M::StatusColumn, Qt::DecorationRole);
        // A state shows either a plain colour or an icon. Icons are checked by type alone, so a
        // swapped icon would pass this test.
        if (c.decoration == 'c')
            EXPECT_EQ(deco.value<QColor>(), c.colour);
        else
            EXPECT_EQ(deco.userType(), QMetaType::QIcon);
        const QString tip = Data(c.name, M::DateColumn, Qt::ToolTipRole).toString();
        // The line break is part of the comparison, so the status must be the whole first line: a
        // longer text that merely begins with "Unconfirmed" would fail.
        EXPECT_TRUE(tip.startsWith(QString(c.status) + "\n")) << tip.toStdString();
        // Brackets mark what is not in the balance, in the table only.
        const QString shown = Data(c.name, M::AmountColumn, Qt::DisplayRole).toString();
        const QString plain = Data(c.name, 0, M::PlainAmountTextRole).toString();
        // For an amount of 5 outside the balance, the table shows the plain text between square
        // brackets, while PlainAmountTextRole stays without them.
        EXPECT_EQ(shown, c.inBalance ? plain : "[" + plain + "]");
    }
    EXPECT_EQ(Data("openblock", 0, M::EntryStateRole).toInt(), S::OpenUntilBlock);
    // Alignment flags added up: 128 for vertically centred, plus 2 for right (130) or 1 for left
    // (129).
    EXPECT_EQ(Data("receive", M::AmountColumn, Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_EQ(Data("receive", M::TypeColumn, Qt::TextAlignmentRole).toInt(), 129);
    // EditRole gives the signed amount in the smallest unit, DisplayRole the text: 5 coins and a
    // thousandth going out read as -5.001.
    EXPECT_EQ(Data("send", M::AmountColumn, Qt::EditRole).toLongLong(), -(5 * COIN + COIN / 1000));
    EXPECT_EQ(Data("send", M::AmountColumn, Qt::DisplayRole).toString(), "-5.001");
}

TEST_F(TableModelTest, AddressTextsLabelsAndToolTips)
{
    const QString watchAddr = QString::fromStdString(HistoryWallet::Address(fixture.kWatch));
    // The blank at the end belongs to the text. The test with the busy wallet trims the same
    // column before it compares.
    EXPECT_EQ(Data("watchreceive", M::AddressColumn, Qt::DisplayRole).toString(), "watched ");
    const QString tip = Data("watchreceive", M::DateColumn, Qt::ToolTipRole).toString();
    // Just the end is compared, since the tip opens with the status line that the state test
    // covers. It carries the label, the address in brackets and the watch-only mark.
    EXPECT_TRUE(tip.endsWith("Received with watched (" + watchAddr + ") (watch-only)"))
        << tip.toStdString();
    EXPECT_TRUE(Data("watchreceive", 0, M::WatchOnlyFlagRole).toBool());
    // The column shows its mark as an icon, so EditRole supplies a plain number in its place. A
    // row that is not watch-only has no decoration, as "receive" shows below.
    EXPECT_EQ(Data("watchreceive", M::WatchOnlyColumn, Qt::EditRole).toInt(), 1);
    EXPECT_EQ(Data("watchreceive", M::WatchOnlyColumn, Qt::DecorationRole).userType(),
              QMetaType::QIcon);
    EXPECT_FALSE(Data("receive", M::WatchOnlyColumn, Qt::DecorationRole).isValid());

    // An unlabelled address shows in brackets and grey; payments to self are grey.
    const QString changeAddr = QString::fromStdString(HistoryWallet::Address(fixture.kChange));
    EXPECT_EQ(Data("multisig", M::AddressColumn, Qt::DisplayRole).toString(), "Alice");
    // A row without an address to show still gets a text in this column.
    EXPECT_EQ(Data("other", M::AddressColumn, Qt::DisplayRole).toString(), "(n/a)");
    EXPECT_EQ(Data("self", M::AddressColumn, Qt::ForegroundRole).value<QColor>(),
              QColor(140, 140, 140));
    EXPECT_FALSE(Data("receive", M::AddressColumn, Qt::ForegroundRole).isValid());
    EXPECT_EQ(Data("receive", 0, M::CounterpartyLabelRole).toString().toStdString(),
              HistoryWallet::LabelRecv());
    EXPECT_EQ(Data("send", M::TypeColumn, Qt::DisplayRole).toString(), "Sent to");
    EXPECT_EQ(Data("denominate", M::TypeColumn, Qt::DisplayRole).toString(), "Veilmix Denominate");
    EXPECT_EQ(Data("coinbase_mature", M::TypeColumn, Qt::DisplayRole).toString(), "Mined");
    (void)changeAddr;
}

// cs_main held by another thread for the object's life.
class CoreHeld
{
public:
    // A thread of its own is needed because cs_main is a recursive mutex: held by the test's
    // thread, it would not keep the model out, as the model runs in that same thread.
    CoreHeld()
        : holder([this] {
              // Taken before m and kept through the wait below, which gives up m alone. It is
              // released when the thread's function returns.
              LOCK(cs_main);
              std::unique_lock<std::mutex> lk(m);
              held = true;
              cv.notify_all();
              cv.wait(lk, [&] { return release; });
          })
    {
        // Returns only once the other thread has cs_main, so the lines after the declaration
        // surely run against a busy core. The flag covers a notification sent before this wait
        // begins.
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return held; });
    }
    // Sets the flag under m so that the wake-up cannot be missed, and drops m before the join,
    // since the thread needs it to leave its wait. After the join cs_main is free again.
    ~CoreHeld()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            release = true;
        }
        cv.notify_all();
        holder.join();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Declared last on purpose: members are built in order, and the thread uses m, cv and both
    // flags as soon as it starts.
    std::thread holder;
};

TEST_F(TableModelTest, ABusyCoreShowsTheDefaultStatusUntilFree)
{
    // A fresh model whose rows were never read: hold cs_main elsewhere while reading.
    walletModel.reset();
    tester.reset();
    // No new tester is attached: it reads data from the model when it is created, and the rows
    // would then no longer be unread.
    walletModel = std::make_unique<WalletModel>(fixture.wallet.get(), &options);
    model = walletModel->transactionModel();
    {
        CoreHeld busy;
        const QModelIndex idx = model->index(0, 0);
        // The read returns at once with the default status, Offline and an empty sort text, and
        // does not wait for cs_main.
        EXPECT_EQ(idx.data(M::EntryStateRole).toInt(), S::Offline);
        EXPECT_EQ(idx.data(Qt::EditRole).toString(), QString());
    }
    // The same index once the lock is free. It also shows that the default given while busy was
    // not kept as a real reading.
    EXPECT_NE(model->index(0, 0).data(Qt::EditRole).toString(), QString());
}

TEST_F(TableModelTest, ReadingOneRowRefreshesEveryRowOfItsTransaction)
{
    const int first = RowOf("sendtwo");
    ASSERT_GE(first, 0);
    // Makes sure that the next row belongs to the same transaction; otherwise the rest would
    // compare two unrelated rows.
    ASSERT_EQ(model->index(first + 1, 0).data(M::TxHashTextRole),
              model->index(first, 0).data(M::TxHashTextRole));
    const QString before =
        model->index(first + 1, M::StatusColumn).data(Qt::ToolTipRole).toString();
    // A new block raises the confirmation count, so the status text kept from before is out of
    // date. The read of the first row that follows is what should refresh both rows.
    WITH_LOCK(cs_main, fixture.chain.AddBlock({}, 1600009000));
    (void)model->index(first, 0).data(M::EntryStateRole);
    QString shownBusy;
    {
        // The other row cannot refresh now: it shows what the first row's read left it.
        CoreHeld busy;
        shownBusy = model->index(first + 1, M::StatusColumn).data(Qt::ToolTipRole).toString();
    }
    // Different from before means that the first row's read reached this row as well. Equal to the
    // text read with the core free, checked next, means that it was brought fully up to date.
    EXPECT_NE(shownBusy, before);
    EXPECT_EQ(shownBusy, model->index(first + 1, M::StatusColumn).data(Qt::ToolTipRole).toString());
}

TEST_F(TableModelTest, NoticesWaitInOrderWhileTheCoreIsBusyAndApplyOnceFree)
{
    const struct
    {
        const char* pszLock;
        CRecursiveMutex* pMutex;
        const char* pszTx;
    } cases[] = {
        {"cs_main", &cs_main, "late_main"},
        {"cs_wallet", &fixture.wallet->cs_wallet, "late_wallet"},
    };
    int64_t nValue = COIN;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLock);
        WITH_LOCK(fixture.wallet->cs_wallet,
                  fixture.Add(
                      c.pszTx,
                      HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kRecv), nValue++}}, 800),
                      uint256()));
        QCoreApplication::processEvents();
        const int before = model->rowCount();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        {
            testsupport::BusyLock<CRecursiveMutex> busy(*c.pMutex, std::chrono::seconds(3));
            Update(c.pszTx, CT_NEW, true);
            EXPECT_EQ(model->rowCount(), before);
            // Its removal needs no lock but waits behind it: applied first, it would find no row
            // to remove and the row would then stay.
            Update(c.pszTx, CT_DELETED, false);
            EXPECT_EQ(model->rowCount(), before);
            EXPECT_TRUE(busy.stillHeld());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1; }, 3000));
        EXPECT_EQ(inserted.count(), 1);
        EXPECT_EQ(model->rowCount(), before);
        EXPECT_EQ(RowOf(c.pszTx), -1);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
        // Free again, a notice applies: at once, unless the model's own balance thread holds the
        // lock for a moment, and then on the retry.
        Update(c.pszTx, CT_NEW, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(c.pszTx) >= 0; }, 3000));
        EXPECT_EQ(inserted.count(), 2);
        ExpectSorted();
    }
}

// The rows a poll announces: one poll and its answer, the status column's announced rows (and
// in how many announcements).
std::set<int> AnnouncedAfterPoll(WalletModel& walletModel, M& model, int* pnRanges = nullptr)
{
    // Listening starts before the poll, so no announcement is missed, whether it comes during the
    // call or later from the event loop.
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    walletModel.pollBalanceChanged();
    QElapsedTimer waited;
    waited.start();
    // The reading is answered through the event loop, so events are run until it ends. The limit
    // of 5 seconds turns a reading that never ends into a failure below instead of a hang.
    while (walletModel.isReadingBalances() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(walletModel.isReadingBalances());
    std::set<int> rows;
    if (pnRanges != nullptr)
        *pnRanges = 0;
    for (const QList<QVariant>& signal : spy) {
        const QModelIndex first = signal[0].value<QModelIndex>();
        const QModelIndex last = signal[1].value<QModelIndex>();
        // Announcements that start in another column, such as changed amounts, are not about the
        // status and are left out of both results.
        if (first.column() != M::StatusColumn)
            continue;
        if (pnRanges != nullptr)
            ++*pnRanges;
        EXPECT_EQ(signal[2].value<QVector<int>>(), M::statusRoles());
        // Both ends are included. The set counts a row once even if two ranges cover it, while
        // *pnRanges counts the announcements themselves.
        for (int row = first.row(); row <= last.row(); row++)
            rows.insert(row);
    }
    return rows;
}

TEST_F(TableModelTest, NewBlocksAnnounceRowsOutsideBlocksAndAReorganisationAll)
{
    std::set<int> all;
    for (int row = 0; row < model->rowCount(); row++)
        all.insert(row);
    // Every status read, as a sorting proxy does, and a first reading, whether the model's own
    // tick or this poll makes it.
    for (int row = 0; row < model->rowCount(); row++)
        (void)model->index(row, 0).data(M::EntryStateRole);
    walletModel->updateTransaction();
    (void)AnnouncedAfterPoll(*walletModel, *model);

    // A block on the tip: the rows outside blocks only; views repaint the rows in blocks.
    QSignalSpy moved(model, &M::statusesMoved);
    // An empty block, so the number of rows and their places stay as they were when the set of all
    // rows was taken.
    WITH_LOCK(cs_main, fixture.chain.AddBlock({}, 1600009000));
    const std::set<int> announced = AnnouncedAfterPoll(*walletModel, *model);
    // One signal stands for the rows in blocks, whose counts went up without a dataChanged of
    // their own.
    EXPECT_EQ(moved.count(), 1);
    struct Case
    {
        const char* name;
        bool announced;
    };
    // "confirming" goes from 8 to 9 confirmations and is still not announced, as it is in a block.
    // The orphaned coinstake is outside the chain and is announced.
    for (const Case& c : std::vector<Case>{{"receive", false},
                                           {"send", false},
                                           {"confirming", false},
                                           {"coinbase_immature", false},
                                           {"coinstake_immature", false},
                                           {"unconfirmed", true},
                                           {"offline", true},
                                           {"conflicted", true},
                                           {"openblock", true},
                                           {"coinstake_orphan", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(RowOf(c.name), 0);
        EXPECT_EQ(announced.count(RowOf(c.name)), c.announced ? 1u : 0u);
    }
    EXPECT_LT(announced.size(), all.size());
    // Reads the statuses again on the new tip, so the next poll starts from statuses that belong
    // to the branch about to be replaced.
    for (int row = 0; row < model->rowCount(); row++)
        (void)model->index(row, 0).data(M::EntryStateRole);

    // The tip replaced by a longer branch: every row, settled ones too.
    {
        // One block off and two on leave the chain just one block higher, as after an ordinary
        // block. The height alone cannot tell the two apart; the model has to notice that its old
        // tip is gone. The lock spans all three steps, so no reading sees the chain half changed.
        LOCK(cs_main);
        fixture.chain.DisconnectTip();
        fixture.chain.AddBlock({}, 1600009100);
        fixture.chain.AddBlock({}, 1600009200);
    }
    EXPECT_EQ(AnnouncedAfterPoll(*walletModel, *model), all);
    // Still 1 from the block before: dataChanged has covered every row, so the repaint signal is
    // not sent as well.
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(TableModelTest, TheFirstReadingAndScatteredRowsAnnounceOnlyWhatCanChange)
{
    // A long history in blocks, with unconfirmed payments scattered through it by their hashes.
    testsupport::AddBulkHistory(*fixture.wallet, fixture.chain, fixture.kRecv, 3000);
    std::set<std::string> unconfirmed;
    {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        // The payments are equal but for the seed, which gives each its own hash. As rows are
        // sorted by hash, they end up spread among the settled ones.
        for (uint32_t i = 0; i < 100; i++) {
            const std::string name = "scattered" + std::to_string(i);
            fixture.Add(
                name,
                HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kRecv), COIN}}, 1000 + i),
                uint256(), {}, 0);
            unconfirmed.insert(name);
        }
    }
    // The tester watches the old model, which goes when walletModel is replaced on the next line.
    // The rest of this test runs without one.
    tester.reset();
    walletModel = std::make_unique<WalletModel>(fixture.wallet.get(), &options);
    model = walletModel->transactionModel();
    for (int row = 0; row < model->rowCount(); row++)
        (void)model->index(row, 0).data(M::EntryStateRole);
    // Shared by the first reading and the block that follows it, as both must announce the same
    // kind of rows.
    const auto expectOnlyWhatCanChange = [&](const std::set<int>& announced, int nRanges) {
        EXPECT_GE(nRanges, 1);
        EXPECT_LE(nRanges, 64);
        // Joining ranges may add rows but must not lose one: each unconfirmed payment has to be in
        // the set.
        for (const std::string& name : unconfirmed)
            EXPECT_EQ(announced.count(RowOf(name)), 1u) << name;
        // Joining the closest of the hundred runs into 64 adds few settled rows.
        EXPECT_LT(announced.size(), static_cast<size_t>(model->rowCount()) / 4);
    };
    // The first reading after start: the statuses were read on its chain.
    walletModel->updateTransaction();
    int nRanges = 0;
    std::set<int> announced = AnnouncedAfterPoll(*walletModel, *model, &nRanges);
    SCOPED_TRACE("first reading");
    expectOnlyWhatCanChange(announced, nRanges);
    // A block on the tip, with the statuses read again by the views.
    for (int row = 0; row < model->rowCount(); row++)
        (void)model->index(row, 0).data(M::EntryStateRole);
    WITH_LOCK(cs_main, fixture.chain.AddBlock({}, 1700009000));
    announced = AnnouncedAfterPoll(*walletModel, *model, &nRanges);
    SCOPED_TRACE("a block later");
    expectOnlyWhatCanChange(announced, nRanges);
    // The tip replaced after the statuses were read: every row.
    for (int row = 0; row < model->rowCount(); row++)
        (void)model->index(row, 0).data(M::EntryStateRole);
    {
        LOCK(cs_main);
        fixture.chain.DisconnectTip();
        fixture.chain.AddBlock({}, 1700009100);
        fixture.chain.AddBlock({}, 1700009200);
    }
    announced = AnnouncedAfterPoll(*walletModel, *model, &nRanges);
    // The set holds each row number once, so a size equal to the row count means that no row was
    // left out.
    EXPECT_EQ(announced.size(), static_cast<size_t>(model->rowCount()));
}

TEST_F(TableModelTest, ABusyWalletLeavesTheLabelsPaintedAndFiltered)
{
    // A view over the filter, as the history page has it; every row read once with the wallet
    // free.
    TransactionFilterProxy proxy;
    proxy.setSourceModel(model);
    // Declared after the proxy, so it is destroyed first and does not outlive the model it shows.
    QTableView view;
    view.setModel(&proxy);
    view.resize(900, 600);
    const QString label = QString::fromStdString(HistoryWallet::LabelRecv());
    // The number is filled in below with the wallet free and is then the expected count while it
    // is busy.
    std::vector<std::pair<QString, int>> filters = {{"builder", 0}, {"Shop & Co", 0}};
    for (auto& f : filters) {
        proxy.setAddressFilter(f.first);
        f.second = proxy.rowCount();
        // Without a match here, the comparison under the lock would be 0 against 0 and prove
        // nothing.
        EXPECT_GT(f.second, 0) << f.first.toStdString();
    }
    proxy.setAddressFilter(QString());
    const int nAll = proxy.rowCount();
    // A balance reading or a block holds the wallet: filtering and painting go on with the same
    // labels and do not wait for it.
    testsupport::BusyLock<CRecursiveMutex> busy(fixture.wallet->cs_wallet);
    for (const auto& f : filters) {
        SCOPED_TRACE(f.first.toStdString());
        proxy.setAddressFilter(f.first);
        // Stops at a wrong count, since the loop below would pass without a check if the filter
        // now let no row through.
        ASSERT_EQ(proxy.rowCount(), f.second);
        for (int i = 0; i < proxy.rowCount(); i++)
            EXPECT_TRUE(proxy.index(i, 0)
                            .data(M::CounterpartyLabelRole)
                            .toString()
                            .contains(f.first, Qt::CaseInsensitive));
        // Draws the view into an image, which makes it fetch the texts and colours of the visible
        // rows just as a repaint on screen does.
        EXPECT_FALSE(view.grab().isNull());
    }
    proxy.setAddressFilter(QString());
    EXPECT_EQ(proxy.rowCount(), nAll);
    EXPECT_EQ(Data("receive", 0, M::CounterpartyLabelRole).toString(), label);
    EXPECT_EQ(Data("receive", M::AddressColumn, Qt::DisplayRole).toString().trimmed(), label);
    // The lock was held to the end, so none of the filtering, painting or reading above got
    // through by waiting for it.
    EXPECT_TRUE(busy.stillHeld());
}

TEST_F(TableModelTest, DisplayUnitChangesHeaderAndAmounts)
{
    QSignalSpy header(model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model->headerData(M::AmountColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Amount (TZX)");
    // Goes through the options model, as a change in the settings would; the model under test has
    // to pick it up from there.
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit), 1, Qt::EditRole));
    EXPECT_EQ(header.size(), 1);
    EXPECT_EQ(model->headerData(M::AmountColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Amount (" + TavrinUnits::unitName(1) + ")");
    // One announcement for the whole amount column: its first index is in that column and its last
    // is on the bottom row, so the views do not get a signal per row.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().column(), M::AmountColumn);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), model->rowCount() - 1);
    // Unit 1 is a thousandth of a coin, so the -5.001 of the state test becomes -5001 with two
    // decimals.
    EXPECT_EQ(Data("send", M::AmountColumn, Qt::DisplayRole).toString(), "-5001.00");
    EXPECT_EQ(model->headerData(M::StatusColumn, Qt::Horizontal, Qt::ToolTipRole).toString(),
              "Transaction status. Hover over this field to show number of confirmations.");
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
}

TEST_F(TableModelTest, AnImportsNoticesArriveTogetherAfterItsEnd)
{
    std::vector<std::string> names;
    {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        for (int i = 0; i < 50; i++) {
            names.push_back("import" + std::to_string(i));
            fixture.Add(
                names.back(),
                HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kRecv), COIN + i}}, 500 + i),
                uint256());
        }
    }
    const int before = model->rowCount();
    // A title with progress 0 starts the job; from here the notices are held back.
    fixture.wallet->ShowProgress("Importing...", 0);
    {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        // Sent by the wallet's own signal rather than by Update, as the holding takes place
        // between that signal and the model.
        for (const std::string& name : names)
            fixture.wallet->NotifyTransactionChanged(fixture.wallet.get(), fixture.tx[name],
                                                     CT_NEW);
    }
    // An empty title alone does not end the job: at 50 the notices stay held, and even a run of
    // the event loop brings no row.
    fixture.wallet->ShowProgress("", 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), before);
    EXPECT_EQ(QueuedTransactionNotificationCount(), 50u);
    // Progress 100 is the end. The queue is empty as soon as the call returns, while the rows are
    // checked after the event loop has run.
    fixture.wallet->ShowProgress("", 100);
    EXPECT_EQ(QueuedTransactionNotificationCount(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), before + 50);
    ExpectSorted();
}

TEST_F(TableModelTest, AnotherJobReleasesHeldNotices)
{
    // A job that never reports its end cannot keep the history from following the wallet.
    LOCK2(cs_main, fixture.wallet->cs_wallet);
    fixture.Add("late", HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kRecv), COIN}}, 700),
                uint256());
    fixture.wallet->ShowProgress("Importing...", 0);
    fixture.wallet->NotifyTransactionChanged(fixture.wallet.get(), fixture.tx["late"], CT_NEW);
    EXPECT_EQ(QueuedTransactionNotificationCount(), 1u);
    // A second title at progress 0, with no 100 in between, stands for a new job. The notice held
    // for the first one is let go at once.
    fixture.wallet->ShowProgress("Rescanning...", 0);
    EXPECT_EQ(QueuedTransactionNotificationCount(), 0u);
    fixture.wallet->ShowProgress("", 100);
    // Both locks are still held here, but by this thread and as recursive mutexes, so the model
    // can take them again and apply the notice.
    QCoreApplication::processEvents();
    EXPECT_GE(RowOf("late"), 0);
}

}  // namespace
