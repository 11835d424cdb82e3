// The history filter's sorting: the order the base class gives (numbers, texts with and
// without case, a mix the base class decides), kept through every kind of source change
// (a changed key, a change of other roles, rows inserted and removed, a reset), with each row's
// key read once per sort rather than once per comparison.
#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

// Must differ from EntryDateRole: Add sets both on one item, the key first, so an equal number
// would overwrite the key with the date.
constexpr int KEY_ROLE = Qt::UserRole + 50;

// Counts the reads of the sort role.
class CountingModel : public QStandardItemModel
{
public:
    // Mutable because data() is const. Reads through the model or the proxy count here; calling
    // data() on a QStandardItem itself does not pass this way.
    mutable int nKeyReads = 0;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == KEY_ROLE)
            nKeyReads++;
        return QStandardItemModel::data(index, role);
    }
};

class ProxySortTest : public ::testing::Test
{
public:
    // Declared before the proxy, so it outlives the proxy that points to it.
    CountingModel source;
    TransactionFilterProxy proxy;

    void SetUp() override
    {
        proxy.setSourceModel(&source);
        proxy.setSortRole(KEY_ROLE);
        // With this on, the proxy sorts again by itself when the source changes; the step test
        // calls sort() once and relies on it.
        proxy.setDynamicSortFilter(true);
    }
    // Appends when at is negative, otherwise inserts at that source row. Both roles are set before
    // the item joins the model, so the proxy meets a complete row.
    void Add(const QVariant& key, int at = -1)
    {
        auto* item = new QStandardItem(QStringLiteral("row"));
        item->setData(key, KEY_ROLE);
        // What the filter needs to let the row through.
        item->setData(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC),
                      TransactionTableModel::EntryDateRole);
        if (at < 0)
            source.appendRow(item);
        else
            source.insertRow(at, item);
    }
    std::vector<QVariant> Order() const
    {
        std::vector<QVariant> keys;
        for (int row = 0; row < proxy.rowCount(); row++)
            keys.push_back(proxy.index(row, 0).data(KEY_ROLE));
        return keys;
    }
    std::vector<qint64> Numbers() const
    {
        std::vector<qint64> numbers;
        for (const QVariant& key : Order())
            numbers.push_back(key.toLongLong());
        return numbers;
    }
    // The keys sorted here, in the proxy's order.
    static std::vector<qint64> Sorted(std::vector<qint64> keys, Qt::SortOrder order)
    {
        // Descending is the ascending result turned round, which also swaps equal keys; as plain
        // numbers those cannot be told apart.
        std::stable_sort(keys.begin(), keys.end());
        if (order == Qt::DescendingOrder)
            std::reverse(keys.begin(), keys.end());
        return keys;
    }
    // In source order and read from the items, so the expected side neither goes through the proxy
    // nor adds to nKeyReads.
    std::vector<qint64> SourceNumbers() const
    {
        std::vector<qint64> keys;
        for (int row = 0; row < source.rowCount(); row++)
            keys.push_back(source.item(row)->data(KEY_ROLE).toLongLong());
        return keys;
    }
};

TEST_F(ProxySortTest, ReadsEachKeyOncePerSort)
{
    // The fixed seed gives the same keys on each run. 2000 draws from 100000 values make some
    // duplicates as good as certain.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; i++)
        Add(static_cast<qlonglong>(rng() % 100000));
    source.nKeyReads = 0;
    proxy.sort(0, Qt::DescendingOrder);
    // At most one read per row. Reading both keys in each comparison would take tens of thousands,
    // as sorting 2000 rows needs roughly 2000 * 11 comparisons. This comes before Numbers(), whose
    // reads count too.
    EXPECT_LE(source.nKeyReads, 2000);
    EXPECT_EQ(Numbers(), Sorted(SourceNumbers(), Qt::DescendingOrder));
    // Sorting again the other way reads nothing new.
    source.nKeyReads = 0;
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(source.nKeyReads, 0);
    EXPECT_EQ(Numbers(), Sorted(SourceNumbers(), Qt::AscendingOrder));
}

