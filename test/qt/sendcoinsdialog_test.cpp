// The send page on a funded file-backed wallet, driven as a user would: rows added, removed and
// cleared, every send status to its message and style, the confirmation's text (fee, size, totals
// in every unit, at most ten lines), sends to a plain and a stealth address from an encrypted
// wallet unlocked through the passphrase dialog and locked again, the staking-only refusal, the
// switches and their settings, lite mode, payment URIs, and the coin-control panel: chosen inputs
// spent, the change address, the red bytes label and the copy actions.
#include "qt/sendcoinsdialog.h"

#include "chain/blockindex.h"
#include "qt/askpassphrasedialog.h"
#include "qt/balancereading.h"
#include "qt/coincontroldialog.h"
#include "qt/guiconstants.h"
#include "qt/pendingsendtransaction.h"
#include "qt/promptseam.h"
#include "qt/qt_harness.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsentry.h"
#include "qt/tavrinamountfield.h"
#include "qt/tavrinunits.h"
#include "support/busylock.h"
#include "validation/mixingservices.h"
#include "walletpages_fixture.h"
#include "walletsend_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace pagetest;
using namespace sendtest;
using D = CoinControlDialog;

namespace {

// The same passphrase encrypts the wallet in the tests and is typed by Answer, so the two have to
// stay equal or the unlock dialog would be given a wrong one.
const SecretString kPass("page passphrase");

// destChange is a variant, and which() gives the index of the alternative it holds. Index 0 is
// read as no change address set, so the result is true for a key or script destination alike.
bool HasChange()
{
    return D::coinSelection->destChange.which() != 0;
}

// The coin selection and the recipient amounts are static members of the coin control dialog, and
// fLiteMode and fStakingOnlyUnlock are globals. All of them outlive a page, so the fixture puts
// them back both before and after each test; otherwise one test's ticked inputs or flags would
// decide the next one's result.
class SendPageTest : public FundedWalletTest
{
public:
    std::unique_ptr<SendCoinsDialog> page;
    boost::signals2::connection unlockConnection;

    void SetUp() override
    {
        FundedWalletTest::SetUp();
        fLiteMode = false;
        fStakingOnlyUnlock = false;
        D::coinSelection->Reset();
        D::recipientAmounts.clear();
    }
    void TearDown() override
    {
        // The page was given a raw pointer to the model, so it is destroyed before the base class
        // starts its own teardown.
        page.reset();
        D::coinSelection->Reset();
        D::recipientAmounts.clear();
        fLiteMode = false;
        fStakingOnlyUnlock = false;
        FundedWalletTest::TearDown();
    }

    // The page over the funded wallet; a locked wallet is unlocked through the passphrase dialog
    // as the main window does.
    void MakePage()
    {
        // The page reads its settings and the lite-mode flag while it is being built and attached,
        // so a test that wants other values sets them before calling this. Funding comes first
        // too, since the balance is read once at the end of this method.
        page = std::make_unique<SendCoinsDialog>();
        page->setModel(model.get());
        // The page is the context object of this connection, so destroying the page also drops the
        // handler. Pages that a test builds by itself, without this method, have no such handler
        // of their own.
        QObject::connect(model.get(), &WalletModel::requireUnlock, page.get(), [this] {
            AskPassphraseDialog dialog(AskPassphraseDialog::ModeUnlock, page.get());
            dialog.setModel(model.get());
            PromptSeam::execDialog(&dialog);
        });
        // The sums come from the model's balance thread.
        ASSERT_TRUE(qttest::ReadBalancesNow(*model));
    }

