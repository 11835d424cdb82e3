// The peer and ban tables over real loopback connections: under Qt's model tester while a view
// keeps its selection through refreshes that move and drop rows, stable sorts on every column,
// the edges of rowOfNode and entryAt, busy locks, and bans ordered by their end.
#include "loopback_peers.h"
#include "qt/bantablemodel.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/peertablemodel.h"
#include "qt/qt_harness.h"

#include "net/bans.h"
#include "util/sync.h"
#include "util/time.h"
#include "validation/blockpeers.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Each test first puts real peers or bans into the node's global lists, then builds a ClientModel,
// whose tables must already show them without a refresh. Later changes are made straight to those
// globals and reach the rows through refresh(). Results are read back through entryAt, rowOfNode
// and data, or through a view's selection. The fixture owns the model so that it can be destroyed
// before the base class tears the connections down.
class PeerTablesTest : public qttest::LoopbackPeersTest
{
protected:
    void TearDown() override
    {
        model.reset();
        LoopbackPeersTest::TearDown();
    }

    // Takes the node out of the list, as the socket loop does once it has closed.
    void Drop(CNode* pnode)
    {
        {
            // The lock covers only the list change and is released before the delete. The node
            // must be in vNodes, since erasing the end iterator is undefined, and the caller's
            // pointer dangles once this returns.
            LOCK(cs_vNodes);
            vNodes.erase(std::find(vNodes.begin(), vNodes.end(), pnode));
        }
        delete pnode;
    }
    // Reads the ids in row order through entryAt, so a test can compare a whole ordering at once.
    std::vector<int> NodeOrder(const PeerTableModel* table) const
    {
        std::vector<int> ids;
        for (int row = 0; row < table->rowCount(); ++row)
            ids.push_back(table->entryAt(row)->statistics.nodeid);
        return ids;
    }

    // Declared before model, which is given its address, so it is also destroyed after it.
    OptionsModel options;
    std::unique_ptr<ClientModel> model;
};

