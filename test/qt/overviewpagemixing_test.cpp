// The overview page's mixing box on a pool of its own (a context whose sync state, height, clock
// and wallet the test sets) and a small wallet of denominated coins: the completion bar's weights
// as a table, the amount-and-rounds texts, what a busy lock, an unsynced chain and a zero balance
// leave, the refresh and its block-rate skip, the pool's text shown plain and cut, the start and
// stop button with its minimum (in single precision), the first-use notice, the locked wallet's
// unlock (kept for mixing only while mixing runs), the configuration dialog, reset and "Try Mix".
#include "qt/overviewpage.h"

#include "key/ecc.h"
#include "mixing/veilmixcontext.h"
#include "mixing/veilmixpool.h"
#include "qt/balancereading.h"
#include "qt/optionsmodel.h"
#include "qt/qt_harness.h"
#include "qt/walletmodel.h"
#include "script/standard.h"
#include "support/busylock.h"
#include "support/testchain.h"
#include "support/testveilmixpool.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "validation/shutdown.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"
#include "walletpages_fixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

#include <climits>

namespace {

using pagetest::Child;
using pagetest::Click;

const SecretString kPass("mixing pass phrase");
// The denomination of 1.00001 coins.
constexpr int64_t ONE_DENOM = 100001000;

// The pool asks this object for sync state, height, time and wallet, so a test changes a field and
// the pool sees the new value at its next question.
class PageContext : public CVeilmixContext
{
public:
    std::atomic<bool> fSynced{true};
    std::atomic<int> nHeight{100};
    // Time moves only when a test adds to it, which makes the pause between two refreshes exact.
    std::atomic<int64_t> nNowMs{1700000000000LL};
    // Not owned: SmallWallet keeps the wallet. Null is allowed and stands for a node without a
    // main wallet.
    CWallet* pwallet = nullptr;

    bool IsMasternode() const override { return false; }
    // Reads the same global switch that the page's button flips, so page and pool agree on whether
    // mixing is on.
    bool IsMixingEnabled() const override { return fEnableVeilmix; }
    bool IsLiteMode() const override { return false; }
    bool IsChainSynced() const override { return fSynced; }
    int BestHeight() const override { return nHeight; }
    CWallet* Wallet() const override { return pwallet; }
    int64_t NowMilliseconds() const override { return nNowMs; }
    // Derived from the milliseconds, so the two clocks cannot drift apart; a step of less than a
    // second may leave this one unchanged.
    int64_t NowSeconds() const override { return nNowMs / 1000; }
    // Connecting fails and there are no peers, so the pool reaches no network in these tests.
    bool ConnectMasternode(const CService&, int&) override { return false; }
    void ForEachPeer(const std::function<void(CNode&)>&) override {}
};

// A file-less wallet on the in-test chain holding only what a test gives it.
class SmallWallet
{
public:
    // Declared first so that it is built before the wallet and released after it. The chain
    // likewise precedes the wallet, which keeps a pointer to it.
    KeyContextsHandle keyContexts;
    CTestChain chain;
    std::unique_ptr<CWallet> wallet;
    CKeyID key;

    SmallWallet()
    {
        wallet = std::make_unique<CWallet>();
        wallet->SetChainView(&chain);
        LOCK2(cs_main, wallet->cs_wallet);
        key = wallet->GenerateNewKey().GetKeyId();
        (void)chain.AddBlock({}, 1600000000);
    }
    // A payment from outside of the values to the wallet's key, in a new block.
    COutPoint Receive(const std::vector<int64_t>& vValues)
    {
        // Held over the whole of the method, as it reads mapWallet, extends the chain and adds to
        // the wallet, and these have to agree with one another.
        LOCK2(cs_main, wallet->cs_wallet);
        CTransaction t;
        t.nTime = 1600000000 + static_cast<uint32_t>(wallet->mapWallet.size());
        // The spent transaction is not in the wallet, so the payment counts as coming from
        // outside. Using the wallet's size as output index (0 for the first payment, 1 for the
        // second) gives each payment a different input and so a different hash.
        t.vin.emplace_back(uint256(std::string("fe")), wallet->mapWallet.size(), CScript() << OP_1);
        for (int64_t nValue : vValues)
            t.vout.emplace_back(nValue, BuildScriptForDestination(CTxDestination(key)));
        const uint256 hashBlock = chain.AddBlock({t}, t.nTime + 100).GetHash();
        CWalletTx wtx(wallet.get(), t);
        // The entry names the block it was placed in; without that the wallet would treat the
        // payment as unconfirmed.
        wtx.hashBlock = hashBlock;
        wtx.nIndex = 0;
        wtx.nTimeReceived = wtx.nTimeSmart = t.nTime;
        (void)wallet->AddToWallet(wtx, true);
        // Points at the first output only; a payment of several values has the others at indexes 1
        // and up under the same hash.
        return COutPoint(t.GetHash(), 0);
    }
};

// Members are destroyed in reverse order, so the page goes before the pool, the pool before its
// context, and the wallet last of all.
class OverviewMixingTest : public ::testing::Test
{
public:
    SmallWallet small;
    OptionsModel options;
    std::unique_ptr<WalletModel> walletModel;
    PageContext context;
    std::unique_ptr<CTestVeilmixPool> pool;
    std::unique_ptr<OverviewPage> page;

