// The GUI program with a loopback pelmorad as its only peer, as a user goes: the catching-up
// window until it is up to date at the peer's height, a receiving address copied and paid, a
// payment sent back, the peer banned and unbanned from the debug window, the wallet encrypted
// (the program closes), the balance and history as they were after the restart, a send then
// asking for the passphrase, and a kill right after a send's block that loses nothing.
#include "guidriver.h"
#include "guipages.h"
#include "guirun.h"

#include "qt/addressbookpage.h"
#include "qt/overviewpage.h"
#include "qt/peertablemodel.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavringui.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace fs = boost::filesystem;
using namespace guiaccept;

namespace {

const QString PASSPHRASE = QStringLiteral("Tr0ub4dor & 3 more words");
constexpr int CHAIN_BLOCKS = 30;
// The blocks span four hours, so a fresh node starts hours behind and ends up to date.
constexpr int CHAIN_SPAN_SECS = 4 * 3600;

// Fills the send page's first entry and presses Send; the boxes are answered as queued before.
void FillAndSend(TavrinGUI& window, const QString& address, const QString& amount)
{
    PressTab(window, Qt::Key_3);
    auto* send = qobject_cast<SendCoinsDialog*>(CurrentPage(window));
    ASSERT_NE(send, nullptr);
    TypeInto(Find<QLineEdit>(send, "payTo"), address);
    auto* amountField = Find<TavrinAmountField>(send, "payAmount");
    ASSERT_NE(amountField, nullptr);
    TypeInto(amountField->findChild<QDoubleSpinBox*>(), amount);
    Click(Find<QPushButton>(send, "sendButton"));
}

// Answers the unlock dialog: types the passphrase and clicks OK.
void TypePassphraseAndOk(QWidget* dialog, const QString& passphrase)
{
    auto* edit = Find<QLineEdit>(dialog, "passEdit1");
    TypeInto(edit, passphrase);
    Click(ButtonNamed(dialog, QStringLiteral("OK")));
}

bool ShowsLocked(TavrinGUI& window)
{
    auto* icon = window.findChild<QLabel*>(QStringLiteral("encryptionIcon"));
    return icon != nullptr && icon->toolTip().contains(QStringLiteral("currently <b>locked</b>"));
}

// Waits until the history shows the send's row with its one confirmation; gives the row's status
// (a failure naming the status shown last when it does not come). rows gets the history read last.
QString ExpectSentInOneBlock(TavrinGUI& window, const QString& txid, std::vector<Row>& rows)
{
    QString status;
    EXPECT_TRUE(WaitFor(
        [&] {
            rows = HistoryRows(window);
            const Row* row = FindRow(rows, QStringLiteral("Sent to"), txid);
            status = row != nullptr ? row->status : QStringLiteral("not listed");
            return status.contains(QStringLiteral("1 of"));
        },
        60000))
        << txid.toStdString() << ": " << status.toStdString();
    return status;
}

}  // namespace

