// Change outputs, the spent-flag check and repair against the transaction index, and the
// address groupings and balances, on a wallet following a small chain.
#include "chain/base58check.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int64_t T0 = 1700000000;

class WalletChangeTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        foreign = ForeignScript();
    }
    const CBlock& Connect(const std::vector<CTransaction>& vtx)
    {
        const CBlock& block = chain.AddBlock(vtx, T0 - 50000);
        for (const CTransaction& tx : block.vtx)
            wallet->SyncTransaction(tx, &block, true);
        return block;
    }
    void ToPool(const CTransaction& tx)
    {
        chain.mapPool[tx.GetHash()] = tx;
        wallet->SyncTransaction(tx, nullptr, true);
    }
    static CTxDestination Dest(const CScript& script)
    {
        CTxDestination dest;
        EXPECT_TRUE(ExtractScriptDestination(script, dest));
        return dest;
    }
    const CWalletTx* Wtx(const CTransaction& tx) const
    {
        return wallet->FindWalletTx(tx.GetHash());
    }
    // Address texts, so that failures print.
    static std::string Text(const CScript& script)
    {
        return CBase58Address(Dest(script)).ToString();
    }
    static std::set<std::set<std::string>> Texts(const std::set<std::set<CTxDestination>>& groups)
    {
        std::set<std::set<std::string>> out;
        for (const auto& group : groups) {
            std::set<std::string> g;
            for (const CTxDestination& dest : group)
                g.insert(CBase58Address(dest).ToString());
            out.insert(g);
        }
        return out;
    }

    CScript foreign;
};

}  // namespace

// An output to a wallet key counts as change until its address gets a label; the change of a
// transaction sums those outputs and refuses values outside the money range.
TEST_F(WalletChangeTest, ChangeIsAnUnlabelledWalletOutput)
{
    const CScript mine = NewScript();
    const CScript labelled = NewScript();
    ASSERT_TRUE(wallet->SetAddressLabel(Dest(labelled), "savings"));
    CTransaction tx = Payment({{mine, 3 * COIN}, {labelled, 4 * COIN}, {foreign, 5 * COIN}}, 1);
    EXPECT_TRUE(wallet->IsChange(tx.vout[0]));
    EXPECT_FALSE(wallet->IsChange(tx.vout[1]));
    EXPECT_FALSE(wallet->IsChange(tx.vout[2]));
    EXPECT_EQ(wallet->GetChange(tx), 3 * COIN);
    ASSERT_TRUE(wallet->SetAddressLabel(Dest(mine), "now labelled"));
    EXPECT_FALSE(wallet->IsChange(tx.vout[0]));
    EXPECT_EQ(wallet->GetChange(tx), 0);

    tx.vout[2].nValue = MAX_MONEY + 1;
    EXPECT_THROW((void)wallet->GetChange(tx), std::runtime_error);
}

