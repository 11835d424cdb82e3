// The main window with a wallet behind it: each page on its tab, Export on the three pages that
// have one, the overview's clicks into the history, the sign and verify window, the passphrase
// dialog behind the wallet commands, the staking icon fed by the balance thread, the debug console
// and its executor at teardown, the tray menu's page entries, and payment URIs, given or dropped,
// on the send page.
#include "mining/stakestatus.h"
#include "qt/addressbookpage.h"
#include "qt/askpassphrasedialog.h"
#include "qt/clientmodel.h"
#include "qt/coincontroldialog.h"
#include "qt/mywidgetform.h"
#include "qt/overviewpage.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/signverifymessagedialog.h"
#include "qt/tavringui.h"
#include "qt/tavrinunits.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "rpc/rpctable.h"
#include "support/busylock.h"
#include "walletpages_fixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QWidgetAction>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace pagetest;
using testsupport::HistoryWallet;
using M = TransactionTableModel;
using D = CoinControlDialog;

QAction* ActionNamed(TavrinGUI& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

// The tool tips of the tabs that show their on picture.
QStringList LitTabs(TavrinGUI& window)
{
    QStringList lit;
    for (QAction* action : window.findChildren<QAction*>()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        auto* tab = widgetAction != nullptr
                        ? qobject_cast<MyWidgetForm*>(widgetAction->defaultWidget())
                        : nullptr;
        if (tab != nullptr && tab->isShowingOnImage())
            lit << action->toolTip();
    }
    return lit;
}

const QString HISTORY_TAB = QStringLiteral("Browse transaction history");
const QString SEND_TAB = QStringLiteral("Send coins to a Pelmora address");

// Whether the view's model holds the text in the column, in any row.
bool ViewShows(QAbstractItemView* view, int column, const QString& text)
{
    const QAbstractItemModel* model = view->model();
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        if (model->index(row, column).data(Qt::EditRole).toString() == text)
            return true;
    }
    return false;
}

class WindowWiringTest : public WalletPageTest
{
public:
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<TavrinGUI> window;

    void SetUp() override
    {
        WalletPageTest::SetUp();
        fStakingOnlyUnlock = false;
        clientModel = std::make_unique<ClientModel>(&options);
        window = std::make_unique<TavrinGUI>();
        window->setClientModel(clientModel.get());
        window->setWalletModel(walletModel.get());
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Deliver();
    }
    // The program's own order: detach both models, delete them, then the window.
    void TearDown() override
    {
        window->hide();
        window->setClientModel(nullptr);
        window->setWalletModel(nullptr);
        WalletPageTest::TearDown();
        clientModel.reset();
        window.reset();
        fStakingOnlyUnlock = false;
    }

    void Press(Qt::Key key) { QTest::keyClick(window.get(), key, Qt::AltModifier); }
    // The current page: the widget of its frame on the stack.
    QWidget* Current() const
    {
        auto* frame = qobject_cast<QScrollArea*>(window->pages()->currentWidget());
        return frame != nullptr ? frame->widget() : nullptr;
    }
    QAction* Action(const char* pszText) { return ActionNamed(*window, QLatin1String(pszText)); }
    SignVerifyMessageDialog* SignVerify() const
    {
        return window->findChild<SignVerifyMessageDialog*>();
    }
    static RPCConsole* Console()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* console = qobject_cast<RPCConsole*>(widget))
                return console;
        }
        return nullptr;
    }
};

