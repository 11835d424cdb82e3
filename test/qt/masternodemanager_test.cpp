// The masternode page over 20 fixture records: the "Active (secs)" texts, sorting by every column
// keeping each row's five values, own entries with their records' status texts, the start
// buttons off without a wallet; the add dialog opened from the page.
#include "qt/masternodemanager.h"

#include "chain/base58check.h"
#include "key/ecc.h"
#include "key/key.h"
#include "masternode/masternode.h"
#include "masternode/masternodeconf.h"
#include "masternode/masternodeman.h"
#include "net/netbase.h"
#include "qt/qt_harness.h"
#include "util/time.h"
#include "util/timedata.h"
#include "walletpages_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <map>
#include <set>

namespace {

using pagetest::Child;
using pagetest::Click;

// The entry file and the masternode list are globals shared by every test in the program, so they
// are emptied both before and after each test.
class MasternodePageTest : public ::testing::Test
{
public:
    // As a member it is built before SetUp and destroyed after TearDown, so it spans all the key
    // work of a test.
    KeyContextsHandle keyContexts;
    // Address text -> the five texts the network table must show for it.
    std::map<QString, QStringList> expected;

    void SetUp() override
    {
        masternodeConfFile.Clear();
        masternodeMan.Clear();
    }
    void TearDown() override
    {
        masternodeConfFile.Clear();
        masternodeMan.Clear();
    }

    // A record at 192.0.2.<n>:20000, seen nSeenAgo seconds ago, announced nActive seconds before.
    void AddRecord(int n, int64_t nSeenAgo, int64_t nActive, const QString& activeText)
    {
        CSecretKey key;
        key.GenerateNew(true);
        CService addr;
        ASSERT_TRUE(ResolveServiceNumeric("192.0.2." + std::to_string(n) + ":20000", addr, 20000));
        // For n from 1 to 20 the sum is 11 to 30, two digits each time, so every record gets a
        // different collateral hash of 62 hex digits.
        CTxIn vin(uint256(std::string(std::to_string(10 + n)) + std::string(60, 'a')), 0);
        CMasternodeEntry entry(addr, vin, key.GetPubKey(), {}, 0, key.GetPubKey(), 95605, CScript(),
                               0);
        // The collateral is made up and no transaction backs it.
        entry.fSkipInputCheck = true;
        entry.nLastSeen = GetPeerAdjustedTime() - nSeenAgo;
        // The active time is the last sighting minus the announcement. A negative nActive puts the
        // announcement after the sighting, which is how the wrapped duration is produced.
        entry.sigTime = entry.nLastSeen - nActive;
        ASSERT_TRUE(masternodeMan.Add(entry));
        CBase58Address collateral;
        ASSERT_TRUE(collateral.AssignKeyID(key.GetPubKey().GetKeyId()));
        // The order follows the table's columns: address, enabled flag, active time, last seen,
        // collateral address. The flag turns to 0 from 600 seconds unseen, and the last text comes
        // from the same key the entry was given.
        expected[QString::fromStdString(addr.ToString())] = QStringList{
            QString::fromStdString(addr.ToString()),
            QString::fromLatin1(nSeenAgo < 600 ? "1" : "0"), activeText,
            QString::fromStdString(FormatTimestamp("%Y-%m-%d %H:%M:%S UTC", entry.nLastSeen)),
            QString::fromStdString(collateral.ToString())};
    }

    void AddTwentyRecords()
    {
        // The last one wraps as an unsigned 32-bit number: 4294967291 seconds are 49710 days and
        // 23291 seconds, and those are 6 h 28 min 11 s.
        const std::pair<int64_t, QString> durations[] = {
            {59, "00m:59s"},
            {3600, "01h:00m:00s"},
            {90061, "1d 01h:01m:01s"},
            {-5, "49710d 06h:28m:11s"},  // 2^32 - 5 seconds
        };
        for (int n = 1; n <= 20; n++) {
            // Every duration is used five times. Records 5, 10, 15 and 20 are the expired ones and
            // fall on four different durations, so the flag and the active time vary
            // independently. The others were seen at most 190 seconds ago.
            const auto& d = durations[n % 4];
            // A few are long unseen: expired, not enabled.
            AddRecord(n, n % 5 == 0 ? 7200 : 10 * n, d.first, d.second);
        }
    }
};

TEST_F(MasternodePageTest, NetworkTableKeepsEachRecordTogetherUnderEverySort)
{
    AddTwentyRecords();
    // The page is built after the records and must list them at once, without a refresh.
    MasternodeManager page;
    auto* table = Child<QTableWidget>(page, "tableWidget");
    EXPECT_EQ(Child<QLabel>(page, "countLabel")->text(), QStringLiteral("20"));
    ASSERT_EQ(table->rowCount(), 20);
    for (int column = 0; column < 5; column++) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            table->sortItems(column, order);
            std::set<QString> seen;
            for (int row = 0; row < table->rowCount(); row++) {
                QStringList cells;
                for (int c = 0; c < 5; c++)
                    cells << table->item(row, c)->text();
                // Fatal, because looking up an unknown address with the brackets below would
                // quietly add an empty entry to the map.
                ASSERT_TRUE(expected.count(cells[0])) << cells[0].toStdString();
                EXPECT_EQ(cells, expected[cells[0]]) << "column " << column;
                seen.insert(cells[0]);
            }
            // Twenty rows with twenty different addresses: no record is shown twice or lost by the
            // sort.
            EXPECT_EQ(seen.size(), 20U);
        }
    }
    // Rebuilding (the 30-second refresh) gives the same rows, not twice as many.
    page.updateNodeList();
    EXPECT_EQ(table->rowCount(), 20);
    Child<QTabWidget>(page, "tabWidget")->setCurrentIndex(0);
    pagetest::Picture(&page, QStringLiteral("masternode_network"));
}