    void SetUp() override
    {
        // These are process-wide settings. They are set before the page is built because its
        // constructor already picks the button's text by the switch.
        nVeilmixRounds = 2;
        nAnonymizePelmoraAmount = 1000;
        fEnableVeilmix = false;
        // The context has its wallet before the pool is constructed on it.
        context.pwallet = small.wallet.get();
        pool = std::make_unique<CTestVeilmixPool>(context);
        walletModel = std::make_unique<WalletModel>(small.wallet.get(), &options);
        page = std::make_unique<OverviewPage>();
        // Given before any wallet model is attached, so that the first balance reading is already
        // rendered against this pool.
        page->setMixingPool(pool.get());
    }
    void TearDown() override
    {
        // The page refers to the model and goes first. The globals and the shutdown request
        // outlive the fixture, so they are put back for the next test.
        page.reset();
        walletModel.reset();
        fEnableVeilmix = false;
        fStakingOnlyUnlock = false;
        nVeilmixRounds = 2;
        nAnonymizePelmoraAmount = 1000;
        ResetShutdownRequestForTests();
    }

    // The page on the model, with the model's first reading of the wallet in.
    void Attach()
    {
        page->setWalletModel(walletModel.get());
        // A failed assertion in this helper only returns from the helper; the calling test goes
        // on.
        ASSERT_TRUE(qttest::ReadBalancesNow(*walletModel));
    }
    // Only the available balance matters to the box.
    void SetBalance(CAmount nBalance) { page->setBalance(nBalance, 0, 0, 0, 0, 0, 0, 0, 0); }
    QLabel* Label(const char* pszName) { return Child<QLabel>(*page, pszName); }
    QProgressBar* Bar() { return Child<QProgressBar>(*page, "veilmixProgress"); }
    QPushButton* Button(const char* pszName) { return Child<QPushButton>(*page, pszName); }
    // Sets every text the box shows to a marker, to see what a step leaves alone.
    void MarkTheBox()
    {
        for (const char* name :
             {"veilmixEnabled", "veilmixStatus", "labelAmountRounds", "labelSubmittedDenom"}) {
            Label(name)->setText("marker");
            Label(name)->setToolTip("marker");
        }
        // 42 is a value none of these tests expects from a real calculation, so finding it again
        // means the bar was not written.
        Bar()->setValue(42);
        Bar()->setToolTip("marker");
    }
    // The counterpart of MarkTheBox(): one rewritten text or tooltip is enough to fail it. It uses
    // non-fatal checks, so the caller still reaches its clean-up.
    void ExpectTheBoxMarked()
    {
        for (const char* name :
             {"veilmixEnabled", "veilmixStatus", "labelAmountRounds", "labelSubmittedDenom"}) {
            EXPECT_EQ(Label(name)->text(), "marker") << name;
            EXPECT_EQ(Label(name)->toolTip(), "marker") << name;
        }
        EXPECT_EQ(Bar()->value(), 42);
        EXPECT_EQ(Bar()->toolTip(), "marker");
    }
};

// The markup that keeps an amount and its unit on one line; %1 takes the formatted amount.
const QString NOWRAP = QStringLiteral("<span style='white-space: nowrap;'>%1</span>");

TEST(VeilmixProgressTest, WeightsAndRounding)
{
    // Passed as the most that could be denominated, so it is the whole of which each part is a
    // percentage.
    const int64_t M = 100 * COIN;
    struct Case
    {
        const char* what;
        int64_t denominated, mixed, anonymized;
        int rounds;
        float denomPart, mixedPart, anonPart, overall;
    };
    // The rows fit weights of 1 for denominated, the number of rounds for mixed and 2 for
    // anonymized. Two rounds give 1/5, 2/5 and 2/5, that is 20, 40 and 40. Eight rounds give 1/11
    // = 9.09.. and 8/11 of 25 = 18.18.., rounded up to 9.10 and 18.19 before they are added.
    const Case cases[] = {
        {"2 rounds: denominated, not mixed", M, 0, 0, 2, 100, 0, 0, 20},
        {"2 rounds: denominated and mixed", M, M, 0, 2, 100, 100, 0, 60},
        {"2 rounds: everything", M, M, M, 2, 100, 100, 100, 100},
        {"half denominated", M / 2, 0, 0, 2, 50, 0, 0, 10},
        {"more than the most counts as all", 3 * M, 0, 0, 2, 100, 0, 0, 20},
        // 100/6 = 16.666..: rounded up to hundredths.
        {"3 rounds: denominated", M, 0, 0, 3, 100, 0, 0, 16.67f},
        // 16.67 + 50 + 33.34 = 100.01: held at 100.
        {"3 rounds: everything", M, M, M, 3, 100, 100, 100, 100},
        {"8 rounds: a quarter mixed", M, M / 4, 0, 8, 100, 25, 0, 9.10f + 18.19f},
        {"nothing", 0, 0, 0, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const VeilmixProgressParts parts =
            ComputeVeilmixProgress(c.denominated, c.mixed, c.anonymized, M, c.rounds);
        // Compares floats to within a few units in the last place, as sums like 9.10 + 18.19 are
        // not exact in binary.
        EXPECT_FLOAT_EQ(parts.denominated, c.denomPart) << c.what;
        EXPECT_FLOAT_EQ(parts.mixed, c.mixedPart) << c.what;
        EXPECT_FLOAT_EQ(parts.anonymized, c.anonPart) << c.what;
        EXPECT_FLOAT_EQ(parts.overall, c.overall) << c.what;
    }
}

TEST_F(OverviewMixingTest, DenominatedUnmixedCoinsShowTwentyAndTheAmountAgainstTheTarget)
{
    // Five coins of 1.00001 make 5.00005 in all, the figure that appears in the tooltip below.
    small.Receive(std::vector<int64_t>(5, ONE_DENOM));
    {
        // The balance functions read wallet and chain together, so both locks are held, and
        // released again before Attach() takes its reading.
        LOCK2(cs_main, small.wallet->cs_wallet);
        // What the bar reads: all denominated, nothing mixed yet.
        ASSERT_EQ(small.wallet->GetDenominationBalance(false), 5 * ONE_DENOM);
        ASSERT_EQ(small.wallet->GetMixableBalance(), 5 * ONE_DENOM);
        ASSERT_EQ(small.wallet->GetMixedBalanceByRounds(), 0);
    }
    Attach();
    // All of the coins are denominated and none is mixed, so only the first weight counts: 100% of
    // 1/5 is 20.
    EXPECT_EQ(Bar()->value(), 20);
    EXPECT_EQ(Bar()->toolTip(),
              "<b>Overall progress: 20%</b><br/>Denominated: 100%<br/>Mixed: 0%<br/>"
              "Anonymized: 0%<br/>Denominated inputs have 0 of 2 rounds on average");
    // Fewer inputs than the 1000-coin target: the reachable amount, whole, in red.
    EXPECT_EQ(Label("labelAmountRounds")->text(),
              "<span style='color:red;'>~" + NOWRAP.arg("5 TZX") + " / 2 Rounds</span>");
    EXPECT_EQ(Label("labelAmountRounds")->toolTip(),
              "Not enough compatible inputs to anonymize <span style='color:red;'>" +
                  NOWRAP.arg("1000.00 TZX") +
                  "</span>,<br>will anonymize <span style='color:red;'>" +
                  NOWRAP.arg("5.00005 TZX") + "</span> instead");

    // A target the inputs reach: the target, whole, with the unit.
    nAnonymizePelmoraAmount = 4;
    // Changing the target alone redraws nothing; passing the balance again is what makes the page
    // recompute the box.
    SetBalance(5 * ONE_DENOM);
    EXPECT_EQ(Label("labelAmountRounds")->text(), NOWRAP.arg("4 TZX") + " / 2 Rounds");
    EXPECT_EQ(Label("labelAmountRounds")->toolTip(),
              "Found enough compatible inputs to anonymize " + NOWRAP.arg("4.00 TZX"));
    EXPECT_EQ(Bar()->value(), 20);

    // Three rounds weigh the denominated part less.
    nVeilmixRounds = 3;
    SetBalance(5 * ONE_DENOM);
    // One part in 1 + 3 + 2 = 6 is 16.67, and the bar, which takes whole numbers, shows 16.
    EXPECT_EQ(Bar()->value(), 16);
    EXPECT_EQ(Label("labelAmountRounds")->text(), NOWRAP.arg("4 TZX") + " / 3 Rounds");
}

TEST_F(OverviewMixingTest, AZeroBalanceShowsNoInputsWhateverTheWalletHolds)
{
    small.Receive(std::vector<int64_t>(5, ONE_DENOM));
    Attach();
    // Makes sure the bar stood at 20, so that the 0 below is a change and not a starting value.
    ASSERT_EQ(Bar()->value(), 20);
    // The five coins are still in the wallet: the balance handed to the page decides, not what the
    // wallet would report.
    SetBalance(0);
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_EQ(Bar()->toolTip(), "No inputs detected");
    EXPECT_EQ(Label("labelAmountRounds")->toolTip(), "No inputs detected");
    // With no inputs the text falls back to the plain target, without the red colour and the tilde
    // used for a target out of reach.
    EXPECT_EQ(Label("labelAmountRounds")->text(), NOWRAP.arg("1000 TZX") + " / 2 Rounds");
}

TEST_F(OverviewMixingTest, WhatLeavesTheBarAndLabelsAsTheyWere)
{
    small.Receive(std::vector<int64_t>(5, ONE_DENOM));
    Attach();
    struct Case
    {
        const char* what;
        // Brings about one condition, and undo takes it back. Most of them touch state outside the
        // page, so a row without its undo would spoil the rows after it.
        std::function<void()> arrange;
        std::function<void()> undo;
        // Also a zero balance changes nothing (it is looked at after these checks).
        bool fZeroToo;
    };
    const Case cases[] = {
        {"chain not synced", [&] { context.fSynced = false; }, [&] { context.fSynced = true; },
         true},
        {"shutdown requested", [] { RequestShutdown(); }, [] { ResetShutdownRequestForTests(); },
         true},
        {"no main wallet", [&] { context.pwallet = nullptr; },
         [&] { context.pwallet = small.wallet.get(); }, true},
        {"nothing to mix", [&] { nAnonymizePelmoraAmount = 0; },
         [&] { nAnonymizePelmoraAmount = 1000; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Marked after the condition is in place, so that anything overwritten must come from the
        // balance calls that follow.
        MarkTheBox();
        SetBalance(5 * ONE_DENOM);
        ExpectTheBoxMarked();
        // Left out for the row with a target of 0, where a zero balance is not among the things
        // that must leave the box alone.
        if (c.fZeroToo) {
            SetBalance(0);
            ExpectTheBoxMarked();
        }
        c.undo();
    }

    // A busy core or wallet is never waited for: the balance thread's last figures show.
    const auto expectTheBoxShown = [&] {
        SetBalance(5 * ONE_DENOM);
        EXPECT_EQ(Bar()->value(), 20);
        EXPECT_TRUE(Bar()->toolTip().contains("Denominated: 100%"));
    };
    {
        // The markers go in before the lock is taken. Bar and tooltip must then change from 42 and
        // "marker" while the lock is held, which shows that they were redrawn and not left over.
        MarkTheBox();
        testsupport::BusyLock busy(cs_main);
        expectTheBoxShown();
        EXPECT_TRUE(busy.stillHeld());
    }
    {
        MarkTheBox();
        // Only the wallet's lock is held here and cs_main is free, so that each lock is covered on
        // its own.
        testsupport::BusyLock busy(small.wallet->cs_wallet);
        expectTheBoxShown();
        EXPECT_TRUE(busy.stillHeld());
    }
}

TEST_F(OverviewMixingTest, TheRefreshFollowsTheHeightAndTheSwitch)
{
    small.Receive(std::vector<int64_t>(5, ONE_DENOM));
    Attach();
    // Equal to the context's height, which makes the next refresh see no new block.
    pool->nCachedBlockCount = 100;

    // Mixing off and the height unchanged: nothing at all.
    MarkTheBox();
    page->veilmixStatus();
    ExpectTheBoxMarked();

    // A new height while off: refreshed, "Disabled", no status.
    context.nHeight = 101;
    // One block in 60000 milliseconds is far below the rate at which a refresh is put off.
    context.nNowMs += 60000;
    page->veilmixStatus();
    // The refresh stores the height it was made for; this is what the next call compares with.
    EXPECT_EQ(pool->nCachedBlockCount.load(), 101);
    EXPECT_EQ(Label("veilmixEnabled")->text(), "Disabled");
    EXPECT_EQ(Label("veilmixStatus")->text(), "");
    EXPECT_EQ(Bar()->value(), 20);
    EXPECT_EQ(Button("toggleVeilmix")->text(), "Start Veilmix Mixing");

    // Blocks coming faster than one a millisecond put the refresh off.
    context.nHeight = 5000;
    // From 101 to 5000 is 4899 blocks in 10 milliseconds, about 490 per millisecond. The cached
    // height must stay at 101, so that the refresh is still due once the rate has dropped.
    context.nNowMs += 10;
    MarkTheBox();
    page->veilmixStatus();
    ExpectTheBoxMarked();
    EXPECT_EQ(pool->nCachedBlockCount.load(), 101);

    // On: "Enabled", the pool's status and the submitted denominations.
    fEnableVeilmix = true;
    // The 4899 outstanding blocks are now spread over about a minute, less than 0.1 per
    // millisecond, and the full refresh goes through.
    context.nNowMs += 60000;
    page->veilmixStatus();
    EXPECT_EQ(Label("veilmixEnabled")->text(), "Enabled");
    EXPECT_EQ(Label("veilmixStatus")->text(), "Last Veilmix message:\nVeilmix is idle.");
    EXPECT_EQ(Label("labelSubmittedDenom")->text(), "N/A");
    EXPECT_EQ(Bar()->value(), 20);

    // The same height while on: status and denominations only.
    pool->sessionDenom = (1 << 0) | (1 << 3) | (1 << 4);
    // A full refresh would write "Enabled" here again, so the marker surviving shows that only the
    // short path ran.
    Label("veilmixEnabled")->setText("marker");
    context.nNowMs += 60000;
    page->veilmixStatus();
    EXPECT_EQ(Label("veilmixEnabled")->text(), "marker");
    EXPECT_EQ(Label("labelSubmittedDenom")->text(), "1000+1+0.1");
}

TEST_F(OverviewMixingTest, ThePoolsTextIsPlainCutAndLoggedOnChange)
{
    Attach();
    fEnableVeilmix = true;
    // Unsynced, the pool reports its last automatic-mixing result, which may carry a
    // masternode's words.
    context.fSynced = false;
    const std::string strHostile = "<b>bold</b>\x01\x1b[2J\n" + std::string(300, 'x');
    {
        // The result text belongs to the pool's lock. It is released at the end of this block,
        // before the page asks the pool for its status.
        LOCK(pool->cs_veilmix);
        pool->autoMixResult = strHostile;
    }
    // Logging to the console is switched on so that the captured standard output contains the log,
    // and the earlier setting is put back afterwards.
    const bool fWasConsole = fLogToConsole;
    ResetDebugLogForTests();
    fLogToConsole = true;
    ::testing::internal::CaptureStdout();
    page->veilmixStatus();
    context.nNowMs += 60000;
    // A minute later the pool's text is the same, so this pass must not add a second log line.
    page->veilmixStatus();
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    fLogToConsole = fWasConsole;

    QLabel* status = Label("veilmixStatus");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    // The control characters \x01, \x1b and the newline are gone, while the printable "[2J" stays.
    // That leaves 11 + 3 + 300 = 314 characters, of which the first 200 are kept: the 14 leading
    // ones and 186 times x. The heading in front is not counted.
    const QString shown = "<b>bold</b>[2J" + QString(300, 'x');
    EXPECT_EQ(status->text(), "Last Veilmix message:\n" + shown.left(200));
    // Logged once (the second pass shows the same text), without control characters.
    const std::string strLine = "Last Veilmix message: " + shown.left(200).toStdString() + "\n";
    EXPECT_NE(strLog.find(strLine), std::string::npos) << strLog;
    // The first and the last occurrence being the same means that the line was logged exactly
    // once.
    EXPECT_EQ(strLog.find(strLine), strLog.rfind(strLine)) << strLog;
    EXPECT_EQ(strLog.find('\x1b'), std::string::npos);
}

TEST_F(OverviewMixingTest, TheMinimumIsComparedInSinglePrecision)
{
    Attach();
    // Floats of this size lie 16 apart. 148999992 is halfway between 148999984 and 149000000, and
    // the tie goes to the even multiple, 16 * 9312500 = 149000000, which meets the minimum. One
    // unit less is nearer to the lower neighbour and fails.
    struct Case
    {
        CAmount nBalance;
        bool fStarts;
    };
    // 148999992 rounds to 149000000 as a float; 148999991 rounds down to 148999984.
    const Case cases[] = {{149000000, true}, {148999992, true}, {148999991, false}, {-1, false}};
    // Marks the first-use notice as already seen; otherwise it would be counted among the prompts
    // below.
    QSettings().setValue("hasMixed", "hasMixed");
    for (const Case& c : cases) {
        fEnableVeilmix = false;
        // An arbitrary height, set again for each row, so that a refused start can be seen to
        // leave it alone.
        pool->nCachedBlockCount = 7;
        SetBalance(c.nBalance);
        // Clearing the global switch above does not go through the button, whose text may still be
        // that of the row before. A refused start is therefore compared with the text found here.
        const QString textBefore = Button("toggleVeilmix")->text();
        qttest::PromptRecorder prompts;
        Click(Button("toggleVeilmix"));
        EXPECT_EQ(fEnableVeilmix.load(), c.fStarts) << c.nBalance;
        if (c.fStarts) {
            EXPECT_TRUE(prompts.prompts().empty()) << c.nBalance;
            EXPECT_EQ(Button("toggleVeilmix")->text(), "Stop Veilmix Mixing");
            // INT_MAX equals no real height, so the next refresh takes the chain to have moved and
            // redraws the whole box.
            EXPECT_EQ(pool->nCachedBlockCount.load(), INT_MAX);
        } else {
            ASSERT_EQ(prompts.prompts().size(), 1U) << c.nBalance;
            EXPECT_EQ(prompts.prompts()[0].title, "Veilmix");
            EXPECT_EQ(prompts.prompts()[0].text, "Veilmix requires at least 1.49 TZX to use.");
            EXPECT_EQ(pool->nCachedBlockCount.load(), 7);
            EXPECT_EQ(Button("toggleVeilmix")->text(), textBefore);
        }
    }
}

TEST_F(OverviewMixingTest, TheFirstUseNoticeComesOnceWhicheverWayThatUseEnds)
{
    Attach();
    SetBalance(COIN);  // too little: the first use ends with the warning
    std::vector<QMessageBox::Icon> icons;
    qttest::PromptRecorder prompts([&](QDialog* dialog) {
        // The icon is read while the box is open, since the recorder's entries are checked only
        // after the dialogs have closed.
        icons.push_back(qobject_cast<QMessageBox*>(dialog)->icon());
        return int(QMessageBox::Ok);
    });
    Click(Button("toggleVeilmix"));
    // The notice comes first and the warning about the minimum second; both belong to the one
    // click.
    ASSERT_EQ(prompts.prompts().size(), 2U);
    EXPECT_EQ(prompts.prompts()[0].title, "Veilmix");
    EXPECT_EQ(prompts.prompts()[0].text,
              "If you don't want to see internal Veilmix fees/transactions select \"Received "
              "By\" as Type on the \"Transactions\" tab.");
    EXPECT_EQ(icons[0], QMessageBox::Information);
    EXPECT_EQ(icons[1], QMessageBox::Warning);
    // The flag is stored although mixing did not start, which is why the next click shows no
    // notice.
    EXPECT_EQ(QSettings().value("hasMixed").toString(), "hasMixed");

    prompts.clear();
    SetBalance(10 * COIN);
    Click(Button("toggleVeilmix"));
    EXPECT_TRUE(prompts.prompts().empty());
    EXPECT_TRUE(fEnableVeilmix);
}

TEST_F(OverviewMixingTest, StoppingReleasesThePoolsCoinsAndDisablesAtTheNextRefresh)
{
    const COutPoint coin = small.Receive({ONE_DENOM, ONE_DENOM});
    Attach();
    QSettings().setValue("hasMixed", "hasMixed");
    SetBalance(2 * ONE_DENOM);
    Click(Button("toggleVeilmix"));
    ASSERT_TRUE(fEnableVeilmix);
    context.nNowMs += 60000;
    // Brings the label to "Enabled", so that its delay behind the switch can be seen after the
    // stop.
    page->veilmixStatus();
    ASSERT_EQ(Label("veilmixEnabled")->text(), "Enabled");
    {
        // Sets up what a running session leaves: the coin is in the pool's list and locked in the
        // wallet. The pool's lock is taken before the wallet's.
        LOCK(pool->cs_veilmix);
        pool->lockedInputs.emplace_back(coin);
        LOCK(small.wallet->cs_wallet);
        small.wallet->LockOutput(coin);
    }
    ASSERT_TRUE(small.wallet->IsOutputLocked(coin.hash, coin.n));

    Click(Button("toggleVeilmix"));
    EXPECT_FALSE(fEnableVeilmix);
    // Stopping must clear both sides. A coin left locked in the wallet would stay out of reach for
    // ordinary sends.
    EXPECT_FALSE(small.wallet->IsOutputLocked(coin.hash, coin.n));
    {
        LOCK(pool->cs_veilmix);
        EXPECT_TRUE(pool->lockedInputs.empty());
    }
    EXPECT_EQ(pool->nCachedBlockCount.load(), INT_MAX);
    EXPECT_EQ(Button("toggleVeilmix")->text(), "Start Veilmix Mixing");
    // Only a refresh writes this label, so right after the click it still shows the old state
    // while the button has already changed.
    EXPECT_EQ(Label("veilmixEnabled")->text(), "Enabled");
    context.nNowMs += 60000;
    page->veilmixStatus();
    EXPECT_EQ(Label("veilmixEnabled")->text(), "Disabled");
    // The refresh replaced the INT_MAX left by the click with the context's height.
    EXPECT_EQ(pool->nCachedBlockCount.load(), 100);
}

TEST_F(OverviewMixingTest, ALockedWalletIsUnlockedForMixingOnlyWhileMixingRuns)
{
    Attach();
    QSettings().setValue("hasMixed", "hasMixed");
    // Encrypting leaves the wallet locked, which is the state the first pass starts from.
    ASSERT_TRUE(walletModel->setEncrypted(true, kPass));
    SetBalance(10 * COIN);
    for (bool fStakingOnlyBefore : {false, true}) {
        SCOPED_TRACE(fStakingOnlyBefore ? "unlocked for staking only" : "locked");
        if (fStakingOnlyBefore) {
            // The wallet really is unlocked in this pass, but the staking-only flag makes the
            // model report it as Locked all the same.
            ASSERT_TRUE(walletModel->changeLockState(false, kPass, false));
            fStakingOnlyUnlock = true;
        }
        ASSERT_EQ(walletModel->lockState(), WalletModel::Locked);
        // The window's unlock: a full unlock ends a staking-only restriction.
        int nAsked = 0;
        // Plays the part of the window that asks for the pass phrase. The click waits for this
        // answer, because a direct connection runs inside the signal.
        const QMetaObject::Connection answer =
            QObject::connect(walletModel.get(), &WalletModel::requireUnlock, [&] {
                nAsked++;
                if (walletModel->changeLockState(false, kPass, false))
                    fStakingOnlyUnlock = false;
            });
        Click(Button("toggleVeilmix"));
        // Removed before the next pass, where a second connection would answer again, and because
        // it refers to this pass's counter.
        QObject::disconnect(answer);
        EXPECT_EQ(nAsked, 1);
        EXPECT_TRUE(fEnableVeilmix);
        // Kept unlocked, marked mixing-only: a send would ask again.
        EXPECT_EQ(walletModel->lockState(), WalletModel::UnlockedForMixingOnly);
        EXPECT_FALSE(small.wallet->IsLocked());

        Click(Button("toggleVeilmix"));
        EXPECT_FALSE(fEnableVeilmix);
        EXPECT_EQ(walletModel->lockState(), WalletModel::Locked);
        // Stopping restores what was there before the start: a locked wallet is locked again,
        // while one unlocked for staking stays open and gets its staking-only flag back.
        EXPECT_EQ(small.wallet->IsLocked(), !fStakingOnlyBefore);
        EXPECT_EQ(fStakingOnlyUnlock.load(), fStakingOnlyBefore);
        // Clears the restriction and locks the wallet, so that the next pass can set up its own
        // starting state.
        fStakingOnlyUnlock = false;
        (void)walletModel->changeLockState(true, SecretString(), false);
    }
}

TEST_F(OverviewMixingTest, DecliningTheUnlockLeavesMixingOffWithAWarning)
{
    Attach();
    QSettings().setValue("hasMixed", "hasMixed");
    ASSERT_TRUE(walletModel->setEncrypted(true, kPass));
    SetBalance(10 * COIN);
    pool->nCachedBlockCount = 7;
    int nAsked = 0;
    // Counts the request without unlocking anything, which to the page is the same as a user who
    // declines.
    QObject::connect(walletModel.get(), &WalletModel::requireUnlock, [&] { nAsked++; });
    qttest::PromptRecorder prompts;
    Click(Button("toggleVeilmix"));
    EXPECT_EQ(nAsked, 1);
    EXPECT_FALSE(fEnableVeilmix);
    // The cached height is spoiled even though mixing stays off, so the next refresh redraws the
    // box and no longer shows what the attempt left.
    EXPECT_EQ(pool->nCachedBlockCount.load(), INT_MAX);
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_EQ(prompts.prompts()[0].text,
              "Wallet is locked and user declined to unlock. Disabling Veilmix.");
    EXPECT_EQ(Button("toggleVeilmix")->text(), "Start Veilmix Mixing");
    EXPECT_EQ(walletModel->lockState(), WalletModel::Locked);
}

TEST_F(OverviewMixingTest, NoAmountToKeepMixedOpensTheConfiguration)
{
    Attach();
    QSettings().setValue("hasMixed", "hasMixed");
    SetBalance(10 * COIN);
    // The target is zero only from here on, after the balance was rendered, so the click is the
    // first to meet it.
    nAnonymizePelmoraAmount = 0;
    qttest::PromptRecorder prompts([](QDialog*) { return int(QDialog::Rejected); });
    Click(Button("toggleVeilmix"));
    // Dismissing the dialog does not take back the start: mixing is already on when the
    // configuration opens.
    EXPECT_TRUE(fEnableVeilmix);
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_EQ(prompts.prompts()[0].className, "VeilmixConfig");
}

TEST_F(OverviewMixingTest, ResetAndTryMix)
{
    const COutPoint coin = small.Receive({ONE_DENOM});
    Attach();
    fEnableVeilmix = true;
    // Non-zero, so that the reset has something to clear. It is read and written without the
    // pool's lock, unlike the session id and the locked coins below.
    pool->sessionDenom = 3;
    {
        LOCK(pool->cs_veilmix);
        pool->sessionID = 77;
        pool->lockedInputs.emplace_back(coin);
        LOCK(small.wallet->cs_wallet);
        small.wallet->LockOutput(coin);
    }
    std::vector<QMessageBox::Icon> icons;
    qttest::PromptRecorder prompts([&](QDialog* dialog) {
        icons.push_back(qobject_cast<QMessageBox*>(dialog)->icon());
        return int(QMessageBox::Ok);
    });
    Click(Button("veilmixReset"));
    // The whole session has to go: denominations, session id, the pool's list of coins and their
    // locks in the wallet.
    EXPECT_EQ(pool->sessionDenom.load(), 0);
    {
        LOCK(pool->cs_veilmix);
        EXPECT_EQ(pool->sessionID, 0);
        EXPECT_TRUE(pool->lockedInputs.empty());
    }
    EXPECT_FALSE(small.wallet->IsOutputLocked(coin.hash, coin.n));
    // The refresh ran before the message.
    EXPECT_EQ(Label("labelSubmittedDenom")->text(), "N/A");
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_EQ(prompts.prompts()[0].title, "Veilmix");
    EXPECT_EQ(prompts.prompts()[0].text, "Veilmix was successfully reset.");
    EXPECT_EQ(icons[0], QMessageBox::Warning);

    // "Try Mix": one automatic attempt on the page's pool, which says why it could not mix.
    context.fSynced = false;
    Click(Button("veilmixAuto"));
    // Taken only after the click, as the attempt itself works on the pool's state. It is held
    // until the test body ends, before TearDown() runs.
    LOCK(pool->cs_veilmix);
    EXPECT_EQ(pool->autoMixResult, "Can't mix while sync in progress.");
}

TEST_F(OverviewMixingTest, TheButtonsFirstTextFollowsTheSwitch)
{
    fEnableVeilmix = true;
    // The text is chosen in the constructor, so the switch is set before each page is made;
    // neither a pool nor a wallet model is needed for it.
    OverviewPage on;
    EXPECT_EQ(Child<QPushButton>(on, "toggleVeilmix")->text(), "Stop Veilmix Mixing");
    fEnableVeilmix = false;
    OverviewPage off;
    EXPECT_EQ(Child<QPushButton>(off, "toggleVeilmix")->text(), "Start Veilmix Mixing");
}

}  // namespace