GUI_STEP(SyncReceiveSendBan)
{
    auto* syncLabel = window.findChild<QLabel*>(QStringLiteral("syncLabel"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("syncProgressBar"));
    auto* blocksIcon = window.findChild<QLabel*>(QStringLiteral("blocksIcon"));
    ASSERT_TRUE(syncLabel && bar && blocksIcon);
    ASSERT_TRUE(WaitFor([&] { return syncLabel->isVisible(); }, 30000)) << "never out of sync";
    EXPECT_EQ(syncLabel->text(), QStringLiteral("Synchronizing with network..."));
    EXPECT_TRUE(OverviewLabel(window, "labelWalletStatus")->isVisible());
    Screenshot("synchronizing");

    // Sync: the peer's blocks arrive one by one while the parent makes them; the bar rises and
    // the spinner turns, as sampled every 10 ms from now on.
    std::vector<int> values;
    bool fSpinner = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (bar->isVisible() && (values.empty() || values.back() != bar->value()))
            values.push_back(bar->value());
        fSpinner = fSpinner || blocksIcon->movie() != nullptr;
    });
    sampler.start(10);
    Report("READY", "catching up");
    const int nPeerHeight = std::atoi(FromParent("HEIGHT").c_str());
    const bool fUpToDate = WaitFor(
        [&] { return ShowsHeight(window, nPeerHeight) && !syncLabel->isVisible(); }, 240000);
    sampler.stop();
    ASSERT_TRUE(fUpToDate) << "not up to date at " << nPeerHeight;
    EXPECT_TRUE(fSpinner);
    ASSERT_GE(values.size(), 2u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_LT(values.front(), values.back());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(blocksIcon->toolTip().contains(QStringLiteral("Up to date")))
        << blocksIcon->toolTip().toStdString();
    EXPECT_FALSE(OverviewLabel(window, "labelWalletStatus")->isVisible());
    Screenshot("up_to_date");

    // Receive: the first receiving address, copied with the page's button.
    PressTab(window, Qt::Key_2);
    auto* page = qobject_cast<AddressBookPage*>(CurrentPage(window));
    ASSERT_NE(page, nullptr);
    auto* table = Find<QTableView>(page, "tableView");
    ASSERT_NE(table, nullptr);
    const QRect cell = table->visualRect(table->model()->index(0, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QApplication::clipboard()->clear();
    Click(Find<QPushButton>(page, "copyToClipboard"));
    const QString address = QApplication::clipboard()->text();
    EXPECT_EQ(address, table->model()->index(0, 1).data(Qt::EditRole).toString());
    Screenshot("receive_address_copied");
    Report("ADDRESS", address.toStdString());
    const QString paidTxid = QString::fromStdString(FromParent("PAID"));
    QLabel* balance = OverviewLabel(window, "labelBalance");
    EXPECT_TRUE(
        WaitFor([&] { return balance->text().startsWith(QStringLiteral("250.00")); }, 60000))
        << balance->text().toStdString();
    auto* recent = Find<QListView>(CurrentPage(window), "listTransactions");
    ASSERT_NE(recent, nullptr);
    EXPECT_GE(recent->model()->rowCount(), 1);
    Screenshot("overview_received");
    std::vector<Row> rows = HistoryRows(window);
    const Row* received = FindRow(rows, QStringLiteral("Received with"), paidTxid);
    ASSERT_NE(received, nullptr) << paidTxid.toStdString();
    EXPECT_TRUE(received->address.contains(address)) << received->address.toStdString();
    EXPECT_TRUE(received->amount.startsWith(QStringLiteral("250.00")))
        << received->amount.toStdString();
    EXPECT_TRUE(received->status.contains(QStringLiteral("1 of")))
        << received->status.toStdString();
    Screenshot("history_received");

    // Send: part back to the peer's address, the box confirmed.
    const QString peerAddress = QString::fromStdString(FromParent("PAYBACK"));
    ClickOnNextModal(QStringLiteral("Yes"));
    FillAndSend(window, peerAddress, QStringLiteral("100"));
    // The send is built off the window's thread: the box comes once it is ready.
    EXPECT_TRUE(WaitFor([] { return !AnsweredModals().empty(); }, 60000));
    ASSERT_EQ(AnsweredModals().size(), 1u);
    EXPECT_EQ(AnsweredModals().back().title, QStringLiteral("Confirm send coins"));
    const Row* sent = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] {
            rows = HistoryRows(window);
            sent = FindRow(rows, QStringLiteral("Sent to"), QString());
            return sent != nullptr;
        },
        30000));
    ASSERT_NE(sent, nullptr);
    Report("SENT", sent->txid.toStdString());
    FromParent("CONFIRMED");
    EXPECT_TRUE(WaitFor(
        [&] {
            rows = HistoryRows(window);
            sent = FindRow(rows, QStringLiteral("Sent to"), QString());
            return sent != nullptr && sent->status.contains(QStringLiteral("1 of"));
        },
        60000));
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->address.contains(peerAddress)) << sent->address.toStdString();
    // The amount includes the fee: more than the 100 sent.
    const double dSent = sent->amount.section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_LT(dSent, -100.0) << sent->amount.toStdString();
    EXPECT_GT(dSent, -101.0) << sent->amount.toStdString();
    Report("FEE", QString::number(-dSent - 100.0, 'f', 8).toStdString());
    Screenshot("history_sent");

    // Peers and bans, in the debug window.
    RPCConsole* console = OpenDebugWindow(window);
    ASSERT_NE(console, nullptr);
    Activate(console);
    ShowTab(console, "tab_peers");
    auto* peers = Find<QTableView>(console, "peerWidget");
    ASSERT_NE(peers, nullptr);
    ASSERT_TRUE(WaitFor([&] { return peers->model()->rowCount() == 1; }, 30000));
    const QString peerText = QStringLiteral("127.0.0.1:%1").arg(EnvInt("PELMORA_PEER_PORT"));
    QTest::mouseClick(peers->viewport(), Qt::LeftButton, Qt::NoModifier,
                      peers->visualRect(peers->model()->index(0, 0)).center());
    auto* heading = Find<QLabel>(console, "peerHeading");
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(WaitFor([&] { return heading->text().contains(peerText); }, 30000))
        << heading->text().toStdString();
    EXPECT_EQ(Find<QLabel>(console, "peerDirection")->text(), QStringLiteral("Outbound"));
    EXPECT_FALSE(Find<QLabel>(console, "peerSubversion")->text().isEmpty());
    Screenshot("peer_details");
    // The peer's connection drops: its row leaves the list, or comes back as a new connection
    // ("-connect" keeps dialling it) between two samples.
    auto* peerTable = qobject_cast<PeerTableModel*>(peers->model());
    ASSERT_NE(peerTable, nullptr);
    ASSERT_NE(peerTable->entryAt(0), nullptr);
    const int nNodeId = peerTable->entryAt(0)->statistics.nodeid;
    bool fDropped = false;
    QTimer dropWatch;
    QObject::connect(&dropWatch, &QTimer::timeout, [&] {
        const PeerTableEntry* entry = peerTable->entryAt(0);
        fDropped = fDropped || entry == nullptr || entry->statistics.nodeid != nNodeId;
    });
    dropWatch.start(5);
    PickFromContextMenu(peers, 0, QStringLiteral("Ban Node for 1 hour"));
    auto* bans = console->findChild<QTableView*>(QStringLiteral("banlistWidget"));
    ASSERT_NE(bans, nullptr);
    const auto listed = [bans] {
        return bans->isVisible() && bans->model()->rowCount() == 1 &&
               bans->model()->index(0, 0).data().toString().startsWith(QStringLiteral("127.0.0.1"));
    };
    EXPECT_TRUE(WaitFor([&] { return fDropped && listed(); }, 60000))
        << "dropped " << fDropped << ", listed " << listed();
    dropWatch.stop();
    Screenshot("peer_banned");
    PickFromContextMenu(bans, 0, QStringLiteral("Unban Node"));
    EXPECT_TRUE(WaitFor([&] { return bans->model()->rowCount() == 0; }, 30000));
    Screenshot("peer_unbanned");
    console->close();

    // Encryption from the Settings menu: the program closes when it is done.
    // What the restart must show again, as the window shows it before the program closes.
    Report("STATE", ShownState(window));
    OnNextModal([](QWidget* dialog) {
        TypeInto(Find<QLineEdit>(dialog, "passEdit2"), PASSPHRASE);
        TypeInto(Find<QLineEdit>(dialog, "passEdit3"), PASSPHRASE);
        Screenshot("encrypt_dialog");
        Click(ButtonNamed(dialog, QStringLiteral("OK")));
    });
    ClickOnNextModal(QStringLiteral("Yes"));
    ClickOnNextModal(QStringLiteral("OK"));
    KeepRunning();
    PickFromMenu(window, Qt::Key_S, Qt::Key_E);
    EXPECT_TRUE(WaitFor([] { return AnsweredModals().size() >= 4u; }, 120000));
    ASSERT_EQ(AnsweredModals().size(), 4u);
    EXPECT_EQ(AnsweredModals()[2].title, QStringLiteral("Confirm wallet encryption"));
    EXPECT_EQ(AnsweredModals()[3].title, QStringLiteral("Wallet encrypted"));
}