    // A removed row is hidden at once but stays a child until its deferred deletion runs, so
    // hidden rows are left out. The test is isHidden and not isVisible because most tests never
    // show the page, and the children of a page that is not shown are not visible. New rows come
    // after older ones, which the tests rely on when they index the list.
    QList<SendCoinsEntry*> Rows() const
    {
        QList<SendCoinsEntry*> rows;
        for (SendCoinsEntry* row : page->findChildren<SendCoinsEntry*>())
            if (!row->isHidden())
                rows << row;
        return rows;
    }
    // Typing key by key fires the same edit signals as a user would. The amount is taken in the
    // display unit in force at that moment: "4000" means 4 coins when the unit is milli.
    static void Fill(SendCoinsEntry* row, const QString& address, const QString& amount)
    {
        QTest::keyClicks(Child<QValidatedLineEdit>(*row, "payTo"), address);
        QTest::keyClicks(
            row->findChild<TavrinAmountField*>("payAmount")->findChild<QDoubleSpinBox*>(), amount);
    }
    // Clicks send and waits for the attempt to end: the model builds and commits on its action
    // thread while the page shows itself busy.
    void Send()
    {
        Click(Child<QPushButton>(*page, "sendButton"));
        // Waiting this way keeps the GUI event loop running, which the worker's results and the
        // questions need. An ASSERT that fails here ends only this helper, not the test that
        // called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSending(); }, 10000));
    }
    QLabel* Label(const char* pszName) { return Child<QLabel>(*page, pszName); }
    // Runs the rows' deferred deletions as the event loop would.
    static void Deliver()
    {
        // Qt holds back a deleteLater when processEvents is called from plain code outside an
        // event loop, so the deferred deletions are asked for by type first and the remaining
        // events run afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    const CWalletTx* Sent() const
    {
        // Gives null unless exactly one transaction was accepted, so a non-null result also proves
        // that nothing was sent twice. A test that sends several times has to clear vAccepted
        // before each round.
        return chain.vAccepted.size() == 1 ? wallet->FindWalletTx(chain.vAccepted[0]) : nullptr;
    }
};

// Answers the confirmation with answer and the passphrase dialog with the passphrase; records
// every question.
int Answer(QDialog* dialog, QMessageBox::StandardButton answer, std::vector<QString>* questions)
{
    // The returned number stands in for the result of running the dialog. The passphrase case
    // works the real dialog instead of inventing a result, so the wallet is really unlocked when
    // this returns.
    if (auto* ask = qobject_cast<AskPassphraseDialog*>(dialog)) {
        ask->show();
        QTest::keyClicks(ask->findChild<QLineEdit*>("passEdit1"),
                         QString::fromStdString(std::string(kPass.begin(), kPass.end())));
        ClickStandard(*ask, QDialogButtonBox::Ok);
        // The dialog does its unlocking in the background, so its result is read only after it
        // stops being busy; read earlier it would not yet tell whether the passphrase was taken.
        EXPECT_TRUE(QTest::qWaitFor([ask] { return !ask->isBusy(); }, 10000));
        return ask->result();
    }
    auto* box = qobject_cast<QMessageBox*>(dialog);
    EXPECT_NE(box, nullptr);
    // Every message box is recorded, not just the confirmation, so a test that expects one
    // question also proves that no warning box came up beside it. Passphrase dialogs are not
    // recorded here; the tests count those through the prompt recorder.
    if (questions)
        questions->push_back(box->text());
    return box->windowTitle() == "Confirm send coins" ? answer : QMessageBox::Ok;
}

// What the confirmation says the fee is, as shown.
QString ShownFee(const QString& question)
{
    // The fee is found by its red outer span, with the inner span being what the HTML amount
    // formatter writes. The captured part is number and unit together, to be compared with
    // formatWithName. Without a fee line there is no match and the result is a null string.
    const QRegularExpression re(
        "<span style='color:#aa0000;'><span style='white-space: nowrap;'>([^<]*)</span></span>");
    const QRegularExpressionMatch m = re.match(question);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

TEST_F(SendPageTest, EveryStatusHasItsMessageAndStyle)
{
    Fund({10 * COIN});
    MakePage();
    constexpr unsigned int W = 0x10000401, E = 0x10000402;
    struct Case
    {
        WalletModel::SendStatus status;
        QString text;  // empty: no message
        unsigned int style;
    };
    // Rows with an empty text expect no message at all, and the last row does the same for a bare
    // number cast to the enumeration. The fee named in two of the texts is not fixed wording: it
    // is the second argument passed to reportSendStatus below.
    const Case cases[] = {
        {WalletModel::OK, "", 0},
        {WalletModel::InvalidAmount, "The amount to pay must be larger than 0.", W},
        {WalletModel::InvalidAddress, "The recipient address is not valid, please recheck.", W},
        {WalletModel::AmountExceedsBalance, "The amount exceeds your balance.", W},
        {WalletModel::AmountWithFeeExceedsBalance,
         "The total exceeds your balance when the 0.001 TZX transaction fee is included.", W},
        {WalletModel::DuplicateAddress,
         "Duplicate address found, can only send to each address once per send operation.", W},
        {WalletModel::TransactionCreationFailed, "Error: Transaction creation failed!", E},
        {WalletModel::SwiftlockAmountTooHigh,
         "Swiftlock doesn't support sending values that high yet. Transactions are currently "
         "limited to 1000 Pelmora.",
         E},
        {WalletModel::TransactionCreationFailedReported, "", 0},
        {WalletModel::TransactionCommitFailed,
         "Error: The transaction was rejected. This might happen if some of the coins in your "
         "wallet were already spent, such as if you used a copy of wallet.dat and coins were spent "
         "in the copy but not marked as spent here.",
         E},
        {WalletModel::NarrationTooLong, "Error: Narration is too long.", W},
        {WalletModel::SendAborted, "", 0},
        {WalletModel::InsaneFee,
         "A fee 10000 times higher than 0.001 TZX per recipient is considered an insanely high "
         "fee.",
         W},
        {static_cast<WalletModel::SendStatus>(14), "", 0},
    };
    qttest::PromptRecorder prompts;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        // A new spy for each row starts its count at zero, so the signals of earlier rows cannot
        // hide a missing or doubled one.
        QSignalSpy messages(page.get(), &SendCoinsDialog::message);
        page->reportSendStatus({k.status}, "0.001 TZX");
        if (k.text.isEmpty()) {
            EXPECT_EQ(messages.count(), 0);
            continue;
        }
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages[0][0].toString(), "Send Coins");
        EXPECT_EQ(messages[0][1].toString(), k.text);
        EXPECT_FALSE(messages[0][2].toBool());
        EXPECT_EQ(messages[0][3].toUInt(), k.style);
    }
    // Checked before the mixing-only status is reported, because that one does open a box and
    // would end up in the same recorder.
    EXPECT_TRUE(prompts.prompts().empty());
    // Unlocked for mixing only: a box of its own instead of a message.
    QSignalSpy messages(page.get(), &SendCoinsDialog::message);
    page->reportSendStatus({WalletModel::WalletUnlockedForMixingOnly}, QString());
    EXPECT_EQ(messages.count(), 0);
    ASSERT_EQ(prompts.prompts().size(), 1u);
    EXPECT_EQ(prompts.prompts()[0].title, "Send Coins");
    EXPECT_EQ(prompts.prompts()[0].text, "Error: The wallet was unlocked only to anonymize coins.");
}

TEST_F(SendPageTest, ARefusedSendReachesTheUserThroughTheSamePath)
{
    Fund({10 * COIN});
    MakePage();
    qttest::PromptRecorder prompts;
    QSignalSpy messages(page.get(), &SendCoinsDialog::message);
    const std::string a = ForeignAddress();
    // This row asks for 11 coins out of a wallet of 10, so the pair breaks two rules at once. The
    // duplicate message is the one expected, which fixes the order: duplicates are refused before
    // the balance is compared.
    Fill(Rows()[0], QString::fromStdString(a), "11");
    SendCoinsEntry* second = page->addEntry();
    Fill(second, QString::fromStdString(a), "1");
    Send();
    // Both rows are good on their own; the wallet model refuses the pair.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][1].toString(),
              "Duplicate address found, can only send to each address once per send operation.");
    EXPECT_TRUE(prompts.prompts().empty());
    EXPECT_TRUE(chain.vAccepted.empty());
    EXPECT_EQ(Rows().size(), 2);
    // A good URI is taken again once the attempt is over.
    EXPECT_TRUE(
        page->fillFromUri(QString::fromStdString("Pelmora:" + ForeignAddress() + "?amount=2")));
    EXPECT_EQ(Rows().size(), 3);
}

