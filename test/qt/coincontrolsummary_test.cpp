// The coin control summary: the estimate for known selections and payments, written into any
// dialog that carries labels of the summary's names, and the words that name a priority.
#include "qt/coincontroldialog.h"

#include "qt/qt_harness.h"
#include "wallet/walletsettings.h"
#include "walletpages_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

#include <limits>

using namespace pagetest;
using testsupport::HistoryWallet;
using D = CoinControlDialog;

namespace {

// Object names, not members, tie a label to the summary: both the host below and the tests look
// labels up by these strings, so a renamed label has to change here too, or findChild yields null
// and the test dereferences it.
const char* const LABEL_NAMES[] = {
    "labelCoinControlQuantity",    "labelCoinControlAmount",    "labelCoinControlFee",
    "labelCoinControlAfterFee",    "labelCoinControlBytes",     "labelCoinControlPriority",
    "labelCoinControlLowOutput",   "labelCoinControlChange",    "labelCoinControlLowOutputText",
    "labelCoinControlChangeText",  "labelCoinControlBytesText", "labelCoinControlPriorityText",
    "labelCoinControlInsuffFunds",
};

// A dialog of the send page's kind: the summary labels deep inside, with the insufficient-funds
// one.
class SummaryHost : public QDialog
{
public:
    SummaryHost()
    {
        // The labels hang on a child widget, not on the dialog itself, so they are reached only by
        // a recursive search, which is findChild's default.
        auto* inner = new QWidget(this);
        auto* layout = new QVBoxLayout(inner);
        for (const char* pszName : LABEL_NAMES) {
            auto* label = new QLabel(inner);
            label->setObjectName(QString::fromLatin1(pszName));
            layout->addWidget(label);
        }
    }
    QLabel* label(const char* pszName) { return findChild<QLabel*>(QString::fromLatin1(pszName)); }
};

class CoinControlSummaryTest : public WalletPageTest
{
public:
    // Outputs of one transaction in a new block (one confirmation), by index: 1, 0.01 and 100
    // coins, the two amounts around priority 576,000 (all to a compressed key), and 0.25 to one
    // of the fixture's keys, which are uncompressed.
    uint256 hashOwn;

    // Wallet, keys and chain come from the base fixture, so its SetUp runs first. The selection
    // and the payments are static members of the dialog class and outlive a test, hence the reset
    // at the end.
    void SetUp() override
    {
        WalletPageTest::SetUp();
        CSecretKey compressed;
        compressed.GenerateNew(true);
        const CPubKey pubCompressed = compressed.GetPubKey();
        CPubKey pubRecv;
        {
            // The braces release cs_wallet before cs_main is taken for the new block, so this
            // function does not hold both at once.
            LOCK(fixture.wallet->cs_wallet);
            // Outputs 0 to 4 pay this key, so the wallet has to hold it for them to count as its
            // own coins.
            ASSERT_TRUE(fixture.wallet->AddKeyWithPubKey(compressed, pubCompressed));
            ASSERT_TRUE(fixture.wallet->LookupPubKey(fixture.kRecv, pubRecv));
        }
        // The "~258" case rests on this: an input signed for an uncompressed key is 32 bytes
        // longer, 180 instead of 148.
        ASSERT_FALSE(pubRecv.IsCompressed());
        const CScript recv = HistoryWallet::Pay(pubCompressed.GetKeyId());
        // The position in this list is the output index that vSelected names, so a new output
        // belongs at the end.
        const CTransaction t = HistoryWallet::Make({},
                                                   {{recv, 100000000},
                                                    {recv, 1000000},
                                                    {recv, 10000000000},
                                                    {recv, 22464000},
                                                    {recv, 22464001},
                                                    {HistoryWallet::Pay(fixture.kRecv), 25000000}},
                                                   77);
        // The model's balance thread reads the chain under cs_main.
        const uint256 hashBlock =
            WITH_LOCK(cs_main, fixture.chain.AddBlock({t}, 1600002100).GetHash());
        hashOwn = fixture.Add("summary", t, hashBlock);
        D::coinSelection->Reset();
        D::recipientAmounts.clear();
    }
    void TearDown() override
    {
        D::coinSelection->Reset();
        D::recipientAmounts.clear();
        // The estimate test overwrites this global for each case, while the dialog test sets no
        // fee of its own and expects a change worked out with 100,000.
        nPayTxFee = 100000;
        WalletPageTest::TearDown();
    }
};

}  // namespace