TEST_F(WindowWiringTest, EachPageShowsOnItsTab)
{
    Press(Qt::Key_1);
    auto* overview = qobject_cast<OverviewPage*>(Current());
    ASSERT_NE(overview, nullptr);
    // The overview is taller than the room the window has: it scrolls, the window keeps its size.
    EXPECT_EQ(window->size(), QSize(1024, 440));
    EXPECT_GT(qobject_cast<QScrollArea*>(window->pages()->currentWidget())
                  ->verticalScrollBar()
                  ->maximum(),
              0);
    auto* recent = Child<QListView>(*overview, "listTransactions");
    ASSERT_NE(recent->model(), nullptr) << "the wallet model reached the overview";
    EXPECT_GT(recent->model()->rowCount(), 0);
    // The overview's out-of-sync marks follow the window's synchronisation status.
    auto* outOfSync = Child<QLabel>(*overview, "labelWalletStatus");
    window->showSyncStatus(5, 6000, 2000000, 1000000, false);
    EXPECT_TRUE(outOfSync->isVisible());
    window->showSyncStatus(5, 60, 2000000, 1000000, false);
    EXPECT_FALSE(outOfSync->isVisible());
    Picture(window.get(), QStringLiteral("mainwindow_wallet_overview"));

    Press(Qt::Key_4);
    auto* history = Current()->findChild<TransactionView*>();
    ASSERT_NE(history, nullptr);
    auto* table = Child<QTableView>(*history, "transactionTable");
    ASSERT_NE(table->model(), nullptr);
    EXPECT_EQ(table->model()->rowCount(), walletModel->transactionModel()->rowCount());
    Picture(window.get(), QStringLiteral("mainwindow_wallet_history"));

    struct Book
    {
        Qt::Key key;
        CKeyID HistoryWallet::*shown;
        CKeyID HistoryWallet::*notShown;
        const char* pszPicture;
    };
    const Book books[] = {
        {Qt::Key_5, &HistoryWallet::kForeign2, &HistoryWallet::kRecv, "mainwindow_wallet_sending"},
        {Qt::Key_2, &HistoryWallet::kRecv, &HistoryWallet::kForeign2,
         "mainwindow_wallet_receiving"},
    };
    for (const Book& b : books) {
        SCOPED_TRACE(b.pszPicture);
        Press(b.key);
        auto* page = qobject_cast<AddressBookPage*>(Current());
        ASSERT_NE(page, nullptr);
        auto* view = Child<QTableView>(*page, "tableView");
        const QString shown = QString::fromStdString(HistoryWallet::Address(fixture.*b.shown));
        const QString other = QString::fromStdString(HistoryWallet::Address(fixture.*b.notShown));
        EXPECT_TRUE(ViewShows(view, 1, shown));
        EXPECT_FALSE(ViewShows(view, 1, other));
        Picture(window.get(), QLatin1String(b.pszPicture));
    }
}

TEST_F(WindowWiringTest, TheStakingIconShowsTheBalanceThreadsWeightsWithoutWaiting)
{
    const uint64_t nWeight = [&] {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        const int64_t n = fixture.wallet->ComputeStakeWeight();
        return n > 0 ? uint64_t(n) : 0;
    }();
    const int64_t nIntervalBefore = nLastStakeSearchInterval.exchange(64);
    auto* icon = window->findChild<QLabel*>(QStringLiteral("stakingIcon"));
    ASSERT_NE(icon, nullptr);
    // The icon's tick while the core or the wallet is busy elsewhere returns at once.
    for (CRecursiveMutex* mutex : {&cs_main, &fixture.wallet->cs_wallet}) {
        testsupport::BusyLock<CRecursiveMutex> busy(*mutex);
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "updateStakingIcon"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !walletModel->isReadingStakeWeights(); }, 5000));
        EXPECT_TRUE(busy.stillHeld());
    }
    // A free core: the balance thread's weights reach the icon.
    QSignalSpy read(walletModel.get(), &WalletModel::stakeWeightsRead);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "updateStakingIcon"));
    ASSERT_TRUE(read.wait(5000));
    const StakeWeights weights = walletModel->lastStakeWeights();
    EXPECT_EQ(weights.wallet, nWeight);
    if (nWeight != 0)
        EXPECT_EQ(icon->toolTip(), TavrinGUI::stakingToolTip(nWeight, weights.network));
    else
        EXPECT_TRUE(icon->toolTip().startsWith(QStringLiteral("Not staking")))
            << icon->toolTip().toStdString();
    nLastStakeSearchInterval = nIntervalBefore;
}