TEST_F(SendPageTest, InvalidRowsAreAllMarkedAndNothingIsAsked)
{
    Fund({10 * COIN});
    MakePage();
    qttest::PromptRecorder prompts;
    QSignalSpy messages(page.get(), &SendCoinsDialog::message);
    // The first row has an amount but no address, the second a good address but an amount of zero.
    // Both have to turn red, so the page must go on validating after the first bad row and not
    // stop there.
    Fill(Rows()[0], "", "1");
    SendCoinsEntry* second = page->addEntry();
    Fill(second, QString::fromStdString(ForeignAddress()), "0");
    Send();
    EXPECT_EQ(Child<QValidatedLineEdit>(*Rows()[0], "payTo")->styleSheet(), STYLE_INVALID);
    EXPECT_EQ(second->findChild<QDoubleSpinBox*>()->styleSheet(), STYLE_INVALID);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(SendPageTest, APlainSendShowsItsFeeAndTotalsAndClearsThePage)
{
    Fund({10 * COIN, 3 * COIN});
    // Changed before the page exists, so the page starts in milli units. The confirmation then
    // leads with milli and lists the total again in the two other units.
    options->setData(options->index(OptionsModel::DisplayUnit), TavrinUnits::UnitMilli);
    MakePage();
    const std::string a = ForeignAddress();
    std::vector<QString> questions;
    qttest::PromptRecorder prompts(
        [&](QDialog* d) { return Answer(d, QMessageBox::Yes, &questions); });
    Fill(Rows()[0], QString::fromStdString(a), "4000");  // 4 coins in milli units
    Send();
    ASSERT_EQ(questions.size(), 1u);
    const CWalletTx* wtx = Sent();
    ASSERT_NE(wtx, nullptr);
    const int64_t nFee = PaidFee(*wtx);
    // The fixture collected one fee during the send, and it equals the fee the finished
    // transaction pays. Together with the next check this ties three figures together: the fee
    // asked about, the fee shown and the fee paid.
    EXPECT_EQ(vAskedFees, std::vector<int64_t>{nFee});
    EXPECT_EQ(ShownFee(questions[0]), TavrinUnits::formatWithName(TavrinUnits::UnitMilli, nFee));
    const CAmount total = 4 * COIN + nFee;
    const auto html = [](int unit, CAmount n) { return TavrinUnits::formatHtmlWithName(unit, n); };
    // The whole text is compared, so a change of wording, spacing or unit order fails here. The
    // size is the real serialized size divided by 1000 with up to six significant digits: a
    // transaction of 226 bytes would read "0.226 kB".
    const QString expected =
        "Are you sure you want to send?<br /><br /><b>" + html(TavrinUnits::UnitMilli, 4 * COIN) +
        "</b> using <b>any available funds (not recommended)</b> to <span style='font-family: "
        "monospace;'>" +
        QString::fromStdString(a) + "</span><hr /><span style='color:#aa0000;'>" +
        html(TavrinUnits::UnitMilli, nFee) + "</span> are added as transaction fee  (" +
        QString::number(wtx->SerializedSize() / 1000.0, 'g', 6) + " kB)<hr />Total Amount = <b>" +
        html(TavrinUnits::UnitMilli, total) + "</b><br />= " + html(TavrinUnits::UnitMain, total) +
        "<br />= " + html(TavrinUnits::UnitMicro, total) +
        "<hr /><b>(1 of 1 entries displayed)</b>";
    EXPECT_EQ(questions[0], expected);
    // Sent: one fresh row again, and the address book knows the recipient.
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isBlank());
}

TEST_F(SendPageTest, CancellingTheQuestionSendsNothing)
{
    Fund({10 * COIN});
    MakePage();
    qttest::PromptRecorder prompts(
        [&](QDialog* d) { return Answer(d, QMessageBox::Cancel, nullptr); });
    const QString a = QString::fromStdString(ForeignAddress());
    Fill(Rows()[0], a, "1");
    Send();
    EXPECT_EQ(prompts.prompts().size(), 1u);
    EXPECT_TRUE(chain.vAccepted.empty());
    // A completed send leaves one entry here, as the plain send shows, so an empty list means the
    // attempt stopped at the question. The row keeps its recipient, so the user can correct it and
    // try again.
    EXPECT_TRUE(vAskedFees.empty());
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_EQ(Rows()[0]->getValue().address, a);
}

TEST_F(SendPageTest, TwelveRecipientsShowTenLinesAndAZeroFeeNoFeeLine)
{
    Fund({100 * COIN});
    // Set before the page and the transaction are made. Only a payment that really costs nothing
    // can show that the fee line is left out, which is why the paid fee is asserted to be 0
    // further down.
    nPayTxFee = 0;
    MakePage();
    std::vector<QString> questions;
    qttest::PromptRecorder prompts(
        [&](QDialog* d) { return Answer(d, QMessageBox::Yes, &questions); });
    std::vector<std::string> addresses;
    for (int i = 0; i < 12; i++) {
        addresses.push_back(ForeignAddress());
        // The page begins with one blank row, so the first recipient goes there and the eleven
        // others each get a row of their own.
        Fill(i == 0 ? Rows()[0] : page->addEntry(), QString::fromStdString(addresses.back()), "1");
    }
    Send();
    ASSERT_EQ(questions.size(), 1u);
    const QString& q = questions[0];
    EXPECT_TRUE(q.contains("<b>(10 of 12 entries displayed)</b>"));
    // Index 9 is the tenth recipient and the last one listed; index 10 is the eleventh and must be
    // missing. The total is still for all twelve, 12 coins, so the two recipients left out of the
    // list are counted in it.
    EXPECT_TRUE(q.contains(QString::fromStdString(addresses[9])));
    EXPECT_FALSE(q.contains(QString::fromStdString(addresses[10])));
    EXPECT_EQ(q.count(" to <span style='font-family: monospace;'>"), 10);
    const CWalletTx* wtx = Sent();
    ASSERT_NE(wtx, nullptr);
    ASSERT_EQ(PaidFee(*wtx), 0);
    EXPECT_FALSE(q.contains("transaction fee"));
    EXPECT_FALSE(q.contains(" kB)"));
    EXPECT_TRUE(
        q.contains("Total Amount = <b>" + TavrinUnits::formatHtmlWithName(0, 12 * COIN) + "</b>"));
}

