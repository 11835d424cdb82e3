// History rows: the decomposition of every kind of wallet transaction, the status of every
// state, the order key and the row id, over the fixture wallet's history.
#include "qt/wallettxlistentry.h"

#include "chain/blockindex.h"
#include "support/history_wallet.h"
#include "util/amount.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::HistoryWallet;
using E = WalletTxListEntry;
using S = WalletTxListStatus;

// A thousandth of a coin, for expected amounts that are not whole coins: the "send" row debits 5 *
// COIN + MILL.
constexpr int64_t MILL = COIN / 1000;

// One expected row. A transaction with several rows has one case per row, and their order in the
// table is the order in which the rows must come.
struct RowCase
{
    const char* name;
    E::Type type;
    // The counterparty: "recv", "self", "watch", "foreign1", "foreign2" (their addresses),
    // another text as it stands.
    std::string party;
    // Money that leaves is negative, so a plain payment has a negative debit and a credit of 0,
    // and a receipt the reverse. Rows that pay back to the wallet carry both.
    int64_t debit;
    int64_t credit;
    int rowIndex;
    bool watchOnly;
};

class HistoryRowsTest : public ::testing::Test
{
public:
    HistoryWallet fixture;

    // Takes both locks for the lookup and the decomposition and gives them up on return; the rows
    // are returned by value.
    QList<E> Rows(const std::string& name)
    {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        return E::fromWalletTx(fixture.wallet.get(), fixture.Wtx(name));
    }

    // Turns the table's short name into the address the row should show. A text that is not in the
    // map, such as "Alice" or the empty one, is returned unchanged.
    std::string Party(const std::string& party) const
    {
        // Pointers to members rather than keys: the map is static and outlives each test's
        // fixture, so the key is read from the current fixture only at the lookup.
        static const std::map<std::string, CKeyID HistoryWallet::*> keys = {
            {"recv", &HistoryWallet::kRecv},         {"self", &HistoryWallet::kSelf},
            {"watch", &HistoryWallet::kWatch},       {"foreign1", &HistoryWallet::kForeign1},
            {"foreign2", &HistoryWallet::kForeign2},
        };
        auto it = keys.find(party);
        return it == keys.end() ? party : HistoryWallet::Address(fixture.*(it->second));
    }
};

