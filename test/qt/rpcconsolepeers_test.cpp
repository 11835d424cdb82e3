// The debug window's Peers tab with real peers on 127.0.0.1, driven through its widgets: banning
// from the context menu (the peer dropped, the ban listed and in banlist.dat, read by an
// independent reader), unbanning exactly one subnet, the detail panel following its node and
// closing when it leaves, the ban score while cs_main is held elsewhere, and the pictures of
// the four tabs.
#include "qt/rpcconsole.h"

#include "loopback_peers.h"

#include "net/bans.h"
#include "net/net.h"
#include "qt/bantablemodel.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/peertablemodel.h"
#include "qt/qt_harness.h"
#include "rpc/jsonvalue.h"
#include "rpc/rpcnet.h"
#include "rpc/rpcregister.h"
#include "rpc/rpctable.h"
#include "support/command.h"
#include "util/datadir.h"
#include "util/strencodings.h"
#include "util/sync.h"
#include "util/time.h"
#include "util/uisignals.h"
#include "validation/blockpeers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

// Tests connect their peers first and then call Open(), so the window starts with the peers
// already there. Connect() gives each peer a fixed round trip, which makes the texts and the sort
// order predictable.
class ConsolePeersTest : public qttest::LoopbackPeersTest
{
protected:
    void SetUp() override
    {
        LoopbackPeersTest::SetUp();
        RegisterNodeRpcCommands();
    }
    void TearDown() override
    {
        // The window goes before the model it points to, and both go before the base class takes
        // down its own state.
        console.reset();
        model.reset();
        LoopbackPeersTest::TearDown();
    }
    // The round trip is in microseconds: 20000 is shown as 0.020 s.
    CNode* Connect(int64_t nPingUs)
    {
        return LoopbackPeersTest::Connect("/Pelmora:2.1.5/", nPingUs, true);
    }

    void Open()
    {
        model = std::make_unique<ClientModel>(&options);
        console = std::make_unique<RPCConsole>();
        console->setClientModel(model.get());
        console->resize(900, 520);
        console->show();
        QApplication::setActiveWindow(console.get());
    }
    // Callers use the result without a null check, so the name and the widget type must both match
    // the form.
    template <typename T>
    T* Find(const char* pszName) const
    {
        return console->findChild<T*>(QString::fromLatin1(pszName));
    }
    QTableView* peers() const { return Find<QTableView>("peerWidget"); }
    QTableView* bans() const { return Find<QTableView>("banlistWidget"); }
    QString Text(const char* pszLabel) const { return Find<QLabel>(pszLabel)->text(); }
    QWidget* detail() const { return Find<QWidget>("detailWidget"); }
    // Rows move with sorting and refreshes, so a row is looked up by node id right before it is
    // used and not kept.
    int RowOf(const CNode* pnode) const { return model->peerTable()->rowOfNode(pnode->id); }

