// The history page on the history wallet plus dated and summable rows: every date choice (the
// January case of "Last month" through the range rule, a custom range ending today), every type
// mask, the case-free search, "1,5" as the smallest amount, the watch-only choice and column,
// the remembered choices, Ctrl+C on an amount, the selection's sum, "Edit label" in its three
// modes, the details dialog and the export read back by Python's csv.
#include "qt/transactionview.h"

#include "mixingstandin.h"
#include "qt/addresstablemodel.h"
#include "qt/qt_harness.h"
#include "qt/tavrinunits.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/wallettxlistentry.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwallet.h"
#include "util/uisignals.h"
#include "validation/mixingservices.h"
#include "walletpages_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <map>
#include <set>
#include <string>

namespace {

using namespace pagetest;
using testsupport::HistoryWallet;
using M = TransactionTableModel;
using V = TransactionView;

// Start of the given day in UTC. The fixture's dates and the expected limits of the date choices
// are both built from it, so they line up to the second.
QDateTime Midnight(const QDate& date)
{
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

class HistoryViewTest : public WalletPageTest
{
public:
    // Holds a pointer to walletModel through setModel, so TearDown resets it before the base class
    // tears down.
    std::unique_ptr<TransactionView> view;
    // Set in AddRows. The key is foreign and gets no label here, which makes "minus5" the row for
    // which "Edit label" must offer a new sending address.
    CKeyID kStranger;

    // The rows are added to the fixture's wallet before the base SetUp runs, and walletModel is
    // used only after it. The view is given a size and shown because the tests click at positions
    // inside the table's viewport.
    void SetUp() override
    {
        AddRows();
        WalletPageTest::SetUp();
        view = std::make_unique<TransactionView>();
        view->setModel(walletModel.get());
        view->resize(1100, 600);
        view->show();
        Deliver();
    }
    void TearDown() override
    {
        view.reset();
        // Clears any mixing services still installed, so that no test leaves them behind for the
        // next one.
        g_mixingServices.Install(nullptr);
        WalletPageTest::TearDown();
    }

    // A receive of 2 and a send of exactly 5 to a stranger today; receives at the edges of
    // this month, last month and this year.
    void AddRows()
    {
        kStranger = HistoryWallet::ForeignKey();
        const QDate today = QDate::currentDate();
        const QDate firstOfMonth(today.year(), today.month(), 1);
        // Times sit just inside or just outside a boundary. If this month is March, "month_first"
        // is 1 March 00:00:30, "lastmonth_last" is 23:00 on the last day of February and
        // "lastmonth_first" is 1 February 00:00:30. In January "month_first" and "year_first"
        // share a time, yet stay separate transactions because their seeds differ.
        const std::vector<std::pair<std::string, QDateTime>> dated = {
            {"plus2", QDateTime::currentDateTimeUtc()},
            {"month_first", Midnight(firstOfMonth).addSecs(30)},
            {"lastmonth_last", Midnight(firstOfMonth).addSecs(-3600)},
            {"lastmonth_first", Midnight(firstOfMonth.addMonths(-1)).addSecs(30)},
            {"year_first", Midnight(QDate(today.year(), 1, 1)).addSecs(30)},
            {"old", Midnight(QDate(today.year() - 1, 6, 1))},
        };
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        std::vector<CTransaction> vtx;
        // The seed goes into the amount as well as the transaction, so the dated receives differ
        // from each other: i = 1 gives seed 101 and 2 * COIN + 101.
        uint32_t nSeed = 100;
        for (size_t i = 0; i < dated.size(); i++, nSeed++)
            vtx.push_back(HistoryWallet::Make(
                {}, {{HistoryWallet::Pay(fixture.kRecv), 2 * COIN + nSeed}}, nSeed));
        // Replaces the first receive with one of exactly 2 coins, since the sum test expects
        // "+2.00". Seed 99 lies outside the loop's 100 to 105.
        vtx[0] = HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kRecv), 2 * COIN}}, 99);
        const CTransaction rcv5 =
            HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kSelf), 5 * COIN}}, 120);
        // Appended after the dated entries, because the loop below pairs vtx[i] with dated[i]. It
        // also stands before "minus5", which spends it.
        vtx.push_back(rcv5);
        // Spends the whole 5 coins of "rcv5" with neither change nor fee, so the wallet's net
        // amount is exactly -5.00, the text the copy and sum tests rely on.
        const CTransaction minus5 = HistoryWallet::Make(
            {COutPoint(rcv5.GetHash(), 0)}, {{HistoryWallet::Pay(kStranger), 5 * COIN}}, 121);
        vtx.push_back(minus5);
        // The model's balance thread reads the chain under cs_main.
        const uint256 hashBlock =
            WITH_LOCK(cs_main, fixture.chain.AddBlock(vtx, 1600003000).GetHash());
        // The last argument is an age in seconds before fixture.nNow, so a wanted date is turned
        // into nNow minus its epoch seconds. All these transactions share one block, so this age
        // is what sets their rows apart in time.
        for (size_t i = 0; i < dated.size(); i++)
            fixture.Add(dated[i].first, vtx[i], hashBlock, {},
                        fixture.nNow - dated[i].second.toSecsSinceEpoch());
        fixture.Add("rcv5", rcv5, hashBlock, {}, 7200);
        fixture.Add("minus5", minus5, hashBlock, {}, 60);
    }

    QTableView* Table() { return Child<QTableView>(*view, "transactionTable"); }
    // The table's own model, after the filters. Its row numbers do not match those of Source(),
    // which is why the tests compare sets of row ids rather than positions.
    QAbstractItemModel* Shown() { return Table()->model(); }
    M* Source() { return walletModel->transactionModel(); }

    // Chooses the entry as a user does: opens the list, steps to it with the keyboard, Return.
    static void Choose(QComboBox* combo, int index)
    {
        // Going through the popup makes the combo box send its user-activation signals, which
        // setCurrentIndex alone would not. Index 3 is reached by Home, three times Down, then
        // Return.
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < index; i++)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        // A failed ASSERT leaves this helper but not the test that called it, so later checks in
        // that test still run.
        ASSERT_EQ(combo->currentIndex(), index);
        ASSERT_FALSE(list->isVisible());
    }
    void ChooseDate(int index) { Choose(Child<QComboBox>(*view, "dateChoice"), index); }
    void ChooseType(int index) { Choose(Child<QComboBox>(*view, "typeChoice"), index); }

    // The row ids the view shows, and those of the source rows that pass the test.
    std::set<QString> ShownIds()
    {
        // A set ignores the order of the rows, so sorting has no influence on the comparisons.
        std::set<QString> ids;
        for (int i = 0; i < Shown()->rowCount(); i++)
            ids.insert(Shown()->index(i, 0).data(M::RowIdRole).toString());
        return ids;
    }
    // Builds the expected result from the unfiltered model with a predicate written in the test,
    // so the view's filter is checked against a separate statement of the rule.
    template <typename Pred>
    std::set<QString> SourceIds(Pred pred)
    {
        std::set<QString> ids;
        for (int i = 0; i < Source()->rowCount(); i++) {
            const QModelIndex index = Source()->index(i, 0);
            if (pred(index))
                ids.insert(index.data(M::RowIdRole).toString());
        }
        return ids;
    }
    // The view's row of the transaction (its first row).
    int RowOf(const std::string& name)
    {
        // A transaction can have several rows, one per shown part, and the first match is
        // returned. The result is -1 when the filters hide the transaction, which the date tests
        // use as proof of absence.
        const QString hash = QString::fromStdString(fixture.tx.at(name).ToString());
        for (int i = 0; i < Shown()->rowCount(); i++)
            if (Shown()->index(i, 0).data(M::TxHashTextRole).toString() == hash)
                return i;
        return -1;
    }
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  int column = M::DateColumn)
    {
        // Stops on the -1 that RowOf returns for a hidden row, before it is used to build an
        // index.
        ASSERT_GE(row, 0);
        // Scrolling comes first because RowCentre gives a position in the viewport, and that
        // position changes when the table scrolls.
        Table()->scrollTo(Shown()->index(row, column));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers,
                          RowCentre(Table(), row, column));
    }
};

