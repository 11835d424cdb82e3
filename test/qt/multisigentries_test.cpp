// The multisig rows and the validated text edit: a key row filled from the wallet's own address
// and an address derived from a typed key (checked against RIPEMD-160 of SHA-256 of nothing for
// a key still being typed), an input row listing a funding transaction's outputs with their
// texts, the redeem script the wallet holds, and the multi-line field's invalid mark.
#include "qt/multisigaddressentry.h"
#include "qt/multisiginputentry.h"
#include "qt/qt_harness.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvalidatedtextedit.h"

#include "multisig_fixture.h"
#include "walletpages_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using namespace multisigtest;
using pagetest::Child;

void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The address of the empty key id: RIPEMD-160(SHA-256("")) is
// b472a266d0bd89c13706a4132ccfb16f7c3b9fcb (the published test value of both hashes chained).
QString EmptyKeyAddress()
{
    std::vector<unsigned char> vch = DecodeHex("b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
    uint160 id;
    std::copy(vch.begin(), vch.end(), id.begin());
    return AddressOf(CKeyID(id));
}

class MultisigRowTest : public MultisigWallets
{
};

TEST_F(MultisigRowTest, KeyRowFillsTheKeyOfAnOwnAddressAndItsLabel)
{
    MultisigAddressEntry row;
    row.setModel(modelA.get());
    auto* pubkey = Child<QValidatedLineEdit>(row, "pubkey");
    auto* address = Child<QValidatedLineEdit>(row, "address");
    auto* label = Child<QValidatedLineEdit>(row, "label");
    Type(address, AddressOf(keyA.GetKeyId()));
    EXPECT_EQ(pubkey->text(), Hex(keyA));
    // The wallet makes uncompressed keys.
    EXPECT_EQ(pubkey->text().size(), 130);
    EXPECT_EQ(label->text(), QStringLiteral("Alice <signer>"));
    EXPECT_TRUE(row.validate());
    EXPECT_EQ(row.getPubkey(), Hex(keyA));

    // A foreign address leaves the key alone; a script address never gives a key.
    Type(address, AddressOf(keyB.GetKeyId()));
    EXPECT_EQ(pubkey->text(), Hex(keyA));
    Type(address, AddressOf(CScriptID(redeem)));
    EXPECT_EQ(pubkey->text(), Hex(keyA));

    row.clear();
    EXPECT_TRUE(pubkey->text().isEmpty());
    EXPECT_TRUE(address->text().isEmpty());
    EXPECT_FALSE(row.validate());
}

TEST_F(MultisigRowTest, KeyRowShowsTheAddressOfWhatIsTyped)
{
    struct Case
    {
        const char* pszName;
        QString typed;
        QString address;
    };
    const QString keyHex = Hex(keyB);
    const std::vector<Case> cases = {
        {"lower case", keyHex, AddressOf(keyB.GetKeyId())},
        {"upper case", keyHex.toUpper(), AddressOf(keyB.GetKeyId())},
        {"trailing non-hex", keyHex + QStringLiteral("zz12"), AddressOf(keyB.GetKeyId())},
        {"half typed", keyHex.left(40), EmptyKeyAddress()},
        {"65 bytes starting 02", QStringLiteral("02") + keyHex.mid(2), EmptyKeyAddress()},
    };
    for (const bool fModel : {true, false}) {
        for (const Case& c : cases) {
            MultisigAddressEntry row;
            if (fModel)
                row.setModel(modelA.get());
            Type(Child<QValidatedLineEdit>(row, "pubkey"), c.typed);
            EXPECT_EQ(Child<QValidatedLineEdit>(row, "address")->text(), c.address)
                << c.pszName << (fModel ? " with a model" : " without a model");
        }
    }
}

TEST_F(MultisigRowTest, KeyRowWithoutModelIgnoresAddressesAndPastesIntoTheAddress)
{
    MultisigAddressEntry row;
    auto* pubkey = Child<QValidatedLineEdit>(row, "pubkey");
    auto* address = Child<QValidatedLineEdit>(row, "address");
    Type(address, AddressOf(keyA.GetKeyId()));
    EXPECT_TRUE(pubkey->text().isEmpty());

    row.setModel(modelA.get());
    QApplication::clipboard()->setText(AddressOf(keyOwnA.GetKeyId()));
    QTest::mouseClick(Child<QToolButton>(row, "pasteButton"), Qt::LeftButton);
    EXPECT_EQ(address->text(), AddressOf(keyOwnA.GetKeyId()));
    EXPECT_EQ(pubkey->text(), Hex(keyOwnA));

    QSignalSpy removed(&row, &MultisigAddressEntry::removeEntry);
    row.setRemoveEnabled(true);
    QTest::mouseClick(Child<QToolButton>(row, "deleteButton"), Qt::LeftButton);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(qvariant_cast<MultisigAddressEntry*>(removed.at(0).at(0)), &row);
}

TEST_F(MultisigRowTest, InputRowListsTheOutputsOfAKnownTransaction)
{
    MultisigInputEntry row;
    row.setModel(modelA.get());
    auto* outputs = Child<QComboBox>(row, "transactionOutput");
    auto* script = Child<QValidatedLineEdit>(row, "redeemScript");
    QSignalSpy amounts(&row, &MultisigInputEntry::updateAmount);
    Type(Child<QValidatedLineEdit>(row, "transactionId"), FundingId());
    ASSERT_EQ(outputs->count(), 4);
    EXPECT_EQ(outputs->itemText(0), QStringLiteral("0 - ") + AddressOf(CScriptID(redeem)) +
                                        QStringLiteral(" - 12.500000 Pelmora"));
    EXPECT_EQ(outputs->itemText(1), QStringLiteral("1 - ") + AddressOf(keyOwnA.GetKeyId()) +
                                        QStringLiteral(" - 2.000000 Pelmora"));
    EXPECT_EQ(outputs->itemText(2), QStringLiteral("2 - 0.000000 Pelmora"));
    EXPECT_EQ(outputs->itemText(3), QStringLiteral("3 - ") + AddressOf(keyForeign.GetKeyId()) +
                                        QStringLiteral(" - 0.000000 Pelmora"));
    EXPECT_TRUE(row.validate());
    EXPECT_GE(amounts.count(), 1);
    EXPECT_EQ(row.getAmount(), MULTISIG_VALUE);
    // The wallet does not hold the script yet: the field is open and keeps its text.
    EXPECT_TRUE(script->isEnabled());
    EXPECT_TRUE(script->text().isEmpty());

    // A plain output closes the field and leaves its text.
    script->setText(QStringLiteral("typed"));
    outputs->setCurrentIndex(static_cast<int>(N_OWN));
    EXPECT_FALSE(script->isEnabled());
    EXPECT_EQ(script->text(), QStringLiteral("typed"));
    EXPECT_EQ(row.getAmount(), OWN_VALUE);
    const CTxIn input = row.getInput();
    EXPECT_EQ(input.prevout, COutPoint(funding.GetHash(), N_OWN));
    EXPECT_TRUE(input.scriptSig.empty());
    EXPECT_EQ(input.nSequence, 4294967295U);

    // Once the wallet holds the script, choosing the output fills it in.
    ASSERT_TRUE(walletA->AddCScript(redeem));
    outputs->setCurrentIndex(static_cast<int>(N_MULTISIG));
    EXPECT_TRUE(script->isEnabled());
    EXPECT_EQ(script->text(), Hex(redeem));
    EXPECT_EQ(row.getRedeemScript(), Hex(redeem));
}

TEST_F(MultisigRowTest, InputRowWithAnUnknownOrEmptiedIdHasNoAmount)
{
    MultisigInputEntry row;
    row.setModel(modelA.get());
    auto* id = Child<QValidatedLineEdit>(row, "transactionId");
    Type(id, QString(64, QLatin1Char('a')));
    EXPECT_FALSE(row.validate());
    EXPECT_EQ(row.getAmount(), 0);

    row.setTransactionId(FundingId());
    row.setTransactionOutputIndex(static_cast<int>(N_UNIT));
    EXPECT_EQ(row.getAmount(), 1);
    // Emptying the field keeps the parsed id but leaves no output chosen.
    Type(id, QString());
    EXPECT_FALSE(row.validate());
    EXPECT_EQ(row.getAmount(), 0);
    EXPECT_EQ(row.getInput().prevout.hash, funding.GetHash());
}

TEST(ValidatedTextEditTest, InvalidMarkAndErrorText)
{
    const QString red = QStringLiteral("background:#FF8080");
    QValidatedTextEdit edit;
    // Empty error text: only the background turns red.
    edit.setValid(false);
    EXPECT_EQ(edit.styleSheet(), red);
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    // The error text goes into the empty field; typing does not take the mark away.
    edit.setErrorText(QStringLiteral("Enter a script"));
    edit.setValid(false);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Enter a script"));
    QTest::keyClicks(edit.viewport(), QStringLiteral("x"));
    EXPECT_EQ(edit.styleSheet(), red);

    // Focus takes out the error text and the red.
    edit.setPlainText(QStringLiteral("Enter a script"));
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &focusIn);
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    // User text stays when marked invalid.
    edit.setPlainText(QStringLiteral("my text"));
    edit.setValid(false);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("my text"));
    edit.setValid(true);
    edit.setValid(true);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("my text"));

    // A new error text leaves the shown one; marking valid compares with the new one.
    edit.clear();
    edit.setValid(false);
    edit.setErrorText(QStringLiteral("Other"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Enter a script"));
    edit.setValid(true);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Enter a script"));
    edit.setPlainText(QStringLiteral("Other"));
    edit.setValid(true);
    EXPECT_TRUE(edit.toPlainText().isEmpty());
}

}  // namespace