    // Cells are drawn on the viewport and visualRect() is in its coordinates, so the click goes
    // there and not to the view itself. The row must be scrolled into sight.
    void Click(QTableView* view, int row)
    {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // Opens the context menu at the point of the view, as a right click does, and answers it with
    // the key (a mnemonic); returns whether a menu opened.
    bool ContextMenu(QTableView* view, const QPoint& point, Qt::Key key)
    {
        bool fOpened = false;
        // A menu may run its own event loop inside sendEvent() below, and then no later line runs
        // until it closes. The key therefore comes from a timer set beforehand, which fires inside
        // that loop.
        QTimer::singleShot(50, [&fOpened, key] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                fOpened = true;
                QTest::keyClick(popup, key);
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point,
                                view->viewport()->mapToGlobal(point));
        QCoreApplication::sendEvent(view->viewport(), &event);
        // Longer than the timer's 50 ms on purpose. When no menu opens, sendEvent() returns at
        // once, and the timer must still fire before fOpened, which it holds by reference, goes
        // out of scope.
        QTest::qWait(150);
        return fOpened;
    }
    bool ContextMenuOnRow(QTableView* view, int row, Qt::Key key)
    {
        return ContextMenu(view, view->visualRect(view->model()->index(row, 0)).center(), key);
    }

    // The independent reader's lines for banlist.dat: "ban <net> <mask> ... <until> <reason>".
    std::vector<std::string> BanListFileLines() const
    {
        // The reader is given the network's four message start bytes as eight hex digits.
        const std::string strMagic = EncodeHex(std::vector<unsigned char>(
            GetCurrentParams().MessageStart(), GetCurrentParams().MessageStart() + 4));
        bool fOk = false;
        // Error output is merged in so that a failing run explains itself in the message below;
        // the "ban " filter keeps such lines out of the result.
        const std::string strOut = testtools::RunCommand(
            "/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/netfile_ref.py bans-dump " +
                (ResolveDataDir(true) / "banlist.dat").string() + " " + strMagic + " 2>&1",
            fOk);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // noted and the lines found so far are returned.
        EXPECT_TRUE(fOk) << strOut;
        std::vector<std::string> vLines;
        std::istringstream in(strOut);
        std::string strLine;
        while (std::getline(in, strLine))
            if (strLine.rfind("ban ", 0) == 0)
                vLines.push_back(strLine);
        return vLines;
    }

    // Members are destroyed in reverse order, so the options outlive the model made with them, and
    // the model outlives the console.
    OptionsModel options;
    std::unique_ptr<ClientModel> model;
    std::unique_ptr<RPCConsole> console;
};

TEST_F(ConsolePeersTest, BanningFromTheMenuDropsThePeerAndListsAndSavesTheBan)
{
    CNode* pnode = Connect(1000);
    ASSERT_NE(pnode, nullptr);
    Open();
    EXPECT_EQ(Find<QTabWidget>("tabWidget")->currentIndex(), 3) << "opens on the Peers tab";
    EXPECT_FALSE(bans()->isVisible()) << "no bans, no list";
    EXPECT_FALSE(Find<QLabel>("banHeading")->isVisible());
    ASSERT_EQ(peers()->model()->rowCount(), 1);
    Click(peers(), 0);
    ASSERT_TRUE(detail()->isVisible());
    EXPECT_EQ(Text("peerHeading"), QString::fromStdString(pnode->strAddressName));
    EXPECT_EQ(Text("peerDirection"), QStringLiteral("Outbound"));
    EXPECT_EQ(Text("peerSubversion"), QStringLiteral("/Pelmora:2.1.5/"));

    // The ban's end is worked out somewhere between the two clock readings, so it must lie between
    // nBefore + 3600 and nAfter + 3600, however slow the menu was.
    const int64_t nBefore = GetUnixTime();
    ASSERT_TRUE(ContextMenuOnRow(peers(), 0, Qt::Key_H));  // "Ban Node for 1 &hour"
    const int64_t nAfter = GetUnixTime();
    EXPECT_TRUE(pnode->fCloseRequested) << "the network thread drops it";
    // Its row leaves at once, not at the next refresh nor when the network thread drops it.
    EXPECT_EQ(peers()->model()->rowCount(), 0);
    // The node is still in the list, which shows that its row left because of the ban and not
    // because of a disconnect.
    EXPECT_TRUE(Listed(pnode->id));
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_TRUE(peers()->selectionModel()->selectedRows().isEmpty());
    // The ban list appears at once with its one row.
    ASSERT_TRUE(bans()->isVisible());
    BanTableModel* banTable = model->banTable();
    ASSERT_EQ(banTable->rowCount(), 1);
    EXPECT_EQ(banTable->data(banTable->index(0, 0), Qt::DisplayRole).toString(),
              QStringLiteral("127.0.0.1/32"));
    const int64_t nUntil = banTable->entryAt(0)->ban.nBannedUntil;
    EXPECT_GE(nUntil, nBefore + 3600);
    EXPECT_LE(nUntil, nAfter + 3600);
    const std::vector<std::string> vFile = BanListFileLines();
    ASSERT_EQ(vFile.size(), 1u);
    EXPECT_EQ(vFile[0].rfind("ban 00000000000000000000ffff7f000001 "
                             "ffffffffffffffffffffffffffffffff ",
                             0),
              0u)
        << vFile[0];
    EXPECT_NE(vFile[0].find(" " + std::to_string(nUntil) + " 2"), std::string::npos) << vFile[0];
    // The id is copied because pnode must not be used once the passes below have dropped the node.
    const int nId = pnode->id;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            SocketServicePass();
            return !Listed(nId);
        },
        2000));

    // Unbanning one of two bans removes exactly that one and saves the list.
    BanSubnet(CSubnet("10.0.0.0/8"), BAN_REASON_MANUAL, nBefore + 7200, true);
    // This ban was made directly and not from the menu, so the signal tells the window about it,
    // and the wait lets the update run.
    uiSignals.NotifyBanListChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banTable->rowCount() == 2; }, 2000));
    banTable->sort(0, Qt::AscendingOrder);
    ASSERT_EQ(banTable->data(banTable->index(1, 0), Qt::DisplayRole).toString(),
              QStringLiteral("127.0.0.1/32"));
    Click(bans(), 1);
    ASSERT_TRUE(ContextMenuOnRow(bans(), 1, Qt::Key_U));  // "&Unban Node"
    BanMap banMap;
    // The result is checked in three places: the node's own ban map, the table and the file.
    GetBanMap(banMap);
    ASSERT_EQ(banMap.size(), 1u);
    EXPECT_EQ(banMap.begin()->first.ToString(), "10.0.0.0/8");
    ASSERT_EQ(banTable->rowCount(), 1);
    const std::vector<std::string> vAfterUnban = BanListFileLines();
    ASSERT_EQ(vAfterUnban.size(), 1u);
    EXPECT_EQ(vAfterUnban[0].rfind("ban 00000000000000000000ffff0a000000 ", 0), 0u)
        << vAfterUnban[0];
}