// The check and the repair against the index: flags that agree give nothing; a coin the wallet
// calls spent but the index does not is a lost coin, one the index calls spent is a spent
// coin; check mode counts and logs them, repair mode also fixes and stores the flags. A
// transaction without an index record, and a coin that the wallet's own transaction in the
// memory pool spends, are left alone.
TEST_F(WalletChangeTest, SpentFlagsAreCheckedAndRepairedAgainstTheIndex)
{
    const CTransaction a = Payment({{NewScript(), 2 * COIN}, {foreign, COIN}}, 1);
    const CTransaction b = Payment({{NewScript(), 3 * COIN}, {NewScript(), 4 * COIN}}, 2);
    const CTransaction c = Payment({{NewScript(), 6 * COIN}}, 3);
    Connect({a, b, c});
    const CTransaction unindexed = Payment({{NewScript(), 5 * COIN}}, 4);
    ToPool(unindexed);
    chain.mapTxSpends[a.GetHash()] = {false, false};
    chain.mapTxSpends[b.GetHash()] = {false};  // shorter than the outputs: the rest unspent
    chain.mapTxSpends[c.GetHash()] = {false};

    struct Run
    {
        bool fCheckOnly;
        int nMismatch;
        int64_t nAmount;
    };
    auto run = [&](bool fCheckOnly) {
        Run r{fCheckOnly, -1, -1};
        wallet->FixSpentCoins(r.nMismatch, r.nAmount, fCheckOnly);
        return r;
    };
    for (bool fCheckOnly : {true, false}) {
        const Run r = run(fCheckOnly);
        EXPECT_EQ(r.nMismatch, 0);
        EXPECT_EQ(r.nAmount, 0);
    }

    // Wrong both ways: a's first output flagged spent, b's second spent on the chain; the
    // unindexed transaction flagged spent too; c's coin spent by the wallet's own pool spend.
    {
        LOCK(wallet->cs_wallet);
        wallet->mapWallet[a.GetHash()].MarkSpent(0);
        wallet->mapWallet[unindexed.GetHash()].MarkSpent(0);
    }
    chain.mapTxSpends[b.GetHash()] = {false, true};
    ToPool(Spend({COutPoint(c.GetHash(), 0)}, {{foreign, 6 * COIN - 100000}}, T0));
    ASSERT_TRUE(Wtx(c)->IsSpent(0));

    const Run check = run(true);
    EXPECT_EQ(check.nMismatch, 2);
    EXPECT_EQ(check.nAmount, 2 * COIN + 4 * COIN);
    EXPECT_TRUE(Wtx(a)->IsSpent(0));
    EXPECT_FALSE(Wtx(b)->IsSpent(1));
    const std::string log = LogText();
    EXPECT_NE(log.find("FixSpentCoins found lost coin 2.00 TZX " + a.GetHash().ToString() +
                       "[0], repair not attempted\n"),
              std::string::npos);
    EXPECT_NE(log.find("FixSpentCoins found spent coin 4.00 TZX " + b.GetHash().ToString() +
                       "[1], repair not attempted\n"),
              std::string::npos);

    const Run repair = run(false);
    EXPECT_EQ(repair.nMismatch, 2);
    EXPECT_EQ(repair.nAmount, 6 * COIN);
    EXPECT_NE(LogText().find("FixSpentCoins found spent coin 4.00 TZX " + b.GetHash().ToString() +
                             "[1], repairing\n"),
              std::string::npos);
    EXPECT_EQ(run(true).nMismatch, 0);
    EXPECT_TRUE(Wtx(unindexed)->IsSpent(0));

    // Stored: after a restart the repaired flags hold, and the untouched ones too.
    Open();
    EXPECT_FALSE(Wtx(a)->IsSpent(0));
    EXPECT_TRUE(Wtx(b)->IsSpent(1));
    EXPECT_TRUE(Wtx(c)->IsSpent(0));
}

// Two payments received on two addresses and spent together with change to a third form one
// group; an address never spent from stays alone. Balances per address count confirmed
// payments and the wallet's own unconfirmed change, not others' unconfirmed payments, and a
// spent output adds nothing.
TEST_F(WalletChangeTest, LinkedAddressesAreGroupedAndBalancedPerAddress)
{
    const CScript scriptA = NewScript(), scriptB = NewScript(), scriptC = NewScript(),
                  scriptD = NewScript(), scriptE = NewScript();
    const CTransaction payA = Payment({{scriptA, 2 * COIN}}, 1);
    const CTransaction payB = Payment({{scriptB, 3 * COIN}}, 2);
    const CTransaction payD = Payment({{scriptD, 7 * COIN}}, 3);
    Connect({payA, payB, payD});
    const CTransaction spend = Spend({COutPoint(payA.GetHash(), 0), COutPoint(payB.GetHash(), 0)},
                                     {{foreign, 4 * COIN}, {scriptC, COIN - 100000}}, T0);
    ToPool(spend);
    ToPool(Payment({{scriptE, 9 * COIN}}, 4));

    std::set<std::set<CTxDestination>> groups;
    {
        LOCK(wallet->cs_wallet);
        groups = wallet->GroupLinkedAddresses();
    }
    const std::set<std::set<std::string>> expected = {
        {Text(scriptA), Text(scriptB), Text(scriptC)}, {Text(scriptD)}, {Text(scriptE)}};
    EXPECT_EQ(Texts(groups), expected);

    std::map<std::string, int64_t> balances;
    for (const auto& entry : wallet->BalancesByAddress())
        balances[CBase58Address(entry.first).ToString()] = entry.second;
    const std::map<std::string, int64_t> expectedBalances = {{Text(scriptA), 0},
                                                             {Text(scriptB), 0},
                                                             {Text(scriptC), COIN - 100000},
                                                             {Text(scriptD), 7 * COIN}};
    EXPECT_EQ(balances, expectedBalances);
}