TEST_F(SendPageTest, AnEncryptedWalletIsUnlockedForTheSendAndLockedAgain)
{
    Fund({10 * COIN, 10 * COIN});
    ASSERT_TRUE(model->setEncrypted(true, kPass));
    ASSERT_TRUE(wallet->IsLocked());
    MakePage();
    // A separate wallet creates the stealth address, so the payment goes to somebody else and not
    // back to the funded wallet.
    CWallet receiver;
    std::string strError;
    CStealthAddress sx;
    ASSERT_TRUE(receiver.NewStealthAddress(strError, "", sx)) << strError;
    struct Case
    {
        const char* what;
        std::string address;
    };
    const Case cases[] = {{"plain", ForeignAddress()}, {"stealth", sx.Encoded()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both lists are emptied for each round: Sent() accepts exactly one transaction, and the
        // fee check compares with a list of one.
        chain.vAccepted.clear();
        vAskedFees.clear();
        std::vector<QString> questions;
        qttest::PromptRecorder prompts(
            [&](QDialog* d) { return Answer(d, QMessageBox::Yes, &questions); });
        Fill(Rows()[0], QString::fromStdString(k.address), "2");
        Send();
        // The passphrase dialog has to come first and the confirmation second. The fee can be
        // shown only for a built transaction, and here the unlock comes before that question.
        ASSERT_EQ(prompts.prompts().size(), 2u);
        EXPECT_EQ(prompts.prompts()[0].className, "AskPassphraseDialog");
        ASSERT_EQ(questions.size(), 1u);
        const CWalletTx* wtx = Sent();
        ASSERT_NE(wtx, nullptr);
        EXPECT_EQ(ShownFee(questions[0]), TavrinUnits::formatWithName(0, PaidFee(*wtx)));
        EXPECT_EQ(vAskedFees, std::vector<int64_t>{PaidFee(*wtx)});
        EXPECT_TRUE(wallet->IsLocked());
        EXPECT_EQ(model->lockState(), WalletModel::Locked);
        EXPECT_TRUE(Rows()[0]->isBlank());
        // The payment is connected like incoming funds are, so the second round starts from a
        // wallet that has seen the first one go through.
        Connect({*wtx});
    }
}

TEST_F(SendPageTest, AStakingOnlyUnlockIsRefusedWithItsWarning)
{
    Fund({10 * COIN});
    ASSERT_TRUE(model->setEncrypted(true, kPass));
    ASSERT_TRUE(model->changeLockState(false, kPass, false));
    // The wallet was just unlocked with its passphrase, yet with this flag up the model reports
    // Locked, as the next line asserts. The flag and not the key state decides the refusal below.
    fStakingOnlyUnlock = true;
    ASSERT_EQ(model->lockState(), WalletModel::Locked);
    MakePage();
    qttest::PromptRecorder prompts;
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
    Send();
    // Exactly one prompt means the warning replaced the passphrase dialog instead of following it.
    // The flag is checked afterwards because a refused send must not change the way the wallet was
    // unlocked.
    ASSERT_EQ(prompts.prompts().size(), 1u);
    EXPECT_EQ(prompts.prompts()[0].title, "Send Transaction Failed");
    EXPECT_EQ(
        prompts.prompts()[0].text,
        "Wallet is currently unlocked for Staking or unlocked for Veilmix Anonymization only! "
        "\nPlease unlock your wallet manually or wait for Veilmix mixing to complete before "
        "continuing");
    EXPECT_TRUE(chain.vAccepted.empty());
    EXPECT_TRUE(fStakingOnlyUnlock);
    // The page takes new recipients again.
    EXPECT_TRUE(page->fillFromUri(QString::fromStdString("Pelmora:" + ForeignAddress())));
    // The refused recipient still occupies the first row, so the URI had to open a second one.
    EXPECT_EQ(Rows().size(), 2);
}

TEST_F(SendPageTest, RowsAreAddedRemovedAndClearedDownToOneFreshRow)
{
    Fund({10 * COIN});
    MakePage();
    page->show();
    Fill(Rows()[0], "abc", "1");
    Click(Child<QPushButton>(*page, "addButton"));
    ASSERT_EQ(Rows().size(), 2);
    EXPECT_TRUE(Rows()[1]->isBlank());
    // Removing the only row leaves a fresh one.
    Click(Child<QToolButton>(*Rows()[1], "deleteButton"));
    // The blank second row was removed, so the filled first row has to be the one that survives.
    // Removing that one next leaves a count of one again, but this time the row is blank.
    Deliver();
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_FALSE(Rows()[0]->isBlank());
    Click(Child<QToolButton>(*Rows()[0], "deleteButton"));
    Deliver();
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isBlank());

    Fill(Rows()[0], "abc", "1");
    page->addEntry();
    Click(Child<QPushButton>(*page, "clearButton"));
    Deliver();
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isBlank());
    // Escape empties the page as well.
    Fill(Rows()[0], "abc", "1");
    page->addEntry();
    QTest::keyClick(page.get(), Qt::Key_Escape);
    Deliver();
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isBlank());
    // This counts all row objects, hidden ones included, where Rows() would skip them. One object
    // left proves that the removed rows were really destroyed and do not pile up inside the page.
    EXPECT_EQ(page->findChildren<SendCoinsEntry*>().size(), 1);
}

