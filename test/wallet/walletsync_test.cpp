#include "testonly/testresets.h"
#include "util/time.h"
#include "wallet/coinselection.h"
#include "wallet/walletmixing.h"
#include "wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int64_t T0 = 1700000000;

// GetBalance, GetUnconfirmedBalance, GetImmatureBalance, GetStake, GetNewlyMinted,
// GetWatchOnlyBalance, GetUnconfirmedWatchOnlyBalance, GetWatchOnlyStake,
// GetImmatureWatchOnlyBalance.
typedef std::array<int64_t, 9> Balances;

Balances NineBalances(const CWallet& w)
{
    return {w.GetBalance(),
            w.GetUnconfirmedBalance(),
            w.GetImmatureBalance(),
            w.GetStake(),
            w.GetNewlyMinted(),
            w.GetWatchOnlyBalance(),
            w.GetUnconfirmedWatchOnlyBalance(),
            w.GetWatchOnlyStake(),
            w.GetImmatureWatchOnlyBalance()};
}

std::string BalancesText(const Balances& b)
{
    std::string s;
    for (int64_t v : b)
        s += std::to_string(v) + " ";
    return s;
}

struct Snapshot
{
    std::vector<int64_t> vBalances;
    std::set<std::tuple<uint256, int, int, bool>> setUnspent;
    size_t nPoolSize = 0;

    bool operator==(const Snapshot& o) const
    {
        return vBalances == o.vBalances && setUnspent == o.setUnspent && nPoolSize == o.nPoolSize;
    }
    std::string Text() const
    {
        std::string s;
        for (int64_t v : vBalances)
            s += std::to_string(v) + " ";
        return s + "| " + std::to_string(setUnspent.size()) + " unspent | pool " +
               std::to_string(nPoolSize);
    }
};

class WalletSyncTest : public WalletObjectTest
{
public:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        OverrideClockTime(T0);
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        mine = NewScript();
        mine2 = NewScript();
        watched = ForeignScript();
        ASSERT_TRUE(wallet->AddWatchScript(watched));
        foreign = ForeignScript();
        chain.AddBlock({Payment({{foreign, COIN}}, 999)}, T0 - 10000);
    }

    void TearDown() override
    {
        nVeilmixRounds = 2;
        WalletObjectTest::TearDown();
    }

    // As the chain code raises them.
    void ToPool(const CTransaction& tx)
    {
        chain.mapPool[tx.GetHash()] = tx;
        wallet->SyncTransaction(tx, nullptr, true);
    }
    const CBlock& Connect(const std::vector<CTransaction>& vtx, uint32_t nTime)
    {
        const CBlock& block = chain.AddBlock(vtx, nTime);
        for (const CTransaction& tx : block.vtx)
            wallet->SyncTransaction(tx, &block, true);
        return block;
    }
    void DisconnectTip()
    {
        const CBlock& block = chain.DisconnectTip();
        for (const CTransaction& tx : block.vtx)
            wallet->SyncTransaction(tx, &block, false);
    }
    void EmptyBlocks(int n)
    {
        for (int i = 0; i < n; i++)
            Connect({}, T0);
    }

    const CWalletTx* Wtx(const CTransaction& tx) const
    {
        return wallet->FindWalletTx(tx.GetHash());
    }

    Snapshot Read() const
    {
        const CWallet& w = *wallet;
        Snapshot s;
        const Balances nine = NineBalances(w);
        s.vBalances.assign(nine.begin(), nine.end());
        for (int64_t n : {w.GetMixedBalance(), w.GetMixableBalance(),
                          w.GetDenominationBalance(false), w.GetDenominationBalance(true)})
            s.vBalances.push_back(n);
        // What getinfo reads: the balances from one look-up, the version, the pool.
        AppendInfoFigures(s, wallet->ReadInfoFigures());
        std::vector<CSpendableOutput> vCoins;
        w.ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
        std::vector<CSpendableOutput> vChange;
        {
            LOCK2(cs_main, w.cs_wallet);
            w.ListUnconfirmedChange(vChange, nullptr, OUTPUTS_ALL);
        }
        vCoins.insert(vCoins.end(), vChange.begin(), vChange.end());
        for (const CSpendableOutput& out : vCoins)
            s.setUnspent.emplace(out.tx->GetHash(), out.i, out.nDepth, out.fSpendable);
        LOCK(w.cs_wallet);
        s.nPoolSize = w.setKeyPool.size();
        return s;
    }
    static void AppendInfoFigures(Snapshot& s, const CWalletInfoFigures& f)
    {
        const CWalletBalances& b = f.balances;
        for (int64_t n : {b.nTrusted, b.nMixed, b.nNewlyMinted, b.nStake,
                          static_cast<int64_t>(f.nVersion), f.nPoolSize, f.nOldestPoolTime})
            s.vBalances.push_back(n);
    }
    // getinfo's figures and getbalance's balance as a reader without the locks finds them,
    // each empty when nothing kept holds.
    struct Kept
    {
        Snapshot info;
        Snapshot balance;
    };
    Kept ReadKept() const
    {
        Kept k;
        CWalletInfoFigures figures;
        int64_t nBalance = 0;
        if (wallet->ReadKeptInfoFigures(figures))
            AppendInfoFigures(k.info, figures);
        if (wallet->ReadKeptBalance(nBalance))
            k.balance.vBalances.push_back(nBalance);
        return k;
    }
    // What was found equals the fresh walk's figures; with fFound, both were found.
    static void ExpectKeptAgree(const Kept& kept, const Snapshot& fresh, bool fFound)
    {
        Snapshot info;
        // After the nine balances and the four mixing ones.
        info.vBalances.assign(fresh.vBalances.begin() + 13, fresh.vBalances.begin() + 20);
        Snapshot balance;
        balance.vBalances.push_back(fresh.vBalances[0]);
        if (fFound || !kept.info.vBalances.empty()) {
            EXPECT_EQ(kept.info, info) << kept.info.Text() << " vs " << info.Text();
        }
        if (fFound || !kept.balance.vBalances.empty()) {
            EXPECT_EQ(kept.balance, balance) << kept.balance.Text() << " vs " << balance.Text();
        }
    }
    // The same figures with every cached answer dropped first.
    Snapshot ReadFresh()
    {
        wallet->InvalidateCaches();
        return Read();
    }

    static CTransaction Coinbase(const CScript& script, int64_t nValue, uint32_t nSeed)
    {
        CTransaction tx;
        tx.nTime = T0 + nSeed;
        tx.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_2);
        tx.vin[0].scriptSig << static_cast<int64_t>(nSeed);
        tx.vout.emplace_back(nValue, script);
        return tx;
    }
    static CTransaction Coinstake(const COutPoint& prevout, const CScript& script, int64_t nValue)
    {
        CTransaction tx;
        tx.nTime = T0 + 5;
        tx.vin.emplace_back(prevout.hash, prevout.n, CScript() << OP_1);
        tx.vout.emplace_back(0, CScript());
        tx.vout.emplace_back(nValue, script);
        return tx;
    }

    CScript mine;
    CScript mine2;
    CScript watched;
    CScript foreign;
};

}  // namespace

