// The sign and verify dialog: the table of outcomes (texts, colours, marked fields) on both
// tabs, a signature equal byte for byte to the one an independent Python signer computes for
// the same key and message, the reverse check of that signer's signatures, a message that
// differs by a trailing space or line break, verifying with no wallet, a declined unlock, the
// status clearing and the address-book pickers.
#include "qt/signverifymessagedialog.h"

#include "chain/base58check.h"
#include "chain/chainparams.h"
#include "key/key.h"
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/qt_harness.h"
#include "qt/qvalidatedlineedit.h"
#include "support/command.h"
#include "util/strencodings.h"
#include "walletpages_fixture.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>

#include <random>

namespace {

using namespace pagetest;
using testsupport::HistoryWallet;

// What the independent signer (python3-ecdsa, hashlib) computes for a secret and a message.
QJsonObject Reference(const std::vector<unsigned char>& vchSecret, const std::string& strMessage)
{
    // The address prefixes are handed over as hex, so the script builds addresses for the same
    // chain as the running test.
    const CChainParams& params = GetCurrentParams();
    // The message travels as hex, which keeps line breaks, tabs and non-ASCII bytes out of the
    // shell's reach. An empty message would leave no argument at all, so a quoted empty one takes
    // its place.
    const std::string strCommand =
        std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR + "/test/rpc/msgsign_reference.py " +
        EncodeHex(params.Base58Prefix(PUBKEY_ADDRESS)) + " " +
        EncodeHex(params.Base58Prefix(SCRIPT_ADDRESS)) + " " + EncodeHex(vchSecret) + " " +
        (strMessage.empty() ? std::string("''") : EncodeHex(strMessage));
    bool ok = false;
    const std::string out = testtools::RunCommand(strCommand, ok);
    // A failed run is reported with its output but does not stop here. Output that is not JSON
    // gives an empty object, and lookups in it then yield empty strings.
    EXPECT_TRUE(ok) << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// Gives a new 32-byte secret on each call, so the key added to the wallet and the one behind the
// "another key" row differ.
std::vector<unsigned char> RandomSecret()
{
    std::random_device rd;
    std::vector<unsigned char> vch(32);
    for (unsigned char& c : vch)
        c = static_cast<unsigned char>(rd());
    // This is the most significant byte. Besides keeping the number small, a fixed 1 rules out
    // zero, which is not a valid secret either.
    vch[0] = 0x01;  // well below the group order
    return vch;
}

// Compared with the label's complete style sheet, so these must match the dialog's strings
// character for character.
const char* const RED = "QLabel { color: red; }";
const char* const GREEN = "QLabel { color: green; }";

// Puts a random key into the wallet, has the independent signer work on the same key and message,
// and opens the dialog on that wallet. Sign() and Verify() then drive one tab each; the tests read
// the outcome from the status label and the fields.
class SignVerifyTest : public WalletPageTest
{
public:
    std::unique_ptr<SignVerifyMessageDialog> dialog;
    // Initialised with the fixture object, which googletest creates anew for each test, so each
    // test has its own key.
    std::vector<unsigned char> vchSecret = RandomSecret();
    // The message has a line break, a tab and non-ASCII text: all are signed as typed.
    const std::string strMessage = "Pay Zo\xc3\xab 5 coins\n\tno more.";
    // Addresses and signatures by name, for vchSecret and strMessage; empty until SetUp() has
    // filled it.
    QJsonObject reference;

    void SetUp() override
    {
        // Must come first, since the steps below use the wallet and its model.
        WalletPageTest::SetUp();
        CSecretKey key;
        // The tests sign with the compressed address, so the key is stored in its compressed form;
        // otherwise the wallet would not find a key for that address.
        ASSERT_TRUE(key.SetSecret(vchSecret.begin(), vchSecret.end(), true));
        {
            // The lock covers only the insertion. It is released before the external signer is
            // started and the dialog opened.
            LOCK(fixture.wallet->cs_wallet);
            ASSERT_TRUE(fixture.wallet->AddKeyWithPubKey(key, key.GetPubKey()));
        }
        reference = Reference(vchSecret, strMessage);
        dialog = std::make_unique<SignVerifyMessageDialog>();
        dialog->setModel(walletModel.get());
        dialog->show();
    }
    void TearDown() override
    {
        // The dialog was given walletModel, so it goes before the base class takes its own objects
        // down.
        dialog.reset();
        WalletPageTest::TearDown();
    }
    // A name the signer did not supply gives an empty string, not an error.
    QString Ref(const char* pszName) const { return reference.value(pszName).toString(); }
    template <typename T>
    T* W(const char* pszName)
    {
        return Child<T>(*dialog, pszName);
    }
    // Looks for the colour anywhere in the style sheet, so other styling on the field does not
    // matter.
    static bool Marked(QWidget* field) { return field->styleSheet().contains("FF8080"); }

    // Signs through the widgets and returns the output field, which is empty when signing failed.
    // The reason is left in statusLabel_SM for the caller.
    QString Sign(const QString& address, const QString& message)
    {
        dialog->openSignTab(true);
        // Without this the address would be typed behind the one from the previous call, and old
        // marks and status would remain.
        W<QPushButton>("clearButton_SM")->click();
        QTest::keyClicks(W<QValidatedLineEdit>("addressIn_SM"), address);
        // Set as a whole rather than typed, so that tabs and line breaks arrive as text and not as
        // keys that could move the focus.
        W<QPlainTextEdit>("messageIn_SM")->setPlainText(message);
        Click(W<QPushButton>("signMessageButton_SM"));
        return W<QLineEdit>("signatureOut_SM")->text();
    }
    // The counterpart of Sign() on the other tab. It returns nothing: callers read the status
    // label and the two marks, which stay until the next call clears them.
    void Verify(const QString& address, const QString& message, const QString& signature)
    {
        dialog->openVerifyTab(true);
        W<QPushButton>("clearButton_VM")->click();
        QTest::keyClicks(W<QValidatedLineEdit>("addressIn_VM"), address);
        W<QPlainTextEdit>("messageIn_VM")->setPlainText(message);
        W<QValidatedLineEdit>("signatureIn_VM")->setText(signature);
        Click(W<QPushButton>("verifyMessageButton_VM"));
    }
};

// Checks both directions: what the dialog signs must equal the reference, and what the reference
// signed must verify in the dialog.
TEST_F(SignVerifyTest, ASignatureEqualsTheIndependentSignersByteForByte)
{
    const QString message = QString::fromStdString(strMessage);
    EXPECT_EQ(Ref("address_compressed").size(), 34);
    const QString signature = Sign(Ref("address_compressed"), message);
    // An ECDSA signature depends on a nonce, so equality holds only if both sides derive the same
    // nonce from key and message. A random one would change the signature on each run.
    EXPECT_EQ(signature, Ref("signature_compressed"));
    // A compact signature has 65 bytes, and Base64 turns each started group of three into four
    // characters: 22 groups make 88.
    EXPECT_EQ(signature.size(), 88);
    EXPECT_EQ(W<QLabel>("statusLabel_SM")->text(), "<nobr>Message signed.</nobr>");
    EXPECT_EQ(W<QLabel>("statusLabel_SM")->styleSheet(), GREEN);
    EXPECT_FALSE(Picture(dialog.get(), "signmessage_success").isEmpty());
    Click(W<QPushButton>("copySignatureButton_SM"));
    EXPECT_EQ(QApplication::clipboard()->text(), signature);

    // The other way round: the signer's signatures for both key forms verify here.
    for (const char* form : {"compressed", "uncompressed"}) {
        SCOPED_TRACE(form);
        // The names are put together from the form, for example "address_compressed" with
        // "signature_compressed". Each signature must go with the address of its own form, since
        // the two forms of a key have different addresses.
        Verify(Ref((std::string("address_") + form).c_str()), message,
               Ref((std::string("signature_") + form).c_str()));
        EXPECT_EQ(W<QLabel>("statusLabel_VM")->text(), "<nobr>Message verified.</nobr>");
        EXPECT_EQ(W<QLabel>("statusLabel_VM")->styleSheet(), GREEN);
    }
    EXPECT_FALSE(Picture(dialog.get(), "verifymessage_success").isEmpty());
}

// Each way signing can be refused for the address, with the text shown and whether the address
// field is marked.
TEST_F(SignVerifyTest, SigningOutcomes)
{
    const QString stealth = QString::fromStdString(fixture.sxOwn.Encoded());
    const QString foreign = QString::fromStdString(HistoryWallet::Address(fixture.kForeign1));
    const QString invalid =
        "The entered address is invalid. Please check the address and try again.";
    struct Case
    {
        QString address;
        QString text;
        bool fMarked;
    };
    // The mark stands for an address that can never be signed with. The last row is a proper
    // address whose key is merely not in this wallet, so it gets the red text but no mark.
    const std::vector<Case> cases = {
        {"PXnotAnAddress", invalid, true},
        {stealth, invalid, true},
        {Ref("scriptaddress"),
         "The entered address does not refer to a key. Please check the address and try again.",
         true},
        {foreign, "Private key for the entered address is not available.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_TRUE(Sign(c.address, "abc").isEmpty());
        EXPECT_EQ(W<QLabel>("statusLabel_SM")->text(), c.text);
        EXPECT_EQ(W<QLabel>("statusLabel_SM")->styleSheet(), RED);
        // Sign() clears the tab first, so the unmarked last row also shows that the mark of the
        // row before is gone.
        EXPECT_EQ(Marked(W<QValidatedLineEdit>("addressIn_SM")), c.fMarked);
    }
    EXPECT_FALSE(Picture(dialog.get(), "signmessage_failure").isEmpty());
    // Clear All takes the mark off.
    W<QPushButton>("clearButton_SM")->click();
    EXPECT_FALSE(Marked(W<QValidatedLineEdit>("addressIn_SM")));
    EXPECT_TRUE(W<QLabel>("statusLabel_SM")->text().isEmpty());
}

TEST_F(SignVerifyTest, VerifyingOutcomes)
{
    const QString message = QString::fromStdString(strMessage);
    const QString address = Ref("address_compressed");
    const QString signature = Ref("signature_compressed");
    // The same message signed with a different key: a well-formed signature that belongs to
    // another address.
    const QJsonObject other = Reference(RandomSecret(), strMessage);
    // One byte short of a compact signature, yet still 22 Base64 groups and so 88 characters. Only
    // the decoded size gives it away, which is why the expected text is noMatch and not a decoding
    // error.
    const std::string sixtyFour(64, '\x01');
    const QString shortSig = QString::fromStdString(EncodeBase64(sixtyFour));
    const QString badAddress =
        "The entered address is invalid. Please check the address and try again.";
    const QString noMatch =
        "The signature did not match the message digest. Please check the signature and try again.";
    struct Case
    {
        const char* what;
        QString address, message, signature, text;
        bool fSuccess, fAddressMarked, fSignatureMarked;
    };
    // A well-formed signature that does not fit the address or message marks nothing, because no
    // single field is at fault. Unusable input marks exactly one field. "abcde" fails at decoding,
    // as five characters are not whole groups of four.
    const std::vector<Case> cases = {
        {"verified", address, message, signature, "<nobr>Message verified.</nobr>", true, false,
         false},
        {"trailing space", address, message + " ", signature,
         "<nobr>Message verification failed.</nobr>", false, false, false},
        {"trailing line break", address, message + "\n", signature,
         "<nobr>Message verification failed.</nobr>", false, false, false},
        {"another key", address, message, other.value("signature_compressed").toString(),
         "<nobr>Message verification failed.</nobr>", false, false, false},
        {"bad address", "PXnotAnAddress", message, signature, badAddress, false, true, false},
        {"stealth", QString::fromStdString(fixture.sxForeign.Encoded()), message, signature,
         badAddress, false, true, false},
        {"script", Ref("scriptaddress"), message, signature,
         "The entered address does not refer to a key. Please check the address and try again.",
         false, true, false},
        {"bad length", address, message, "abcde",
         "The signature could not be decoded. Please check the signature and try again.", false,
         false, true},
        {"64 bytes", address, message, shortSig, noMatch, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Verify() clears the tab each time; the "bad length" row depends on it, since it expects
        // the address mark of the "script" row to be gone.
        Verify(c.address, c.message, c.signature);
        EXPECT_EQ(W<QLabel>("statusLabel_VM")->text(), c.text);
        EXPECT_EQ(W<QLabel>("statusLabel_VM")->styleSheet(), c.fSuccess ? GREEN : RED);
        EXPECT_EQ(Marked(W<QValidatedLineEdit>("addressIn_VM")), c.fAddressMarked);
        EXPECT_EQ(Marked(W<QValidatedLineEdit>("signatureIn_VM")), c.fSignatureMarked);
    }
    EXPECT_FALSE(Picture(dialog.get(), "verifymessage_failure").isEmpty());
}

// Verification uses only the address, the message and the signature, so a dialog that never got a
// model must still succeed.
TEST_F(SignVerifyTest, VerifyingNeedsNoWallet)
{
    SignVerifyMessageDialog alone;
    alone.show();
    alone.openVerifyTab(true);
    QTest::keyClicks(Child<QValidatedLineEdit>(alone, "addressIn_VM"), Ref("address_compressed"));
    Child<QPlainTextEdit>(alone, "messageIn_VM")->setPlainText(QString::fromStdString(strMessage));
    Child<QValidatedLineEdit>(alone, "signatureIn_VM")->setText(Ref("signature_compressed"));
    Click(Child<QPushButton>(alone, "verifyMessageButton_VM"));
    EXPECT_EQ(Child<QLabel>(alone, "statusLabel_VM")->text(), "<nobr>Message verified.</nobr>");
    // Signing and the pickers do nothing without one.
    alone.openSignTab(true);
    Click(Child<QPushButton>(alone, "signMessageButton_SM"));
    EXPECT_TRUE(Child<QLabel>(alone, "statusLabel_SM")->text().isEmpty());
    // No recorder answers dialogs here; the click simply has to return.
    Click(Child<QPushButton>(alone, "addressBookButton_SM"));
}

TEST_F(SignVerifyTest, ADeclinedUnlockStopsSigning)
{
    // Encrypting leaves the wallet locked, so the signing below has to ask for an unlock.
    ASSERT_TRUE(walletModel->setEncrypted(true, SecretString("pw")));
    int asked = 0;
    // The handler only counts. As it does not unlock, the wallet is still locked when the signal
    // returns, which the dialog has to take as a refusal.
    QObject::connect(walletModel.get(), &WalletModel::requireUnlock, [&] { asked++; });
    EXPECT_TRUE(Sign(Ref("address_compressed"), "abc").isEmpty());
    // Exactly one request: after the refusal the dialog must give up and not ask again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(W<QLabel>("statusLabel_SM")->text(), "Wallet unlock was cancelled.");
    EXPECT_EQ(W<QLabel>("statusLabel_SM")->styleSheet(), RED);
}

TEST_F(SignVerifyTest, FocusClearsTheStatusAndSelectsTheSignature)
{
    const QString signature = Sign(Ref("address_compressed"), "abc");
    ASSERT_FALSE(signature.isEmpty());
    auto* out = W<QLineEdit>("signatureOut_SM");
    // The click lands near the left edge, inside the text. A mouse press normally moves the cursor
    // and drops a selection, so the full selection has to survive the press and release too.
    QTest::mouseClick(out, Qt::LeftButton, Qt::NoModifier, QPoint(5, out->height() / 2));
    EXPECT_TRUE(W<QLabel>("statusLabel_SM")->text().isEmpty());
    EXPECT_EQ(out->selectedText(), signature);

    // The bad address is there only to leave a status text behind.
    Verify("PXnotAnAddress", "abc", signature);
    // Without a text to begin with, the emptiness check after the click would prove nothing.
    ASSERT_FALSE(W<QLabel>("statusLabel_VM")->text().isEmpty());
    auto* field = W<QValidatedLineEdit>("signatureIn_VM");
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, field->height() / 2));
    EXPECT_TRUE(W<QLabel>("statusLabel_VM")->text().isEmpty());
}

// Each way an address gets into the fields without typing, followed by the tab switches.
TEST_F(SignVerifyTest, ThePickersAndPresetsFillTheAddress)
{
    const QString own = QString::fromStdString(HistoryWallet::Address(fixture.kRecv));
    const QString theirs = QString::fromStdString(HistoryWallet::Address(fixture.kForeign2));
    struct Case
    {
        const char* button;
        const char* field;
        QString address;
    };
    for (const Case& c : {Case{"addressBookButton_SM", "addressIn_SM", own},
                          Case{"addressBookButton_VM", "addressIn_VM", theirs}}) {
        SCOPED_TRACE(c.button);
        // Collects one type letter per listed row, so two receiving rows give "RR". Declared
        // inside the loop, it starts empty for each picker.
        QString kinds;
        qttest::PromptRecorder recorder([&](QDialog* picker) {
            picker->show();
            auto* view = Child<QTableView>(*picker, "tableView");
            QAbstractItemModel* rows = view->model();
            // Stays -1 if the address is not listed, which the check below reports.
            int row = -1;
            for (int i = 0; i < rows->rowCount(); i++) {
                kinds += rows->index(i, 0).data(AddressTableModel::AddressTypeRole).toString();
                if (rows->index(i, 1).data().toString() == c.address)
                    row = i;
            }
            EXPECT_GE(row, 0);
            DoubleClick(view->viewport(), RowCentre(view, row, 1));
            return picker->result();
        });
        // Wrapped in std::string to compare the characters; comparing the two pointers would not
        // do that.
        if (std::string(c.button) == "addressBookButton_SM")
            dialog->openSignTab(true);
        else
            dialog->openVerifyTab(true);
        Click(W<QPushButton>(c.button));
        EXPECT_EQ(W<QValidatedLineEdit>(c.field)->text(), c.address);
        // The sign tab picks from the own book, the verify tab from the others'.
        EXPECT_FALSE(kinds.isEmpty());
        // The count equals the length only if each letter is the expected one. An empty string
        // would pass this as well, hence the check before it.
        EXPECT_EQ(kinds.count(std::string(c.button) == "addressBookButton_SM" ? 'R' : 'S'),
                  kinds.size());
    }
    QApplication::clipboard()->setText(theirs);
    // The field still holds the address picked in the loop, so pasting must replace it and not
    // append to it.
    Click(W<QPushButton>("pasteButton_SM"));
    EXPECT_EQ(W<QValidatedLineEdit>("addressIn_SM")->text(), theirs);
    // Replaces the address the verify picker left behind.
    dialog->presetVerifyAddress(own);
    EXPECT_EQ(W<QValidatedLineEdit>("addressIn_VM")->text(), own);
    // With false the call still has to switch the tab; the dialog is already on show.
    dialog->openSignTab(false);
    EXPECT_EQ(W<QTabWidget>("tabWidget")->currentIndex(), 0);
    dialog->openVerifyTab(false);
    EXPECT_EQ(W<QTabWidget>("tabWidget")->currentIndex(), 1);
    // The address is already preset, and the focus is expected in the message field. focusWidget()
    // reports the dialog's own focus child, so the check does not depend on the window being
    // active.
    EXPECT_EQ(dialog->focusWidget(), W<QPlainTextEdit>("messageIn_VM"));
}

}  // namespace