// Compares each table case with the row at the same position, then checks that no transaction gave
// more rows than the table lists. Where both amounts are set, their sum is the net effect: "self"
// has 0.98 - 3 = -2.02 coins of debit and 2 coins of credit, which leaves -0.02.
TEST_F(HistoryRowsTest, EveryKindDecomposesIntoItsRows)
{
    // Rows in order per transaction; a transaction with several rows lists each.
    const std::vector<RowCase> cases = {
        {"receive", E::RecvWithAddress, "recv", 0, 10 * COIN, 0, false},
        // The change output gives no row; the fee goes on the payment.
        {"send", E::SendToAddress, "foreign1", -(5 * COIN + MILL), 0, 0, false},
        // Foreign outputs after the change output: the first emitted row is 0 and bears the fee.
        {"sendtwo", E::SendToAddress, "foreign1", -(COIN + 999 * MILL), 0, 0, false},
        {"sendtwo", E::SendToAddress, "foreign2", -2 * COIN, 0, 1, false},
        {"multisig", E::RecvFromOther, "Alice", 0, 3 * COIN, 0, false},
        {"self", E::SendToSelf, "", 98 * COIN / 100 - 3 * COIN, 2 * COIN, 0, false},
        {"denominate", E::VeilmixDenominate, "", -1000010000, 1000010000, 0, false},
        {"collateralpay", E::VeilmixCollateralPayment, "", -1000010000, 1000010000 - 1000000, 0,
         false},
        {"makecollaterals", E::VeilmixMakeCollaterals, "", 195990000 - 2 * COIN, 3000000, 0, false},
        {"createdenoms", E::VeilmixCreateDenominations, "", 1989998900 - 20 * COIN, 10000100, 0,
         false},
        {"vmsend", E::Veilmixed, "foreign2", -COIN, 0, 0, false},
        {"other", E::Other, "", -50 * COIN, 0, 0, false},
        {"coinbase_mature", E::Generated, "recv", 0, 50 * COIN, 0, false},
        // A coinstake gives one row whatever it pays; immature, its credit is owned - debit.
        {"coinstake_mature", E::Generated, "recv", 0, COIN, 0, false},
        {"coinstake_immature", E::Generated, "recv", 0, COIN, 0, false},
        {"watchreceive", E::RecvWithAddress, "watch", 0, 7 * COIN, 0, true},
        {"conflicted", E::RecvWithAddress, "recv", 0, COIN, 0, false},
        {"openblock", E::RecvWithAddress, "recv", 0, 2 * COIN, 0, false},
    };
    // Cases met so far per transaction, which is also the index of the next row to compare.
    // "sendtwo" comes twice: its first case reads row 0, its second row 1, and the count ends at
    // 2.
    std::map<std::string, int> seen;
    for (const RowCase& c : cases) {
        const QList<E> rows = Rows(c.name);
        const int k = seen[c.name]++;
        // Must stop the test, since rows[k] below would be out of range.
        ASSERT_LT(k, rows.size()) << c.name;
        const E& row = rows[k];
        SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(k));
        EXPECT_EQ(row.entryType, c.type);
        EXPECT_EQ(row.counterparty, Party(c.party));
        EXPECT_EQ(row.debitAmount, c.debit);
        EXPECT_EQ(row.creditAmount, c.credit);
        EXPECT_EQ(row.rowIndex, c.rowIndex);
        EXPECT_EQ(row.watchOnly, c.watchOnly);
        EXPECT_EQ(row.txHash, fixture.tx.at(c.name));
        EXPECT_EQ(row.txTime, fixture.Wtx(c.name).DisplayTime());
    }
    // Catches surplus rows, which the loop above never looks at: a change output shown as a second
    // row of "send" would give 2 against a count of 1.
    for (const auto& item : seen)
        EXPECT_EQ(Rows(item.first).size(), item.second) << item.first;
}

TEST_F(HistoryRowsTest, CoinbaseRowsAndListing)
{
    // A coinbase with two owned outputs: two rows 0 and 1; listed only once in the main chain.
    LOCK2(cs_main, fixture.wallet->cs_wallet);
    CTransaction cb;
    // The null outpoint of the only input is what makes this a coinbase.
    cb.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_2);
    cb.vout.emplace_back(COIN, HistoryWallet::Pay(fixture.kRecv));
    // This output belongs to nobody and gives no row. It stands between the owned ones to show
    // that rowIndex counts the rows given, not the outputs: the output at position 2 gets row 1.
    cb.vout.emplace_back(2 * COIN, CScript() << OP_RETURN);
    cb.vout.emplace_back(3 * COIN, HistoryWallet::Pay(fixture.kSelf));
    // The block comes first because the wallet's entry needs its hash to count as part of the main
    // chain.
    const uint256 hashBlock = fixture.chain.AddBlock({cb}, 1600003000).GetHash();
    fixture.Add("cb2", cb, hashBlock);
    const QList<E> rows = E::fromWalletTx(fixture.wallet.get(), fixture.Wtx("cb2"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].rowIndex, 0);
    EXPECT_EQ(rows[1].rowIndex, 1);
    EXPECT_EQ(rows[1].counterparty, HistoryWallet::Address(fixture.kSelf));
    EXPECT_TRUE(E::isListed(fixture.wallet.get(), fixture.Wtx("cb2")));
    // Being outside the main chain hides a coinbase, but the conflicted payment below stays
    // listed.
    EXPECT_FALSE(E::isListed(fixture.wallet.get(), fixture.Wtx("coinbase_orphan")));
    EXPECT_TRUE(E::isListed(fixture.wallet.get(), fixture.Wtx("conflicted")));
}