// Feeds dateRangeOf a fixed "today", so month, week and year boundaries are tested whatever day
// the test runs on.
TEST(TransactionViewDates, EachFixedChoiceCoversItsDays)
{
    using P = TransactionFilterProxy;
    struct Case
    {
        int choice;
        QDate today;
        QDateTime from, to;
    };
    // The second and third ThisWeek cases are the week's own Monday and Sunday: 16 and 22 March
    // must both give 16 March as the start. LastMonth is the one choice here with a real upper
    // limit, midnight of the current month's first day. For 5 January 2027 it has to step back
    // over the year, giving 1 December 2026 to 1 January 2027.
    const std::vector<Case> cases = {
        {V::All, QDate(2026, 3, 18), P::EarliestDate, P::LatestDate},
        {V::Today, QDate(2026, 3, 18), Midnight(QDate(2026, 3, 18)), P::LatestDate},
        // 18 March 2026 is a Wednesday; the week starts on Monday.
        {V::ThisWeek, QDate(2026, 3, 18), Midnight(QDate(2026, 3, 16)), P::LatestDate},
        {V::ThisWeek, QDate(2026, 3, 16), Midnight(QDate(2026, 3, 16)), P::LatestDate},
        {V::ThisWeek, QDate(2026, 3, 22), Midnight(QDate(2026, 3, 16)), P::LatestDate},
        {V::ThisMonth, QDate(2026, 3, 18), Midnight(QDate(2026, 3, 1)), P::LatestDate},
        {V::LastMonth, QDate(2026, 3, 18), Midnight(QDate(2026, 2, 1)),
         Midnight(QDate(2026, 3, 1))},
        {V::LastMonth, QDate(2027, 1, 5), Midnight(QDate(2026, 12, 1)),
         Midnight(QDate(2027, 1, 1))},
        {V::ThisYear, QDate(2026, 3, 18), Midnight(QDate(2026, 1, 1)), P::LatestDate},
    };
    for (const Case& c : cases) {
        const auto range = V::dateRangeOf(c.choice, c.today);
        EXPECT_EQ(range.first.toSecsSinceEpoch(), c.from.toSecsSinceEpoch())
            << c.choice << " " << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(range.second.toSecsSinceEpoch(), c.to.toSecsSinceEpoch())
            << c.choice << " " << c.today.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(HistoryViewTest, EveryDateChoiceShowsTheRowsOfItsDays)
{
    // Nothing stored: both choices start at their first entry.
    EXPECT_EQ(Child<QComboBox>(*view, "dateChoice")->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>(*view, "typeChoice")->currentIndex(), 0);
    const QDate today = QDate::currentDate();
    // Relies on the fixed choices being consecutive values from All to ThisYear, with Range
    // outside them, since the range frame must stay hidden on each pass.
    for (int choice = V::All; choice <= V::ThisYear; choice++) {
        SCOPED_TRACE(choice);
        ChooseDate(choice);
        // The expected rows come from dateRangeOf itself, so this loop proves that the filter
        // applies the range, while TransactionViewDates proves the range is right. The named rows
        // checked after the loop do not depend on it.
        const auto range = V::dateRangeOf(choice, today);
        const std::set<QString> expected = SourceIds([&](const QModelIndex& index) {
            const QDateTime date = index.data(M::EntryDateRole).toDateTime();
            // Both ends are inclusive.
            return date >= range.first && date <= range.second;
        });
        EXPECT_EQ(ShownIds(), expected);
        EXPECT_FALSE(Child<QFrame>(*view, "rangeFrame")->isVisible());
        EXPECT_EQ(QSettings().value("transactionDate").toInt(), choice);
    }
    // The dated rows land where they should.
    ChooseDate(V::LastMonth);
    EXPECT_GE(RowOf("lastmonth_last"), 0);
    EXPECT_GE(RowOf("lastmonth_first"), 0);
    // Lies 30 seconds past the upper limit of last month, so it catches a range that runs too far.
    EXPECT_EQ(RowOf("month_first"), -1);
    ChooseDate(V::ThisMonth);
    EXPECT_GE(RowOf("month_first"), 0);
    EXPECT_EQ(RowOf("lastmonth_last"), -1);
    ChooseDate(V::ThisYear);
    EXPECT_GE(RowOf("year_first"), 0);
    EXPECT_EQ(RowOf("old"), -1);
}

TEST_F(HistoryViewTest, ARangeEndingTodayKeepsAllOfToday)
{
    // Puts a known fixed choice in the settings first, so the check below can tell that choosing
    // Range left it untouched.
    ChooseDate(V::ThisMonth);
    ChooseDate(V::Range);
    auto* frame = Child<QFrame>(*view, "rangeFrame");
    EXPECT_TRUE(frame->isVisible());
    // Range is not remembered: the last fixed choice is.
    EXPECT_EQ(QSettings().value("transactionDate").toInt(), int(V::ThisMonth));
    const QDate today = QDate::currentDate();
    Child<QDateTimeEdit>(*view, "rangeFrom")->setDate(today);
    // Both ends are the same day. The range must run to the end of that day: if it stopped at the
    // day's midnight, "plus2", dated at the current time, would vanish.
    Child<QDateTimeEdit>(*view, "rangeTo")->setDate(today);
    const std::set<QString> expected = SourceIds([&](const QModelIndex& index) {
        return index.data(M::EntryDateRole).toDateTime().date() == today;
    });
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(ShownIds(), expected);
    EXPECT_GE(RowOf("plus2"), 0);
    // Entry 3 is "Sent to". It stays in force when the date choice changes below, so the second
    // picture shows both filters together.
    ChooseType(3);
    EXPECT_FALSE(Picture(view.get(), QStringLiteral("history_sent_range")).isEmpty());
    ChooseDate(V::ThisMonth);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(Picture(view.get(), QStringLiteral("history_sent_thismonth")).isEmpty());
}

TEST_F(HistoryViewTest, EveryTypeChoiceShowsItsKinds)
{
    // The masks written out: bit t for kind t.
    const std::vector<std::pair<QString, quint32>> choices = {
        {"All", 0xFFFFFFFF},
        {"Most Common", 0x107F},
        {"Received with", (1u << 4) | (1u << 5)},
        {"Sent to", (1u << 2) | (1u << 3)},
        {"Veilmixed", 1u << 12},
        {"Veilmix Make Collateral Inputs", 1u << 10},
        {"Veilmix Create Denominations", 1u << 11},
        {"Veilmix Denominate", 1u << 8},
        {"Veilmix Collateral Payment", 1u << 9},
        {"To yourself", 1u << 6},
        {"Mined", 1u << 1},
        {"Other", 1u << 0},
    };
    auto* combo = Child<QComboBox>(*view, "typeChoice");
    ASSERT_EQ(combo->count(), int(choices.size()));
    std::set<int> kindsSeen;
    for (size_t i = 0; i < choices.size(); i++) {
        SCOPED_TRACE(choices[i].first.toStdString());
        EXPECT_EQ(combo->itemText(int(i)), choices[i].first);
        ChooseType(int(i));
        const std::set<QString> expected = SourceIds([&](const QModelIndex& index) {
            // Moves the row's kind bit down to bit 0. "Received with" is 0x30: for kind 4 the
            // shift gives 3 and the row is kept, for kind 8 it gives 0 and the row is dropped. The
            // kind must stay within 0 to 31 for the shift to be defined.
            return (choices[i].second >> index.data(M::EntryTypeRole).toInt()) & 1;
        });
        EXPECT_EQ(ShownIds(), expected);
        for (int r = 0; r < Shown()->rowCount(); r++) {
            const int kind = Shown()->index(r, 0).data(M::EntryTypeRole).toInt();
            // Collected across the passes, so the check after the loop can show that the set
            // comparisons were not just empty against empty for these kinds.
            kindsSeen.insert(kind);
            // Under "All" such a row may appear; every narrower choice must leave it out.
            if (i > 0) {
                EXPECT_NE(kind, int(WalletTxListEntry::RecvWithVeilmix));
            }
        }
        EXPECT_EQ(QSettings().value("transactionType").toInt(), int(i));
    }
    // The fixture has rows of the common kinds, the mixing kinds among them.
    for (int kind : {1, 2, 4, 6, 8, 9, 10, 11})
        EXPECT_TRUE(kindsSeen.count(kind)) << kind;
}

TEST_F(HistoryViewTest, TheChoicesAreRememberedForTheNextStart)
{
    ChooseType(3);
    ChooseDate(V::ThisMonth);
    // A second view on the same model stands in for the next start. It can learn the choices only
    // from the settings, since nothing is passed to it from the first view.
    TransactionView next;
    next.setModel(walletModel.get());
    EXPECT_EQ(Child<QComboBox>(next, "dateChoice")->currentIndex(), int(V::ThisMonth));
    EXPECT_EQ(Child<QComboBox>(next, "typeChoice")->currentIndex(), 3);
    // Equal row counts show that the restored choices also filter the table and do not merely set
    // the combo boxes.
    EXPECT_EQ(Child<QTableView>(next, "transactionTable")->model()->rowCount(),
              Shown()->rowCount());
}

TEST_F(HistoryViewTest, SearchAmountAndWatchOnlyFilters)
{
    auto* search = Child<QLineEdit>(*view, "searchEdit");
    QTest::keyClicks(search, "bob");
    const auto labelled = [](const QString& part) {
        // The inner lambda is returned and outlives this call, so it captures the text by copy; a
        // reference to the parameter would dangle.
        return [part](const QModelIndex& index) {
            return index.data(M::CounterpartyLabelRole)
                       .toString()
                       .contains(part, Qt::CaseInsensitive) ||
                   index.data(M::CounterpartyRole).toString().contains(part, Qt::CaseInsensitive);
        };
    };
    const std::set<QString> bobs = SourceIds(labelled("bob"));
    // Guards the next comparison, which would also hold if nothing matched and nothing was shown.
    EXPECT_FALSE(bobs.empty());
    EXPECT_EQ(ShownIds(), bobs);
    search->clear();
    QTest::keyClicks(search, "BOB");
    EXPECT_EQ(ShownIds(), bobs);
    search->clear();
    // Also proves that row ids are unique, because duplicates would make the set smaller than the
    // row count.
    EXPECT_EQ(int(ShownIds().size()), Source()->rowCount());

    auto* amount = Child<QLineEdit>(*view, "minAmountEdit");
    QTest::keyClicks(amount, "1,5");
    // The field must keep the comma as typed rather than drop it or rewrite it as a point.
    EXPECT_EQ(amount->text(), "1,5");
    const std::set<QString> large = SourceIds([](const QModelIndex& index) {
        // 1.5 coins are 150000000 base units. The absolute value is compared, so a send such as
        // "minus5" counts as large although its net amount is negative.
        return std::llabs(index.data(M::NetAmountRole).toLongLong()) >= 150000000;
    });
    EXPECT_LT(large.size(), size_t(Source()->rowCount()));
    EXPECT_EQ(ShownIds(), large);
    // Cleared so that the smallest amount does not narrow the watch-only results below.
    amount->clear();

    auto* watch = Child<QComboBox>(*view, "watchOnlyChoice");
    EXPECT_TRUE(watch->isVisible());
    EXPECT_FALSE(Table()->isColumnHidden(M::WatchOnlyColumn));
    // Ends on 0, which lets everything through and so leaves the filter off.
    for (int mode : {1, 2, 0}) {
        Choose(watch, mode);
        const std::set<QString> expected = SourceIds([&](const QModelIndex& index) {
            const bool fWatch = index.data(M::WatchOnlyFlagRole).toBool();
            // Mode 1 keeps rows whose flag is set and mode 2 keeps those whose flag is not: in
            // mode 2 the left side is false, so it equals fWatch only for ordinary rows.
            return mode == 0 || (mode == 1) == fWatch;
        });
        EXPECT_FALSE(expected.empty()) << mode;
        EXPECT_EQ(ShownIds(), expected) << mode;
    }
    // Choice and column must follow the model's flag together, while the view is open, in both
    // directions.
    walletModel->updateWatchOnlyFlag(false);
    EXPECT_FALSE(watch->isVisible());
    EXPECT_TRUE(Table()->isColumnHidden(M::WatchOnlyColumn));
    walletModel->updateWatchOnlyFlag(true);
    EXPECT_TRUE(watch->isVisible());
    EXPECT_FALSE(Table()->isColumnHidden(M::WatchOnlyColumn));
}

TEST_F(HistoryViewTest, TheDateColumnFitsEveryRowsDateAndTime)
{
    ASSERT_GT(Shown()->rowCount(), 10);
    const int nWidth = Table()->columnWidth(M::DateColumn);
    for (int row = 0; row < Shown()->rowCount(); ++row) {
        const QModelIndex index = Shown()->index(row, M::DateColumn);
        // What the cell's text needs, as the view's own delegate measures it.
        EXPECT_GE(nWidth, Table()->sizeHintForIndex(index).width())
            << index.data().toString().toStdString();
    }
}

TEST_F(HistoryViewTest, CtrlCCopiesTheAmountCell)
{
    const int row = RowOf("minus5");
    ClickRow(row, Qt::NoModifier, M::AmountColumn);
    const QString amountText = Shown()->index(row, 0).data(M::PlainAmountTextRole).toString();
    EXPECT_EQ(amountText, "-5.00");
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), amountText);
    ClickRow(row, Qt::NoModifier, M::DateColumn);
    // Overwrites the amount copied above. Otherwise a Ctrl+C that copies nothing from the date
    // cell would leave "-5.00" in the clipboard and fail the check.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_NE(QApplication::clipboard()->text(), amountText);
}

