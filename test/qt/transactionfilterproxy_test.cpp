// The history filter: a table of filters over a small source model carrying the table model's
// roles; every filter's edges (inclusive dates, case, absolute amounts, inactive states, the
// kinds a new proxy hides) and the row limit.
#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"
#include "qt/wallettxlistentry.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>

#include <functional>
#include <string>
#include <vector>

namespace {

using E = WalletTxListEntry;
using S = WalletTxListStatus;

// One row of the source model. The time is in seconds since the epoch, and the amount is signed,
// negative for money sent.
struct SourceRow
{
    const char* name;
    int type;
    qint64 time;
    bool watchOnly;
    const char* address;
    const char* label;
    qint64 amount;
    int state;
};

// The values are picked to fall on the filters' edges. Amounts of -100 and -99 lie on either side
// of a minimum of 100, and times 2000 and 4000 are the two ends of the date range, with 1000 and
// 5000 just outside.
const std::vector<SourceRow> rows = {
    {"recv", E::RecvWithAddress, 1000, false, "PAbcDEF", "Groceries", 500, S::Confirmed},
    {"send", E::SendToAddress, 2000, false, "Pxyz", "", -100, S::Confirmed},
    {"small", E::SendToAddress, 3000, false, "Pxyz", "", -99, S::Confirmed},
    {"watch", E::RecvWithAddress, 4000, true, "Pwatch", "Savings", 100, S::Confirming},
    {"denom", E::VeilmixDenominate, 5000, false, "", "", 0, S::Confirmed},
    {"viamix", E::RecvWithVeilmix, 5500, false, "", "", 10, S::Confirmed},
    {"mixed", E::Veilmixed, 6000, false, "Pmix", "", -300, S::Confirmed},
    {"conflict", E::RecvWithAddress, 7000, false, "Pc", "", 50, S::Conflicted},
    {"orphan", E::Generated, 8000, false, "Po", "", 50, S::NotAccepted},
};

// The source model belongs to the fixture, so it outlives the proxies that the test bodies create
// over it.
class FilterProxyTest : public ::testing::Test
{
public:
    QStandardItemModel source;
    TransactionFilterProxy proxy;

    void SetUp() override
    {
        for (const SourceRow& r : rows) {
            auto* item = new QStandardItem(QString::fromUtf8(r.name));
            item->setData(r.type, TransactionTableModel::EntryTypeRole);
            // Stored as a QDateTime, the same type that the date range is given in, not as the raw
            // seconds.
            item->setData(QDateTime::fromSecsSinceEpoch(r.time),
                          TransactionTableModel::EntryDateRole);
            item->setData(r.watchOnly, TransactionTableModel::WatchOnlyFlagRole);
            item->setData(QString(r.address), TransactionTableModel::CounterpartyRole);
            item->setData(QString(r.label), TransactionTableModel::CounterpartyLabelRole);
            item->setData(r.amount, TransactionTableModel::NetAmountRole);
            item->setData(r.state, TransactionTableModel::EntryStateRole);
            // The model takes ownership of the item, so it is not deleted here.
            source.appendRow(item);
        }
        proxy.setSourceModel(&source);
    }

    std::string Shown() const
    {
        std::string out;
        for (int i = 0; i < proxy.rowCount(); i++)
            out += (out.empty() ? "" : " ") + proxy.index(i, 0).data().toString().toStdString();
        return out;
    }
};

TEST_F(FilterProxyTest, EachFilterAcceptsItsRows)
{
    // Must stay unchanged while the table is in use, because one case keeps a pointer to its
    // characters.
    const std::string all = "recv send small watch denom viamix mixed conflict orphan";
    struct Case
    {
        const char* what;
        std::function<void(TransactionFilterProxy&)> set;
        const char* shown;
    };
    const std::vector<Case> cases = {
        // A new proxy hides RecvWithVeilmix and the four mixing kinds.
        {"defaults", [](TransactionFilterProxy&) {}, "recv send small watch mixed conflict orphan"},
        {"all types",
         [](TransactionFilterProxy& p) { p.setTypeMask(TransactionFilterProxy::AllTypes); },
         all.c_str()},
        {"one type",
         [](TransactionFilterProxy& p) {
             // The mask replaces the default one instead of adding to it, so the one bit set here
             // leaves just the two sent rows.
             p.setTypeMask(TransactionFilterProxy::typeBit(E::SendToAddress));
         },
         "send small"},
        {"dates inclusive",
         [](TransactionFilterProxy& p) {
             // All kinds are let through so that the dates alone decide. Of the times 1000 to
             // 8000, those at 2000, 3000 and 4000 remain, both ends included.
             p.setTypeMask(TransactionFilterProxy::AllTypes);
             p.setDateRange(QDateTime::fromSecsSinceEpoch(2000),
                            QDateTime::fromSecsSinceEpoch(4000));
         },
         "send small watch"},
        {"address, any case", [](TransactionFilterProxy& p) { p.setAddressFilter("abcdef"); },
         "recv"},
        {"label, any case", [](TransactionFilterProxy& p) { p.setAddressFilter("SAVINGS"); },
         "watch"},
        {"minimum is absolute", [](TransactionFilterProxy& p) { p.setMinimumAmount(100); },
         "recv send watch mixed"},
        {"only watch-only",
         [](TransactionFilterProxy& p) {
             p.setWatchOnlyMode(TransactionFilterProxy::OnlyWatchOnly);
         },
         "watch"},
        {"no watch-only",
         [](TransactionFilterProxy& p) { p.setWatchOnlyMode(TransactionFilterProxy::NoWatchOnly); },
         "recv send small mixed conflict orphan"},
        {"inactive hidden whatever the rest",
         [](TransactionFilterProxy& p) {
             // With every kind shown, the two rows that vanish, "conflict" and "orphan", can only
             // have gone because of their states.
             p.setTypeMask(TransactionFilterProxy::AllTypes);
             p.setInactiveShown(false);
         },
         "recv send small watch denom viamix mixed"},
    };
    for (const Case& c : cases) {
        // A new proxy for each case, so that no filter carries over and each expected list starts
        // from the defaults.
        TransactionFilterProxy fresh;
        fresh.setSourceModel(&source);
        c.set(fresh);
        std::string out;
        for (int i = 0; i < fresh.rowCount(); i++)
            out += (out.empty() ? "" : " ") + fresh.index(i, 0).data().toString().toStdString();
        // The joined names check the order as well as the choice: rows must come out in the order
        // of the source. The address case also shows that the text may match inside the address,
        // as "abcdef" does in "PAbcDEF".
        EXPECT_EQ(out, c.shown) << c.what;
    }
}

// Of the nine rows a new proxy hides "denom" and "viamix", which leaves seven, and the limit cuts
// these to six. Where fewer rows pass, as the two for "Pxyz" do, the limit has no effect.
TEST_F(FilterProxyTest, RowLimitCapsTheCount)
{
    TransactionFilterProxy limited;
    limited.setRowLimit(6);
    limited.setSourceModel(&source);
    EXPECT_EQ(limited.rowCount(), 6);  // seven accepted by default
    limited.setAddressFilter("Pxyz");
    EXPECT_EQ(limited.rowCount(), 2);
    // The limit alone does not filter again; the next count reads it.
    limited.setAddressFilter("");
    // A limit of -1 means no limit, so all seven accepted rows are counted again.
    limited.setRowLimit(-1);
    EXPECT_EQ(limited.rowCount(), 7);
}

}  // namespace