TEST_F(HistoryRowsTest, OutOfRangeCoinstakeFallsBackToOneOtherRow)
{
    LOCK2(cs_main, fixture.wallet->cs_wallet);
    // Each payment is MAX_MONEY_UNITS on its own, so only their sum, twice that, is out of range.
    // The empty first output marks the transaction as a coinstake.
    CTransaction stake = HistoryWallet::Make({fixture.Out("receive", 1)},
                                             {{CScript(), 0},
                                              {HistoryWallet::Pay(fixture.kRecv), MAX_MONEY_UNITS},
                                              {HistoryWallet::Pay(fixture.kRecv), MAX_MONEY_UNITS}},
                                             90);
    const uint256 hash = fixture.Add("hugestake", stake, uint256());
    // The plain decomposition throws; rowsOrFallback below meets the same transaction and must
    // give one neutral row in place of the exception.
    EXPECT_THROW((void)E::fromWalletTx(fixture.wallet.get(), fixture.Wtx("hugestake")),
                 std::runtime_error);
    const QList<E> rows = E::rowsOrFallback(fixture.wallet.get(), hash, fixture.Wtx("hugestake"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].entryType, E::Other);
    EXPECT_EQ(rows[0].netAmount(), 0);
}

// The expected status of a transaction's first row. lockValue is a height for OpenUntilBlock, a
// time for OpenUntilDate and 0 otherwise; confirmations is -1 for the conflicted and the orphaned
// cases.
struct StatusCase
{
    const char* name;
    S::State state;
    int64_t confirmations;
    bool inBalance;
    int64_t lockValue;
    int blocksToMaturity;
};

// Confirmations count the transaction's own block: "receive" at height 1 has 19 - 1 + 1 = 19. For
// the immature cases confirmations and blocksToMaturity add up to 11, the ten blocks and the one
// beyond: 5 + 6 and 3 + 8.
TEST_F(HistoryRowsTest, EveryStateOfTheStatus)
{
    // Best height 19; maturity 10 blocks, spendable one block deeper, where the pool takes it.
    const std::vector<StatusCase> cases = {
        {"receive", S::Confirmed, 19, true, 0, 0},
        {"confirming", S::Confirming, 8, true, 0, 0},
        {"unconfirmed", S::Unconfirmed, 0, false, 0, 0},
        // Offline only while in no block: a confirmed transaction nobody asked for is not.
        {"offline", S::Offline, 0, false, 0, 0},
        {"conflicted", S::Conflicted, -1, false, 0, 0},
        {"openblock", S::OpenUntilBlock, 0, false, 50, 0},
        {"opendate", S::OpenUntilDate, 0, false, 4000000000LL, 0},
        {"coinbase_mature", S::Confirmed, 19, true, 0, 0},
        {"coinbase_immature", S::Immature, 5, false, 0, 6},
        {"coinstake_mature", S::Confirmed, 18, true, 0, 0},
        {"coinstake_immature", S::MaturesWarning, 3, false, 0, 8},
        {"coinstake_orphan", S::NotAccepted, -1, false, 0, 0},
    };
    LOCK2(cs_main, fixture.wallet->cs_wallet);
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        QList<E> rows = E::fromWalletTx(fixture.wallet.get(), fixture.Wtx(c.name));
        ASSERT_FALSE(rows.isEmpty());
        E& row = rows[0];
        // A row fresh from fromWalletTx has no current status yet; it is refreshStatus that fills
        // listStatus, so it has to run before the checks below.
        EXPECT_TRUE(row.statusIsStale(fixture.wallet.get()));
        row.refreshStatus(fixture.wallet.get(), fixture.Wtx(c.name));
        EXPECT_FALSE(row.statusIsStale(fixture.wallet.get()));
        EXPECT_EQ(row.listStatus.state, c.state);
        EXPECT_EQ(row.listStatus.confirmations, c.confirmations);
        EXPECT_EQ(row.listStatus.inBalance, c.inBalance);
        EXPECT_EQ(row.listStatus.lockValue, c.lockValue);
        EXPECT_EQ(row.listStatus.blocksToMaturity, c.blocksToMaturity);
    }
    // A deep transaction no peer asked for stays Confirmed.
    fixture.wallet->mapRequestCount[fixture.tx["receive"]] = 0;
    // Built and refreshed anew, so that the status is worked out with the request count of 0 just
    // set.
    QList<E> rows = E::fromWalletTx(fixture.wallet.get(), fixture.Wtx("receive"));
    rows[0].refreshStatus(fixture.wallet.get(), fixture.Wtx("receive"));
    EXPECT_EQ(rows[0].listStatus.state, S::Confirmed);
}

