// The overview page on the history wallet: the ten amounts and their visibility rules, the
// watch-only column and its indent, the six recent rows as the delegate paints them (texts and
// colours recorded by a paint engine, colours sampled on a grab), the plain-text alert, the
// click that focuses the history on the row, the hidden mixing box and the display unit.
#include "qt/overviewpage.h"

#include "qt/balancereading.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "qt/tavrinunits.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "support/busylock.h"
#include "util/options.h"
#include "validation/mixingservices.h"
#include "wallet/wallet.h"
#include "walletpages_fixture.h"

#include <QLabel>
#include <QListView>
#include <QPaintEngine>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace {

using namespace pagetest;
using M = TransactionTableModel;
using testsupport::HistoryWallet;

// Stands in for the client model: the alert signal and the current warnings.
class FakeClientModel : public QObject
{
    Q_OBJECT

public:
    // A test sets this before attaching the page. The signal below carries its own text and leaves
    // this field unchanged, so the two can differ.
    QString warnings;
    QString statusBarWarnings() const { return warnings; }

Q_SIGNALS:
    void alertsChanged(const QString& warnings);
};

// A paint device that records every text drawn with the pen's colour and the target point.
class TextRecorder : public QPaintDevice
{
public:
    // One drawTextItem() call: the colour is that of the pen in force at that moment, and the
    // point is the origin the painter gave for the text.
    struct Text
    {
        QString text;
        QColor color;
        QPointF at;
    };
    std::vector<Text> texts;

    explicit TextRecorder(QSize size) : m_size(size), m_engine(this) {}
    // QPaintDevice declares this const but wants a non-const engine back, which is why m_engine is
    // mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // The painter and the font code ask for the device's size and resolution here. A fixed 96 dpi
    // keeps text layout independent of the screen the test runs on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            // Qt divides this value by the same scale to get the ratio, so the scale itself means
            // a ratio of exactly 1. A plain 1 would be read as a ratio close to zero.
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 1;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Claiming all features keeps QPainter from emulating operations, so text arrives at
        // drawTextItem() as text.
        explicit Engine(TextRecorder* owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // The painter reports only what changed since the last call, and the state object is valid
        // just for this call. The pen is therefore copied and kept until the next change.
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyPen)
                m_pen = state.pen();
        }
        // Pure virtual in QPaintEngine, so it needs a body. Pixmaps, such as a row's icon, are
        // dropped because only texts are compared.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            m_owner->texts.push_back({item.text(), m_pen.color(), p});
        }
        Type type() const override { return User; }

    private:
        // Not owned. The engine is a member of the recorder it points to, so the pointer holds for
        // the engine's whole life.
        TextRecorder* m_owner;
        QPen m_pen;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// Allows 10 steps per channel, because smoothed glyph edges blend with the background: for pure
// red, (245, 10, 10) still matches and (244, 0, 0) does not. Alpha is ignored.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

class OverviewTest : public WalletPageTest
{
public:
    std::unique_ptr<OverviewPage> page;

    // The extra transactions go in before the base set-up runs, so whatever it builds on the
    // wallet already finds them there.
    void SetUp() override
    {
        AddRecentSend();
        WalletPageTest::SetUp();
        page = std::make_unique<OverviewPage>();
    }
    // A receive and a send of it in the newest block: the send is a recent negative row.
    void AddRecentSend()
    {
        // Both locks are taken in the order cs_main, then the wallet, which every place that needs
        // the two must share to avoid a deadlock.
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        const CTransaction receive =
            HistoryWallet::Make({}, {{HistoryWallet::Pay(fixture.kSelf), 3 * COIN}}, 200);
        // Spends the receive's only output in full to a foreign key. No change comes back, so the
        // row's net amount is the whole 3 coins with a minus sign, which gives the painting test
        // its red row.
        const CTransaction send =
            HistoryWallet::Make({COutPoint(receive.GetHash(), 0)},
                                {{HistoryWallet::Pay(fixture.kForeign2), 3 * COIN}}, 201);
        const uint256 hashBlock = fixture.chain.AddBlock({receive, send}, 1600003000).GetHash();
        fixture.Add("recent_receive", receive, hashBlock, {}, 120);
        fixture.Add("recent_send", send, hashBlock, {}, 60);
    }
    // The page goes first, while the wallet model it was attached to still exists. The two mode
    // flags are globals that the mixing box test turns on, and they would leak into later tests.
    void TearDown() override
    {
        page.reset();
        fLiteMode = false;
        fMasternodeMode = false;
        WalletPageTest::TearDown();
    }
    QLabel* Label(const char* pszName) { return Child<QLabel>(*page, pszName); }
    // Attaches the model before showing. The fixed size keeps the row geometry the same for the
    // tests that click on rows or sample pixels.
    void Show()
    {
        page->setWalletModel(walletModel.get());
        page->resize(1000, 560);
        page->show();
        Deliver();
    }
    // Formats in unit 0 without a plus sign, so it matches the labels only while the display unit
    // is 0.
    static QString Amount(qint64 amount) { return TavrinUnits::formatWithName(0, amount, false); }
};

