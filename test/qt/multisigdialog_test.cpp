// The multisig window's address tab: (required, keys) to redeem script and address as a table,
// each address recomputed by an independent Python script (hashlib's SHA-256 and a RIPEMD-160 of
// its own), with the refusals (16 compressed keys make a script no spend can carry); the key
// rows' bounds; saving the script and the address with the outcome reported.
#include "qt/multisigdialog.h"

#include "chain/chainparams.h"
#include "qt/addresstablemodel.h"
#include "qt/multisigaddressentry.h"
#include "qt/qt_harness.h"
#include "qt/qvalidatedlineedit.h"
#include "support/command.h"

#include "multisig_fixture.h"
#include "walletpages_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

using namespace multisigtest;
using pagetest::Child;
using pagetest::Click;

// Drives the address tab through its widgets: keys are typed into the rows, buttons are clicked,
// and the resulting fields, prompts and wallet contents are read back. Expected scripts and
// addresses come from a separate process that gets the same keys as hex, so an error in the C++
// script or hash code cannot cancel itself out. Fill and Rows carry every test; the saving test
// also has to wait for the wallet model's action thread before it looks at prompts or wallets.
struct Reference
{
    QString script;
    QString address;
};

// Hands the script address prefix, the required count and the keys in order to the Python script
// and reads the script hex from its first output line and the address from its second. With fewer
// than two lines the result holds empty strings, so the caller's comparisons fail instead of
// reading past the list.
Reference PythonReference(int nRequired, const std::vector<CPubKey>& keys)
{
    std::string command = std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                          "/test/qt/multisig_reference.py " +
                          EncodeHex(GetCurrentParams().Base58Prefix(SCRIPT_ADDRESS)) + " " +
                          std::to_string(nRequired);
    for (const CPubKey& key : keys)
        command += " " + EncodeHex(key.begin(), key.end());
    bool ok = false;
    const QStringList lines =
        QString::fromStdString(testtools::RunCommand(command, ok)).split('\n');
    EXPECT_TRUE(ok);
    EXPECT_GE(lines.size(), 2);
    return lines.size() >= 2 ? Reference{lines[0], lines[1]} : Reference{};
}

// The keys are random on each call, so expected values have to be computed in the test and cannot
// be written down. Each key takes 33 bytes, or 34 in a script with its length byte.
std::vector<CPubKey> CompressedKeys(size_t n)
{
    std::vector<CPubKey> keys;
    for (size_t i = 0; i < n; i++) {
        CSecretKey secret;
        secret.GenerateNew(true);
        keys.push_back(secret.GetPubKey());
    }
    return keys;
}

// Sends real key presses, so the field's editing signals fire as they do for a user. The old text
// is deleted first; an empty text therefore just leaves the field empty.
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class MultisigDialogTest : public MultisigWallets
{
public:
    // Searches the dialog anew on each call. A list taken before a row is added or removed is out
    // of date, so fetch it again afterwards.
    std::vector<MultisigAddressEntry*> Rows(MultisigDialog& dialog)
    {
        std::vector<MultisigAddressEntry*> rows;
        for (MultisigAddressEntry* row : dialog.findChildren<MultisigAddressEntry*>())
            rows.push_back(row);
        // Layout order is creation order here: rows are only appended.
        return rows;
    }

    // The address tab's script field (input rows have a field of the same name).
    static QLineEdit* ScriptField(MultisigDialog& dialog)
    {
        // The search starts at the tab's own page, because a search by name from the dialog could
        // return an input row's field instead.
        return Child<QLineEdit>(*Child<QWidget>(dialog, "tabCreateAddress"), "redeemScript");
    }

    // Types the keys into as many rows (adding rows through the button) and the number.
    void Fill(MultisigDialog& dialog, const std::vector<QString>& keys, const QString& required)
    {
        // Rows are only added here, never removed: a new dialog has two, so 15 keys take 13
        // clicks, while one key would leave the second row as it was.
        while (Rows(dialog).size() < keys.size())
            Click(Child<QPushButton>(dialog, "addPubKeyButton"));
        const std::vector<MultisigAddressEntry*> rows = Rows(dialog);
        for (size_t i = 0; i < keys.size(); i++)
            Type(Child<QValidatedLineEdit>(*rows[i], "pubkey"), keys[i]);
        Type(Child<QLineEdit>(dialog, "requiredSignatures"), required);
    }
};