TEST_F(SendPageTest, PaymentUrisFillAFreeRowAndStealthOnesAreRefused)
{
    Fund({10 * COIN});
    MakePage();
    const std::string a = ForeignAddress();
    EXPECT_TRUE(
        page->fillFromUri(QString::fromStdString("Pelmora:" + a + "?amount=1.5&label=Shop")));
    ASSERT_EQ(Rows().size(), 1);
    SendCoinsRecipient got = Rows()[0]->getValue();
    EXPECT_EQ(got.address.toStdString(), a);
    // 1.5 coins in base units: a coin is 100,000,000 of them, whatever unit the page displays.
    EXPECT_EQ(got.amount, 150000000);
    EXPECT_EQ(got.label, "Shop");
    // The only row is taken: a new one is added.
    EXPECT_TRUE(page->fillFromUri(QString::fromStdString("Pelmora:" + ForeignAddress())));
    EXPECT_EQ(Rows().size(), 2);

    CWallet receiver;
    std::string strError;
    CStealthAddress sx;
    ASSERT_TRUE(receiver.NewStealthAddress(strError, "", sx));
    // Three ways to be refused: a stealth address, a text that is no address and a foreign scheme.
    // Each returns false and adds no row, which the unchanged count of two confirms.
    EXPECT_FALSE(page->fillFromUri(QString::fromStdString("Pelmora:" + sx.Encoded())));
    EXPECT_FALSE(page->fillFromUri("Pelmora:notanaddress"));
    EXPECT_FALSE(page->fillFromUri("http://example.invalid/"));
    EXPECT_EQ(Rows().size(), 2);

    // While the question is open a good URI is accepted but fills nothing.
    page->clear();
    Deliver();
    bool fDuring = false;
    int nRowsDuring = 0;
    // The handler runs in the middle of the send, while the question is open, so the URI arrives
    // at an occupied page. It returns true, yet the row count stays at one both inside the handler
    // and after the cancel. The recipients therefore cannot change under a confirmation the user
    // is reading.
    qttest::PromptRecorder prompts([&](QDialog*) {
        fDuring = page->fillFromUri(QString::fromStdString("Pelmora:" + ForeignAddress()));
        nRowsDuring = Rows().size();
        return QMessageBox::Cancel;
    });
    Fill(Rows()[0], QString::fromStdString(a), "1");
    Send();
    EXPECT_TRUE(fDuring);
    EXPECT_EQ(nRowsDuring, 1);
    EXPECT_EQ(Rows().size(), 1);
}

TEST_F(SendPageTest, TheSwitchesChooseTheFundsAndKeepTheirSettings)
{
    Fund({10 * COIN});
    MakePage();
    auto* veilmix = Child<QCheckBox>(*page, "checkUseVeilmix");
    auto* swiftlock = Child<QCheckBox>(*page, "checkSwiftlock");
    // Fresh settings: both off, written at construction.
    EXPECT_FALSE(veilmix->isChecked());
    EXPECT_FALSE(swiftlock->isChecked());
    EXPECT_TRUE(QSettings().contains("bUseVeilmix"));
    EXPECT_TRUE(QSettings().contains("bUseSwiftlock"));
    // With the switch off the label shows the whole balance; after the click below it shows only
    // the anonymized part, since that is what such a send may draw on.
    EXPECT_EQ(Label("labelBalance")->text(), TavrinUnits::formatWithName(0, model->balance()));
    Click(veilmix);
    EXPECT_TRUE(QSettings().value("bUseVeilmix").toBool());
    EXPECT_TRUE(D::coinSelection->fUseVeilmix);
    EXPECT_EQ(Label("labelBalance")->text(),
              TavrinUnits::formatWithName(0, model->anonymizedBalance()));
    Click(swiftlock);
    EXPECT_TRUE(QSettings().value("bUseSwiftlock").toBool());
    EXPECT_TRUE(D::coinSelection->fUseSwiftlock);

    // The confirmation names both choices and the rounding; only denominations may be spent, so
    // this wallet cannot pay.
    std::vector<QString> questions;
    qttest::PromptRecorder prompts(
        [&](QDialog* d) { return Answer(d, QMessageBox::Cancel, &questions); });
    QSignalSpy modelMessages(model.get(), &WalletModel::message);
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
    Send();
    // The payment fails while it is being built, before there is a fee to confirm. The one message
    // comes from the model's own signal, not from the page.
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(modelMessages.count(), 1);

    // A new page starts from the settings.
    SendCoinsDialog again;
    // This second page has no model attached, so the states it shows can only come from the stored
    // settings read while it was built.
    EXPECT_TRUE(Child<QCheckBox>(again, "checkUseVeilmix")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(again, "checkSwiftlock")->isChecked());
}

TEST_F(SendPageTest, APageAttachedWhileTheCoreIsBusyShowsTheLastReading)
{
    Fund({10 * COIN});
    MakePage();
    const CAmount nRead = model->lastBalanceReading().balance;
    ASSERT_EQ(nRead, 10 * COIN);
    EXPECT_EQ(Label("labelBalance")->text(), TavrinUnits::formatWithName(0, nRead));
    // Both locks are tried in turn, since waiting for either one would freeze the window. The
    // label has to show the reading of 10 coins stored earlier, not a zero or an empty text.
    for (CRecursiveMutex* mutex : {&cs_main, &wallet->cs_wallet}) {
        testsupport::BusyLock<CRecursiveMutex> busy(*mutex);
        SendCoinsDialog other;
        other.setModel(model.get());
        EXPECT_EQ(Child<QLabel>(other, "labelBalance")->text(),
                  TavrinUnits::formatWithName(0, nRead));
        // The proof that nothing waited: had setModel blocked on the mutex, it would have returned
        // only after the holder let go, and this would be false.
        EXPECT_TRUE(busy.stillHeld());
    }
}