TEST_F(MasternodePageTest, OwnEntriesShowTheirRecordsStatus)
{
    AddRecord(1, 10, 3600, "01h:00m:00s");    // enabled
    AddRecord(2, 4000, 3600, "01h:00m:00s");  // expired, not yet removed
    const SecretString key("7rElhS8dO8hknUJf8kPL5eTfWzOgIEmglBRmF6tPR0u2FpOiXA0");
    // The records' collateral hashes are different from this one, so an entry can find its record
    // only by address.
    const std::string txid(64, 'b');
    masternodeConfFile.AddEntry("running", "192.0.2.1:20000", key, txid, "0");
    masternodeConfFile.AddEntry("expired", "192.0.2.2:20000", key, txid, "1");
    // Same host as the running record but another port, which must not count as a match.
    masternodeConfFile.AddEntry("other port", "192.0.2.1:20001", key, txid, "2");
    masternodeConfFile.AddEntry("unknown", "198.51.100.7:20000", key, txid, "3");
    MasternodeManager page;
    auto* table = Child<QTableWidget>(page, "tableWidget_2");
    ASSERT_EQ(table->rowCount(), 4);
    // Keyed by alias, so the status checks don't depend on the row order.
    std::map<QString, std::pair<QString, QString>> rows;
    for (int row = 0; row < 4; row++)
        rows[table->item(row, 0)->text()] = {table->item(row, 1)->text(),
                                             table->item(row, 2)->text()};
    EXPECT_EQ(rows["running"].second, QStringLiteral("ENABLED"));
    EXPECT_EQ(rows["expired"].second, QStringLiteral("EXPIRED"));
    EXPECT_EQ(rows["other port"].second, QStringLiteral("Not in the masternode list."));
    EXPECT_EQ(rows["unknown"].second, QStringLiteral("Not in the masternode list."));
    EXPECT_EQ(rows["unknown"].first, QStringLiteral("198.51.100.7:20000"));
    // Newest alias at the top; an update rewrites rows in place.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("unknown"));
    Click(Child<QPushButton>(page, "UpdateButton"));
    EXPECT_EQ(table->rowCount(), 4);

    // Nothing selected: neither Edit nor Remove has a row to act on. No wallet: selecting a row
    // enables both but no start.
    EXPECT_FALSE(Child<QPushButton>(page, "startButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(page, "editButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(page, "removeButton")->isEnabled());
    page.show();
    Child<QTabWidget>(page, "tabWidget")->setCurrentWidget(table->parentWidget());
    // The click below needs a laid-out table on screen, as its position is taken from the cell's
    // rectangle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(1, 0)).center());
    EXPECT_TRUE(Child<QPushButton>(page, "editButton")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(page, "removeButton")->isEnabled());
    // No setModel call was made on this page, so the start buttons stay off whatever is selected.
    EXPECT_FALSE(Child<QPushButton>(page, "startButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(page, "startAllButton")->isEnabled());
    pagetest::Picture(&page, QStringLiteral("masternode_mine"));
}

TEST(ActiveSecondsTest, Texts)
{
    // The pairs sit on both sides of the changes in format: hours appear at 3600 seconds and days
    // at 86400. For -1 the wrapped value 4294967295 leaves 23295 seconds after 49710 days, which
    // is 06h:28m:15s.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00m:00s"},
        {59, "00m:59s"},
        {60, "01m:00s"},
        {3600, "01h:00m:00s"},
        {86399, "23h:59m:59s"},
        {86400, "1d 00h:00m:00s"},
        {90061, "1d 01h:01m:01s"},
        {-1, "49710d 06h:28m:15s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatActiveSeconds(1000000 + c.first, 1000000), QString::fromLatin1(c.second))
            << c.first;
}

}  // namespace