TEST_F(ConsolePeersTest, ThePingShownIsGetpeerinfosForTheSamePeer)
{
    RegisterNetRpcCommands();
    // A loopback round trip, a slow one, and one of whole milliseconds.
    CNode* fast = Connect(125);
    CNode* slow = Connect(1234567);
    CNode* round = Connect(20000);
    ASSERT_TRUE(fast && slow && round);
    Open();
    const CJsonValue peersInfo = rpcCommandTable.Execute("getpeerinfo", JsonArray());
    for (CNode* pnode : {fast, slow, round}) {
        SCOPED_TRACE(pnode->nPingRoundTripUs.load());
        // Stays at -1 when no entry has the peer's address, which the assertion after the loop
        // catches.
        double dReported = -1;
        for (const CJsonValue& peer : peersInfo.get_array())
            if (FindJsonMember(peer, "addr").get_str() == pnode->strAddressName)
                dReported = FindJsonMember(peer, "pingtime").get_real();
        ASSERT_GT(dReported, 0);
        Click(peers(), RowOf(pnode));
        ASSERT_TRUE(detail()->isVisible());
        // The panel and the table's column, read back as seconds as the user reads them.
        const QString shown = Text("peerPingTime");
        const QString column = peers()->model()->index(RowOf(pnode), 2).data().toString();
        EXPECT_EQ(column, shown);
        ASSERT_TRUE(shown.endsWith(QLatin1String(" s"))) << shown.toStdString();
        // Without the trailing " s" the text must read back as the reported number, so rounding
        // for display would fail: 1.235 is not 1.234567.
        EXPECT_DOUBLE_EQ(shown.chopped(2).toDouble(), dReported) << shown.toStdString();
    }
}

TEST_F(ConsolePeersTest, TheDetailPanelFollowsItsNodeAndClosesWhenItLeaves)
{
    // Round trips of 30, 20 and 10 ms put b in the middle row whichever way the table is sorted.
    CNode* a = Connect(30000);
    CNode* b = Connect(20000);
    CNode* c = Connect(10000);
    ASSERT_TRUE(a && b && c);
    Open();
    // Sorted by ping time from the header, as the user does.
    QHeaderView* header = peers()->horizontalHeader();
    // Ten pixels into the section keeps the click off the edge, where it would start a resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
    // The test does not assume which direction the first click gives: c, the fastest, is above a
    // exactly when the order is ascending.
    ASSERT_EQ(model->peerTable()->rowOfNode(c->id) < model->peerTable()->rowOfNode(a->id),
              header->sortIndicatorOrder() == Qt::AscendingOrder);
    Click(peers(), RowOf(b));
    ASSERT_TRUE(detail()->isVisible());
    EXPECT_EQ(Text("peerHeading"), QString::fromStdString(b->strAddressName));
    EXPECT_EQ(Text("peerPingTime"), QStringLiteral("0.020 s"));
    // b's ping changes so that its row moves; the selection and the figures follow it.
    const int nOldRow = RowOf(b);
    // Picks a value that is sure to move b. From the middle row, ascending order takes 5000, below
    // c's 10000, and descending takes 40000, above a's 30000; both bring b to row 0. Had b been at
    // row 0 already, the other value would send it down.
    b->nPingRoundTripUs = header->sortIndicatorOrder() == Qt::AscendingOrder
                              ? (nOldRow == 0 ? 40000 : 5000)
                              : (nOldRow == 0 ? 5000 : 40000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(b) != nOldRow; }, 2000));
    QTest::qWait(300);
    const QModelIndexList selected = peers()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // Compared with b's new row: a selection kept by row number would now be on another peer.
    EXPECT_EQ(selected[0].row(), RowOf(b));
    EXPECT_EQ(Text("peerHeading"), QString::fromStdString(b->strAddressName));
    EXPECT_TRUE(Text("peerPingTime") == QStringLiteral("0.040 s") ||
                Text("peerPingTime") == QStringLiteral("0.005 s"));
    // Gone from the list: the panel closes and the selection goes.
    const int nIdB = b->id;
    b->CloseAndDisconnect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            SocketServicePass();
            return !Listed(nIdB);
        },
        2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail()->isVisible(); }, 2000));
    EXPECT_EQ(Text("peerHeading"), QStringLiteral("Select a peer to view detailed information."));
    EXPECT_TRUE(peers()->selectionModel()->selectedRows().isEmpty());
    // Clicking in the ban list closes the panel too; right-clicking below the rows opens no menu.
    BanSubnet(CSubnet("10.0.0.0/8"), BAN_REASON_MANUAL, GetUnixTime() + 60, true);
    // Refreshed directly, so the new row is there for the click below without waiting for a
    // signal.
    model->banTable()->refresh();
    Click(peers(), 0);
    ASSERT_TRUE(detail()->isVisible());
    Click(bans(), 0);
    EXPECT_FALSE(detail()->isVisible());
    // Five pixels above the viewport's lower edge there is no row. If a menu did open, Escape
    // would close it, and the check would fail instead of hanging.
    EXPECT_FALSE(
        ContextMenu(peers(), QPoint(20, peers()->viewport()->height() - 5), Qt::Key_Escape));
    EXPECT_FALSE(ContextMenu(bans(), QPoint(20, bans()->viewport()->height() - 5), Qt::Key_Escape));
}