TEST_F(ProxySortTest, TheOrderFollowsEveryKindOfSourceChange)
{
    for (qint64 key : {50, 10, 40, 20, 30})
        Add(static_cast<qlonglong>(key));
    proxy.sort(0, Qt::AscendingOrder);
    ASSERT_EQ(Numbers(), (std::vector<qint64>{10, 20, 30, 40, 50}));

    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other. From 50 10 40 20 30 the first key becomes 5, 35 goes on top
    // and 1 at the end, 40 becomes 99, 10 goes out, the last key 1 becomes 45, and dropping 35 and
    // 5 leaves 99 20 30 45 for the reset.
    const Step steps[] = {
        {"a key changes", [&] { source.item(0)->setData(5LL, KEY_ROLE); }},
        {"another role changes",
         [&] { source.item(1)->setData(QStringLiteral("x"), Qt::ToolTipRole); }},
        {"a row goes in at the top", [&] { Add(35LL, 0); }},
        {"a row goes in at the end", [&] { Add(1LL); }},
        {"a key changes after the insert", [&] { source.item(3)->setData(99LL, KEY_ROLE); }},
        {"a row goes out", [&] { source.removeRow(2); }},
        {"the last key changes",
         [&] { source.item(source.rowCount() - 1)->setData(45LL, KEY_ROLE); }},
        {"rows go out from the top", [&] { source.removeRows(0, 2); }},
        {"the source starts afresh",
         [&] {
             source.clear();
             for (qint64 key : {7, 3, 9})
                 Add(static_cast<qlonglong>(key));
         }},
        {"the first key changes after the reset", [&] { source.item(0)->setData(0LL, KEY_ROLE); }},
    };
    for (const Step& step : steps) {
        step.change();
        // sort() is not called again, so the order has to survive each change, the reset included.
        // The expected list is worked out anew from the source.
        EXPECT_EQ(Numbers(), Sorted(SourceNumbers(), Qt::AscendingOrder)) << step.what;
    }
}

TEST_F(ProxySortTest, KeysOfEachKindCompareAsTheBaseClassCompares)
{
    struct Case
    {
        const char* what;
        std::vector<QVariant> keys;
        Qt::CaseSensitivity cs;
        std::vector<QVariant> expected;
    };
    // 3000000000 does not fit in a 32-bit int: cut to one it would turn negative and sort before
    // -2. With case, B (66) comes before a (97); without case, C follows b.
    const Case cases[] = {
        // clang-format off
        {"64-bit numbers",
         {QVariant(qlonglong(3000000000LL)), QVariant(qlonglong(-2)), QVariant(qlonglong(7))},
         Qt::CaseSensitive,
         {QVariant(qlonglong(-2)), QVariant(qlonglong(7)), QVariant(qlonglong(3000000000LL))}},
        {"ints", {QVariant(1), QVariant(0), QVariant(1), QVariant(0)}, Qt::CaseSensitive,
         {QVariant(0), QVariant(0), QVariant(1), QVariant(1)}},
        {"texts with case", {QVariant("b"), QVariant("B"), QVariant("a")}, Qt::CaseSensitive,
         {QVariant("B"), QVariant("a"), QVariant("b")}},
        {"texts without case", {QVariant("b"), QVariant("C"), QVariant("a")}, Qt::CaseInsensitive,
         {QVariant("a"), QVariant("b"), QVariant("C")}},
        // Order keys are fixed-width digit texts: compared as texts, not as numbers.
        {"order keys", {QVariant("0000000010"), QVariant("0000000009"), QVariant("0000000100")},
         Qt::CaseSensitive,
         {QVariant("0000000009"), QVariant("0000000010"), QVariant("0000000100")}},
        {"dates, left to the base class",
         {QVariant(QDateTime::fromSecsSinceEpoch(200, Qt::UTC)),
          QVariant(QDateTime::fromSecsSinceEpoch(100, Qt::UTC))}, Qt::CaseSensitive,
         {QVariant(QDateTime::fromSecsSinceEpoch(100, Qt::UTC)),
          QVariant(QDateTime::fromSecsSinceEpoch(200, Qt::UTC))}},
        // clang-format on
    };
    for (const Case& c : cases) {
        source.clear();
        for (const QVariant& key : c.keys)
            Add(key);
        // The cases share one proxy, so the setting of the case before would otherwise carry over.
        proxy.setSortCaseSensitivity(c.cs);
        proxy.sort(0, Qt::AscendingOrder);
        EXPECT_EQ(Order(), c.expected) << c.what;
    }
}

}  // namespace