// Each case gets a dialog of its own, so no row or result is carried over from the case before.
TEST_F(MultisigDialogTest, CreatesTheScriptAndAddressThePythonReferenceComputes)
{
    const std::vector<CPubKey> two = CompressedKeys(2);
    const std::vector<CPubKey> fifteen = CompressedKeys(15);
    struct Case
    {
        const char* pszName;
        int nRequired;
        std::vector<CPubKey> keys;
        // Expected script length: one byte for the required count, 34 per compressed or 66 per
        // uncompressed key, one for the key count and one for the opcode. Two compressed keys give
        // 1 + 2 * 34 + 2 = 71, fifteen give 1 + 15 * 34 + 2 = 513.
        int nScriptBytes;
    };
    const std::vector<Case> cases = {
        {"2 of 2", 2, two, 71},
        {"2 of 2, rows swapped", 2, {two[1], two[0]}, 71},
        {"2 of 3 with uncompressed keys", 2, {keyA, keyB, two[0]}, 1 + 66 * 2 + 34 + 2},
        {"1 of 2", 1, two, 71},
        {"1 of 15 compressed", 1, fifteen, 513},
        {"15 of 15 compressed", 15, fifteen, 513},
    };
    // Neighbouring cases must differ in address, which shows that swapping the rows or changing
    // only the required count matters. It starts out empty, so the first case also fails if the
    // reference returned nothing.
    QString previousAddress;
    for (const Case& c : cases) {
        MultisigDialog dialog;
        dialog.setModel(modelA.get());
        std::vector<QString> texts;
        for (const CPubKey& key : c.keys)
            texts.push_back(Hex(key));
        Fill(dialog, texts, QString::number(c.nRequired));
        Click(Child<QPushButton>(dialog, "createAddressButton"));
        const Reference ref = PythonReference(c.nRequired, c.keys);
        EXPECT_EQ(ScriptField(dialog)->text(), ref.script) << c.pszName;
        // Hex has two characters per byte.
        EXPECT_EQ(ScriptField(dialog)->text().size(), 2 * c.nScriptBytes) << c.pszName;
        EXPECT_EQ(Child<QLineEdit>(dialog, "multisigAddress")->text(), ref.address) << c.pszName;
        EXPECT_NE(ref.address, previousAddress) << c.pszName;
        previousAddress = ref.address;
    }
}