TEST_F(WindowWiringTest, ExportRunsTheCurrentPagesExportOnly)
{
    QTemporaryDir dir;
    QAction* exportAction = Action("&Export...");
    struct Case
    {
        Qt::Key key;
        const char* pszCaption;  // null: Export is off on this page
        std::vector<std::string> header;
    };
    const Case cases[] = {
        // The wallet watches an address: its column is in.
        {Qt::Key_4,
         "Export Transaction Data",
         {"Confirmed", "Watch-only", "Date", "Type", "Label", "Address",
          "Amount (" + TavrinUnits::unitName(0).toStdString() + ")", "ID"}},
        {Qt::Key_5, "Export Address Book Data", {"Label", "Address"}},
        {Qt::Key_2, "Export Address Book Data", {"Label", "Address"}},
        {Qt::Key_1, nullptr, {}},
        {Qt::Key_3, nullptr, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Press(c.key);
        EXPECT_EQ(exportAction->isEnabled(), c.pszCaption != nullptr);
        const QString path = dir.filePath(QString::number(++n));
        qttest::PromptRecorder boxes;
        qttest::SaveFileNameRecorder names(path, QStringLiteral("Comma separated file (*.csv)"));
        exportAction->trigger();
        if (c.pszCaption == nullptr) {
            EXPECT_TRUE(names.questions().empty());
            continue;
        }
        ASSERT_EQ(names.questions().size(), 1u);
        EXPECT_EQ(names.questions()[0].caption, QLatin1String(c.pszCaption));
        const auto records = ReadCsvWithPython(path + ".csv");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0], c.header);
    }
    // The receiving page's file holds its own book, not the sending one.
    const auto receiving = ReadCsvWithPython(dir.filePath("3.csv"));
    bool fOwn = false;
    for (const auto& record : receiving) {
        fOwn |= record.size() == 2 && record[1] == HistoryWallet::Address(fixture.kRecv);
        EXPECT_FALSE(record.size() == 2 && record[1] == HistoryWallet::Address(fixture.kForeign2));
    }
    EXPECT_TRUE(fOwn);
}

TEST_F(WindowWiringTest, AnOverviewRowOpensTheHistoryOnItAndADoubleClickShowsItsDetails)
{
    Press(Qt::Key_1);
    auto* recent = Child<QListView>(*Current(), "listTransactions");
    const QModelIndex second = recent->model()->index(1, recent->modelColumn());
    const QString strId = second.data(M::RowIdRole).toString();
    QTest::mouseClick(recent->viewport(), Qt::LeftButton, Qt::NoModifier,
                      recent->visualRect(second).center());
    auto* history = Current()->findChild<TransactionView*>();
    ASSERT_NE(history, nullptr) << "the history page is current";
    EXPECT_EQ(LitTabs(*window), QStringList{HISTORY_TAB});
    auto* table = Child<QTableView>(*history, "transactionTable");
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(M::RowIdRole).toString(), strId);

    QStringList asked;
    qttest::PromptRecorder prompts([&asked](QDialog* dialog) {
        asked << QLatin1String(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    DoubleClick(table->viewport(), table->visualRect(selected[0]).center());
    EXPECT_EQ(asked, QStringList{QStringLiteral("TransactionDescDialog")});
}

TEST_F(WindowWiringTest, SignAndVerifyOpenTheirTabWithTheAddressGiven)
{
    SignVerifyMessageDialog* dialog = SignVerify();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    auto* tabs = Child<QTabWidget>(*dialog, "tabWidget");
    Action("&Verify message...")->trigger();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 1);
    Action("Sign &message...")->trigger();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Child<QLineEdit>(*dialog, "addressIn_SM")->text().isEmpty());
    dialog->hide();

    // The address books hand their selected address over: verify from the sending book, sign
    // from the receiving book.
    struct Case
    {
        Qt::Key key;
        CKeyID HistoryWallet::*address;
        const char* pszButton;
        int nTab;
        const char* pszField;
    };
    const Case cases[] = {
        {Qt::Key_5, &HistoryWallet::kForeign2, "verifyMessage", 1, "addressIn_VM"},
        {Qt::Key_2, &HistoryWallet::kRecv, "signMessage", 0, "addressIn_SM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszButton);
        Press(c.key);
        auto* view = Child<QTableView>(*Current(), "tableView");
        const QString address = QString::fromStdString(HistoryWallet::Address(fixture.*c.address));
        int nRow = -1;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            nRow = view->model()->index(row, 1).data().toString() == address ? row : nRow;
        ASSERT_GE(nRow, 0);
        view->selectRow(nRow);
        Click(Child<QPushButton>(*Current(), c.pszButton));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(tabs->currentIndex(), c.nTab);
        EXPECT_EQ(Child<QLineEdit>(*dialog, c.pszField)->text(), address);
        dialog->hide();
    }
}

// Answers the passphrase dialog as a user would: types the passphrase into the fields the mode
// shows and presses OK (or cancels); message boxes get Yes or OK. Records each dialog's title
// and whether it offered the staking-only box.
struct PassphraseHands
{
    QString strPass;
    bool fCancel = false;
    QStringList asked;

    int operator()(QDialog* dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            return int(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes
                                                                 : QMessageBox::Ok);
        auto* staking = dialog->findChild<QCheckBox*>(QStringLiteral("stakingCheckBox"));
        asked << dialog->windowTitle() + (staking != nullptr && staking->isVisibleTo(dialog)
                                              ? QStringLiteral(" +staking")
                                              : QString());
        if (fCancel)
            return int(QDialog::Rejected);
        for (int n = 1; n <= 3; ++n) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("passEdit%1").arg(n));
            if (edit != nullptr && edit->isVisibleTo(dialog))
                edit->setText(strPass);
        }
        ClickStandard(*dialog, QDialogButtonBox::Ok);
        // The wallet answers from the model's action thread.
        if (auto* ask = qobject_cast<AskPassphraseDialog*>(dialog)) {
            EXPECT_TRUE(QTest::qWaitFor([ask] { return !ask->isBusy(); }, 10000));
        }
        return dialog->result();
    }
};