TEST_F(PeerTablesTest, StableSortsOnEveryColumn)
{
    // The values are chosen for ties: n1 and n2 share a version text, n0 and n2 share a ping, and
    // n3 has neither text nor ping.
    CNode* n0 = Connect("/b/", 500000);
    CNode* n1 = Connect("/a/", 100000);
    CNode* n2 = Connect("/a/", 500000);
    CNode* n3 = Connect("", 0);
    ASSERT_TRUE(n0 && n1 && n2 && n3);
    model = std::make_unique<ClientModel>(&options);
    PeerTableModel* table = model->peerTable();
    // The tester checks the model's structure and signals on each change and aborts at the first
    // inconsistency, so the sorts and the refresh below run under it.
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int a = n0->id, b = n1->id, c = n2->id, d = n3->id;
    // Every peer has a port of its own, so the address texts differ: their byte order decides.
    std::vector<std::pair<std::string, int>> vByName;
    for (CNode* pnode : {n0, n1, n2, n3})
        vByName.emplace_back(pnode->strAddressName, pnode->id);
    std::sort(vByName.begin(), vByName.end());
    std::vector<int> byAddress;
    for (const auto& entry : vByName)
        byAddress.push_back(entry.second);
    // A plain reversal is right only because no two addresses are equal; with ties, a descending
    // stable sort is not the ascending one reversed.
    const std::vector<int> byAddressDown(byAddress.rbegin(), byAddress.rend());
    struct Case
    {
        int column;
        Qt::SortOrder order;
        std::vector<int> ids;
    };
    // Ties keep connection order in both directions, whatever sort came before. On column 2 the
    // pings are a=500000, b=100000, c=500000, d=0, so ascending gives d, b, a, c and descending a,
    // c, b, d, with a before c both times. Columns -1, 3 and 7 are outside the table and restore
    // connection order.
    const std::vector<Case> cases = {
        {-1, Qt::AscendingOrder, {a, b, c, d}},  {0, Qt::AscendingOrder, byAddress},
        {0, Qt::DescendingOrder, byAddressDown}, {1, Qt::AscendingOrder, {d, b, c, a}},
        {1, Qt::DescendingOrder, {a, b, c, d}},  {2, Qt::AscendingOrder, {d, b, a, c}},
        {2, Qt::DescendingOrder, {a, c, b, d}},  {3, Qt::AscendingOrder, {a, b, c, d}},
        {7, Qt::DescendingOrder, {a, b, c, d}},
    };
    for (const Case& k : cases) {
        table->sort(k.column, k.order);
        EXPECT_EQ(NodeOrder(table), k.ids) << "column " << k.column << " order " << k.order;
        // rowOfNode must be the inverse of entryAt after each sort, so a lookup left over from the
        // previous order would show here.
        for (int row = 0; row < table->rowCount(); ++row)
            EXPECT_EQ(table->rowOfNode(k.ids[row]), row);
    }
    // The edges of the lookups, and what the display shows.
    EXPECT_EQ(table->rowOfNode(d + 1000), -1);
    // One step outside either end gives a null pointer, while the last row is still valid.
    EXPECT_EQ(table->entryAt(-1), nullptr);
    EXPECT_EQ(table->entryAt(table->rowCount()), nullptr);
    ASSERT_NE(table->entryAt(table->rowCount() - 1), nullptr);
    // Ascending ping puts n3, with no ping yet, in row 0 and n1, with 100000 microseconds, in row
    // 1; the display checks below rely on these rows.
    table->sort(2, Qt::AscendingOrder);
    EXPECT_EQ(table->data(table->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("N/A"));
    EXPECT_EQ(table->data(table->index(1, 2), Qt::DisplayRole).toString(),
              QStringLiteral("0.100 s"));
    EXPECT_EQ(table->data(table->index(1, 0), Qt::DisplayRole).toString(),
              QString::fromStdString(n1->strAddressName));
    EXPECT_EQ(table->data(table->index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("/a/"));
    EXPECT_FALSE(table->data(table->index(1, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(table->data(table->index(1, 3), Qt::DisplayRole).isValid());
    EXPECT_FALSE(table->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_EQ(table->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Ping Time"));
    // 42100 is still below n1's 100000, so n3 stays in row 0 after the refresh.
    n3->nPingRoundTripUs = 42100;
    table->refresh();
    // To the microsecond, as getpeerinfo gives it: 0.0421, not 0.042.
    EXPECT_EQ(table->data(table->index(0, 2), Qt::DisplayRole).toString(),
              QStringLiteral("0.0421 s"));
}

TEST_F(PeerTablesTest, AViewKeepsItsSelectionOnItsNodeThroughRefreshes)
{
    std::vector<CNode*> nodes;
    for (int i = 0; i < 6; ++i)
        nodes.push_back(Connect("/p" + std::to_string(i) + "/", 1000 * i));
    model = std::make_unique<ClientModel>(&options);
    PeerTableModel* table = model->peerTable();
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setModel(table);
    table->sort(2, Qt::DescendingOrder);
    // The id is kept because it identifies the peer across refreshes, whereas its row changes.
    const int followed = nodes[2]->id;
    view.selectRow(table->rowOfNode(followed));
    // Each step adds 4729 modulo 100000 to the pings, so the order changes when one wraps. At i =
    // 13 node 5 goes from 96343 to 101072 - 100000 = 1072, falling from the first row to the last,
    // and the followed node moves from row 3 to row 2.
    for (int i = 0; i < 100; ++i) {
        // Pings change so that rows move on every refresh.
        for (size_t k = 0; k < nodes.size(); ++k)
            nodes[k]->nPingRoundTripUs = static_cast<int64_t>((k * 7919 + i * 104729) % 100000);
        table->refresh();
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << "refresh " << i;
        EXPECT_EQ(selected[0].row(), table->rowOfNode(followed)) << "refresh " << i;
        // selectedRows() gives indexes in column 0, so the text compared is the peer's address.
        EXPECT_EQ(table->data(selected[0], Qt::DisplayRole).toString(),
                  QString::fromStdString(table->entryAt(selected[0].row())->statistics.addrName));
        // The current index is tracked apart from the selection, so it needs its own check.
        EXPECT_EQ(view.currentIndex().row(), table->rowOfNode(followed));
    }
    // Its node gone, the selection goes with it and nothing reads a row that is no more.
    Drop(nodes[2]);
    // nodes[2] is a dangling pointer from here on; only the table's own rows are examined.
    table->refresh();
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(view.currentIndex().isValid());
}

TEST_F(PeerTablesTest, BusyLocksKeepTheRowsOrMarkTheStateUnavailable)
{
    Connect("/x/", 0);
    Connect("/y/", 0);
    model = std::make_unique<ClientModel>(&options);
    PeerTableModel* table = model->peerTable();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(table->entryAt(0)->stateAvailable);
    EXPECT_TRUE(table->entryAt(1)->stateAvailable);
    // Runs fn on this thread while another thread holds cs. The mutex is recursive, so locking it
    // here would not make it busy for fn. Waiting for fHeld ensures the lock is taken before fn
    // starts. The holder lets go only after fn returns, so a refresh that blocked on the lock
    // would hang the test. The join means the lock is free again afterwards.
    const auto holdWhile = [](CRecursiveMutex& cs, const std::function<void()>& fn) {
        std::atomic<bool> fHeld{false}, fDone{false};
        std::thread holder([&] {
            LOCK(cs);
            fHeld = true;
            while (!fDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!fHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fn();
        fDone = true;
        holder.join();
    };
    // Connected after the model was built, so the table still has two rows until a refresh gets
    // through.
    Connect("/z/", 0);
    holdWhile(cs_vNodes, [&] { table->refresh(); });
    EXPECT_EQ(table->rowCount(), 2) << "the previous rows stay";
    // With only cs_main busy the new peer does appear, but all three rows lose their state,
    // including the two that had it before.
    holdWhile(cs_main, [&] { table->refresh(); });
    ASSERT_EQ(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(table->entryAt(row)->stateAvailable);
    table->refresh();
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(table->entryAt(row)->stateAvailable);
}

TEST_F(PeerTablesTest, BansAreOrderedByTheirEndAndFollowedAcrossRefreshes)
{
    const int64_t nNow = GetUnixTime();
    // The ends are absolute times based on one nNow. Two bans share nNow + 7200 to make a tie.
    BanSubnet(CSubnet("10.0.0.0/8"), BAN_REASON_MANUAL, nNow + 7200, true);
    BanSubnet(CSubnet("192.168.1.0/24"), BAN_REASON_MANUAL, nNow + 3600, true);
    BanAddress(CNetAddr("172.16.0.1"), BAN_REASON_MANUAL, nNow + 7200, true);
    BanAddress(CNetAddr("1.2.3.4"), BAN_REASON_MANUAL, nNow + 86400, true);
    model = std::make_unique<ClientModel>(&options);
    BanTableModel* table = model->banTable();
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto subnets = [&] {
        std::vector<std::string> v;
        for (int row = 0; row < table->rowCount(); ++row)
            v.push_back(
                table->data(table->index(row, 0), Qt::DisplayRole).toString().toStdString());
        return v;
    };
    // The map's own order first: the subnets' order, not their texts'.
    BanMap banMap;
    GetBanMap(banMap);
    std::vector<std::string> mapOrder;
    for (const auto& entry : banMap)
        mapOrder.push_back(entry.first.ToString());
    EXPECT_EQ(subnets(), mapOrder);
    // Puts two subnets in map order. Both must be in the map, since a missing one would compare as
    // if it were last.
    const auto firstOf = [&](const std::string& a, const std::string& b) {
        return std::find(mapOrder.begin(), mapOrder.end(), a) <
                       std::find(mapOrder.begin(), mapOrder.end(), b)
                   ? std::vector<std::string>{a, b}
                   : std::vector<std::string>{b, a};
    };
    const std::vector<std::string> tied = firstOf("10.0.0.0/8", "172.16.0.1/32");
    struct Case
    {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> subnets;
    };
    // The tied pair stands in map order in both directions on column 1. Column 2 is past the last
    // column and brings the map's order back.
    const std::vector<Case> cases = {
        {1, Qt::AscendingOrder, {"192.168.1.0/24", tied[0], tied[1], "1.2.3.4/32"}},
        {1, Qt::DescendingOrder, {"1.2.3.4/32", tied[0], tied[1], "192.168.1.0/24"}},
        {0, Qt::AscendingOrder, {"1.2.3.4/32", "10.0.0.0/8", "172.16.0.1/32", "192.168.1.0/24"}},
        {0, Qt::DescendingOrder, {"192.168.1.0/24", "172.16.0.1/32", "10.0.0.0/8", "1.2.3.4/32"}},
        {2, Qt::AscendingOrder, mapOrder},
    };
    for (const Case& k : cases) {
        table->sort(k.column, k.order);
        EXPECT_EQ(subnets(), k.subnets) << "column " << k.column << " order " << k.order;
    }
    EXPECT_FALSE(table->data(table->index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(table->data(table->index(0, 2), Qt::DisplayRole).isValid());
    EXPECT_FALSE(table->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    table->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(table->data(table->index(0, 1), Qt::DisplayRole).toString(),
              QLocale::system().toString(QDateTime::fromSecsSinceEpoch(nNow + 3600),
                                         QLocale::LongFormat));

    // A view's selection follows its subnet when rows move and goes when it is unbanned.
    QTableView view;
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setModel(table);
    table->sort(1, Qt::AscendingOrder);
    view.selectRow(3);  // 1.2.3.4/32, the last to end
    // Ending in 60 seconds, this ban sorts into row 0 and pushes the selected one from row 3 to
    // row 4.
    BanAddress(CNetAddr("5.6.7.8"), BAN_REASON_MANUAL, nNow + 60, true);
    table->refresh();
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows()[0].row(), 4);
    EXPECT_EQ(table->data(view.selectionModel()->selectedRows()[0], Qt::DisplayRole).toString(),
              QStringLiteral("1.2.3.4/32"));
    ASSERT_TRUE(UnbanAddress(CNetAddr("1.2.3.4")));
    table->refresh();
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    // The ban list is global, so emptying it also keeps these bans from reaching later tests.
    ClearBanList();
    table->refresh();
    EXPECT_FALSE(table->hasEntries());
}

}  // namespace