TEST_F(MultisigDialogTest, RefusesWhatNoScriptOrNoSpendCanHold)
{
    const std::vector<CPubKey> keys = CompressedKeys(17);
    // n must not exceed the 17 keys made above.
    auto texts = [&](size_t n) {
        std::vector<QString> out;
        for (size_t i = 0; i < n; i++)
            out.push_back(Hex(keys[i]));
        return out;
    };
    struct Case
    {
        const char* pszName;
        std::vector<QString> keys;
        QString required;
        // True where a message box has to explain the refusal; in the other cases the click must
        // raise no prompt at all.
        bool fMessage;
    };
    const std::vector<Case> cases = {
        {"none required", texts(2), QStringLiteral("0"), false},
        {"empty number", texts(2), QString(), false},
        {"not a number", texts(2), QStringLiteral("x"), false},
        {"more required than keys", texts(2), QStringLiteral("3"), false},
        {"an empty row", {Hex(keys[0]), QString()}, QStringLiteral("1"), false},
        {"a row that is no key",
         {Hex(keys[0]), QStringLiteral("02abcd")},
         QStringLiteral("1"),
         false},
        {"16 compressed keys: 547 bytes", texts(16), QStringLiteral("2"), true},
        {"17 keys", texts(17), QStringLiteral("2"), true},
    };
    for (const Case& c : cases) {
        MultisigDialog dialog;
        dialog.setModel(modelA.get());
        Fill(dialog, c.keys, c.required);
        // A leftover address makes the check below meaningful: a refusal has to clear an earlier
        // result, not merely write no new one.
        Child<QLineEdit>(dialog, "multisigAddress")->setText(QStringLiteral("old"));
        qttest::PromptRecorder prompts;
        Click(Child<QPushButton>(dialog, "createAddressButton"));
        EXPECT_TRUE(Child<QLineEdit>(dialog, "multisigAddress")->text().isEmpty()) << c.pszName;
        EXPECT_TRUE(ScriptField(dialog)->text().isEmpty()) << c.pszName;
        EXPECT_EQ(prompts.prompts().size(), c.fMessage ? 1U : 0U) << c.pszName;
        if (c.fMessage && !prompts.prompts().empty()) {
            // Either number will do for both cases. The script of 16 keys has 1 + 16 * 34 + 2 =
            // 547 bytes, above the 520 a single stack element may have; 17 keys would make 581.
            EXPECT_TRUE(prompts.prompts()[0].text.contains(QStringLiteral("16")) ||
                        prompts.prompts()[0].text.contains(QStringLiteral("547")))
                << prompts.prompts()[0].text.toStdString();
        }
    }
}

// The delete buttons are the guard: disabled at two rows, enabled from three, so the count cannot
// drop below two. The label has to follow each change.
TEST_F(MultisigDialogTest, KeepsAtLeastTwoKeyRows)
{
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    auto* maxLabel = Child<QLabel>(dialog, "maxSignaturesLabel");
    ASSERT_EQ(Rows(dialog).size(), 2U);
    EXPECT_EQ(maxLabel->text(), QStringLiteral("/ 2"));
    for (MultisigAddressEntry* row : Rows(dialog))
        EXPECT_FALSE(Child<QToolButton>(*row, "deleteButton")->isEnabled());
    Click(Child<QPushButton>(dialog, "addPubKeyButton"));
    EXPECT_EQ(maxLabel->text(), QStringLiteral("/ 3"));
    for (MultisigAddressEntry* row : Rows(dialog))
        EXPECT_TRUE(Child<QToolButton>(*row, "deleteButton")->isEnabled());
    Click(Child<QToolButton>(*Rows(dialog)[0], "deleteButton"));
    // Queued events run first, since Rows counts the widgets that still exist.
    QCoreApplication::processEvents();
    EXPECT_EQ(maxLabel->text(), QStringLiteral("/ 2"));
    EXPECT_EQ(Rows(dialog).size(), 2U);

    // Clearing leaves two empty rows and the results as they were.
    Fill(dialog, {Hex(keyA), Hex(keyB), Hex(keyForeign)}, QStringLiteral("2"));
    Click(Child<QPushButton>(dialog, "createAddressButton"));
    const QString address = Child<QLineEdit>(dialog, "multisigAddress")->text();
    // Without a real result here, the comparison after clearing would hold for an empty field too.
    ASSERT_FALSE(address.isEmpty());
    Click(Child<QPushButton>(dialog, "clearButton"));
    QCoreApplication::processEvents();
    ASSERT_EQ(Rows(dialog).size(), 2U);
    for (MultisigAddressEntry* row : Rows(dialog))
        EXPECT_TRUE(row->getPubkey().isEmpty());
    EXPECT_EQ(maxLabel->text(), QStringLiteral("/ 2"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "multisigAddress")->text(), address);
}