// Each case fills the static selection, payments and fee, runs updateLabels once and compares
// every label with text worked out by hand. Amounts going in are in the smallest unit, 100,000,000
// to a coin.
TEST_F(CoinControlSummaryTest, EstimatesFollowTheFeeAndChangeRules)
{
    struct Case
    {
        const char* pszName;
        std::vector<int> vSelected;  // output indexes of the transaction above
        std::vector<CAmount> vPay;
        // Fee per 1,000 bytes, copied to nPayTxFee. With 0 the transaction goes free if its
        // priority is high enough and no payment is low; a payment of 500,000 brings the fee back
        // to 100,000.
        CAmount nUserFee;
        // With this set no change is made: 1 coin paying 0.5 shows a fee of 0.50 and the size
        // without a change output.
        bool fVeilmix;
        bool fSwiftlock;
        const char* pszQuantity;
        const char* pszAmount;
        const char* pszFee;
        const char* pszAfterFee;
        // An estimate: 10 bytes, 148 for a compressed input or 180 for an uncompressed one, and 34
        // per output. One input with two outputs gives 148 + 68 + 10 = 226; when the change goes
        // to the fee, one output fewer gives 192. Without recipients two outputs are assumed.
        const char* pszBytes;
        // Priority is the amount times confirmations plus one, divided by the bytes that are not
        // inputs. Output 3 gives 22,464,000 * 2 / 78 = 576,000 exactly, still "low-medium"; one
        // unit more tips it to "medium". An uncompressed input adds 29 to the divisor: 25,000,000
        // * 2 / 107 is about 467,290, where 78 would have given "medium".
        const char* pszPriority;
        bool fPriorityRed;
        // True when a payment is below 0.01 coins, that is 1,000,000 units: 850,000 counts as low,
        // 50,000,000 does not.
        bool fLowOutput;
        const char* pszChange;
        // Red marks change above zero but below 0.01 coins. Zero and negative change stay plain.
        bool fChangeRed;
        bool fInsufficient;
    };
    // Change below 0.01 coins raises a smaller fee to 100,000, paid out of the change. With
    // 310,000 left after the payment and a fee of 10,000, the change of 300,000 shrinks to
    // 210,000. With 70,000 left there is not enough for that, so all of it becomes the fee. Change
    // of 50,000 after a full fee of 100,000 is dust and joins the fee, making 150,000.
    const Case cases[] = {
        // clang-format off
        {"nothing selected", {}, {500000}, 100000, false, false, "0", "0.00 TZX", "0.00 TZX",
         "0.00 TZX", "0", "", true, true, "0.00 TZX", false, false},
        {"one compressed input, no recipients", {0}, {}, 100000, false, false, "1", "1.00 TZX",
         "0.001 TZX", "0.999 TZX", "~226", "medium", false, false, "0.00 TZX", false, false},
        {"a low output forces the minimum fee", {2}, {500000}, 0, false, false, "1", "100.00 TZX",
         "0.001 TZX", "99.999 TZX", "~226", "medium-high", false, true, "99.994 TZX", false, false},
        {"free with a high priority", {2}, {2000000000}, 0, false, false, "1", "100.00 TZX",
         "0.00 TZX", "100.00 TZX", "~226", "medium-high", false, false, "80.00 TZX", false, false},
        {"dust change after a fee of 100,000", {1}, {850000}, 100000, false, false, "1", "0.01 TZX",
         "0.0015 TZX", "0.0085 TZX", "~192", "low-medium", true, true, "0.00 TZX", false, false},
        {"small change lifts the fee to 100,000", {2}, {9999690000}, 10000, false, false, "1",
         "100.00 TZX", "0.001 TZX", "99.999 TZX", "~226", "medium-high", false, false, "0.0021 TZX",
         true, false},
        {"tiny change goes wholly to the fee", {2}, {9999930000}, 10000, false, false, "1",
         "100.00 TZX", "0.0007 TZX", "99.9993 TZX", "~192", "medium-high", false, false, "0.00 TZX",
         false, false},
        {"mixing sends the surplus to the fee", {0}, {50000000}, 100000, true, false, "1",
         "1.00 TZX", "0.50 TZX", "0.50 TZX", "~192", "medium", false, false, "0.00 TZX", false,
         false},
        {"an instant lock pays at least 1,000,000", {0}, {}, 100000, false, true, "1", "1.00 TZX",
         "0.01 TZX", "0.99 TZX", "~226", "medium", false, false, "0.00 TZX", false, false},
        {"priority 576,000 exactly", {3}, {}, 100000, false, false, "1", "0.22464 TZX", "0.001 TZX",
         "0.22364 TZX", "~226", "low-medium", true, false, "0.00 TZX", false, false},
        {"priority just above 576,000", {4}, {}, 100000, false, false, "1", "0.22464001 TZX",
         "0.001 TZX", "0.22364001 TZX", "~226", "medium", false, false, "0.00 TZX", false, false},
        {"an uncompressed input", {5}, {}, 100000, false, false, "1", "0.25 TZX", "0.001 TZX",
         "0.249 TZX", "~258", "low-medium", true, false, "0.00 TZX", false, false},
        // 0.01 per kB, above the minimum: one kB more for each whole 1,000 bytes.
        {"a fee above the minimum under 1,000 bytes", {0, 1, 2, 3, 4, 5}, {}, 1000000, false,
         false, "6", "101.70928001 TZX", "0.01 TZX", "101.69928001 TZX", "~998", "medium-high", false,
         false, "0.00 TZX", false, false},
        {"a fee above the minimum past 1,000 bytes", {0, 1, 2, 3, 4, 5},
         {100000000, 100000000, 100000000}, 1000000, false, false, "6", "101.70928001 TZX",
         "0.02 TZX", "101.68928001 TZX", "~1066", "medium-high", false, false, "98.68928001 TZX", false,
         false},
        {"a selection short of the payment", {1}, {5000000}, 100000, false, false, "1", "0.01 TZX",
         "0.001 TZX", "0.009 TZX", "~226", "low-medium", true, false, "-0.041 TZX", false, true},
        // clang-format on
    };
    // One host serves all cases, so each update must also clear what the previous case left: red
    // styles, disabled labels and the insufficient-funds label.
    SummaryHost host;
    const QString red = QStringLiteral("color:red;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        D::coinSelection->Reset();
        // Both flags are set in every case, so the result does not depend on what Reset leaves in
        // them.
        D::coinSelection->fUseVeilmix = c.fVeilmix;
        D::coinSelection->fUseSwiftlock = c.fSwiftlock;
        for (const int n : c.vSelected)
            D::coinSelection->setSelected.insert(COutPoint(hashOwn, n));
        // An outpoint the wallet does not hold is left out of the figures.
        D::coinSelection->setSelected.insert(COutPoint(uint256(std::string("ab")), 3));
        D::recipientAmounts = QList<CAmount>(c.vPay.begin(), c.vPay.end());
        nPayTxFee = c.nUserFee;

        D::updateLabels(walletModel.get(), &host);
        EXPECT_EQ(host.label("labelCoinControlQuantity")->text(), c.pszQuantity);
        EXPECT_EQ(host.label("labelCoinControlAmount")->text(), c.pszAmount);
        EXPECT_EQ(host.label("labelCoinControlFee")->text(), c.pszFee);
        EXPECT_EQ(host.label("labelCoinControlAfterFee")->text(), c.pszAfterFee);
        EXPECT_EQ(host.label("labelCoinControlBytes")->text(), c.pszBytes);
        // Size never turns red, not even at 1,066 bytes, where the fee already counts a second kB.
        EXPECT_EQ(host.label("labelCoinControlBytes")->styleSheet(), "");
        EXPECT_EQ(host.label("labelCoinControlPriority")->text(), c.pszPriority);
        EXPECT_EQ(host.label("labelCoinControlPriority")->styleSheet(), c.fPriorityRed ? red : "");
        EXPECT_EQ(host.label("labelCoinControlLowOutput")->text(), c.fLowOutput ? "yes" : "no");
        EXPECT_EQ(host.label("labelCoinControlLowOutput")->styleSheet(), c.fLowOutput ? red : "");
        EXPECT_EQ(host.label("labelCoinControlChange")->text(), c.pszChange);
        EXPECT_EQ(host.label("labelCoinControlChange")->styleSheet(), c.fChangeRed ? red : "");
        // Low output and change mean something only when somebody is paid, so without payments
        // these labels and their captions are greyed out.
        const bool fPaying = !c.vPay.empty();
        for (const char* pszName : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                                    "labelCoinControlChangeText", "labelCoinControlChange"})
            EXPECT_EQ(host.label(pszName)->isEnabled(), fPaying) << pszName;
        // The host is never shown, so isVisible() would be false for every label; isHidden() reads
        // the label's own state.
        EXPECT_EQ(!host.label("labelCoinControlInsuffFunds")->isHidden(), c.fInsufficient);
        // The extra one is the unknown outpoint: the update skips it in the figures but leaves it
        // in the selection.
        EXPECT_EQ(D::coinSelection->setSelected.size(), c.vSelected.size() + 1);
    }
    // The value labels and their captions share tool tips naming 0.01 coins.
    for (const char* pszName : {"Bytes", "Priority", "LowOutput", "Change"}) {
        const QString value =
            host.label(("labelCoinControl" + std::string(pszName)).c_str())->toolTip();
        EXPECT_TRUE(value.contains("0.01 TZX")) << pszName;
        EXPECT_EQ(
            host.label(("labelCoinControl" + std::string(pszName) + "Text").c_str())->toolTip(),
            value);
    }
}