TEST_F(WindowWiringTest, TheWalletCommandsAskForThePassphrase)
{
    QLabel* lockIcon = window->findChild<QLabel*>(QStringLiteral("encryptionIcon"));
    PassphraseHands hands;
    hands.strPass = QStringLiteral("correct horse");
    qttest::PromptRecorder prompts(std::ref(hands));

    // Nothing to unlock on a wallet without encryption.
    Action("&Unlock Wallet...")->trigger();
    EXPECT_TRUE(hands.asked.isEmpty());

    Action("&Encrypt Wallet...")->trigger();
    // Encrypting ends the program (no event loop runs here: clear that for the loops below).
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(hands.asked, QStringList{QStringLiteral("Encrypt wallet")});
    ASSERT_TRUE(fixture.wallet->IsEncrypted());
    EXPECT_TRUE(fixture.wallet->IsLocked());
    EXPECT_EQ(lockIcon->toolTip(),
              QStringLiteral("Wallet is <b>encrypted</b> and currently <b>locked</b>"));

    // The menu's unlock is for staking only (the box stays checked).
    hands.asked.clear();
    Action("&Unlock Wallet...")->trigger();
    EXPECT_EQ(hands.asked, QStringList{QStringLiteral("Unlock wallet +staking")});
    EXPECT_FALSE(fixture.wallet->IsLocked());
    EXPECT_TRUE(fStakingOnlyUnlock.load());

    Action("&Lock Wallet")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.wallet->IsLocked(); }, 10000));

    // An operation that needs the keys asks for a full unlock; the wallet goes back after it.
    hands.asked.clear();
    {
        const WalletModel::UnlockScope scope = walletModel->askUnlock();
        EXPECT_TRUE(scope.isValid());
        EXPECT_FALSE(fixture.wallet->IsLocked());
    }
    EXPECT_EQ(hands.asked, QStringList{QStringLiteral("Unlock wallet")});

    hands.asked.clear();
    hands.fCancel = true;
    Action("&Change Passphrase...")->trigger();
    EXPECT_EQ(hands.asked, QStringList{QStringLiteral("Change passphrase")});
    EXPECT_TRUE(fixture.wallet->IsEncrypted());

    // Without a wallet model none of them opens anything.
    hands.asked.clear();
    window->setWalletModel(nullptr);
    TavrinGUI bare;
    for (const char* pszAction :
         {"&Encrypt Wallet...", "&Change Passphrase...", "&Unlock Wallet..."})
        ActionNamed(bare, QLatin1String(pszAction))->trigger();
    EXPECT_TRUE(hands.asked.isEmpty());
}

std::atomic<bool> fSlowCommandDone{false};

CJsonValue SlowTestCommand(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("slowtestcommand");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fSlowCommandDone = true;
    return CJsonValue();
}

TEST_F(WindowWiringTest, TheConsoleOpensFromTheMenuAndItsExecutorIsJoinedAtTeardown)
{
    static const CRpcCommandEntry slow{"slowtestcommand", &SlowTestCommand, true, true, false};
    rpcCommandTable.Register(&slow, 1);
    fSlowCommandDone = false;

    RPCConsole* console = Console();
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->isVisible());
    Action("&Debug window")->trigger();
    EXPECT_TRUE(console->isVisible());
    auto* line = Child<QLineEdit>(*console, "lineEdit");
    EXPECT_TRUE(line->isEnabled()) << "the client model reached the console";

    // A command under way when the window stops the console is finished, not cut off.
    line->setText(QStringLiteral("slowtestcommand"));
    QTest::keyClick(line, Qt::Key_Return);
    window->stopConsole();
    EXPECT_TRUE(fSlowCommandDone.load());
    EXPECT_FALSE(line->isEnabled());

    // Exit hides it along with ending the program.
    Action("E&xit")->trigger();
    EXPECT_FALSE(console->isVisible());
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    // Left open, it lets go of the client model when the window does (the model is deleted
    // next, and hiding the console later must not reach it).
    console->show();
    window->setClientModel(nullptr);
    clientModel.reset();
    console->hide();
    EXPECT_FALSE(line->isEnabled());
}