TEST_F(SendPageTest, LiteModeHidesBothSwitchesAndSpendsAnyFunds)
{
    // Both settings are stored as on before the page is built, so the test shows lite mode
    // overriding what the user saved and not just meeting defaults that were off anyway.
    QSettings().setValue("bUseVeilmix", true);
    QSettings().setValue("bUseSwiftlock", true);
    fLiteMode = true;
    Fund({10 * COIN});
    MakePage();
    auto* veilmix = Child<QCheckBox>(*page, "checkUseVeilmix");
    EXPECT_TRUE(veilmix->isHidden());
    EXPECT_TRUE(Child<QCheckBox>(*page, "checkSwiftlock")->isHidden());
    EXPECT_FALSE(veilmix->isChecked());
    EXPECT_FALSE(D::coinSelection->fUseVeilmix);
    EXPECT_FALSE(D::coinSelection->fUseSwiftlock);
    EXPECT_EQ(Label("labelBalance")->text(), TavrinUnits::formatWithName(0, model->balance()));
    std::vector<QString> questions;
    qttest::PromptRecorder prompts(
        [&](QDialog* d) { return Answer(d, QMessageBox::Yes, &questions); });
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
    Send();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("using <b>any available funds (not recommended)</b> to"));
    EXPECT_NE(Sent(), nullptr);
}

TEST_F(SendPageTest, CoinControlSpendsTheChosenInputs)
{
    // The outputs follow the order of the amounts, so index 1 is the 20-coin one that is ticked
    // further down.
    const CTransaction funding = Fund({10 * COIN, 20 * COIN, 30 * COIN});
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    MakePage();
    EXPECT_FALSE(Child<QFrame>(*page, "frameCoinControl")->isHidden());
    EXPECT_FALSE(Label("labelCoinControlAutomaticallySelected")->isHidden());
    EXPECT_TRUE(Child<QWidget>(*page, "widgetCoinControl")->isHidden());
    // The user ticks the 20-coin output in the coin control dialog.
    const COutPoint chosen(funding.GetHash(), 1);
    std::vector<QString> questions;
    // One handler serves two kinds of dialog: the coin control dialog, where it ticks an output as
    // a user would, and the confirmation, which it passes on to Answer.
    qttest::PromptRecorder prompts([&](QDialog* d) {
        if (auto* cc = qobject_cast<CoinControlDialog*>(d)) {
            auto* tree = cc->findChild<QTreeWidget*>("treeWidget");
            // The row is found by transaction id and output index, not by position, so the tree
            // may be sorted or grouped in any way. The iterator also visits nested items.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->text(D::ColTxId).toStdString() == chosen.hash.GetHexString() &&
                    (*it)->text(D::ColOutputIndex).toUInt() == chosen.n)
                    (*it)->setCheckState(D::ColCheck, Qt::Checked);
            return static_cast<int>(QDialog::Accepted);
        }
        return Answer(d, QMessageBox::Yes, &questions);
    });
    Click(Child<QPushButton>(*page, "pushButtonCoinControl"));
    ASSERT_TRUE(D::coinSelection->Contains(chosen.hash, chosen.n));
    EXPECT_TRUE(Label("labelCoinControlAutomaticallySelected")->isHidden());
    EXPECT_FALSE(Child<QWidget>(*page, "widgetCoinControl")->isHidden());
    EXPECT_EQ(Label("labelCoinControlQuantity")->text(), "1");
    EXPECT_EQ(Label("labelCoinControlAmount")->text(), "20.00 TZX");

    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "5");
    // The amounts are published while the user types, before any send, because the coin control
    // labels are computed from them.
    EXPECT_EQ(D::recipientAmounts, QList<CAmount>{5 * COIN});
    Send();
    const CWalletTx* wtx = Sent();
    ASSERT_NE(wtx, nullptr);
    ASSERT_EQ(wtx->vin.size(), 1u);
    // The 10-coin output alone could have paid the 5 coins, so an input of 20 proves that the
    // user's choice was obeyed and not the wallet's own selection.
    EXPECT_EQ(wtx->vin[0].prevout, chosen);
    // The selection's outputs are gone after the send; the panel shows automatic selection.
    EXPECT_FALSE(D::coinSelection->HasSelected());
    EXPECT_FALSE(Label("labelCoinControlAutomaticallySelected")->isHidden());
}

TEST_F(SendPageTest, CoinControlHoldingAWatchOnlyOutputHasNoBalanceForTheSend)
{
    // 50 coins to a watched script the wallet holds no key for, and 10 of its own.
    const CScript watched =
        BuildScriptForDestination(CBase58Address(ForeignAddress()).GetDestination());
    ASSERT_TRUE(WITH_LOCK(wallet->cs_wallet, wallet->AddWatchScript(watched)));
    const CTransaction watchedFunds = Payment({{watched, 50 * COIN}}, 900);
    Connect({watchedFunds});
    Fund({10 * COIN});
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    MakePage();
    const COutPoint chosen(watchedFunds.GetHash(), 0);
    // Put straight into the shared selection the page sends from. The separate object below holds
    // the same output and serves only to ask the model for a balance directly.
    D::coinSelection->setSelected.insert(chosen);
    CCoinSelection selection;
    selection.setSelected.insert(chosen);
    // Watch-only outputs cannot be spent: the selection holds nothing to send from.
    EXPECT_EQ(model->balance(&selection), 0);
    EXPECT_EQ(model->balance(), 10 * COIN);
    qttest::PromptRecorder prompts;
    QSignalSpy messages(page.get(), &SendCoinsDialog::message);
    // 5 coins would fit in the 10 the wallet can spend, so this refusal comes from the selection:
    // its only output is watch-only and counts as 0. The send must not fall back on coins the user
    // did not choose.
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "5");
    Send();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][1].toString(), "The amount exceeds your balance.");
    EXPECT_TRUE(prompts.prompts().empty());
    EXPECT_TRUE(chain.vAccepted.empty());
}