// A scripted run of pool, connect and disconnect notifications per scenario: the wallet's
// transactions, spent flags and the nine balances after it.
TEST_F(WalletSyncTest, ScriptedNotificationsGiveTheNineBalances)
{
    struct Scenario
    {
        const char* name;
        std::function<void(WalletSyncTest&)> run;
        size_t nWalletTxs;
        Balances expected;
    };
    const std::vector<Scenario> scenarios = {
        {"payment in the pool is unconfirmed",
         [](WalletSyncTest& t) {
             t.ToPool(Payment({{t.mine, 5 * COIN}}, 1));
         },
         1,
         {0, 5 * COIN, 0, 0, 0, 0, 0, 0, 0}},
        {"payment in a block is confirmed",
         [](WalletSyncTest& t) {
             const CTransaction tx = Payment({{t.mine, 5 * COIN}}, 1);
             t.ToPool(tx);
             t.Connect({tx}, T0);
         },
         1,
         {5 * COIN, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a foreign payment is not the wallet's",
         [](WalletSyncTest& t) {
             t.Connect({Payment({{t.foreign, 5 * COIN}}, 1)}, T0);
         },
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"watch-only payments, pool then block",
         [](WalletSyncTest& t) {
             t.ToPool(Payment({{t.watched, 3 * COIN}}, 1));
             t.Connect({Payment({{t.watched, 2 * COIN}}, 2)}, T0);
         },
         2,
         {0, 0, 0, 0, 0, 2 * COIN, 3 * COIN, 0, 0}},
        // Matured where the pool takes its spend: one block deeper than the maturity of 10.
        {"an immature coinbase, still so at the maturity depth, then matured",
         [](WalletSyncTest& t) {
             t.Connect({Coinbase(t.mine, 7 * COIN, 1)}, T0);
             const Balances b = NineBalances(*t.wallet);
             EXPECT_EQ(b, (Balances{0, 0, 7 * COIN, 0, 7 * COIN, 0, 0, 0, 0})) << BalancesText(b);
             t.EmptyBlocks(9);
             const Balances b10 = NineBalances(*t.wallet);
             EXPECT_EQ(b10, (Balances{0, 0, 7 * COIN, 0, 7 * COIN, 0, 0, 0, 0}))
                 << BalancesText(b10);
             t.EmptyBlocks(1);
         },
         1,
         {7 * COIN, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Newly minted counts every ownership kind; the immature balance only spendable ones.
        {"a watch-only coinbase is immature watch-only credit",
         [](WalletSyncTest& t) { t.Connect({Coinbase(t.watched, 4 * COIN, 1)}, T0); },
         1,
         {0, 0, 0, 0, 4 * COIN, 0, 0, 0, 4 * COIN}},
        {"a coinstake stakes, its disconnect gives the coin back",
         [](WalletSyncTest& t) {
             const CTransaction fund = Payment({{t.mine, 5 * COIN}}, 1);
             t.Connect({fund}, T0);
             const CTransaction stake = Coinstake(COutPoint(fund.GetHash(), 0), t.mine2, 6 * COIN);
             t.Connect({stake}, T0);
             const Balances b = NineBalances(*t.wallet);
             EXPECT_EQ(b, (Balances{0, 0, 0, 6 * COIN, 0, 0, 0, 0, 0})) << BalancesText(b);
             EXPECT_TRUE(t.Wtx(fund)->IsSpent(0));
             t.DisconnectTip();
             EXPECT_FALSE(t.Wtx(fund)->IsSpent(0));
         },
         2,
         {5 * COIN, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"spending with unconfirmed change keeps the change spendable",
         [](WalletSyncTest& t) {
             const CTransaction fund = Payment({{t.mine, 10 * COIN}}, 1);
             t.Connect({fund}, T0);
             const CTransaction spend =
                 Spend({COutPoint(fund.GetHash(), 0)},
                       {{t.foreign, 4 * COIN}, {t.mine2, 59 * COIN / 10}}, T0 + 1);
             t.ToPool(spend);
             EXPECT_TRUE(t.Wtx(fund)->IsSpent(0));
             std::list<std::pair<CTxDestination, int64_t>> received, sent;
             int64_t nFee = 0;
             std::string strAccount;
             t.Wtx(spend)->GetAmounts(received, sent, nFee, strAccount, OWNERSHIP_ALL);
             EXPECT_EQ(nFee, COIN / 10);
             ASSERT_EQ(sent.size(), 1u);
             EXPECT_EQ(sent.front().second, 4 * COIN);
             EXPECT_TRUE(received.empty());
         },
         2,
         {59 * COIN / 10, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"with -confchange the unconfirmed change waits",
         [](WalletSyncTest& t) {
             fRequireChangeConfirm = true;
             const CTransaction fund = Payment({{t.mine, 10 * COIN}}, 1);
             t.Connect({fund}, T0);
             t.ToPool(Spend({COutPoint(fund.GetHash(), 0)},
                            {{t.foreign, 4 * COIN}, {t.mine2, 6 * COIN}}, T0 + 1));
         },
         2,
         {0, 6 * COIN, 0, 0, 0, 0, 0, 0, 0}},
        {"a disconnected payment leaves the balance",
         [](WalletSyncTest& t) {
             t.Connect({Payment({{t.mine, 5 * COIN}}, 1)}, T0);
             t.DisconnectTip();
         },
         1,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a payment below -mininput is not the wallet's",
         [](WalletSyncTest& t) {
             nMinInputValue = 1000;
             t.Connect({Payment({{t.mine, 999}}, 1)}, T0);
             t.Connect({Payment({{t.mine, 1000}}, 2)}, T0);
         },
         1,
         {1000, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        TearDown();
        chain = CTestChain();
        SetUp();
        s.run(*this);
        {
            LOCK(wallet->cs_wallet);
            EXPECT_EQ(wallet->mapWallet.size(), s.nWalletTxs);
        }
        const Balances b = NineBalances(*wallet);
        EXPECT_EQ(b, s.expected) << BalancesText(b);
        // The same figures from the file after a restart.
        Close();
        ASSERT_EQ(Open(), WALLET_LOAD_OK);
        EXPECT_EQ(NineBalances(*wallet), s.expected);
    }
}

// Each wallet transaction passes AddToWallet twice for a pool admission or connected block: the
// second pass reports an update with nothing new.
TEST_F(WalletSyncTest, NotificationsLogAndSignalEachPass)
{
    std::vector<ChangeType> changes;
    wallet->NotifyTransactionChanged.connect(
        [&](CWallet*, const uint256&, ChangeType ct) { changes.push_back(ct); });
    const CTransaction tx = Payment({{mine, COIN}}, 1);
    const std::string hex = tx.GetHash().ToString();
    ToPool(tx);
    EXPECT_EQ(changes, (std::vector<ChangeType>{CT_NEW, CT_UPDATED}));
    const std::string log = LogText();
    EXPECT_NE(log.find("AddToWallet " + hex + "  new\n"), std::string::npos);
    EXPECT_NE(log.find("AddToWallet " + hex + "  \n"), std::string::npos);
    Connect({tx}, T0);
    EXPECT_NE(LogText().find("AddToWallet " + hex + "  update\n"), std::string::npos);
    // Offering it again without update adds nothing and logs nothing.
    const size_t nLog = LogText().size();
    EXPECT_FALSE(wallet->AddIfMine(tx, nullptr, false));
    EXPECT_EQ(LogText().size(), nLog);
    EXPECT_TRUE(wallet->UpdatedTransaction(tx.GetHash()));
    EXPECT_FALSE(wallet->UpdatedTransaction(uint256(std::string("12"))));
}

// Smart times: an old block is shown at its time, but never before the newest entry within 300
// seconds of the arrival, and never after the arrival.
TEST_F(WalletSyncTest, SmartTimes)
{
    struct Case
    {
        const char* name;
        int64_t nEarlierEntry;  // 0: the wallet is empty
        int64_t nBlockTime;
        int64_t nExpected;
    };
    const std::vector<Case> cases = {
        {"old block, empty wallet: the block time", 0, T0 - 36000, T0 - 36000},
        {"old block, newest entry an hour ago: that entry", T0 - 3600, T0 - 36000, T0 - 3600},
        {"block ten minutes after arrival: the arrival", 0, T0 + 600, T0},
        {"newest entry later than tolerated is passed over", T0 + 1000, T0 - 36000, T0 - 36000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        chain = CTestChain();
        SetUp();
        if (c.nEarlierEntry) {
            OverrideClockTime(c.nEarlierEntry);
            ToPool(Payment({{mine, COIN}}, 1));
            OverrideClockTime(T0);
        }
        const CTransaction tx = Payment({{mine, 2 * COIN}}, 2);
        Connect({tx}, static_cast<uint32_t>(c.nBlockTime));
        EXPECT_EQ(Wtx(tx)->nTimeSmart, c.nExpected);
        EXPECT_EQ(Wtx(tx)->nTimeReceived, T0);
    }
    // A pool transaction is shown at its arrival.
    const CTransaction pooled = Payment({{mine, COIN}}, 3);
    ToPool(pooled);
    EXPECT_EQ(Wtx(pooled)->nTimeSmart, T0);
    // A later merge without a block keeps the known block.
    const CTransaction tx = Payment({{mine, COIN}}, 4);
    const CBlock& block = Connect({tx}, T0);
    ToPool(tx);
    EXPECT_EQ(Wtx(tx)->hashBlock, block.GetHash());
    EXPECT_EQ(Wtx(tx)->nIndex, 0);
}

// Two loaded wallet transactions spending one outpoint are each other's conflicts; the one with
// the lower order position lends the other its notes and times.
TEST_F(WalletSyncTest, LoadedDoubleSpendsConflict)
{
    const CTransaction fund = Payment({{mine, 10 * COIN}}, 1);
    Connect({fund}, T0);
    const CTransaction a = Spend({COutPoint(fund.GetHash(), 0)}, {{foreign, 9 * COIN}}, T0 + 1);
    const CTransaction b = Spend({COutPoint(fund.GetHash(), 0)}, {{foreign, 8 * COIN}}, T0 + 2);
    ToPool(a);
    {
        LOCK(wallet->cs_wallet);
        wallet->mapWallet[a.GetHash()].mapValue["comment"] = "first";
        ASSERT_TRUE(wallet->mapWallet[a.GetHash()].SaveToFile());
    }
    OverrideClockTime(T0 + 100);
    wallet->SyncTransaction(b, nullptr, true);
    // While running, the spends index holds only what was loaded.
    EXPECT_TRUE(Wtx(a)->ConflictingTxids().empty());
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_EQ(Wtx(a)->ConflictingTxids(), (std::set<uint256>{b.GetHash()}));
    EXPECT_EQ(Wtx(b)->ConflictingTxids(), (std::set<uint256>{a.GetHash()}));
    EXPECT_EQ(Wtx(b)->mapValue.at("comment"), "first");
    EXPECT_EQ(Wtx(b)->nTimeSmart, Wtx(a)->nTimeSmart);
    EXPECT_EQ(Wtx(b)->nTimeReceived, T0 + 100);
}

// After a restart the stored locator starts the rescan where the wallet stopped, and the rescan
// finds a transaction the wallet never heard of.
TEST_F(WalletSyncTest, RestartRescanFindsAPlantedTransaction)
{
    Connect({}, T0);
    {
        LOCK(cs_main);
        wallet->SetBestChain(chain.LocatorOf(chain.BestEntry()));
    }
    const int nStoredHeight = chain.BestHeight();
    Close();
    const CTransaction planted = Payment({{mine, 3 * COIN}}, 7);
    chain.AddBlock({}, T0);
    const CBlock& block = chain.AddBlock({Payment({{foreign, COIN}}, 8), planted}, T0);

    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_EQ(Wtx(planted), nullptr);
    const CBlockIndexEntry* pstart = wallet->RescanStartEntry(false);
    ASSERT_NE(pstart, nullptr);
    EXPECT_EQ(pstart->nHeight, nStoredHeight);
    EXPECT_EQ(wallet->RescanBlocks(pstart, true), 1);
    ASSERT_NE(Wtx(planted), nullptr);
    EXPECT_EQ(Wtx(planted)->hashBlock, block.GetHash());
    EXPECT_EQ(Wtx(planted)->nIndex, 1);
    EXPECT_EQ(wallet->GetBalance(), 3 * COIN);
    EXPECT_EQ(wallet->RescanStartEntry(true)->nHeight, 0);
}

// A transaction whose record cannot be written holds the locator back, so that after a restart
// the rescan finds it again.
TEST_F(WalletSyncTest, FailedTransactionWriteHoldsTheLocator)
{
    Connect({}, T0);
    {
        LOCK(cs_main);
        wallet->SetBestChain(chain.LocatorOf(chain.BestEntry()));
    }
    const int nStoredHeight = chain.BestHeight();
    const CTransaction tx = Payment({{mine, 3 * COIN}}, 7);
    const CBlock& block = chain.AddBlock({tx}, T0);
    SetDatabaseWriteFaultForTests([] { return EIO; });
    wallet->SyncTransaction(tx, &block, true);
    SetDatabaseWriteFaultForTests(nullptr);
    EXPECT_TRUE(wallet->HasUnsavedTransaction());
    {
        LOCK(cs_main);
        wallet->SetBestChain(chain.LocatorOf(chain.BestEntry()));
    }
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_EQ(Wtx(tx), nullptr);
    const CBlockIndexEntry* pstart = wallet->RescanStartEntry(false);
    EXPECT_EQ(pstart->nHeight, nStoredHeight);
    EXPECT_EQ(wallet->RescanBlocks(pstart, true), 1);
    EXPECT_NE(Wtx(tx), nullptr);
}

// The rescan skips blocks older than two hours before the first key.
TEST_F(WalletSyncTest, RescanSkipsBlocksBeforeTheFirstKey)
{
    ASSERT_TRUE(wallet->RemoveWatchScript(watched));
    const CTransaction tooOld = Payment({{mine, COIN}}, 1);
    const CTransaction justIn = Payment({{mine, COIN}}, 2);
    chain.AddBlock({tooOld}, T0 - 7201);
    chain.AddBlock({justIn}, T0 - 7200);
    struct Case
    {
        const char* name;
        int64_t nTimeFirstKey;
        int nFound;
    };
    for (const Case& c : std::vector<Case>{{"keys from T0", T0, 1},
                                           {"no usable birthday (1)", 1, 2},
                                           {"no key time (0)", 0, 2}}) {
        SCOPED_TRACE(c.name);
        LOCK(wallet->cs_wallet);
        wallet->nTimeFirstKey = c.nTimeFirstKey;
        EXPECT_EQ(wallet->RescanBlocks(chain.GenesisEntry(), true), c.nFound);
    }
}

// Reaccept: a wallet transaction in neither chain nor pool is submitted again; an output the
// index shows spent by a stranger is marked spent, logged and stored.
TEST_F(WalletSyncTest, ReacceptResubmitsAndRepairsSpentCoins)
{
    const CTransaction fund = Payment({{mine, 10 * COIN}, {mine2, 2 * COIN}}, 1);
    Connect({fund}, T0);
    const CTransaction lost = Payment({{mine, COIN}}, 2);
    ToPool(lost);
    chain.mapPool.clear();
    chain.mapTxSpends[fund.GetHash()] = {false, true};
    wallet->ReacceptWalletTransactions();
    EXPECT_EQ(chain.mapPool.count(lost.GetHash()), 1u);
    EXPECT_FALSE(Wtx(fund)->IsSpent(0));
    EXPECT_TRUE(Wtx(fund)->IsSpent(1));
    EXPECT_NE(LogText().find("ReacceptWalletTransactions found spent coin 12.00 TZX " +
                             fund.GetHash().ToString()),
              std::string::npos);
    Close();
    ASSERT_EQ(Open(), WALLET_LOAD_OK);
    EXPECT_TRUE(Wtx(fund)->IsSpent(1));
}

// Resending: the first unforced call relays nothing; forced, every pool transaction goes out,
// oldest first, and confirmed ones never.
TEST_F(WalletSyncTest, ResendRelaysPoolTransactionsOldestFirst)
{
    OverrideClockTime(T0 + 50);
    const CTransaction later = Payment({{mine, COIN}}, 1);
    ToPool(later);
    OverrideClockTime(T0);
    const CTransaction earlier = Payment({{mine, COIN}}, 2);
    ToPool(earlier);
    Connect({Payment({{mine, COIN}}, 3)}, T0);
    wallet->ResendWalletTransactions(false);
    EXPECT_TRUE(chain.vRelayed.empty());
    wallet->ResendWalletTransactions(true);
    EXPECT_EQ(chain.vRelayed, (std::vector<uint256>{earlier.GetHash(), later.GetHash()}));
}

// "-walletnotify" runs once per pass, with every "%s" replaced by the id.
TEST_F(WalletSyncTest, WalletNotifyRunsTheCommandPerPass)
{
    const boost::filesystem::path out = dataDir / "notified.txt";
    SetOptions({"-keypool=5", "-walletnotify=echo %s-%s >> '" + out.string() + "'"});
    const CTransaction tx = Payment({{mine, COIN}}, 1);
    ToPool(tx);
    StopWalletNotifyWorker();
    const std::string hex = tx.GetHash().GetHexString();
    EXPECT_EQ(ReadFile(out), hex + "-" + hex + "\n" + hex + "-" + hex + "\n");
    EXPECT_EQ(WalletNotifyCommand("a%sb%s%", "x"), "axbx%");
}

// Trust of an unconfirmed spend of the wallet: every input must spend an output the wallet can
// sign for. One watch-only input, or one input from a transaction the wallet does not hold, and
// its change counts in neither the balance nor the coins a send may spend.
TEST_F(WalletSyncTest, UnconfirmedSpendWithAWatchOnlyOrForeignInputIsNotTrusted)
{
    struct Case
    {
        const char* name;
        bool fWatchOnlyInput;
        bool fForeignInput;
        bool fTrusted;
    };
    const std::vector<Case> cases = {
        {"every input spendable", false, false, true},
        {"one watch-only input", true, false, false},
        {"one input the wallet does not hold", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        chain = CTestChain();
        SetUp();
        const CTransaction fund = Payment({{mine, 10 * COIN}, {watched, 3 * COIN}}, 1);
        Connect({fund}, T0);
        std::vector<COutPoint> vIn{COutPoint(fund.GetHash(), 0)};
        if (c.fWatchOnlyInput)
            vIn.emplace_back(fund.GetHash(), 1);
        if (c.fForeignInput)
            vIn.emplace_back(Payment({{foreign, 3 * COIN}}, 7).GetHash(), 0);
        const CTransaction spend = Spend(vIn, {{foreign, 4 * COIN}, {mine2, 5 * COIN}}, T0 + 1);
        ToPool(spend);
        ASSERT_NE(Wtx(spend), nullptr);
        EXPECT_EQ(Wtx(spend)->IsTrustedTx(), c.fTrusted);
        EXPECT_EQ(wallet->GetBalance(), c.fTrusted ? 5 * COIN : 0);
        EXPECT_EQ(wallet->GetUnconfirmedBalance(), c.fTrusted ? 0 : 5 * COIN);
        std::vector<CSpendableOutput> vChange;
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->ListUnconfirmedChange(vChange, nullptr, OUTPUTS_ALL);
        EXPECT_EQ(vChange.size(), c.fTrusted ? 1u : 0u);
    }
}

// One wallet goes through every kind of event in turn; after each, the figures the caches give
// are those of a fresh walk, and the event did change them where it should.
TEST_F(WalletSyncTest, CachedAnswersAfterEveryEventEqualAFreshWalk)
{
    const CTransaction fund = Payment({{mine, 10 * COIN}, {watched, 4 * COIN}}, 1);
    const CTransaction pooled = Payment({{mine2, 3 * COIN}}, 2);
    const CTransaction lone = Payment({{mine2, 5 * COIN}}, 5);
    const CTransaction lateWatch = Payment({{foreign, 2 * COIN}, {mine, COIN}}, 3);
    const int64_t D = vecVeilmixDenominations[3];
    const CTransaction denoms = Payment({{mine, D}, {mine2, D}}, 6);
    const CTransaction mixed = Spend({COutPoint(denoms.GetHash(), 0)}, {{mine2, D}}, T0 + 7);
    const CTransaction doomed = Payment({{mine, 3 * COIN}}, 8);
    CTransaction rival = doomed;
    rival.vout[0].scriptPubKey = foreign;
    // A key the wallet learns only after it holds a payment to it.
    const CSecretKey strangerKey = NewKey();
    const CScript stranger =
        BuildScriptForDestination(CTxDestination(strangerKey.GetPubKey().GetKeyId()));
    const CTransaction toStranger = Payment({{stranger, 2 * COIN}, {mine, COIN}}, 9);
    const CTransaction stakeCoin = Payment({{mine2, 6 * COIN}}, 10);
    const CTransaction twoCoins = Payment({{mine, 4 * COIN}, {mine2, 9 * COIN}}, 11);
    const CTransaction spendOne =
        Spend({COutPoint(twoCoins.GetHash(), 0)}, {{foreign, COIN}}, T0 + 11);
    CWalletTx sent;
    CReserveKey reserved(wallet.get());
    CPubKey reservedKey;
    struct Event
    {
        const char* name;
        std::function<void()> apply;
        bool fChanges;
    };
    const std::vector<Event> events = {
        {"block connected", [&] { Connect({fund}, T0); }, true},
        {"payment added to the pool", [&] { ToPool(pooled); }, true},
        {"pool payment confirmed", [&] { Connect({pooled}, T0); }, true},
        {"payment of two coins confirmed", [&] { Connect({twoCoins}, T0); }, true},
        // No new block: the coin left of the two changes in place.
        {"one of the two spent from the pool", [&] { ToPool(spendOne); }, true},
        {"coinbase connected", [&] { Connect({Coinbase(mine, 7 * COIN, 4)}, T0); }, true},
        {"blocks mature the coinbase",
         [&] {
             for (int i = 0; i < 12; i++)
                 Connect({}, T0);
         },
         true},
        {"send committed: outputs marked spent, change in the pool",
         [&] {
             CReserveKey key(wallet.get());
             int64_t nFee = 0;
             int32_t nChangePos = -1;
             std::string strError;
             ASSERT_TRUE(wallet->CreateTransaction({{foreign, 12 * COIN}}, sent, key, nFee,
                                                   nChangePos, strError))
                 << strError;
             ASSERT_TRUE(wallet->CommitTransaction(sent, key));
         },
         true},
        {"-confchange set", [&] { fRequireChangeConfirm = true; }, true},
        {"-confchange cleared", [&] { fRequireChangeConfirm = false; }, true},
        {"send confirmed", [&] { Connect({sent}, T0); }, true},
        {"tip disconnected", [&] { DisconnectTip(); }, true},
        {"payment to the pool", [&] { ToPool(lone); }, true},
        {"transaction erased", [&] { wallet->EraseFromWallet(lone.GetHash()); }, true},
        {"payment partly to a stranger", [&] { Connect({lateWatch}, T0); }, true},
        {"watch-only script added", [&] { ASSERT_TRUE(wallet->AddWatchScript(foreign)); }, true},
        {"watch-only script removed", [&] { ASSERT_TRUE(wallet->RemoveWatchScript(foreign)); },
         true},
        {"denominations received", [&] { Connect({denoms}, T0); }, true},
        {"a denomination mixed once", [&] { Connect({mixed}, T0); }, true},
        // The once-mixed coin counts as mixed at one round, and no longer at two.
        {"mixing rounds lowered", [&] { nVeilmixRounds = 1; }, true},
        {"mixing rounds restored", [&] { nVeilmixRounds = 2; }, true},
        {"a coin locked against sends", [&] { wallet->LockOutput(COutPoint(denoms.GetHash(), 1)); },
         true},
        {"the coin unlocked", [&] { wallet->UnlockOutput(COutPoint(denoms.GetHash(), 1)); }, true},
        {"a payment in the pool", [&] { ToPool(doomed); }, true},
        {"its input spent by a block: the payment leaves the pool",
         [&] {
             chain.mapPool.erase(doomed.GetHash());
             Connect({rival}, T0);
         },
         true},
        {"payment partly to a key not held", [&] { Connect({toStranger}, T0); }, true},
        {"that key imported",
         [&] { ASSERT_TRUE(wallet->AddKeyWithPubKey(strangerKey, strangerKey.GetPubKey())); },
         true},
        {"a key made", [&] { (void)wallet->GenerateNewKey(); }, false},
        {"payment for a stake", [&] { Connect({stakeCoin}, T0); }, true},
        {"the coin staked",
         [&] { Connect({Coinstake(COutPoint(stakeCoin.GetHash(), 0), mine, 7 * COIN)}, T0); },
         true},
        {"the stake's block disconnected: its coin unspent again", [&] { DisconnectTip(); }, true},
        {"wallet encrypted", [&] { ASSERT_TRUE(wallet->EncryptWithPassphrase("pass")); }, false},
        {"wallet locked", [&] { ASSERT_TRUE(wallet->Lock()); }, false},
        // Locked, the pool is not topped up: each of these changes its size.
        {"a pool key reserved", [&] { ASSERT_TRUE(reserved.GetReservedKey(reservedKey)); }, true},
        {"the reserved key returned", [&] { reserved.GiveBack(); }, true},
        {"a pool key taken", [&] { ASSERT_TRUE(wallet->TakeKeyFromPool(reservedKey)); }, true},
        {"wallet unlocked", [&] { ASSERT_TRUE(wallet->Unlock("pass")); }, false},
        {"wallet version raised",
         [&] { ASSERT_TRUE(wallet->RaiseMinVersion(FEATURE_COMPRPUBKEY + 1)); }, true},
    };
    // The coins a send may take, kept in the order of their values: those of a walk of every
    // transaction; the values each confirmation tier may take, as the two lists' coins give
    // them; and, read with their facts, what the tiers take from the two lists (every coin for a
    // target of their total, nothing for one unit more).
    const auto ExpectSendCoinsAsAFreshWalk = [&] {
        LOCK2(cs_main, wallet->cs_wallet);
        std::vector<std::pair<int64_t, COutPoint>> vFresh;
        for (const auto& item : wallet->mapWallet) {
            const CWalletTx& wtx = item.second;
            for (unsigned int i = 0; i < wtx.vout.size(); i++) {
                if (!wtx.IsSpent(i) && wtx.vout[i].nValue > 0 &&
                    wallet->IsMineOutput(wtx.vout[i]) != OwnershipNone)
                    vFresh.emplace_back(wtx.vout[i].nValue, COutPoint(item.first, i));
            }
        }
        std::sort(vFresh.begin(), vFresh.end());
        EXPECT_EQ(wallet->KeptSendCoins(), vFresh);
        for (const bool fSwift : {false, true}) {
            SCOPED_TRACE(fSwift ? "with an instant lock" : "without");
            std::vector<CSpendableOutput> vCoins, vChange;
            wallet->ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, fSwift);
            if (!fSwift)
                wallet->ListUnconfirmedChange(vChange, nullptr, OUTPUTS_ALL);
            vCoins.insert(vCoins.end(), vChange.begin(), vChange.end());
            CoinSet setAll;
            int64_t nTotal = 0;
            for (const CSpendableOutput& out : vCoins) {
                const int64_t nValue = out.tx->vout[out.i].nValue;
                if (out.fSpendable && !IsDenominationValue(nValue)) {
                    setAll.emplace(out.tx, static_cast<unsigned int>(out.i));
                    nTotal += nValue;
                }
            }
            // What each tier may take by the coins' facts, counted per value as kept.
            for (unsigned t = 0; t < CONFIRMATION_TIER_COUNT; t++) {
                std::map<int64_t, uint32_t> freshTier;
                for (const CSpendableOutput& out : vCoins) {
                    const int64_t nValue = out.tx->vout[out.i].nValue;
                    const bool fFromMe = out.tx->GetDebit(OWNERSHIP_ALL) > 0;
                    if (out.fSpendable && !IsDenominationValue(nValue) &&
                        FirstConfirmationTier(out.nDepth, fFromMe) <= t)
                        freshTier[nValue]++;
                }
                EXPECT_EQ(
                    wallet->KeptSendTierValues(fSwift, t),
                    (std::vector<std::pair<int64_t, uint32_t>>(freshTier.begin(), freshTier.end())))
                    << "tier " << t;
            }
            const uint32_t nLater = std::numeric_limits<uint32_t>::max();
            CoinSet setCoins;
            int64_t nValue = 0;
            if (nTotal > 0) {
                EXPECT_TRUE(wallet->SelectInputs(nTotal, nLater, setCoins, nValue, nullptr,
                                                 OUTPUTS_ALL, fSwift));
                EXPECT_EQ(setCoins, setAll);
                EXPECT_EQ(nValue, nTotal);
            }
            setCoins.clear();
            nValue = 0;
            EXPECT_FALSE(wallet->SelectInputs(nTotal + 1, nLater, setCoins, nValue, nullptr,
                                              OUTPUTS_ALL, fSwift));
        }
    };
    Snapshot before = Read();
    for (const Event& e : events) {
        SCOPED_TRACE(e.name);
        // Warm every cache first, so that a stale one would show.
        (void)Read();
        ExpectSendCoinsAsAFreshWalk();
        e.apply();
        ExpectSendCoinsAsAFreshWalk();
        // Before anything is summed again: an answer kept from before the event must not show.
        const Kept keptFirst = ReadKept();
        const Snapshot cached = Read();
        const Snapshot fresh = ReadFresh();
        EXPECT_EQ(cached, fresh) << cached.Text() << " vs fresh " << fresh.Text();
        ExpectKeptAgree(keptFirst, fresh, false);
        // Once summed under the locks, both are kept.
        ExpectKeptAgree(ReadKept(), fresh, true);
        if (e.fChanges) {
            EXPECT_FALSE(cached == before) << cached.Text();
        }
        before = fresh;
    }
}

// Two wallets with the same history of changes under the same chain, so that everything their
// kept answers are keyed by agrees: a thread that reads one and then the other gets each one's
// own answers.
TEST_F(WalletSyncTest, KeptAnswersOfOneWalletNeverShowForAnother)
{
    std::vector<std::unique_ptr<CWallet>> vWallets;
    std::vector<CTransaction> vPayments;
    for (int64_t nValue : {4 * COIN, 9 * COIN}) {
        vWallets.push_back(std::make_unique<CWallet>());
        CWallet& w = *vWallets.back();
        w.SetChainView(&chain);
        const CSecretKey key = NewKey();
        ASSERT_TRUE(w.AddKeyWithPubKey(key, key.GetPubKey()));
        vPayments.push_back(Payment(
            {{BuildScriptForDestination(CTxDestination(key.GetPubKey().GetKeyId())), nValue}},
            static_cast<uint32_t>(nValue / COIN)));
    }
    const CBlock& block = chain.AddBlock(vPayments, T0);
    for (size_t i = 0; i < vWallets.size(); i++) {
        vWallets[i]->SyncTransaction(block.vtx[i], &block, true);
        (void)vWallets[i]->ReadInfoFigures();
    }
    for (size_t i : {0, 1, 0, 1}) {
        SCOPED_TRACE(i);
        const int64_t nValue = vPayments[i].vout[0].nValue;
        int64_t nBalance = 0;
        ASSERT_TRUE(vWallets[i]->ReadKeptBalance(nBalance));
        EXPECT_EQ(nBalance, nValue);
        CWalletInfoFigures figures;
        ASSERT_TRUE(vWallets[i]->ReadKeptInfoFigures(figures));
        EXPECT_EQ(figures.balances.nTrusted, nValue);
    }
}

// Sends in a chain, each spending the last one's change: after each the coins a send may take
// are the fresh walk's, the newest change among them and no earlier one.
TEST_F(WalletSyncTest, ChainedSendsOfferOnlyTheNewestChange)
{
    const CTransaction fund = Payment({{mine, 100 * COIN}}, 1);
    Connect({fund}, T0);
    for (int n = 0; n < 6; n++) {
        SCOPED_TRACE(n);
        CReserveKey key(wallet.get());
        CWalletTx wtx;
        int64_t nFee = 0;
        int32_t nChangePos = -1;
        std::string strError;
        ASSERT_TRUE(
            wallet->CreateTransaction({{foreign, COIN}}, wtx, key, nFee, nChangePos, strError))
            << strError;
        ASSERT_TRUE(wallet->CommitTransaction(wtx, key));
        ASSERT_GE(nChangePos, 0);
        std::vector<CSpendableOutput> vChange;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            wallet->ListUnconfirmedChange(vChange, nullptr, OUTPUTS_ALL);
        }
        ASSERT_EQ(vChange.size(), 1u);
        EXPECT_EQ(vChange[0].tx->GetHash(), wtx.GetHash());
        EXPECT_EQ(vChange[0].i, nChangePos);
        const Snapshot cached = Read();
        const Snapshot fresh = ReadFresh();
        EXPECT_EQ(cached, fresh) << cached.Text() << " vs fresh " << fresh.Text();
    }
}

// The trusted balance kept across a row of events without anything dropped in between, so that
// a share missed or counted twice would add up: after each, the same as a walk over copies of
// every transaction with nothing cached.
TEST_F(WalletSyncTest, TheKeptBalanceFollowsARowOfEventsAsAFreshWalk)
{
    const auto freshWalk = [&] {
        LOCK2(cs_main, wallet->cs_wallet);
        int64_t nSum = 0;
        for (const auto& item : wallet->mapWallet) {
            CWalletTx copy = item.second;
            copy.status = CWalletTxStatus();
            copy.fDebitCached = false;
            copy.fWatchDebitCached = false;
            const CWalletTxStatus& st = wallet->TxStatus(copy);
            if (st.nBlocksToMaturity <= 0 && st.fTrusted)
                nSum += copy.CountingAvailableCredit(false);
        }
        return nSum;
    };
    const auto send = [&](int64_t nValue) {
        CReserveKey key(wallet.get());
        CWalletTx wtx;
        int64_t nFee = 0;
        int32_t nChangePos = -1;
        std::string strError;
        EXPECT_TRUE(
            wallet->CreateTransaction({{foreign, nValue}}, wtx, key, nFee, nChangePos, strError))
            << strError;
        EXPECT_TRUE(wallet->CommitTransaction(wtx, key));
        return CTransaction(wtx);
    };
    std::vector<CTransaction> vSent;
    const CTransaction pooled = Payment({{mine, 2 * COIN}}, 21);
    const CTransaction stakeCoin = Payment({{mine2, 6 * COIN}}, 22);
    struct Step
    {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Step> steps = {
        {"payments confirmed",
         [&] {
             Connect({Payment({{mine, 40 * COIN}}, 20), stakeCoin}, T0);
         }},
        {"a payment in the pool", [&] { ToPool(pooled); }},
        {"a send", [&] { vSent.push_back(send(3 * COIN)); }},
        {"a send of its change", [&] { vSent.push_back(send(COIN)); }},
        {"a third send", [&] { vSent.push_back(send(2 * COIN)); }},
        {"two sends confirmed",
         [&] {
             Connect({vSent[0], vSent[1]}, T0);
         }},
        {"a send after the block", [&] { vSent.push_back(send(COIN)); }},
        {"the block disconnected", [&] { DisconnectTip(); }},
        {"a coin locked", [&] { wallet->LockOutput(COutPoint(pooled.GetHash(), 0)); }},
        {"a send while it is locked", [&] { vSent.push_back(send(COIN)); }},
        {"the coin unlocked", [&] { wallet->UnlockOutput(COutPoint(pooled.GetHash(), 0)); }},
        {"a send erased", [&] { wallet->EraseFromWallet(vSent.back().GetHash()); }},
        {"a payment and the pool's confirmed",
         [&] {
             Connect({Payment({{mine, 100 * COIN}}, 24), pooled}, T0);
         }},
        {"a coinbase", [&] { Connect({Coinbase(mine, 7 * COIN, 23)}, T0); }},
        {"a staked coin",
         [&] { Connect({Coinstake(COutPoint(stakeCoin.GetHash(), 0), mine, 8 * COIN)}, T0); }},
        {"blocks up to one short of maturity", [&] { EmptyBlocks(chain.nMaturity - 2); }},
        {"a send before maturity", [&] { vSent.push_back(send(COIN)); }},
        {"the block that matures them", [&] { EmptyBlocks(1); }},
        {"a send after maturity", [&] { vSent.push_back(send(COIN)); }},
        {"a payment confirmed",
         [&] {
             Connect({Payment({{mine, 50 * COIN}}, 25)}, T0);
         }},
        {"-confchange set", [&] { fRequireChangeConfirm = true; }},
        {"a send with it set", [&] { vSent.push_back(send(COIN)); }},
        {"-confchange cleared", [&] { fRequireChangeConfirm = false; }},
        {"a rescan", [&] { (void)wallet->RescanBlocks(chain.GenesisEntry(), true); }},
        {"a send after the rescan", [&] { vSent.push_back(send(COIN)); }},
        {"encrypted and locked",
         [&] {
             ASSERT_TRUE(wallet->EncryptWithPassphrase("pass"));
             ASSERT_TRUE(wallet->Lock());
         }},
        {"unlocked", [&] { ASSERT_TRUE(wallet->Unlock("pass")); }},
        {"a send after the unlock", [&] { vSent.push_back(send(COIN)); }},
        {"a watch-only script added", [&] { ASSERT_TRUE(wallet->AddWatchScript(foreign)); }},
        {"a send to it", [&] { vSent.push_back(send(COIN)); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        EXPECT_EQ(wallet->GetBalance(), freshWalk());
        // Read again at once: the kept answer.
        EXPECT_EQ(wallet->GetBalance(), freshWalk());
    }
}

// Between changes the balances are a look-up: an output marked spent behind the wallet's back
// (no change noted, its cached credit dropped) leaves every figure as it was until a change is
// noted or the best block moves; then the next call sums again.
TEST_F(WalletSyncTest, BalancesAreKeptUntilAChangeOrANewBlock)
{
    const CTransaction fund = Payment({{mine, 10 * COIN}, {mine2, 3 * COIN}}, 1);
    Connect({fund}, T0);
    ASSERT_EQ(wallet->GetBalance(), 13 * COIN);
    struct Case
    {
        const char* name;
        unsigned int nOut;
        std::function<void()> note;
        int64_t nBalanceAfter;
    };
    const std::vector<Case> cases = {
        {"a noted wallet change", 0, [&] { wallet->NoteWalletChanged(); }, 3 * COIN},
        {"a new best block", 1, [&] { chain.AddBlock({}, T0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CWalletBalances before = wallet->GetBalances();
        {
            LOCK(wallet->cs_wallet);
            CWalletTx& wtx = wallet->mapWallet.at(fund.GetHash());
            wtx.vfSpent.resize(wtx.vout.size());
            wtx.vfSpent[c.nOut] = true;
            wtx.fAvailableCreditCached = false;
        }
        EXPECT_EQ(wallet->GetBalances().nTrusted, before.nTrusted);
        EXPECT_EQ(wallet->GetBalance(), before.nTrusted);
        c.note();
        EXPECT_EQ(wallet->GetBalances().nTrusted, c.nBalanceAfter);
        EXPECT_EQ(wallet->GetBalance(), c.nBalanceAfter);
    }
}

// The trusted balance asked alone after a change is summed alone and kept under the same key:
// a second ask is a look-up (an output spent behind the wallet's back does not show), the next
// noted change or new block sums again, and the full sums asked later agree with it.
TEST_F(WalletSyncTest, ABalanceAskedAloneIsKeptUntilTheNextChange)
{
    const CTransaction fund = Payment({{mine, 10 * COIN}, {mine2, 3 * COIN}, {mine, 2 * COIN}}, 1);
    Connect({fund}, T0);
    const auto spendBehindTheBack = [&](unsigned int nOut) {
        LOCK(wallet->cs_wallet);
        CWalletTx& wtx = wallet->mapWallet.at(fund.GetHash());
        wtx.vfSpent.resize(wtx.vout.size());
        wtx.vfSpent[nOut] = true;
        wtx.fAvailableCreditCached = false;
    };
    struct Case
    {
        const char* name;
        std::function<void()> note;
    };
    const std::vector<Case> cases = {
        {"a noted wallet change", [&] { wallet->NoteWalletChanged(); }},
        {"a new best block", [&] { chain.AddBlock({}, T0); }},
    };
    int64_t nExpected = 15 * COIN;
    unsigned int nOut = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.note();
        EXPECT_EQ(wallet->GetBalance(), nExpected);
        const int64_t nSpent = fund.vout[nOut].nValue;
        spendBehindTheBack(nOut++);
        EXPECT_EQ(wallet->GetBalance(), nExpected);
        c.note();
        nExpected -= nSpent;
        EXPECT_EQ(wallet->GetBalance(), nExpected);
        EXPECT_EQ(wallet->GetBalances().nTrusted, nExpected);
        EXPECT_EQ(wallet->GetBalance(), nExpected);
    }
}

// A send whose lock time has not passed is not final: its change waits as unconfirmed and moves
// to the balance once the clock passes the lock time, with no event in between, so its sums are
// never kept.
TEST_F(WalletSyncTest, ASendBecomingFinalWithTheClockMovesItsChangeWithoutAnEvent)
{
    const CTransaction fund = Payment({{mine, 10 * COIN}}, 1);
    Connect({fund}, T0);
    CTransaction spend =
        Spend({COutPoint(fund.GetHash(), 0)}, {{foreign, 4 * COIN}, {mine2, 6 * COIN}}, T0 + 1);
    spend.nLockTime = static_cast<uint32_t>(T0 + 100);
    spend.vin[0].nSequence = 0;
    ToPool(spend);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(wallet->GetBalance(), 0);
        EXPECT_EQ(wallet->GetUnconfirmedBalance(), 6 * COIN);
    }
    OverrideClockTime(T0 + 200);
    EXPECT_EQ(wallet->GetBalance(), 6 * COIN);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), 0);
}