// After the restart: a send asks for the passphrase, refuses a wrong one, sends with the right
// one and leaves the wallet locked.
GUI_STEP(LockedSend)
{
    WaitForPeerHeight(window, EnvInt("PELMORA_PEER_HEIGHT"));
    EXPECT_TRUE(ShowsLocked(window));
    // A clean restart: the balances, the rows and their confirmations as they were.
    ExpectShownState(window, FromParent("STATE"));
    Screenshot("restarted");
    const QString peerAddress = QString::fromStdString(FromParent("PAYBACK"));
    // The wallet answers a passphrase off the window's thread; the dialog takes the next one
    // once the refusal is shown and closed.
    auto unlock = std::make_shared<QPointer<QWidget>>();
    OnNextModal([unlock](QWidget* dialog) {
        *unlock = dialog;
        TypePassphraseAndOk(dialog, QStringLiteral("wrong passphrase"));
    });
    OnNextModal([unlock](QWidget* failed) {  // "Wallet unlock failed"
        Screenshot("unlock_refused");
        Click(ButtonNamed(failed, QStringLiteral("OK")));
        QTimer::singleShot(0, qApp, [unlock] {
            QWidget* dialog = unlock->data();
            ASSERT_NE(dialog, nullptr) << "a wrong passphrase closed the dialog";
            ASSERT_TRUE(WaitFor(
                [dialog] { return Find<QLineEdit>(dialog, "passEdit1")->isEnabled(); }, 30000));
            ASSERT_TRUE(dialog->isVisible()) << "a wrong passphrase closed the dialog";
            TypePassphraseAndOk(dialog, PASSPHRASE);
        });
    });
    ClickOnNextModal(QStringLiteral("Yes"));
    FillAndSend(window, peerAddress, QStringLiteral("12.5"));
    const std::vector<Answered>& answered = AnsweredModals();
    EXPECT_TRUE(WaitFor([&answered] { return answered.size() >= 3u; }, 60000));
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(answered[0].title, QStringLiteral("Unlock wallet"));
    EXPECT_EQ(answered[1].title, QStringLiteral("Wallet unlock failed"));
    EXPECT_EQ(answered[2].title, QStringLiteral("Confirm send coins"));
    EXPECT_TRUE(WaitFor([&] { return ShowsLocked(window); }, 30000))
        << "the wallet stayed unlocked after the send";
    Screenshot("sent_locked_again");
    const Row* sent = nullptr;
    std::vector<Row> rows;
    EXPECT_TRUE(WaitFor(
        [&] {
            rows = HistoryRows(window);
            for (const Row& row : rows)
                if (row.type == QStringLiteral("Sent to") && row.amount.contains("12.50"))
                    sent = &row;
            return sent != nullptr;
        },
        30000));
    ASSERT_NE(sent, nullptr);
    const QString txid = sent->txid;
    KeepRunning();
    Report("SENT", txid.toStdString());
    // A block confirms the send; once the window shows it, the parent kills the program.
    FromParent("CONFIRMED");
    Report("SHOWN", ExpectSentInOneBlock(window, txid, rows).toStdString());
    WaitFor([] { return false; }, 120000);
}