TEST_F(WindowWiringTest, TheTrayMenusPageEntriesSwitchPages)
{
    QMenu* menu = window->findChild<QSystemTrayIcon*>()->contextMenu();
    ASSERT_NE(menu, nullptr);
    struct Case
    {
        const char* pszEntry;
        int nPage;
        QString tab;
    };
    const Case cases[] = {
        {"Receive coins", 3, QStringLiteral("Show the list of addresses for receiving payments")},
        {"Send coins", 4, SEND_TAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszEntry);
        Press(Qt::Key_1);
        ASSERT_TRUE(ActionTexts(menu).contains(QLatin1String(c.pszEntry)));
        QTimer::singleShot(0, [menu, &c] {
            for (QAction* action : menu->actions())
                if (action->text().remove('&') == QLatin1String(c.pszEntry))
                    menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        menu->exec(QPoint(0, 0));
        EXPECT_EQ(window->pages()->currentIndex(), c.nPage);
        EXPECT_EQ(LitTabs(*window), QStringList{c.tab});
    }
}

}  // namespace

namespace {

// A drag over the window and its drop, as the window system delivers them; whether each was
// accepted.
std::pair<bool, bool> DragAndDrop(QWidget* window, QMimeData* data)
{
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(window, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

TEST(TavrinGUIDrops, OnlyLinksAreTakenAndUnusableOnesAreSaid)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TavrinGUI window;
    QMimeData text;
    text.setText(QStringLiteral("Pelmora:PAddr"));
    EXPECT_FALSE(DragAndDrop(&window, &text).first) << "plain text is not a link";
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());

    QMimeData links;
    links.setUrls({QUrl(QStringLiteral("Pelmora:notanaddress")),
                   QUrl(QStringLiteral("Pelmora:alsonot?amount=x"))});
    EXPECT_EQ(DragAndDrop(&window, &links), std::make_pair(true, true));
    EXPECT_TRUE(
        window.statusBar()->currentMessage().startsWith(QStringLiteral("URI can not be parsed!")));
    EXPECT_EQ(window.pages()->currentIndex(), 0);
}

}  // namespace

namespace {

// The address in each recipient row of the send page, in order.
QStringList Recipients(QWidget* sendPage)
{
    QStringList addresses;
    for (SendCoinsEntry* row : sendPage->findChildren<SendCoinsEntry*>())
        addresses << row->findChild<QLineEdit*>(QStringLiteral("payTo"))->text();
    return addresses;
}

TEST_F(WindowWiringTest, PaymentUrisFillTheSendPage)
{
    const QString own = QString::fromStdString(HistoryWallet::Address(fixture.kRecv));
    const QString theirs = QString::fromStdString(HistoryWallet::Address(fixture.kForeign2));
    auto* sendPage = window->findChild<SendCoinsDialog*>();
    ASSERT_NE(sendPage, nullptr);

    // A URI handed over by a second instance brings the window back on the send page.
    window->showMinimized();
    window->handleURI(QStringLiteral("Pelmora:%1?amount=1.5&label=Shop").arg(theirs));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(Current(), sendPage);
    EXPECT_EQ(LitTabs(*window), QStringList{SEND_TAB});
    EXPECT_EQ(Recipients(sendPage), QStringList{theirs});
    EXPECT_EQ(sendPage->findChild<QLineEdit*>(QStringLiteral("addAsLabel"))->text(),
              QStringLiteral("Shop"));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());

    // One that does not parse, or names no address, changes nothing and is said.
    Press(Qt::Key_1);
    for (const char* pszUri : {"Pelmora:notanaddress", "bitcoin:x", "Pelmora:?amount=1"}) {
        SCOPED_TRACE(pszUri);
        window->statusBar()->clearMessage();
        window->handleURI(QLatin1String(pszUri));
        EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(
            QStringLiteral("URI can not be parsed!")));
        EXPECT_EQ(window->pages()->currentIndex(), 0);
    }
    EXPECT_EQ(Recipients(sendPage), QStringList{theirs});

    // Dropped links: each usable one gets a row of its own, an unusable one is passed over.
    Press(Qt::Key_1);
    window->statusBar()->clearMessage();
    QMimeData links;
    links.setUrls({QUrl(QStringLiteral("Pelmora:") + own), QUrl(QStringLiteral("Pelmora:nothing")),
                   QUrl(QStringLiteral("Pelmora:%1?amount=2").arg(theirs))});
    EXPECT_EQ(DragAndDrop(window.get(), &links), std::make_pair(true, true));
    EXPECT_EQ(Current(), sendPage);
    EXPECT_EQ(LitTabs(*window), QStringList{SEND_TAB});
    EXPECT_EQ(Recipients(sendPage), (QStringList{theirs, own, theirs}));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    Picture(window.get(), QStringLiteral("mainwindow_wallet_send_uris"));
}