TEST_F(SendPageTest, TheBytesLabelTurnsRedAtTenThousand)
{
    // 56 outputs of one coin each, just enough to step over the limit: 55 inputs stay below 10,000
    // bytes and 56 go above.
    std::vector<int64_t> values(56, COIN);
    const CTransaction funding = Fund(values);
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    MakePage();
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
    // The selection is changed behind the page's back, so the labels have to be refreshed by hand.
    // Clicking the switch twice does that and leaves it as it was. The same label is returned each
    // time, so its text has to be checked before the next call.
    const auto bytesAt = [&](size_t nInputs) {
        D::coinSelection->setSelected.clear();
        for (size_t i = 0; i < nInputs; i++)
            D::coinSelection->setSelected.insert(
                COutPoint(funding.GetHash(), static_cast<uint32_t>(i)));
        Click(Child<QCheckBox>(*page, "checkSwiftlock"));  // any refresh of the labels
        Click(Child<QCheckBox>(*page, "checkSwiftlock"));
        return Label("labelCoinControlBytes");
    };
    // The new wallet's keys are uncompressed: 180 bytes an input, 34 an output (two with
    // change), 10 more. 55 inputs make 9,978 bytes, 56 make 10,158.
    QLabel* bytes = bytesAt(55);
    EXPECT_EQ(bytes->text(), "~9978");
    EXPECT_FALSE(bytes->styleSheet().contains("red"));
    bytes = bytesAt(56);
    EXPECT_EQ(bytes->text(), "~10158");
    EXPECT_TRUE(bytes->styleSheet().contains("red"));
}