// A status is a snapshot taken by refreshStatus. Blocks added later make statusIsStale true, and
// another refresh brings the row up to date.
TEST_F(HistoryRowsTest, ANewBlockMakesTheStatusStale)
{
    LOCK2(cs_main, fixture.wallet->cs_wallet);
    QList<E> rows = E::fromWalletTx(fixture.wallet.get(), fixture.Wtx("confirming"));
    rows[0].refreshStatus(fixture.wallet.get(), fixture.Wtx("confirming"));
    EXPECT_EQ(rows[0].listStatus.confirmations, 8);
    // Two blocks take the transaction from 8 confirmations, still Confirming, to 10, where it is
    // Confirmed.
    fixture.chain.AddBlock({}, 1600009000);
    fixture.chain.AddBlock({}, 1600009100);
    EXPECT_TRUE(rows[0].statusIsStale(fixture.wallet.get()));
    rows[0].refreshStatus(fixture.wallet.get(), fixture.Wtx("confirming"));
    EXPECT_EQ(rows[0].listStatus.state, S::Confirmed);
    EXPECT_EQ(rows[0].listStatus.confirmations, 10);
}

// The order key joins height, coinbase flag, time received and row index. The zero padding makes
// comparing the texts agree with comparing the numbers. "unconfirmed" has 2147483647, the largest
// 32-bit int, as its height and so sorts after any block; "coinstake_orphan" has 20, one above the
// best height of 19.
TEST_F(HistoryRowsTest, OrderKeysAndRowIds)
{
    LOCK2(cs_main, fixture.wallet->cs_wallet);
    struct KeyCase
    {
        const char* name;
        const char* height;
        const char* coinbase;
    };
    const std::vector<KeyCase> cases = {
        {"receive", "0000000001", "0"},          {"coinbase_mature", "0000000001", "1"},
        {"coinstake_mature", "0000000002", "0"}, {"unconfirmed", "2147483647", "0"},
        {"coinstake_orphan", "0000000020", "0"},
    };
    for (const KeyCase& c : cases) {
        QList<E> rows = E::fromWalletTx(fixture.wallet.get(), fixture.Wtx(c.name));
        rows[0].refreshStatus(fixture.wallet.get(), fixture.Wtx(c.name));
        // Room for the ten digits of the largest 32-bit value and the terminator.
        char received[16];
        snprintf(received, sizeof(received), "%010u", fixture.Wtx(c.name).nTimeReceived);
        EXPECT_EQ(rows[0].listStatus.orderKey,
                  std::string(c.height) + "-" + c.coinbase + "-" + received + "-000")
            << c.name;
    }
    QList<E> rows = E::fromWalletTx(fixture.wallet.get(), fixture.Wtx("sendtwo"));
    // The order key is part of the status, so this row needs its own refresh before the key is
    // read.
    rows[1].refreshStatus(fixture.wallet.get(), fixture.Wtx("sendtwo"));
    // Only the last four characters are compared, the part that tells apart the rows of one
    // transaction.
    EXPECT_EQ(rows[1].listStatus.orderKey.substr(rows[1].listStatus.orderKey.size() - 4), "-001");

    const uint256 hash(
        std::string("00000000000000000000000000000000000000000000000000000000000a1b2c"));
    // Three digits are the least width, not a limit: 7 is padded to 007, while 1234 below keeps
    // all four digits.
    EXPECT_EQ(E::formatRowId(hash, 7).toStdString(),
              "00000000000000000000000000000000000000000000000000000000000a1b2c-007");
    EXPECT_EQ(E::formatRowId(hash, 1234).toStdString(),
              "00000000000000000000000000000000000000000000000000000000000a1b2c-1234");
    EXPECT_EQ(rows[1].rowId(), E::formatRowId(fixture.tx["sendtwo"], 1));
}

}  // namespace