TEST_F(WindowWiringTest, ARefusedSendIsSaidInTheWindowWithoutATray)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    const QString theirs = QString::fromStdString(HistoryWallet::Address(fixture.kForeign2));
    Press(Qt::Key_3);
    auto* sendPage = qobject_cast<SendCoinsDialog*>(Current());
    ASSERT_NE(sendPage, nullptr);
    SendCoinsEntry* row = sendPage->findChild<SendCoinsEntry*>();
    ASSERT_NE(row, nullptr);
    QTest::keyClicks(row->findChild<QLineEdit*>(QStringLiteral("payTo")), theirs);
    QTest::keyClicks(row->findChild<QDoubleSpinBox*>(), QStringLiteral("9000000"));
    qttest::PromptRecorder prompts;
    window->statusBar()->clearMessage();
    Click(sendPage->findChild<QPushButton*>(QStringLiteral("sendButton")));
    // The payment is built on the wallet model's action thread.
    ASSERT_TRUE(QTest::qWaitFor([sendPage] { return !sendPage->isSending(); }, 10000));
    Deliver();
    // A balloon would go nowhere: the refusal is on the status bar, and no box interrupts.
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("Pelmora - Warning: The amount exceeds your balance."));
    EXPECT_TRUE(prompts.prompts().empty());
    Picture(window.get(), QStringLiteral("mainwindow_send_refused_no_tray"));
}

TEST_F(WindowWiringTest, WithACoinTickedTheRecipientAndTheButtonsStayInSight)
{
    options.setData(options.index(OptionsModel::CoinControlFeatures), true);
    Press(Qt::Key_3);
    auto* sendPage = qobject_cast<SendCoinsDialog*>(Current());
    ASSERT_NE(sendPage, nullptr);
    // The user ticks the first coin the coin control dialog lists.
    bool fTicked = false;
    qttest::PromptRecorder prompts([&fTicked](QDialog* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
        for (QTreeWidgetItemIterator it(tree); *it != nullptr && !fTicked; ++it) {
            if ((*it)->childCount() == 0 && ((*it)->flags() & Qt::ItemIsUserCheckable)) {
                (*it)->setCheckState(CoinControlDialog::ColCheck, Qt::Checked);
                fTicked = true;
            }
        }
        return int(QDialog::Accepted);
    });
    Click(sendPage->findChild<QPushButton*>(QStringLiteral("pushButtonCoinControl")));
    ASSERT_TRUE(fTicked);
    Deliver();
    ASSERT_FALSE(sendPage->findChild<QWidget*>(QStringLiteral("widgetCoinControl"))->isHidden());
    Picture(window.get(), QStringLiteral("mainwindow_send_coin_control_ticked"));
    SendCoinsEntry* row = sendPage->findChild<SendCoinsEntry*>();
    ASSERT_NE(row, nullptr);
    for (const char* pszField : {"payTo", "addAsLabel", "payAmount", "sendButton", "addButton"}) {
        auto* field = sendPage->findChild<QWidget*>(QLatin1String(pszField));
        ASSERT_NE(field, nullptr) << pszField;
        // What of it the user sees, with every scroll area as it opens: the whole of it.
        EXPECT_EQ(field->visibleRegion().boundingRect().size(), field->size()) << pszField;
    }
    D::coinSelection->Reset();
    options.setData(options.index(OptionsModel::CoinControlFeatures), false);
}

}  // namespace