// The wallet as the node's main wallet for the RPC commands, while this lives.
class HistoryRpcServices final : public CRpcNodeServices
{
public:
    // Installs itself globally and keeps a plain pointer, so the wallet must outlive this object.
    explicit HistoryRpcServices(CWallet* pwalletIn) : pwallet(pwalletIn)
    {
        g_rpcNodeServices.Install(this);
    }
    ~HistoryRpcServices() override { g_rpcNodeServices.Install(nullptr); }
    // Not copyable, because the destructor of a copy would uninstall the services while the first
    // object is still in use.
    HistoryRpcServices(const HistoryRpcServices&) = delete;
    HistoryRpcServices& operator=(const HistoryRpcServices&) = delete;
    // The leading :: is needed: inside the class the plain name means this method, not the global
    // mutex.
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return &pwallet->cs_wallet; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}

private:
    CWallet* pwallet;
};

TEST_F(HistoryViewTest, CopyTransactionIdCopiesAnIdTheWalletCommandsAccept)
{
    RegisterWalletRpcCommands();
    // Has to live through the whole loop, as the commands find the wallet through it.
    HistoryRpcServices services(fixture.wallet.get());
    // Transaction names by id, from the fixture rather than the model.
    std::map<QString, std::string> names;
    for (const auto& entry : fixture.tx)
        names[QString::fromStdString(entry.second.ToString())] = entry.first;
    int nLaterOutputs = 0;
    for (int row = 0; row < Shown()->rowCount(); ++row) {
        const QString rowId = Shown()->index(row, 0).data(M::RowIdRole).toString();
        SCOPED_TRACE(rowId.toStdString());
        // A row id is the transaction id followed by a suffix, and "-000" marks the first row. Any
        // other ending counts as a later output.
        nLaterOutputs += rowId.endsWith(QLatin1String("-000")) ? 0 : 1;
        // A marker, so that an id left over from the previous row cannot pass for a fresh copy.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        ClickRow(row);
        EXPECT_TRUE(RightClickMenu(Table(), RowCentre(Table(), row), "Copy transaction ID")
                        .contains("Copy transaction ID"));
        const QString copied = QApplication::clipboard()->text();
        // Exactly 64 lower-case hex digits, so a row id copied with its suffix fails here.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(copied).hasMatch())
            << copied.toStdString();
        EXPECT_TRUE(names.count(copied)) << copied.toStdString();
        EXPECT_TRUE(rowId.startsWith(copied));
        // Errors are caught per row and reported as failures, so one refused id does not end the
        // loop and the remaining rows are still tried.
        try {
            const CJsonValue tx = rpcCommandTable.Execute(
                "gettransaction", JsonArray{CJsonValue(copied.toStdString())});
            EXPECT_EQ(FindJsonMember(tx, "txid").get_str(), copied.toStdString());
        } catch (const CRpcErrorObject& e) {
            ADD_FAILURE() << e.Code() << " " << e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // Some rows are a transaction's later outputs: their row ids differ from the id most.
    EXPECT_GT(nLaterOutputs, 0);
}

TEST_F(HistoryViewTest, TheSelectionSumShowsUnderTheTable)
{
    auto* sum = Child<QLabel>(*view, "selectionSum");
    QSignalSpy sums(view.get(), &TransactionView::trxAmount);
    const QString unit = TavrinUnits::unitName(0);
    ClickRow(RowOf("plus2"));
    EXPECT_EQ(sum->text(), "+2.00 " + unit);
    // Ctrl adds the row to the selection: 2.00 and -5.00 give -3.00. A negative sum is wrapped in
    // a red span, a positive one carries a plus sign, and zero has neither.
    ClickRow(RowOf("minus5"), Qt::ControlModifier);
    EXPECT_EQ(sum->text(), "<span style='color:red;'>-3.00 " + unit + "</span>");
    // At least two signals, not exactly two, since a single click may change the selection in more
    // than one step. What matters is that the last one carries the label's text.
    ASSERT_GE(sums.count(), 2);
    EXPECT_EQ(sums.last()[0].toString(), sum->text());
    Table()->clearSelection();
    EXPECT_EQ(sum->text(), "0.00 " + unit);
}

TEST_F(HistoryViewTest, EditLabelOpensTheRightModeOfTheAddressBook)
{
    struct Case
    {
        std::string row;
        QString title;
        QString address;
    };
    // The mode follows from what the wallet knows about the row's address: a stranger without a
    // label, one of the wallet's own receiving addresses, or a foreign address already in the
    // address book.
    const std::vector<Case> cases = {
        {"minus5", "New sending address",
         QString::fromStdString(HistoryWallet::Address(kStranger))},
        {"plus2", "Edit receiving address",
         QString::fromStdString(HistoryWallet::Address(fixture.kRecv))},
        {"send", "Edit sending address",
         QString::fromStdString(HistoryWallet::Address(fixture.kForeign1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Declared inside the loop, so both start empty and a dialog that never opens fails the
        // comparison instead of passing on the previous case's values.
        QString title, address;
        qttest::PromptRecorder recorder([&](QDialog* dialog) {
            title = dialog->windowTitle();
            address = Child<QLineEdit>(*dialog, "addressEdit")->text();
            // Rejecting closes the dialog without saving, so the address book is the same for the
            // next case.
            return int(QDialog::Rejected);
        });
        const int row = RowOf(c.row);
        ClickRow(row);
        RightClickMenu(Table(), RowCentre(Table(), row, M::DateColumn),
                       QStringLiteral("Edit label"));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(address, c.address);
    }
    // Right-clicking where there is no row opens no menu.
    QTest::keyClicks(Child<QLineEdit>(*view, "searchEdit"), "no such label");
    ASSERT_EQ(Shown()->rowCount(), 0);
    EXPECT_TRUE(RightClickMenu(Table(), QPoint(5, Table()->viewport()->height() - 2)).isEmpty());
}

TEST_F(HistoryViewTest, TheDetailsDialogShowsTheRowsPage)
{
    // Reports a lock with 20 votes for any transaction asked about, which is what lets the
    // unconfirmed row's page say "verified via swiftlock". It is declared before standIn and so
    // outlives it.
    struct LockedRecords : public CMixingServices
    {
        bool FindTransactionLock(const uint256&, int& nVoteCountRet,
                                 int64_t& nTimeoutRet) const override
        {
            nVoteCountRet = 20;
            nTimeoutRet = 0;
            return true;
        }
    } locks;
    const CScopedMixingStandIn standIn(*walletModel, locks);
    for (const std::string name : {"send", "coinstake_mature", "unconfirmed"}) {
        SCOPED_TRACE(name);
        const int row = RowOf(name);
        // The model reads the page under try-locks; the balance reader may hold them a moment.
        QString html;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            html = Shown()->index(row, 0).data(M::DetailsHtmlRole).toString();
            return !html.isEmpty();
        }));
        // The expectations in the callback run only if a dialog opens. This flag, checked
        // afterwards, keeps the test from passing when none does.
        bool fAsked = false;
        qttest::PromptRecorder recorder([&](QDialog* dialog) {
            fAsked = true;
            EXPECT_NE(qobject_cast<TransactionDescDialog*>(dialog), nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Transaction details");
            dialog->show();
            // The HTML goes through a document of its own and the plain texts are compared,
            // because a text edit does not hand back the markup it was given.
            QTextDocument expected;
            expected.setHtml(html);
            EXPECT_EQ(Child<QTextEdit>(*dialog, "detailText")->toPlainText(),
                      expected.toPlainText());
            EXPECT_TRUE(Child<QTextEdit>(*dialog, "detailText")->isReadOnly());
            EXPECT_FALSE(Picture(dialog, QString::fromStdString("details_" + name)).isEmpty());
            ClickStandard(*dialog, QDialogButtonBox::Close);
            EXPECT_FALSE(dialog->isVisible());
            return dialog->result();
        });
        ClickRow(row);
        RightClickMenu(Table(), RowCentre(Table(), row, M::DateColumn),
                       QStringLiteral("Show transaction details"));
        EXPECT_TRUE(fAsked);
        if (name == "unconfirmed") {
            EXPECT_TRUE(html.contains("verified via swiftlock")) << html.toStdString();
        }
        if (name == "coinstake_mature") {
            EXPECT_TRUE(html.contains("Generated coins must mature")) << html.toStdString();
        }
    }
}

TEST_F(HistoryViewTest, TheExportWritesWhatIsShownAndReportsIt)
{
    QTemporaryDir dir;
    QSignalSpy messages(view.get(), &TransactionView::message);
    // Runs with and without the watch-only column, as the export has to follow the view's current
    // columns.
    for (bool fWatch : {true, false}) {
        SCOPED_TRACE(fWatch);
        walletModel->updateWatchOnlyFlag(fWatch);
        // Given without a suffix; the messages and the file itself are expected under the name
        // with ".csv" added.
        const QString path = dir.filePath(fWatch ? "with" : "without");
        qttest::PromptRecorder boxes;
        {
            qttest::SaveFileNameRecorder names(path, "Comma separated file (*.csv)");
            view->exportClicked();
            ASSERT_EQ(names.questions().size(), 1u);
            EXPECT_EQ(names.questions()[0].caption, "Export Transaction Data");
        }
        ASSERT_EQ(boxes.prompts().size(), 1u);
        EXPECT_EQ(boxes.prompts()[0].title, "Exporting Successful");
        EXPECT_EQ(boxes.prompts()[0].text,
                  QStringLiteral("The transaction history was successfully saved to %1.")
                      .arg(path + ".csv"));
        ASSERT_GE(messages.count(), 1);
        EXPECT_EQ(messages.last()[2].toUInt(), 0x400u);

        const auto records = ReadCsvWithPython(path + ".csv");
        ASSERT_EQ(records.size(), size_t(Shown()->rowCount()) + 1);
        std::vector<std::string> header = {
            "Confirmed",
            "Watch-only",
            "Date",
            "Type",
            "Label",
            "Address",
            "Amount (" + TavrinUnits::unitName(0).toStdString() + ")",
            "ID"};
        // Drops "Watch-only", which moves the later columns one to the left, so the label sits at
        // 3 instead of 4.
        if (!fWatch)
            header.erase(header.begin() + 1);
        EXPECT_EQ(records[0], header);
        const size_t label = fWatch ? 4 : 3;
        std::set<std::string> labels;
        for (size_t i = 1; i < records.size(); i++) {
            ASSERT_EQ(records[i].size(), header.size());
            // Record 0 is the header, so record i belongs to shown row i - 1. The file must
            // therefore keep the table's order as well as its rows.
            const QModelIndex index = Shown()->index(int(i) - 1, 0);
            EXPECT_EQ(records[i].back(), index.data(M::RowIdRole).toString().toStdString());
            EXPECT_EQ(records[i][label + 1],
                      index.data(M::CounterpartyRole).toString().toStdString());
            labels.insert(records[i][label]);
        }
        EXPECT_TRUE(labels.count(HistoryWallet::LabelRecv()));
        EXPECT_TRUE(labels.count(HistoryWallet::LabelSelf()));
        // A label a spreadsheet would run as a formula is defused.
        EXPECT_TRUE(labels.count("'" + HistoryWallet::LabelForeign1()));
    }

    qttest::PromptRecorder boxes;
    // The folder "missing" does not exist in the new temporary directory, so the file cannot be
    // created. The name already ends in ".csv" and must appear unchanged in the message.
    const QString bad = dir.filePath("missing/history.csv");
    {
        qttest::SaveFileNameRecorder names(bad, QString());
        view->exportClicked();
    }
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(boxes.prompts()[0].title, "Exporting Failed");
    EXPECT_EQ(boxes.prompts()[0].text,
              QStringLiteral("There was an error trying to save the transaction history to %1.")
                  .arg(bad));
    EXPECT_EQ(messages.last()[2].toUInt(), 0x10000402u);
}

}  // namespace