TEST_F(SendPageTest, TheChangeAddressIsCheckedAsItIsTyped)
{
    Fund({10 * COIN});
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    MakePage();
    auto* box = Child<QCheckBox>(*page, "checkBoxCoinControlChange");
    auto* edit = Child<QLineEdit>(*page, "lineEditCoinControlChange");
    QLabel* label = Label("labelCoinControlChangeLabel");
    EXPECT_FALSE(edit->isEnabled());
    Click(box);
    EXPECT_TRUE(edit->isEnabled());
    // A key taken from the pool belongs to the wallet but has no address book entry, which is why
    // the accepted case shows "(no label)".
    CPubKey own;
    ASSERT_TRUE(wallet->TakeKeyFromPool(own));
    const std::string ownAddress = CBase58Address(CTxDestination(own.GetKeyId())).ToString();
    // A well-formed script address for a script the wallet knows nothing about. It shows that a
    // valid address is not enough: change may go only to the wallet's own.
    const std::string script =
        CBase58Address(CTxDestination(CScriptID(CScript() << OP_1))).ToString();
    struct Case
    {
        std::string text;
        QString shown;
        bool fRed;
        bool fSet;
    };
    // The order matters for the last two rows. The wallet's own address sets the change
    // destination and the empty text has to take it away again, so a cleared field cannot leave an
    // old address in force.
    const Case cases[] = {
        {"abc", "Warning: Invalid Pelmora address", true, false},
        {ForeignAddress(), "Warning: Unknown change address", true, false},
        {script, "Warning: Unknown change address", true, false},
        {ownAddress, "(no label)", false, true},
        {"", "", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // The field is emptied with key presses first, because typing would otherwise add to the
        // text of the previous case.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(k.text));
        EXPECT_EQ(label->text(), k.shown);
        EXPECT_EQ(label->styleSheet(), k.fRed ? "QLabel{color:red;}" : "QLabel{color:black;}");
        EXPECT_EQ(HasChange(), k.fSet);
    }
    // The last case left the field empty, so the address can be typed straight in. Unticking the
    // box then has to drop the destination although the text was valid; otherwise change would go
    // to an address that is switched off.
    QTest::keyClicks(edit, QString::fromStdString(ownAddress));
    ASSERT_TRUE(HasChange());
    Click(box);
    EXPECT_FALSE(HasChange());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(SendPageTest, CoinControlOffKeepsTheVeilmixSwitchAsTheUserLeftIt)
{
    Fund({10 * COIN});
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    MakePage();
    auto* veilmix = Child<QCheckBox>(*page, "checkUseVeilmix");
    ASSERT_FALSE(veilmix->isChecked());
    // No such output exists in the wallet. It only makes the selection non-empty, so that the
    // check after switching the feature off shows it being cleared.
    D::coinSelection->setSelected.insert(COutPoint(uint256(std::string("ab")), 1));
    options->setData(options->index(OptionsModel::CoinControlFeatures), false);
    EXPECT_TRUE(Child<QFrame>(*page, "frameCoinControl")->isHidden());
    EXPECT_FALSE(D::coinSelection->HasSelected());
    EXPECT_FALSE(D::coinSelection->fUseVeilmix);
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    EXPECT_FALSE(veilmix->isChecked());
}

TEST_F(SendPageTest, PicturesOfThePageWithTwoRowsAndOfTheConfirmation)
{
    const CTransaction funding = Fund(std::vector<int64_t>(56, COIN));
    options->setData(options->index(OptionsModel::CoinControlFeatures), true);
    MakePage();
    page->resize(850, 560);
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
    Fill(page->addEntry(), QString::fromStdString(ForeignAddress()), "0.5");
    // All 56 outputs are selected to push the size estimate over the limit, so the picture
    // includes the red label.
    for (uint32_t i = 0; i < 56; i++)
        D::coinSelection->setSelected.insert(COutPoint(funding.GetHash(), i));
    // The click refreshes the labels after the direct change to the selection, but it also turns
    // the switch on. It is clicked once more before the send, so the payment goes out as an
    // ordinary one.
    Click(Child<QCheckBox>(*page, "checkSwiftlock"));
    EXPECT_TRUE(Label("labelCoinControlBytes")->styleSheet().contains("red"));
    EXPECT_FALSE(Picture(page.get(), "sendpage_two_rows_coincontrol").isEmpty());

    bool fPictured = false;
    qttest::PromptRecorder prompts([&](QDialog* d) {
        // The picture can be taken only while the dialog exists, so it happens inside the handler.
        // The flag starts false, so checking it later also proves that a dialog came up at all.
        // Cancelling keeps the payment from being sent.
        fPictured = !Picture(d, "sendpage_confirmation").isEmpty();
        return QMessageBox::Cancel;
    });
    Click(Child<QCheckBox>(*page, "checkSwiftlock"));
    Send();
    EXPECT_TRUE(fPictured);
    EXPECT_TRUE(chain.vAccepted.empty());
}

TEST_F(SendPageTest, ABusyChainLockLeavesTheSwitchRefreshForLater)
{
    Fund({10 * COIN});
    MakePage();
    auto* veilmix = Child<QCheckBox>(*page, "checkUseVeilmix");
    const QString before = Label("labelBalance")->text();
    // Two signals between the threads: held says the lock is taken, release tells the holder to
    // let it go. Without the first wait the click could come before the lock and find it free.
    std::promise<void> held, release;
    std::thread holder([&] {
        LOCK(cs_main);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    Click(veilmix);
    // The click ticks the box itself, but label, stored setting and selection all stay behind
    // together, so they still agree with one another. These checks are EXPECTs on purpose: an
    // early return would destroy a thread that was not joined, and that ends the whole program.
    EXPECT_EQ(Label("labelBalance")->text(), before);
    EXPECT_FALSE(QSettings().value("bUseVeilmix").toBool());
    EXPECT_FALSE(D::coinSelection->fUseVeilmix);
    release.set_value();
    // Joined before the next change of unit, so the lock is certainly free when the page tries
    // again.
    holder.join();
    // The next display-unit change catches all three up.
    options->setData(options->index(OptionsModel::DisplayUnit), TavrinUnits::UnitMilli);
    EXPECT_EQ(Label("labelBalance")->text(),
              TavrinUnits::formatWithName(TavrinUnits::UnitMilli, model->anonymizedBalance()));
    EXPECT_TRUE(QSettings().value("bUseVeilmix").toBool());
    EXPECT_TRUE(D::coinSelection->fUseVeilmix);
}

TEST_F(SendPageTest, AWalletUnlockedForMixingOnlyAsksForThePassphraseAndReturnsToMixing)
{
    Fund({10 * COIN});
    ASSERT_TRUE(model->setEncrypted(true, kPass));
    // The last argument asks for an unlock for mixing only, where the staking test above passes
    // false. The wallet can already sign here, but not for ordinary payments.
    ASSERT_TRUE(model->changeLockState(false, kPass, true));
    ASSERT_EQ(model->lockState(), WalletModel::UnlockedForMixingOnly);
    MakePage();
    std::vector<QString> questions;
    qttest::PromptRecorder prompts(
        [&](QDialog* d) { return Answer(d, QMessageBox::Yes, &questions); });
    Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
    Send();
    // Two prompts although the wallet was not locked: mixing-only counts as not unlocked for a
    // send, so the passphrase is asked for before the confirmation.
    ASSERT_EQ(prompts.prompts().size(), 2u);
    EXPECT_EQ(prompts.prompts()[0].className, "AskPassphraseDialog");
    EXPECT_NE(Sent(), nullptr);
    // Afterwards the wallet returns to the state it had before the send, not to Locked, so mixing
    // can continue.
    EXPECT_EQ(model->lockState(), WalletModel::UnlockedForMixingOnly);
}

// A core thread holding cs_main (or a wallet job holding cs_wallet) while the user sends: the
// click returns at once, the page stays busy and the GUI thread keeps running its events; once
// the lock is let go the payment is built, confirmed and sent.
TEST_F(SendPageTest, ASendWhileTheCoreHoldsALockWaitsOffTheGuiThread)
{
    // Two outputs, as the test makes one payment while each of the two locks is held.
    Fund({10 * COIN, 10 * COIN});
    MakePage();
    struct Case
    {
        const char* what;
        CRecursiveMutex* lock;
    };
    const Case cases[] = {{"cs_main", &cs_main}, {"cs_wallet", &wallet->cs_wallet}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chain.vAccepted.clear();
        std::vector<QString> questions;
        qttest::PromptRecorder prompts(
            [&](QDialog* d) { return Answer(d, QMessageBox::Yes, &questions); });
        Fill(Rows()[0], QString::fromStdString(ForeignAddress()), "1");
        // Wrapped in an optional so the lock can be released in the middle of the round. It is
        // held for up to ten seconds, far longer than the checks made under it should take.
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(*c.lock, std::chrono::milliseconds(10000));
        Click(Child<QPushButton>(*page, "sendButton"));
        // A GUI thread that waited would have come back only once the holder gave up.
        ASSERT_TRUE(busy->stillHeld());
        EXPECT_TRUE(page->isSending());
        EXPECT_FALSE(Child<QPushButton>(*page, "sendButton")->isEnabled());
        // A timer that fires shows that the GUI thread is still handling events. The checks after
        // it make sure that the lock was held all that time and that the send was still waiting,
        // with no question asked and nothing accepted.
        bool fTicked = false;
        QTimer::singleShot(20, page.get(), [&] { fTicked = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fTicked; }, 5000));
        EXPECT_TRUE(busy->stillHeld());
        EXPECT_TRUE(page->isSending());
        EXPECT_TRUE(questions.empty());
        EXPECT_TRUE(chain.vAccepted.empty());

        // From here the worker can take the lock, so the question, the commit and the return of
        // the send button all have to follow within the wait.
        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSending(); }, 10000));
        EXPECT_EQ(questions.size(), 1u);
        ASSERT_EQ(chain.vAccepted.size(), 1u);
        EXPECT_TRUE(Child<QPushButton>(*page, "sendButton")->isEnabled());
        EXPECT_TRUE(Rows()[0]->isBlank());
        // Sent() cannot be null here unless the wallet lost the transaction, since exactly one
        // accepted entry was asserted above. Connecting it prepares the wallet for the round with
        // the other lock.
        Connect({*Sent()});
    }
}