TEST_F(ConsolePeersTest, TheBanScoreWaitsWhileTheChainLockIsHeldElsewhere)
{
    CNode* pnode = Connect(0);
    ASSERT_NE(pnode, nullptr);
    {
        // The lock is released at the end of this block, before the window opens, so the first
        // reading of the score finds it free.
        LOCK(cs_main);
        Misbehaving(pnode->id, 7);
    }
    Open();
    Click(peers(), 0);
    ASSERT_TRUE(detail()->isVisible());
    EXPECT_EQ(Text("peerBanScore"), QStringLiteral("7"));
    // A round trip of 0 means that none was measured yet.
    EXPECT_EQ(Text("peerPingTime"), QStringLiteral("N/A"));
    std::atomic<bool> fHeld{false}, fRelease{false};
    std::thread holder([&] {
        LOCK(cs_main);
        // Set only once the lock is taken, so the loop below does not go on before cs_main is
        // really held.
        fHeld = true;
        while (!fRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    while (!fHeld)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The outcome is kept and checked only after the join. A fatal assertion here would leave the
    // function with the thread still running, and destroying a joinable std::thread ends the
    // program.
    const bool fPlaceholder = QTest::qWaitFor(
        [&] { return Text("peerBanScore") == QStringLiteral("Fetching..."); }, 2000);
    // Must come before join(), since the holder loops until it sees this flag.
    fRelease = true;
    holder.join();
    EXPECT_TRUE(fPlaceholder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text("peerBanScore") == QStringLiteral("7"); }, 2000));
}

TEST_F(ConsolePeersTest, PicturesOfTheFourTabs)
{
    ASSERT_NE(Connect(42100), nullptr);
    // A ban makes the list under the peers visible, so the last picture shows both tables.
    BanSubnet(CSubnet("203.0.113.0/24"), BAN_REASON_MANUAL, GetUnixTime() + 86400, true);
    Open();
    Click(peers(), 0);
    ASSERT_TRUE(detail()->isVisible());
    // Some traffic for the graph, sampled every 375 ms at the shortest range.
    Find<QSlider>("sldGraphRange")->setValue(1);
    // Each round waits slightly longer than one sampling step, so the samples differ. Received
    // bytes climb from 40000 to 103000, while sent bytes cycle through 15000, 19000 and 23000,
    // giving two distinct curves.
    for (int i = 0; i < 8; ++i) {
        RecordBytesReceived(40000 + 9000 * i);
        RecordBytesSent(15000 + 4000 * (i % 3));
        QTest::qWait(380);
    }
    QTabWidget* tabs = Find<QTabWidget>("tabWidget");
    const char* const names[] = {"rpcconsole_information", "rpcconsole_console",
                                 "rpcconsole_network_traffic", "rpcconsole_peers"};
    // The names must follow the order of the tabs: index 1 is the console, index 3 the peers.
    for (int i = 0; i < 4; ++i) {
        tabs->setCurrentIndex(i);
        if (i == 1) {
            QTest::keyClicks(Find<QLineEdit>("lineEdit"), QStringLiteral("getinfo"));
            QTest::keyClick(Find<QLineEdit>("lineEdit"), Qt::Key_Return);
            // Time for the reply, so the picture shows a command with its result.
            QTest::qWait(500);
        }
        QTest::qWait(50);
        // Not fatal, so one picture that cannot be saved does not keep the others from being made.
        EXPECT_FALSE(
            qttest::SaveScreenshot(console.get(), QString::fromLatin1(names[i])).isEmpty());
    }
}

}  // namespace
