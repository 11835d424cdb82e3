// The passphrase dialog: what each mode shows and when OK is enabled, every outcome of encrypt,
// unlock, change and decrypt against a real wallet, the wiped fields, the length limit and the
// Caps Lock guess, and a picture of each mode with its warning.
#include "qt/askpassphrasedialog.h"

#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "qt_harness.h"
#include "support/busylock.h"
#include "support/history_wallet.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using testsupport::HistoryWallet;

// The passphrase that Encrypt sets. The dialog cases type the same text by hand, so the two must
// stay equal.
const SecretString kPass("correct horse");

// Runs the dialog against a real wallet through a WalletModel. A test fills the fields by object
// name, accepts the dialog, waits for the answer and then looks at the wallet, the message boxes
// and the dialog's result. The model is declared after the wallet fixture and the options, so it
// is also destroyed before them.
class AskPassphraseDialogTest : public ::testing::Test
{
public:
    HistoryWallet fixture;
    OptionsModel options;
    std::unique_ptr<WalletModel> model;

    void SetUp() override
    {
        // This flag is global and outlives a test, so it is reset on both sides: a value left by
        // one test would change the outcome of the next.
        fStakingOnlyUnlock = false;
        model = std::make_unique<WalletModel>(fixture.wallet.get(), &options);
    }
    void TearDown() override
    {
        // The model goes while the wallet it points to still exists.
        model.reset();
        fStakingOnlyUnlock = false;
    }
    // Leaves the wallet encrypted and locked, which the unlock and change cases start from. The
    // lock is asserted, because an unlocked wallet would make an unlock succeed without proving
    // anything.
    void Encrypt()
    {
        ASSERT_TRUE(model->setEncrypted(true, kPass));
        ASSERT_TRUE(fixture.wallet->IsLocked());
    }
    static QLineEdit* Edit(AskPassphraseDialog& d, int n)
    {
        // Field 1 takes the old passphrase, 2 the new one and 3 its repeat, in whichever mode the
        // dialog is.
        return d.findChild<QLineEdit*>("passEdit" + QString::number(n));
    }
    static QPushButton* Ok(AskPassphraseDialog& d)
    {
        return d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    static void Fill(AskPassphraseDialog& d, const QString& a, const QString& b, const QString& c)
    {
        // setText emits textChanged, so the OK button is updated as if the user had typed.
        Edit(d, 1)->setText(a);
        Edit(d, 2)->setText(b);
        Edit(d, 3)->setText(c);
    }
    // OK as the user gives it, and the wallet's answer from the model's action thread.
    static void AcceptAndWait(AskPassphraseDialog& d)
    {
        // accept() only starts the work when the wallet is involved: the answer arrives later
        // through the event loop, so the result must not be read before isBusy() turns false.
        // Where nothing is started, the wait ends at once.
        d.accept();
        ASSERT_TRUE(QTest::qWaitFor([&d] { return !d.isBusy(); }, 10000));
    }
    // Checks that no passphrase stays behind in the widgets, hidden fields included.
    static bool FieldsEmpty(AskPassphraseDialog& d)
    {
        return Edit(d, 1)->text().isEmpty() && Edit(d, 2)->text().isEmpty() &&
               Edit(d, 3)->text().isEmpty();
    }
};

// QCoreApplication::quit with no loop running marks every later loop of the test program to end
// at once; one short run of the application's own loop clears the mark again.
void ClearPendingQuit()
{
    // The timer is queued before the loop starts, so the loop has something to end it and does not
    // run on.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST_F(AskPassphraseDialogTest, EachModeShowsItsFieldsTitleAndWhenOkIsEnabled)
{
    using D = AskPassphraseDialog;
    struct Case
    {
        D::Mode mode;
        const char* title;
        const char* warningStart;
        // Whether the old field, the new and repeat fields, and the staking box are visible.
        bool old, fresh, staking;
        // OK with only the old field filled, with new and repeat filled, with all three
        bool okOld, okNew, okAll;
    };
    // OK needs just the fields that its mode shows: the new passphrase and its repeat for
    // encryption, the old one for unlocking and decrypting, and the three together for a change.
    // Text in a hidden field must not enable it.
    const Case cases[] = {
        {D::ModeEncrypt, "Encrypt wallet", "Enter the new passphrase", false, true, false, false,
         true, true},
        {D::ModeUnlockForStaking, "Unlock wallet",
         "This operation needs your wallet passphrase "
         "to unlock",
         true, false, true, true, false, true},
        {D::ModeUnlock, "Unlock wallet", "This operation needs your wallet passphrase to unlock",
         true, false, false, true, false, true},
        {D::ModeChangePassphrase, "Change passphrase", "Enter the old and new passphrase", true,
         true, false, false, false, true},
        {D::ModeDecrypt, "Decrypt wallet", "This operation needs your wallet passphrase to decrypt",
         true, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        D d(c.mode);
        // The dialog has to be shown first, since isVisible() is false for a child of a hidden
        // window.
        d.show();
        EXPECT_EQ(d.windowTitle(), c.title);
        EXPECT_TRUE(d.findChild<QLabel*>("warningLabel")->text().startsWith(c.warningStart));
        EXPECT_EQ(Edit(d, 1)->isVisible(), c.old);
        EXPECT_EQ(d.findChild<QLabel*>("passLabel1")->isVisible(), c.old);
        for (int n : {2, 3}) {
            EXPECT_EQ(Edit(d, n)->isVisible(), c.fresh);
            EXPECT_EQ(d.findChild<QLabel*>("passLabel" + QString::number(n))->isVisible(), c.fresh);
        }
        QCheckBox* staking = d.findChild<QCheckBox*>("stakingCheckBox");
        EXPECT_EQ(staking->isVisible(), c.staking);
        if (c.staking) {
            EXPECT_TRUE(staking->isChecked());
        }
        EXPECT_FALSE(Ok(d)->isEnabled());
        Fill(d, "x", "", "");
        EXPECT_EQ(Ok(d)->isEnabled(), c.okOld);
        Fill(d, "", "y", "y");
        EXPECT_EQ(Ok(d)->isEnabled(), c.okNew);
        // Without the repeat the new passphrase counts for nothing, so the expectation is that of
        // the old field alone: enabled for unlocking and decrypting, disabled for encryption and
        // change.
        Fill(d, "x", "y", "");  // the repeat missing
        EXPECT_EQ(Ok(d)->isEnabled(), c.okOld);
        Fill(d, "x", "y", "y");
        EXPECT_EQ(Ok(d)->isEnabled(), c.okAll);
        // The limit holds for the hidden fields too.
        for (int n : {1, 2, 3})
            EXPECT_EQ(Edit(d, n)->maxLength(), 1024);
    }
}

TEST_F(AskPassphraseDialogTest, APassphraseStopsAt1024Characters)
{
    AskPassphraseDialog d(AskPassphraseDialog::ModeUnlock);
    // QLineEdit cuts text set from code at its maximum length, so the last of the 1025 characters
    // is dropped without an error.
    Edit(d, 1)->setText(QString(1025, 'p'));
    EXPECT_EQ(Edit(d, 1)->text().size(), 1024);
}

TEST_F(AskPassphraseDialogTest, EncryptionAsksFirstAndThenRefusesDifferentPassphrases)
{
    AskPassphraseDialog d(AskPassphraseDialog::ModeEncrypt);
    d.setModel(model.get());
    // Answers Yes to whatever box appears, so both the question and the message after it are
    // closed without a user.
    qttest::PromptRecorder yes([](QDialog*) { return QMessageBox::Yes; });
    // The fields differ, yet the confirmation comes first; the mismatch is reported in the second
    // box, and nothing has reached the wallet by then.
    Fill(d, "", "one", "two");
    AcceptAndWait(d);
    ASSERT_EQ(yes.prompts().size(), 2u);
    EXPECT_EQ(yes.prompts()[0].title, "Confirm wallet encryption");
    EXPECT_TRUE(yes.prompts()[0].text.contains("<b>LOSE ALL OF YOUR COINS</b>!<br><br>Are you"));
    EXPECT_EQ(yes.prompts()[1].title, "Wallet encryption failed");
    EXPECT_EQ(yes.prompts()[1].text, "The supplied passphrases do not match.");
    // 0 is also the value of QDialog::Rejected, so this says no more than that the dialog was not
    // accepted.
    EXPECT_EQ(d.result(), 0);
    EXPECT_TRUE(FieldsEmpty(d));
    EXPECT_FALSE(fixture.wallet->IsEncrypted());
}

TEST_F(AskPassphraseDialogTest, EncryptionCancelledRejectsAndEncryptsNothing)
{
    AskPassphraseDialog d(AskPassphraseDialog::ModeEncrypt);
    d.setModel(model.get());
    // Shown so that the later isVisible() check means something. The result alone cannot tell a
    // closed dialog from one still open, as both give 0.
    d.show();
    qttest::PromptRecorder cancel([](QDialog*) { return QMessageBox::Cancel; });
    Fill(d, "", "same", "same");
    AcceptAndWait(d);
    // A single box: after Cancel there is neither an error nor a success message.
    ASSERT_EQ(cancel.prompts().size(), 1u);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(fixture.wallet->IsEncrypted());
}

TEST_F(AskPassphraseDialogTest, EncryptionWithTheSamePassphraseTwiceEncryptsAndCloses)
{
    AskPassphraseDialog d(AskPassphraseDialog::ModeEncrypt);
    d.setModel(model.get());
    qttest::PromptRecorder yes([](QDialog*) { return QMessageBox::Yes; });
    Fill(d, "", "correct horse", "correct horse");
    AcceptAndWait(d);
    // Successful encryption ends with the application being told to quit. The mark this leaves
    // would cut short the waits of later tests, so it is cleared here.
    ClearPendingQuit();
    ASSERT_EQ(yes.prompts().size(), 2u);
    EXPECT_EQ(yes.prompts()[1].title, "Wallet encrypted");
    EXPECT_TRUE(yes.prompts()[1].text.startsWith("<qt>Pelmora will close now"));
    EXPECT_TRUE(yes.prompts()[1].text.endsWith("encrypted wallet.</b></qt>"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(fixture.wallet->IsEncrypted());
    // Opens the wallet with the known passphrase, which proves that the typed text was used and
    // not just that some encryption took place.
    EXPECT_TRUE(fixture.wallet->Unlock(kPass));
}

TEST_F(AskPassphraseDialogTest, UnlockOutcomesAndTheStakingOnlyFlag)
{
    Encrypt();
    struct Case
    {
        const char* name;
        AskPassphraseDialog::Mode mode;
        // Chosen to differ from the flag expected afterwards wherever the unlock succeeds, so a
        // dialog that left the flag alone would be caught. With the wrong passphrase both are
        // true, because a failed unlock must not touch it.
        bool flagBefore;
        const char* pass;
        // Whether the staking box, which starts out checked, is cleared before OK.
        bool uncheck;
        bool unlocked, flagAfter;
    };
    const Case cases[] = {
        {"wrong passphrase", AskPassphraseDialog::ModeUnlock, true, "wrong", false, false, true},
        {"for staking, box left checked", AskPassphraseDialog::ModeUnlockForStaking, false,
         "correct horse", false, true, true},
        {"for staking, box unchecked", AskPassphraseDialog::ModeUnlockForStaking, true,
         "correct horse", true, true, false},
        // A full unlock clears the staking-only mark; whoever asked for it puts it back.
        {"full unlock", AskPassphraseDialog::ModeUnlock, true, "correct horse", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left the wallet unlocked, and the next one has to start from a
        // locked wallet.
        fixture.wallet->Lock();
        fStakingOnlyUnlock = c.flagBefore;
        AskPassphraseDialog d(c.mode);
        d.setModel(model.get());
        if (c.uncheck)
            d.findChild<QCheckBox*>("stakingCheckBox")->setChecked(false);
        // Built without an answer function, as these cases need just a record of the boxes that
        // appear.
        qttest::PromptRecorder boxes;
        Fill(d, c.pass, "", "");
        AcceptAndWait(d);
        EXPECT_EQ(!fixture.wallet->IsLocked(), c.unlocked);
        EXPECT_EQ(fStakingOnlyUnlock.load(), c.flagAfter);
        // The fields are wiped after success and failure alike, so a retry means typing the
        // passphrase again.
        EXPECT_TRUE(FieldsEmpty(d));
        if (c.unlocked) {
            // A successful unlock closes the dialog without a message.
            EXPECT_TRUE(boxes.prompts().empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
        } else {
            ASSERT_EQ(boxes.prompts().size(), 1u);
            EXPECT_EQ(boxes.prompts()[0].title, "Wallet unlock failed");
            EXPECT_EQ(boxes.prompts()[0].text,
                      "The passphrase entered for the wallet decryption was incorrect.");
            // The dialog is not accepted after a wrong passphrase, so a caller that checks the
            // result does not take the wallet for unlocked.
            EXPECT_EQ(d.result(), 0);
        }
    }
}

TEST_F(AskPassphraseDialogTest, ChangingThePassphraseAndDecrypting)
{
    Encrypt();
    struct Case
    {
        const char* name;
        AskPassphraseDialog::Mode mode;
        const char *oldPass, *newPass, *repeat;
        // Title and text of the one box the case is expected to bring up.
        const char *title, *text;
        bool accepted;
    };
    // The successful change comes last, because the cases before it count on the first passphrase
    // still being in force. The decryption case types the right passphrase and still gets the text
    // for an incorrect one, so that message does not prove a typing error.
    const Case cases[] = {
        {"new ones differ", AskPassphraseDialog::ModeChangePassphrase, "correct horse", "a", "b",
         "Wallet encryption failed", "The supplied passphrases do not match.", false},
        {"wrong old one", AskPassphraseDialog::ModeChangePassphrase, "wrong", "a", "a",
         "Wallet encryption failed",
         "The passphrase entered for the wallet decryption was incorrect.", false},
        {"decryption is not offered", AskPassphraseDialog::ModeDecrypt, "correct horse", "", "",
         "Wallet decryption failed",
         "The passphrase entered for the wallet decryption was incorrect.", false},
        {"changed", AskPassphraseDialog::ModeChangePassphrase, "correct horse", "battery staple",
         "battery staple", "Wallet encrypted", "Wallet passphrase was successfully changed.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AskPassphraseDialog d(c.mode);
        d.setModel(model.get());
        qttest::PromptRecorder boxes;
        Fill(d, c.oldPass, c.newPass, c.repeat);
        AcceptAndWait(d);
        ASSERT_EQ(boxes.prompts().size(), 1u);
        EXPECT_EQ(boxes.prompts()[0].title, c.title);
        EXPECT_EQ(boxes.prompts()[0].text, c.text);
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        EXPECT_TRUE(FieldsEmpty(d));
    }
    // The old passphrase must stop working and the new one must open the wallet, so the change
    // reached the wallet and not just the message box.
    EXPECT_FALSE(fixture.wallet->Unlock(kPass));
    EXPECT_TRUE(fixture.wallet->Unlock(SecretString("battery staple")));
}

TEST_F(AskPassphraseDialogTest, WithoutAModelOkKeepsTheFields)
{
    // No setModel here. Without a model OK has nothing to ask, so it returns without wiping the
    // fields or setting a result.
    AskPassphraseDialog d(AskPassphraseDialog::ModeUnlock);
    Fill(d, "kept", "", "");
    AcceptAndWait(d);
    EXPECT_EQ(Edit(d, 1)->text(), "kept");
    EXPECT_EQ(d.result(), 0);
}

TEST_F(AskPassphraseDialogTest, CapsLockIsGuessedFromTypedLettersAndFollowsTheKey)
{
    AskPassphraseDialog d(AskPassphraseDialog::ModeUnlock);
    d.show();
    QLineEdit* edit = Edit(d, 1);
    QLabel* caps = d.findChild<QLabel*>("capsLabel");
    const QString warning = "Warning: The Caps Lock key is on!";
    struct Step
    {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        // Whether the warning shows after this key.
        bool warned;
    };
    // The steps build on one another, since the dialog keeps its guess between keys. The digit
    // leaves the warning on after "A", and the comma leaves it off after "D" with Shift, so
    // neither may be moved without changing the expected value.
    const Step steps[] = {
        {Qt::Key_A, "A", Qt::NoModifier, true},     // upper case without Shift
        {Qt::Key_1, "1", Qt::NoModifier, true},     // a digit changes nothing
        {Qt::Key_B, "b", Qt::NoModifier, false},    // lower case without Shift
        {Qt::Key_C, "c", Qt::ShiftModifier, true},  // Shift swaps the roles
        {Qt::Key_D, "D", Qt::ShiftModifier, false}, {Qt::Key_Comma, ",", Qt::NoModifier, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        // Text and modifiers are passed explicitly, so the result does not depend on the state of
        // the real keyboard. An upper-case letter without Shift, or a lower-case one with it, is
        // what Caps Lock would produce.
        QTest::sendKeyEvent(QTest::Press, edit, s.key, QString(s.text), s.modifiers);
        QTest::sendKeyEvent(QTest::Release, edit, s.key, QString(s.text), s.modifiers);
        EXPECT_EQ(caps->text(), s.warned ? warning : QString());
    }
    // The Caps Lock key itself, pressed with the dialog focused, toggles the belief.
    QTest::keyClick(&d, Qt::Key_CapsLock);
    // The steps ended with the guess at off, so the first press turns the warning on and the
    // second turns it off.
    EXPECT_EQ(caps->text(), warning);
    QTest::keyClick(&d, Qt::Key_CapsLock);
    EXPECT_EQ(caps->text(), QString());
}

// Each mode as the user sees it, with the Caps Lock warning showing after an upper-case letter
// typed without Shift.
TEST_F(AskPassphraseDialogTest, EachModeIsPicturedWithTheCapsLockWarning)
{
    using D = AskPassphraseDialog;
    // The second value becomes part of the picture's file name, so it has to differ between modes.
    const std::pair<D::Mode, const char*> modes[] = {
        {D::ModeEncrypt, "encrypt"}, {D::ModeUnlockForStaking, "unlock_staking"},
        {D::ModeUnlock, "unlock"},   {D::ModeChangePassphrase, "change"},
        {D::ModeDecrypt, "decrypt"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.second);
        D d(mode.first);
        d.show();
        // Encryption hides the old field, so the letter goes into the new one there.
        QLineEdit* edit = Edit(d, 1)->isVisible() ? Edit(d, 1) : Edit(d, 2);
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_P, QString("P"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_P, QString("P"), Qt::NoModifier);
        EXPECT_EQ(d.findChild<QLabel*>("capsLabel")->text(), "Warning: The Caps Lock key is on!");
        // Checks that the picture was saved, not what it shows.
        EXPECT_FALSE(qttest::SaveScreenshot(&d, QString("passphrase_%1_capslock").arg(mode.second))
                         .isEmpty());
    }
}

// A passphrase change while a wallet job holds cs_wallet: OK returns at once, the dialog stays
// open and busy, Escape does not close it, and the answer comes once the lock is let go. An
// unlock needs no chain: a core thread holding cs_main does not hold it up.
TEST_F(AskPassphraseDialogTest, AnswersWhileALockIsHeldComeOffTheGuiThread)
{
    Encrypt();
    {
        AskPassphraseDialog d(AskPassphraseDialog::ModeChangePassphrase);
        d.setModel(model.get());
        d.show();
        qttest::PromptRecorder boxes;
        Fill(d, "correct horse", "battery staple", "battery staple");
        // Held in an optional so that the lock can be let go in the middle of the test, while the
        // dialog is still open.
        std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
        busy.emplace(fixture.wallet->cs_wallet, std::chrono::milliseconds(10000));
        d.accept();
        // If accept() had waited for the wallet, the lock would no longer be held when it
        // returned.
        ASSERT_TRUE(busy->stillHeld());
        EXPECT_TRUE(d.isBusy());
        EXPECT_FALSE(d.findChild<QDialogButtonBox*>("buttonBox")->isEnabled());
        QTest::keyClick(&d, Qt::Key_Escape);
        // A timer that fires shows that the GUI thread still handles events, and it gives the
        // Escape key time to take effect before the dialog is checked.
        bool fTicked = false;
        QTimer::singleShot(20, &d, [&] { fTicked = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fTicked; }, 5000));
        EXPECT_TRUE(busy->stillHeld());
        EXPECT_TRUE(d.isVisible());
        // No message yet: an answer shown now could not have come from the wallet.
        EXPECT_TRUE(boxes.prompts().empty());

        // Lets the waiting change go on. Its answer then comes back through the event loop, which
        // is why the next line waits and does not check at once.
        busy.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isBusy(); }, 10000));
        ASSERT_EQ(boxes.prompts().size(), 1u);
        EXPECT_EQ(boxes.prompts()[0].text, "Wallet passphrase was successfully changed.");
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
    }
    {
        // No recorder in this part, since a successful unlock brings up no box. The passphrase
        // typed is the one set by the first part.
        AskPassphraseDialog d(AskPassphraseDialog::ModeUnlock);
        d.setModel(model.get());
        d.show();
        Fill(d, "battery staple", "", "");
        testsupport::BusyLock<CRecursiveMutex> busy(cs_main, std::chrono::milliseconds(10000));
        d.accept();
        // The wait must end while the other thread still has cs_main, which the next line
        // confirms. Taking that lock anywhere on the unlock path would break this.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isBusy(); }, 5000));
        EXPECT_TRUE(busy.stillHeld());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(fixture.wallet->IsLocked());
    // Locked again so that the two attempts below start from a locked wallet and test the
    // passphrases themselves.
    fixture.wallet->Lock();
    EXPECT_FALSE(fixture.wallet->Unlock(kPass));
    EXPECT_TRUE(fixture.wallet->Unlock(SecretString("battery staple")));
}

}  // namespace