TEST_F(MultisigDialogTest, SavesTheScriptAndTheAddressAndSaysSo)
{
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    // Stays in place to the end, so it also catches the prompts that arrive after an action has
    // finished, including those of the second dialog.
    qttest::PromptRecorder prompts;
    // The saves run on the wallet model's action thread: each click waits for its answer.
    const auto save = [](MultisigDialog& d, WalletModel& model, const char* pszButton) {
        Click(Child<QPushButton>(d, pszButton));
        // Waiting this way keeps the event loop running, which the answer needs to get back to the
        // window.
        EXPECT_TRUE(QTest::qWaitFor([&model] { return model.actionsIdle(); }, 10000));
    };
    // Nothing created yet: nothing is saved, and the user is told.
    save(dialog, *modelA, "saveMultisigAddressButton");
    save(dialog, *modelA, "saveRedeemScriptButton");
    ASSERT_EQ(prompts.prompts().size(), 2U);
    EXPECT_EQ(prompts.prompts()[0].text, QStringLiteral("Create a multisig address first."));
    EXPECT_FALSE(walletA->HasRedeemScript(CScriptID(redeem)));

    Fill(dialog, {Hex(keyA), Hex(keyB), Hex(keyForeign)}, QStringLiteral("2"));
    Click(Child<QPushButton>(dialog, "createAddressButton"));
    // The later checks look up CScriptID(redeem), so the typed keys must have produced exactly the
    // fixture's script.
    ASSERT_EQ(ScriptField(dialog)->text(), Hex(redeem));
    pagetest::Picture(&dialog, QStringLiteral("multisig_create_2of3"));
    // Drops the two refusals, so the indexes below start at the first save.
    prompts.clear();
    // Each button is clicked twice, once to save and once to find the entry there. The script goes
    // first, and the address must still be reported as added: holding the script does not count as
    // holding the address.
    save(dialog, *modelA, "saveRedeemScriptButton");
    save(dialog, *modelA, "saveRedeemScriptButton");
    save(dialog, *modelA, "saveMultisigAddressButton");
    save(dialog, *modelA, "saveMultisigAddressButton");
    ASSERT_EQ(prompts.prompts().size(), 4U);
    EXPECT_EQ(prompts.prompts()[0].text,
              QStringLiteral("The redeem script was saved to the wallet."));
    EXPECT_EQ(prompts.prompts()[1].text,
              QStringLiteral("The wallet holds this redeem script already."));
    EXPECT_EQ(prompts.prompts()[2].text,
              QStringLiteral("The multisig address was added to the wallet."));
    EXPECT_EQ(prompts.prompts()[3].text,
              QStringLiteral("The multisig address is in the wallet already."));
    EXPECT_TRUE(walletA->HasRedeemScript(CScriptID(redeem)));
    // Lets queued updates reach the address model before its label is read.
    Deliver();
    EXPECT_EQ(modelA->addressModel()->labelOf(AddressOf(CScriptID(redeem))),
              QStringLiteral("multisig"));

    // An address with a label of its own keeps it.
    MultisigDialog second;
    second.setModel(modelB.get());
    {
        LOCK(walletB->cs_wallet);
        // Written under the lock in a scope of its own; the save that follows works on the wallet
        // from another thread.
        walletB->mapAddressBook[CTxDestination(CScriptID(redeem))] = "shared fund";
    }
    Fill(second, {Hex(keyA), Hex(keyB), Hex(keyForeign)}, QStringLiteral("2"));
    Click(Child<QPushButton>(second, "createAddressButton"));
    save(second, *modelB, "saveMultisigAddressButton");
    // Taken only once the save is over, for the direct look into the address book.
    LOCK(walletB->cs_wallet);
    EXPECT_EQ(walletB->mapAddressBook[CTxDestination(CScriptID(redeem))], "shared fund");
    // Only the address button was clicked for this wallet, so saving the address stores its redeem
    // script as well.
    EXPECT_TRUE(walletB->HasRedeemScript(CScriptID(redeem)));
}

}  // namespace