// This dialog has no insufficient-funds label, so updateLabels must cope with a missing one. The
// change is 1,000,000 - 5,000,000 - 100,000 = -4,100,000, shown as -0.041.
TEST_F(CoinControlSummaryTest, TheCoinControlDialogShowsAShortfallOnlyAsNegativeChange)
{
    qttest::PromptRecorder prompts;
    D::coinSelection->fUseVeilmix = false;
    // Selection and payments are in place before setModel, which is what fills the labels here.
    D::coinSelection->setSelected.insert(COutPoint(hashOwn, 1));
    D::recipientAmounts = {5000000};
    D dialog;
    dialog.setModel(walletModel.get());
    EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlChange")->text(), "-0.041 TZX");
    EXPECT_EQ(Child<QLabel>(dialog, "labelCoinControlChange")->styleSheet(), "");
    EXPECT_TRUE(Child<QLabel>(dialog, "labelCoinControlChange")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlInsuffFunds"), nullptr);
}

// A priority equal to a limit takes the lower word, and half a point more takes the higher one:
// 576,000 is "low-medium", 576,000.5 "medium". The fixture's outputs 3 and 4 meet the same limit
// through the whole estimate. Zero and negative values fall through to "lowest".
TEST(CoinControlPriority, WordsChangeStrictlyAboveEachLimit)
{
    const struct
    {
        double dPriority;
        const char* pszWord;
    } cases[] = {
        {5760000000.5, "highest"},
        {5760000000.0, "high"},
        {576000000.5, "high"},
        {576000000.0, "medium-high"},
        {57600000.5, "medium-high"},
        {57600000.0, "medium"},
        {576000.5, "medium"},
        {576000.0, "low-medium"},
        {5760.5, "low-medium"},
        {5760.0, "low"},
        {58.5, "low"},
        {58.0, "lowest"},
        {0.0, "lowest"},
        {-1.0, "lowest"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::priorityText(c.dPriority), c.pszWord) << c.dPriority;
}

// Text already at or over the width comes back whole, never cut. Ordering works because a space
// sorts before any digit: at width 15, "999" still has a space where "1000" has its 1.
TEST(CoinControlPadding, PadLeftFillsToTheWidthOnly)
{
    EXPECT_EQ(D::padLeft("42", 5, " "), "   42");
    EXPECT_EQ(D::padLeft("123456", 3, " "), "123456");
    EXPECT_EQ(D::padLeft("", 2, "0"), "00");
    // Padded numbers order as text the way they order as numbers.
    EXPECT_LT(D::padLeft("999", 15, " "), D::padLeft("1000", 15, " "));
}