TEST_F(OverviewTest, TheAmountsAndWhatTheyShow)
{
    Show();
    struct Case
    {
        // Same order as the arguments of balanceChanged(), so a row can be read straight across.
        CAmount balance, stake, unconfirmed, immature, mixed, watch, watchStake, watchPending,
            watchImmature;
        // The own immature line shows when either immature amount is non-zero, the watch-only
        // figure only for its own. The third row has no own immature coins but 5 * COIN / 2 = 2.5
        // watched ones, so both are shown.
        bool fImmatureShown, fWatchImmatureShown;
    };
    // In the first row the total is 1 + 2 + 3 + 0 = 6 coins although 50 are mixed, and the
    // watch-only total is 7 + 8 + 9 + 0 = 24 base units. The last row checks that a negative
    // balance passes through to its label and the total.
    const std::vector<Case> cases = {
        {COIN, 2 * COIN, 3 * COIN, 0, 50 * COIN, 7, 8, 9, 0, false, false},
        {COIN, 0, 0, 4 * COIN, 0, 0, 0, 0, 0, true, false},
        {0, 0, 0, 0, 0, COIN, 0, 0, 5 * COIN / 2, true, true},
        {-COIN, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        // The signal is emitted by hand, so the amounts need not exist in the wallet behind the
        // model.
        Q_EMIT walletModel->balanceChanged(c.balance, c.stake, c.unconfirmed, c.immature, c.mixed,
                                           c.watch, c.watchStake, c.watchPending, c.watchImmature);
        EXPECT_EQ(Label("labelBalance")->text(), Amount(c.balance));
        EXPECT_EQ(Label("labelStake")->text(), Amount(c.stake));
        EXPECT_EQ(Label("labelUnconfirmed")->text(), Amount(c.unconfirmed));
        EXPECT_EQ(Label("labelImmature")->text(), Amount(c.immature));
        EXPECT_EQ(Label("labelAnonymized")->text(), Amount(c.mixed));
        // The mixed balance is part of the available balance already.
        EXPECT_EQ(Label("labelTotal")->text(),
                  Amount(c.balance + c.stake + c.unconfirmed + c.immature));
        EXPECT_EQ(Label("labelWatchAvailable")->text(),
                  TavrinUnits::formatWithNameDigits(0, c.watch));
        EXPECT_EQ(Label("labelWatchStake")->text(),
                  TavrinUnits::formatWithNameDigits(0, c.watchStake));
        EXPECT_EQ(Label("labelWatchPending")->text(),
                  TavrinUnits::formatWithNameDigits(0, c.watchPending));
        EXPECT_EQ(Label("labelWatchImmature")->text(),
                  TavrinUnits::formatWithNameDigits(0, c.watchImmature));
        EXPECT_EQ(Label("labelWatchTotal")->text(),
                  TavrinUnits::formatWithNameDigits(
                      0, c.watch + c.watchStake + c.watchPending + c.watchImmature));
        // isVisibleTo() asks whether the label would show if the page did, so the answer depends
        // on the amounts alone and not on the state of the window.
        EXPECT_EQ(Label("labelImmature")->isVisibleTo(page.get()), c.fImmatureShown);
        EXPECT_EQ(Label("labelImmatureText")->isVisibleTo(page.get()), c.fImmatureShown);
        EXPECT_EQ(Label("labelWatchImmature")->isVisibleTo(page.get()), c.fWatchImmatureShown);
    }
}

TEST_F(OverviewTest, TheSumsComeFromTheBalanceThreadAndABusyCoreIsNotWaitedFor)
{
    // Before the model's first reading the placeholders stay; the reading fills them in.
    const QString placeholder = Label("labelBalance")->text();
    page->setWalletModel(walletModel.get());
    // Guards the premise: with a reading already present, attaching would fill the labels and the
    // placeholder check would mean nothing.
    ASSERT_FALSE(walletModel->hasBalanceReading());
    EXPECT_EQ(Label("labelBalance")->text(), placeholder);
    // Makes the model take its reading now. The page is already attached, so its labels must
    // follow without another call.
    ASSERT_TRUE(qttest::ReadBalancesNow(*walletModel));
    const WalletBalances reading = walletModel->lastBalanceReading();
    // A zero reading could hide a label that was never filled with the real figure.
    ASSERT_NE(reading.balance, 0);
    EXPECT_EQ(Label("labelBalance")->text(), Amount(reading.balance));
    EXPECT_EQ(Label("labelUnconfirmed")->text(), Amount(reading.unconfirmed));
    // A page attached while the core or the wallet is busy elsewhere shows the last reading at
    // once.
    for (CRecursiveMutex* mutex : {&cs_main, &fixture.wallet->cs_wallet}) {
        // Each lock is held on its own in turn. The stillHeld() check comes after the labels were
        // compared, which shows they were filled during the hold and not after a wait for its
        // release.
        testsupport::BusyLock<CRecursiveMutex> busy(*mutex);
        OverviewPage other;
        // A new page, attached once a reading exists, takes its figures from that reading and
        // needs neither lock.
        other.setWalletModel(walletModel.get());
        EXPECT_EQ(Child<QLabel>(other, "labelBalance")->text(), Amount(reading.balance));
        EXPECT_EQ(Child<QLabel>(other, "labelTotal")->text(),
                  Amount(reading.balance + reading.stake + reading.unconfirmed + reading.immature));
        EXPECT_TRUE(busy.stillHeld());
    }
}

TEST_F(OverviewTest, TheDisplayUnitRendersAgainOnlyOnceBalancesCame)
{
    // No wallet model yet: nothing to render in, the placeholders stay.
    const QString placeholder = Label("labelBalance")->text();
    // The page hears of the unit only through a wallet model, so this change must leave the label
    // alone. Unit 1 stays set and is the one the first balance is rendered in below.
    options.setData(options.index(OptionsModel::DisplayUnit), 1);
    EXPECT_EQ(Label("labelBalance")->text(), placeholder);
    Show();
    Q_EMIT walletModel->balanceChanged(COIN, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Label("labelBalance")->text(), TavrinUnits::formatWithName(1, COIN));
    // No new balance is sent here: the page must keep the last amounts to format them again in the
    // new unit.
    options.setData(options.index(OptionsModel::DisplayUnit), 2);
    EXPECT_EQ(Label("labelBalance")->text(), TavrinUnits::formatWithName(2, COIN));
    // Puts back unit 0, the one Amount() formats in.
    options.setData(options.index(OptionsModel::DisplayUnit), 0);
}

TEST_F(OverviewTest, TheWatchOnlyColumnFollowsTheWalletAndTheIndentStays)
{
    // The history wallet watches a foreign key.
    Show();
    ASSERT_TRUE(walletModel->hasWatchOnly());
    // labelWatchImmature is left out because its visibility depends on the amount as well as on
    // the column. The list of hidden labels below does include it.
    for (const char* name : {"labelSpendable", "labelWatchonly", "labelWatchAvailable",
                             "labelWatchStake", "labelWatchPending", "labelWatchTotal"})
        EXPECT_TRUE(Label(name)->isVisible()) << name;
    // The indent is checked with the column shown and again after it is hidden, so the own amounts
    // do not shift sideways when the column comes or goes.
    for (const char* name :
         {"labelBalance", "labelStake", "labelUnconfirmed", "labelImmature", "labelTotal"})
        EXPECT_EQ(Label(name)->indent(), 20) << name;
    EXPECT_FALSE(Picture(page.get(), QStringLiteral("overview_watchonly")).isEmpty());

    // The wallet still watches its key; the page must go by the signal's argument and not ask the
    // wallet again.
    Q_EMIT walletModel->notifyWatchonlyChanged(false);
    for (const char* name :
         {"labelSpendable", "labelWatchonly", "labelWatchAvailable", "labelWatchStake",
          "labelWatchPending", "labelWatchTotal", "labelWatchImmature"})
        EXPECT_FALSE(Label(name)->isVisible()) << name;
    EXPECT_FALSE(Child<QFrame>(*page, "lineWatchBalance")->isVisible());
    EXPECT_EQ(Label("labelBalance")->indent(), 20);
}

TEST_F(OverviewTest, SixRecentRowsArePaintedWithTheirSignsAndColours)
{
    Show();
    auto* list = Child<QListView>(*page, "listTransactions");
    // Indexes for visualRect() and the delegate must come from the list's own model, since an
    // index of the wallet's transaction model would not belong to this view.
    QAbstractItemModel* recent = list->model();
    ASSERT_EQ(recent->rowCount(), 6);
    const QColor text = list->palette().color(QPalette::Text);
    // These record which kinds of row the loop met. Without them a wallet holding only plain
    // receives would pass with the red and grey branches never tried.
    bool fSawRed = false, fSawGrey = false, fSawPlus = false;
    // Grabbed from the viewport, whose coordinates are also those of visualRect(), so a row's
    // rectangle can index the image directly.
    const QImage grab = list->viewport()->grab().toImage();
    for (int i = 0; i < recent->rowCount(); i++) {
        EXPECT_EQ(list->modelColumn(), M::AddressColumn);
        const QModelIndex index = recent->index(i, list->modelColumn());
        const qint64 amount = index.data(M::NetAmountRole).toLongLong();
        const bool fInBalance = index.data(M::InBalanceRole).toBool();
        const QRect rect = list->visualRect(index);
        EXPECT_EQ(rect.height(), 64);

        // A new recorder for each row, so its list holds this row's texts and no others.
        TextRecorder recorder(list->viewport()->size());
        {
            QPainter painter(&recorder);
            QStyleOptionViewItem option;
            // initFrom() copies palette, font and state from the list, and also sets rect to the
            // whole widget. The row's rectangle must therefore be assigned after it.
            option.initFrom(list);
            option.rect = rect;
            list->itemDelegate()->paint(&painter, option, index);
        }
        // Counterparty, amount, date; in that order.
        ASSERT_EQ(recorder.texts.size(), 3u) << i;
        EXPECT_EQ(recorder.texts[0].text, index.data(Qt::DisplayRole).toString());
        // The plus sign is asked for here, unlike in Amount(), and the brackets of a row outside
        // the balance enclose the sign and the unit name too.
        QString expected = TavrinUnits::formatWithName(0, amount, true);
        if (!fInBalance)
            expected = "[" + expected + "]";
        EXPECT_EQ(recorder.texts[1].text, expected);
        // The sign is looked at first: a negative row is red even when it does not count in the
        // balance, and grey is left for non-negative rows outside it.
        const QColor wanted = amount < 0   ? QColor(255, 0, 0)
                              : fInBalance ? text
                                           : QColor(128, 128, 128);
        EXPECT_EQ(recorder.texts[1].color, wanted) << expected.toStdString();
        EXPECT_EQ(recorder.texts[2].text,
                  GUIUtil::formatDateTime(index.data(M::EntryDateRole).toDateTime()));
        EXPECT_EQ(recorder.texts[2].color, text);

        // The same colour reaches the screen: sample the right half of the amount line.
        const QRect amountLine(rect.left() + rect.width() / 2, rect.top() + 6, rect.width() / 2 - 8,
                               (rect.height() - 12) / 2);
        // With rows 64 pixels high, the sampled band starts 6 pixels down and is (64 - 12) / 2 =
        // 26 high. More than three matches are asked for, so a stray pixel is not taken for text.
        int nWanted = 0;
        for (int x = amountLine.left(); x < amountLine.right(); x++)
            for (int y = amountLine.top(); y < amountLine.bottom(); y++)
                nWanted += Near(QColor(grab.pixel(x, y)), wanted);
        EXPECT_GT(nWanted, 3) << expected.toStdString();
        // Its last pixel keeps a margin from the list's right border.
        int nRightmost = -1;
        // Runs to the image's right edge, beyond the band sampled above, so that text drawn into
        // the margin is found as well.
        for (int x = amountLine.left(); x < grab.width(); x++)
            for (int y = amountLine.top(); y < amountLine.bottom(); y++)
                if (Near(QColor(grab.pixel(x, y)), wanted))
                    nRightmost = std::max(nRightmost, x);
        // In a viewport 400 pixels wide the last coloured pixel may be at x = 391 at most, which
        // leaves 8 free columns.
        EXPECT_LE(nRightmost, list->viewport()->width() - 1 - 8) << expected.toStdString();
        fSawRed |= amount < 0;
        fSawGrey |= amount >= 0 && !fInBalance;
        fSawPlus |= expected.contains('+');
    }
    EXPECT_TRUE(fSawRed);
    EXPECT_TRUE(fSawGrey);
    EXPECT_TRUE(fSawPlus);
    EXPECT_FALSE(Picture(page.get(), QStringLiteral("overview_recent")).isEmpty());
}

TEST_F(OverviewTest, AlertsShowAsPlainText)
{
    FakeClientModel client;
    // Set before attaching, because the first text is taken from the current warnings and no
    // signal is sent for it.
    client.warnings = QStringLiteral("<b>x</b>");
    page->setClientModel(&client);
    page->show();
    QLabel* alerts = Label("labelAlerts");
    EXPECT_TRUE(alerts->isVisible());
    EXPECT_EQ(alerts->text(), "<b>x</b>");
    // In plain-text format the tags are shown as typed; automatic detection would treat this text
    // as markup.
    EXPECT_EQ(alerts->textFormat(), Qt::PlainText);
    // An empty text hides the label. The next signal must bring it back with the signal's own
    // words, as the field still holds the first warning.
    Q_EMIT client.alertsChanged(QString());
    EXPECT_FALSE(alerts->isVisible());
    Q_EMIT client.alertsChanged(QStringLiteral("a & <i>b</i>"));
    EXPECT_TRUE(alerts->isVisible());
    EXPECT_EQ(alerts->text(), "a & <i>b</i>");
}

TEST_F(OverviewTest, AClickedRowOpensTheHistoryOnIt)
{
    Show();
    TransactionView history;
    // The history shares the page's wallet model, so the source index that the click sends is
    // valid for it as well.
    history.setModel(walletModel.get());
    history.show();
    QObject::connect(page.get(), &OverviewPage::transactionClicked, &history,
                     &TransactionView::focusTransaction);
    QSignalSpy clicked(page.get(), &OverviewPage::transactionClicked);
    auto* list = Child<QListView>(*page, "listTransactions");
    // The second row is used, so a view that merely selects its first row would not pass.
    const QModelIndex second = list->model()->index(1, list->modelColumn());
    // Item views take their mouse events on the viewport, and visualRect() is in its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(second).center());
    ASSERT_EQ(clicked.count(), 1);
    const QModelIndex source = clicked[0][0].value<QModelIndex>();
    // The signal carries an index of the wallet's own transaction model, not of the short list, so
    // a receiver with another sorting can map it to its own row.
    EXPECT_EQ(source.model(), walletModel->transactionModel());
    EXPECT_EQ(source.data(M::RowIdRole).toString(), second.data(M::RowIdRole).toString());
    auto* table = Child<QTableView>(history, "transactionTable");
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // The rows are compared by their id role, because the same transaction may have a different
    // row number in each model.
    EXPECT_EQ(selected[0].data(M::RowIdRole).toString(), second.data(M::RowIdRole).toString());
}

TEST_F(OverviewTest, TheMixingBoxIsHiddenAndItsTimerFollowsTheMode)
{
    Show();
    EXPECT_FALSE(Child<QFrame>(*page, "frameVeilmix")->isVisible());
    // Searching by type finds the page's timer without a name; the same search has to come back
    // empty for the two pages built later.
    QTimer* timer = page->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_EQ(Child<QPushButton>(*page, "toggleVeilmix")->text(), "Start Veilmix Mixing");

    // The mode is read while a page is constructed, so the flag must be set before the new page is
    // made; the page already shown keeps its timer.
    fMasternodeMode = true;
    OverviewPage masternode;
    EXPECT_EQ(masternode.findChild<QTimer*>(), nullptr);
    for (const char* name : {"toggleVeilmix", "veilmixAuto", "veilmixReset"})
        EXPECT_EQ(Child<QPushButton>(masternode, name)->text(), "(Disabled)") << name;
    EXPECT_FALSE(Child<QFrame>(masternode, "frameVeilmix")->isEnabled());
    // Cleared before the next page, so that its missing timer can only come from lite mode.
    fMasternodeMode = false;

    SetOption("-litemode", "1");
    OverviewPage lite;
    // The option alone was set: constructing the page is what carried it into the global flag,
    // which TearDown() clears.
    EXPECT_TRUE(fLiteMode);
    EXPECT_EQ(lite.findChild<QTimer*>(), nullptr);
}

TEST_F(OverviewTest, TheSyncWarningsGoTogether)
{
    Show();
    // The second true shows that the warnings come back after having been hidden.
    for (bool fShow : {true, false, true}) {
        page->setSyncWarningVisible(fShow);
        for (const char* name : {"labelWalletStatus", "labelTransactionsStatus"})
            EXPECT_EQ(Label(name)->isVisible(), fShow) << name;
        // The mixing frame itself is hidden, so isVisible() would be false whatever the page did.
        // Visibility relative to the frame shows the label's own state.
        EXPECT_EQ(
            Label("labelVeilmixSyncStatus")->isVisibleTo(Child<QFrame>(*page, "frameVeilmix")),
            fShow);
        EXPECT_EQ(Label("labelWalletStatus")->text(), "(out of sync)");
    }
}

}  // namespace

#include "overviewpage_test.moc"