GUI_STEP(AfterKill)
{
    const QString txid = QString::fromStdString(FromParent("TXID"));
    std::vector<Row> rows;
    // The payment is there, still in its block.
    ExpectSentInOneBlock(window, txid, rows);
    EXPECT_NE(FindRow(rows, QStringLiteral("Received with"), QString()), nullptr);
    Screenshot("after_kill");
    Report("ROWS", std::to_string(rows.size()));
}

TEST(GuiAccept, WalletWithALoopbackPeer)
{
    Scratch scratch;
    LoopbackNode peer(scratch.Folder("peer"));
    ASSERT_TRUE(peer.Start());
    const fs::path datadir = scratch.Folder("gui");
    const std::vector<std::string> vEnv = {"PELMORA_PEER_PORT=" + std::to_string(peer.nPort)};
    std::string strState;
    {
        GuiRun run(scratch, "SyncReceiveSendBan", GuiArgs(datadir, peer.ConnectArg()), vEnv);
        ASSERT_FALSE(run.WaitForValue("READY").empty()) << run.Transcript();
        const std::string strBuilt =
            peer.Chain({"build", std::to_string(CHAIN_BLOCKS), std::to_string(CHAIN_SPAN_SECS)});
        ASSERT_NE(strBuilt.find("\"height\": " + std::to_string(CHAIN_BLOCKS)), std::string::npos)
            << strBuilt;
        run.Tell("HEIGHT " + std::to_string(CHAIN_BLOCKS));
        const std::string strAddress = run.WaitForValue("ADDRESS", 300000);
        ASSERT_FALSE(strAddress.empty()) << run.Transcript();
        const std::string strPaid = peer.Chain({"pay", strAddress, "250"});
        const size_t nAt = strPaid.find("\"txid\": \"");
        ASSERT_NE(nAt, std::string::npos) << strPaid;
        run.Tell("PAID " + strPaid.substr(nAt + 9, 64));
        const std::string strBack = peer.Rpc("getnewaddress");
        ASSERT_GT(strBack.size(), 2u);
        const std::string strPayBack = strBack.substr(1, strBack.size() - 2);
        run.Tell("PAYBACK " + strPayBack);
        const std::string strSent = run.WaitForValue("SENT");
        ASSERT_EQ(strSent.size(), 64u) << run.Transcript();
        const std::string strBalanceBefore = peer.Rpc("getbalance");
        EXPECT_NE(peer.Chain({"confirm", strSent}).find(strSent), std::string::npos);
        run.Tell("CONFIRMED yes");
        // pelmorad sees the payment: in its history and its balance.
        const std::string strList = peer.Rpc("listtransactions", {"\"*\"", "50"});
        EXPECT_NE(strList.find(strSent), std::string::npos) << strList;
        EXPECT_NE(strList.find(strPayBack), std::string::npos);
        strState = run.WaitForValue("STATE");
        EXPECT_NE(strState.find("Received with"), std::string::npos) << strState;
        const double dBefore = std::stod(strBalanceBefore);
        const double dAfter = std::stod(peer.Rpc("getbalance"));
        // The payment arrives, and the confirming block matures one more early coinbase.
        EXPECT_NEAR(dAfter - dBefore, 100.0 + 10000.0, 1e-8);
        EXPECT_NEAR(std::stod(peer.Rpc("getreceivedbyaddress", {"\"" + strPayBack + "\""})), 100.0,
                    1e-8);
        EXPECT_EQ(run.Finish(600000), 0);
    }
    std::string log = ReadFile(datadir / "debug.log");
    EXPECT_NE(log.find("Shutdown : done"), std::string::npos);
    const std::string strPassphrase = PASSPHRASE.toStdString();
    EXPECT_EQ(log.find(strPassphrase), std::string::npos);

    // After the restart, a send with the passphrase; then a kill right after its block.
    const std::string strHeight = peer.Rpc("getblockcount");
    const std::vector<std::string> vEnvHeight = {"PELMORA_PEER_HEIGHT=" + strHeight};
    std::string strTxid;
    {
        GuiRun run(scratch, "LockedSend", GuiArgs(datadir, peer.ConnectArg()), vEnvHeight);
        run.Tell("STATE " + strState);
        const std::string strBack = peer.Rpc("getnewaddress");
        run.Tell("PAYBACK " + strBack.substr(1, strBack.size() - 2));
        strTxid = run.WaitForValue("SENT");
        ASSERT_EQ(strTxid.size(), 64u) << run.Transcript();
        EXPECT_NE(peer.Chain({"confirm", strTxid}).find(strTxid), std::string::npos);
        run.Tell("CONFIRMED yes");
        ASSERT_FALSE(run.WaitForValue("SHOWN").empty()) << run.Transcript();
        run.Signal(SIGKILL);
        run.WaitKilled();
    }
    // Nothing lost and nothing to salvage: the payment is in the restarted window's history.
    {
        GuiRun run(scratch, "AfterKill", GuiArgs(datadir, peer.ConnectArg()));
        run.Tell("TXID " + strTxid);
        EXPECT_FALSE(run.WaitForValue("ROWS").empty()) << run.Transcript();
        EXPECT_EQ(run.Finish(), 0);
    }
    log = ReadFile(datadir / "debug.log");
    EXPECT_EQ(log.find("salvagewallet"), std::string::npos);
    EXPECT_EQ(log.find(strPassphrase), std::string::npos);
    std::string strOut;
    EXPECT_EQ(RunProgram({"/usr/bin/db5.3_verify", "-q", (datadir / "wallet.dat").string()}, strOut,
                         60000),
              0)
        << strOut;
    EXPECT_EQ(peer.Stop(), 0);
}
