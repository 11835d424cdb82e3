// The multisig window's spending tab: a 2-of-3 spend between two in-test wallets ("NOT completely
// signed" after the first, "complete" after the second), its raw hex read by an independent
// Python decoder, the question that lists what the wallet will sign and names a plain coin of its
// own, a pasted redeem script that belongs to another output, the fee worked out from the inputs
// with its question, the three outcomes of sending, the rows rebuilt from a pasted transaction
// and a stealth output that stops creation; a core thread holding cs_wallet holds up the keeping
// of the redeem script, not the window.
#include "qt/multisigdialog.h"

#include "chain/chainparams.h"
#include "key/stealth.h"
#include "qt/multisiginputentry.h"
#include "qt/multisigtx.h"
#include "qt/qt_harness.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsentry.h"
#include "qt/tavrinunits.h"
#include "support/busylock.h"
#include "support/command.h"

#include "multisig_fixture.h"
#include "walletpages_fixture.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>

namespace {

using namespace multisigtest;
using pagetest::Child;
using pagetest::Click;

// Takes transactions through the spending tab as its users would: fill rows, create the raw text,
// sign, paste into another window, send. Created and signed texts are decoded by a separate Python
// process and compared with the fixture's funding transaction, and the test chain records what was
// relayed. FillRows, Sign, Status and Signed hide the widget names. Signing and sending finish on
// the wallet model's action thread, so a result may be read only after that model is idle, and
// creating or pasting rebuilds the rows, so row pointers must be fetched again.
QJsonObject PythonDecode(const QString& hex)
{
    bool ok = false;
    const std::string out =
        testtools::RunCommand(std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                  "/test/qt/multisig_reference.py decode " + hex.toStdString(),
                              ok);
    EXPECT_TRUE(ok) << out;
    // Output that is no JSON gives an empty object whose lookups read as 0 or empty, so a failed
    // run is reported by the check on ok, not by the parsing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

class MultisigSpendTest : public MultisigWallets
{
public:
    // Looks the rows up afresh, because creating a transaction or changing its text replaces them
    // and leaves older pointers dangling.
    static std::vector<MultisigInputEntry*> Inputs(MultisigDialog& dialog)
    {
        std::vector<MultisigInputEntry*> rows;
        for (auto* row : dialog.findChildren<MultisigInputEntry*>())
            rows.push_back(row);
        return rows;
    }
    static std::vector<SendCoinsEntry*> Outputs(MultisigDialog& dialog)
    {
        std::vector<SendCoinsEntry*> rows;
        for (auto* row : dialog.findChildren<SendCoinsEntry*>())
            rows.push_back(row);
        return rows;
    }
    // Goes through key presses instead of setText, so handlers of user editing run; an empty text
    // clears the field.
    static void TypeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Fills the first rows: inputs (output index, redeem script typed or not) and payments.
    void FillRows(MultisigDialog& dialog, const std::vector<std::pair<uint32_t, QString>>& inputs,
                  const std::vector<std::pair<QString, CAmount>>& payments)
    {
        // Only adds rows; surplus ones stay as they are.
        while (Inputs(dialog).size() < inputs.size())
            Click(Child<QPushButton>(dialog, "addInputButton"));
        while (Outputs(dialog).size() < payments.size())
            Click(Child<QPushButton>(dialog, "addOutputButton"));
        for (size_t i = 0; i < inputs.size(); i++) {
            MultisigInputEntry* row = Inputs(dialog)[i];
            // The order matters: the id fills the list of outputs, without which no index can be
            // chosen, and choosing an output may in turn fill or disable the redeem script field,
            // so the script is typed last.
            TypeInto(Child<QValidatedLineEdit>(*row, "transactionId"), FundingId());
            Child<QComboBox>(*row, "transactionOutput")->setCurrentIndex(int(inputs[i].first));
            // An empty script means "leave the field alone", which keeps whatever the row filled
            // in from the wallet.
            if (!inputs[i].second.isEmpty())
                TypeInto(Child<QValidatedLineEdit>(*row, "redeemScript"), inputs[i].second);
        }
        for (size_t i = 0; i < payments.size(); i++) {
            SendCoinsRecipient recipient;
            recipient.address = payments[i].first;
            recipient.amount = payments[i].second;
            // setValue replaces the whole recipient, so fields other than address and amount get
            // their defaults.
            Outputs(dialog)[i]->setValue(recipient);
        }
    }

    // Signs, answering the signing question with answer; the questions' texts.
    std::vector<qttest::Prompt> Sign(MultisigDialog& dialog, int answer = QMessageBox::Yes)
    {
        // Gives the same answer to every dialog that opens, and lives until the wait below has
        // ended, so prompts raised late are recorded too.
        qttest::PromptRecorder prompts([answer](QDialog*) { return answer; });
        Click(Child<QPushButton>(dialog, "signTransactionButton"));
        // The redeem scripts are kept on the wallet model's action thread before the signing.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return modelA->actionsIdle() && modelB->actionsIdle(); }, 10000));
        // The texts are returned by value, as the recorder ends with this call.
        return prompts.prompts();
    }
    static QString Status(MultisigDialog& dialog)
    {
        return Child<QLabel>(dialog, "statusLabel")->text();
    }
    static QString Signed(MultisigDialog& dialog)
    {
        return Child<QLineEdit>(dialog, "signedTransaction")->text();
    }
};

// Follows one transaction from creation to relay. Wallet A holds one of the three keys and wallet
// B another, so neither can complete it alone; only the transaction text passes between the
// windows.
TEST_F(MultisigSpendTest, TwoOfThreeSignedByTwoWallets)
{
    const QString payee = AddressOf(keyOwnA.GetKeyId());
    // Leaves 100000 base units as the fee, which is 0.001 coin: 12.5 paid in, 12.499 paid out.
    const CAmount nPay = MULTISIG_VALUE - 100000;
    MultisigDialog first;
    first.setModel(modelA.get());
    FillRows(first, {{N_MULTISIG, Hex(redeem)}}, {{payee, nPay}});
    // The unit's own format, as on every other page.
    EXPECT_EQ(Child<QLabel>(first, "inputsAmount")->text(), QStringLiteral("12.50"));
    EXPECT_EQ(Child<QLabel>(first, "outputsAmount")->text(), QStringLiteral("12.499"));
    EXPECT_EQ(Child<QLabel>(first, "fee")->text(), QStringLiteral("0.001"));
    EXPECT_EQ(Child<QLabel>(first, "label")->text(), QStringLiteral("TZX"));
    // The amounts on show must be redrawn at once when the unit changes: 12.5 * 1000 = 12500 and
    // 0.001 * 1000 = 1.
    options.setData(options.index(OptionsModel::DisplayUnit), int(TavrinUnits::UnitMilli));
    EXPECT_EQ(Child<QLabel>(first, "inputsAmount")->text(), QStringLiteral("12500.00"));
    EXPECT_EQ(Child<QLabel>(first, "fee")->text(), QStringLiteral("1.00"));
    EXPECT_EQ(Child<QLabel>(first, "label")->text(), QStringLiteral("mPLM"));
    // Back to the main unit, in which the signing question below is expected.
    options.setData(options.index(OptionsModel::DisplayUnit), int(TavrinUnits::UnitMain));
    Click(Child<QPushButton>(first, "createTransactionButton"));
    const QString raw = Child<QLineEdit>(first, "transaction")->text();
    ASSERT_FALSE(raw.isEmpty());

    const QJsonObject decoded = PythonDecode(raw);
    EXPECT_EQ(decoded["version"].toInt(), 1);
    EXPECT_EQ(decoded["locktime"].toInt(), 0);
    ASSERT_EQ(decoded["vin"].toArray().size(), 1);
    const QJsonObject vin = decoded["vin"].toArray()[0].toObject();
    EXPECT_EQ(vin["txid"].toString(), FundingId());
    EXPECT_EQ(vin["vout"].toInt(), int(N_MULTISIG));
    // Creating signs nothing, so the input script is still empty.
    EXPECT_EQ(vin["scriptSig"].toString(), QString());
    // The sequence is 2^32 - 1, too big for toInt's 32-bit signed result, hence the double.
    EXPECT_EQ(vin["sequence"].toDouble(), 4294967295.0);
    ASSERT_EQ(decoded["vout"].toArray().size(), 1);
    const QJsonObject vout = decoded["vout"].toArray()[0].toObject();
    EXPECT_EQ(vout["value"].toDouble(), double(nPay));
    // Pay to key hash: DUP HASH160 <20> EQUALVERIFY CHECKSIG around the key id.
    const CKeyID id = keyOwnA.GetKeyId();
    EXPECT_EQ(vout["script"].toString(),
              QStringLiteral("76a914") + QString::fromStdString(EncodeHex(id.begin(), id.end())) +
                  QStringLiteral("88ac"));
    // The rows were rebuilt from the text.
    ASSERT_EQ(Inputs(first).size(), 1U);
    // The raw text carries no redeem script and the wallet does not hold it yet, so it has to be
    // typed once more into the rebuilt row.
    EXPECT_EQ(Outputs(first)[0]->getValue().address, payee);

    // The first signer: asked, with the multisig input not flagged.
    TypeInto(Child<QValidatedLineEdit>(*Inputs(first)[0], "redeemScript"), Hex(redeem));
    const std::vector<qttest::Prompt> asked = Sign(first);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].title, QStringLiteral("Confirm signing"));
    EXPECT_TRUE(asked[0].text.contains(AddressOf(CScriptID(redeem))))
        << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("12.500000 TZX")));
    EXPECT_FALSE(asked[0].text.contains(QStringLiteral("NOT a multisig")));
    EXPECT_EQ(Status(first), QStringLiteral("Transaction is NOT completely signed"));
    // One signature of two: sending stays shut until the transaction is complete.
    EXPECT_FALSE(Child<QPushButton>(first, "sendTransactionButton")->isEnabled());
    // Signing also keeps the typed redeem script in the wallet, once it is known to match the
    // output.
    EXPECT_TRUE(walletA->HasRedeemScript(CScriptID(redeem)));
    const QString half = Signed(first);
    // The incomplete signing has to leave its signature in the input script, for that is all the
    // second wallet receives of it.
    EXPECT_NE(PythonDecode(half)["vin"].toArray()[0].toObject()["scriptSig"].toString(), QString());
    pagetest::Picture(&first, QStringLiteral("multisig_spend_partly_signed"));

    // The second signer pastes the text and adds the redeem script it is given.
    MultisigDialog second;
    second.setModel(modelB.get());
    TypeInto(Child<QLineEdit>(second, "transaction"), half);
    ASSERT_EQ(Inputs(second).size(), 1U);
    TypeInto(Child<QValidatedLineEdit>(*Inputs(second)[0], "redeemScript"), Hex(redeem));
    ASSERT_EQ(Sign(second).size(), 1U);
    EXPECT_EQ(Status(second), QStringLiteral("Transaction signature is complete"));
    EXPECT_TRUE(Child<QPushButton>(second, "sendTransactionButton")->isEnabled());
    const QJsonObject full = PythonDecode(Signed(second));
    // The second signing may change only the input scripts; the outputs have to be those first
    // created.
    EXPECT_EQ(full["vout"].toArray(), decoded["vout"].toArray());

    // The fee matches the size: it goes out without a question.
    qttest::PromptRecorder none;
    Click(Child<QPushButton>(second, "sendTransactionButton"));
    // Broadcast from the wallet model's action thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return modelB->actionsIdle(); }, 10000));
    EXPECT_TRUE(none.prompts().empty());
    EXPECT_EQ(Status(second),
              QStringLiteral("The transaction was admitted to the memory pool and relayed."));
    ASSERT_EQ(chain.vRelayed.size(), 1U);
    // The id is worked out by Python from the signed text, so this ties the relayed transaction to
    // exactly what the window showed.
    EXPECT_EQ(QString::fromStdString(chain.vRelayed[0].GetHexString()), full["txid"].toString());
}

// Holds the wallet's mutex from outside while the signing is started, then checks first that the
// window still reacts and afterwards that the signing finishes by itself.
TEST_F(MultisigSpendTest, ABusyWalletHoldsUpTheSigningButNotTheWindow)
{
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    FillRows(dialog, {{N_MULTISIG, Hex(redeem)}}, {{AddressOf(keyOwnA.GetKeyId()), COIN}});
    Click(Child<QPushButton>(dialog, "createTransactionButton"));
    TypeInto(Child<QValidatedLineEdit>(*Inputs(dialog)[0], "redeemScript"), Hex(redeem));
    auto* sign = Child<QPushButton>(dialog, "signTransactionButton");
    qttest::PromptRecorder prompts([](QDialog*) { return int(QMessageBox::Yes); });
    // An optional lets the mutex be released in the middle of the test with reset().
    std::optional<testsupport::BusyLock<CRecursiveMutex>> busy;
    busy.emplace(walletA->cs_wallet, std::chrono::milliseconds(10000));
    Click(sign);
    // The click has returned while the mutex is still taken, so the window did not wait for it.
    ASSERT_TRUE(busy->stillHeld());
    // The question comes before the redeem script is stored, so it has been asked and answered
    // already.
    ASSERT_EQ(prompts.prompts().size(), 1U);
    // Disabled while the action is pending, so a second signing cannot be started on top of it.
    EXPECT_FALSE(sign->isEnabled());
    bool fTicked = false;
    // The timer can fire only if the event loop runs; a window blocked on the wallet would never
    // set the flag.
    QTimer::singleShot(20, &dialog, [&] { fTicked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fTicked; }, 5000));
    EXPECT_TRUE(busy->stillHeld());
    // Signing comes after the script has been kept, so there is no result while that step waits.
    EXPECT_TRUE(Signed(dialog).isEmpty());

    // With the mutex free the pending action goes on; no further click is needed.
    busy.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelA->actionsIdle(); }, 10000));
    EXPECT_TRUE(walletA->HasRedeemScript(CScriptID(redeem)));
    // Wallet A adds one signature of the two required.
    EXPECT_EQ(Status(dialog), QStringLiteral("Transaction is NOT completely signed"));
    EXPECT_NE(PythonDecode(Signed(dialog))["vin"].toArray()[0].toObject()["scriptSig"].toString(),
              QString());
    // The button has to come back after the action, or the window could not sign again.
    EXPECT_TRUE(sign->isEnabled());
}

// The question is the user's one chance to notice a foreign-looking input, so both its wording and
// the effect of declining are checked.
TEST_F(MultisigSpendTest, QuestionNamesAPlainCoinAndCancelSignsNothing)
{
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    // The second input is one of the wallet's own plain coins, slipped in by a co-signer.
    FillRows(dialog, {{N_MULTISIG, Hex(redeem)}, {N_OWN, QString()}},
             {{AddressOf(keyForeign.GetKeyId()), MULTISIG_VALUE + OWN_VALUE - 100000}});
    Click(Child<QPushButton>(dialog, "createTransactionButton"));
    ASSERT_EQ(Inputs(dialog).size(), 2U);
    TypeInto(Child<QValidatedLineEdit>(*Inputs(dialog)[0], "redeemScript"), Hex(redeem));
    // Cancel must end the whole operation, not only the signing of the plain coin.
    const std::vector<qttest::Prompt> asked = Sign(dialog, QMessageBox::Cancel);
    ASSERT_EQ(asked.size(), 1U);
    // Two ways of counting meet in this line: "Input 2" counts rows from one, while ":1" is the
    // output index N_OWN, counted from zero.
    const QString own = QStringLiteral("Input 2: ") + FundingId() + QStringLiteral(":1 from ") +
                        AddressOf(keyOwnA.GetKeyId()) +
                        QStringLiteral(
                            ", 2.000000 TZX (NOT a multisig output: one of your own "
                            "coins)");
    EXPECT_TRUE(asked[0].text.contains(own)) << asked[0].text.toStdString();
    // The amount is 12.5 + 2 - 0.001 = 14.499, both inputs less the fee.
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Output 1: 14.499000 TZX to ") +
                                       AddressOf(keyForeign.GetKeyId())));
    EXPECT_TRUE(Signed(dialog).isEmpty());
    // The script was typed in, but it is stored only after consent, so declining leaves the wallet
    // as it was.
    EXPECT_FALSE(walletA->HasRedeemScript(CScriptID(redeem)));
}

TEST_F(MultisigSpendTest, RedeemScriptOfAnotherOutputIsNotStored)
{
    // A valid script that even contains one of the wallet's keys; only its hash differs from the
    // one the funding output pays. A check that looked just at the keys would accept it.
    const CScript other = BuildMultisigScript(1, {keyA, keyForeign});
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    // The script is left out here and typed after the creation, because the rows are rebuilt then.
    FillRows(dialog, {{N_MULTISIG, QString()}}, {{AddressOf(keyOwnA.GetKeyId()), COIN}});
    Click(Child<QPushButton>(dialog, "createTransactionButton"));
    TypeInto(Child<QValidatedLineEdit>(*Inputs(dialog)[0], "redeemScript"), Hex(other));
    const std::vector<qttest::Prompt> asked = Sign(dialog);
    EXPECT_FALSE(walletA->HasRedeemScript(CScriptID(other)));
    // Without a script for the output the wallet signs nothing, so nothing needed asking.
    EXPECT_TRUE(asked.empty());
    // The status is still set although no question was asked, so the user learns that nothing was
    // completed.
    EXPECT_EQ(Status(dialog), QStringLiteral("Transaction is NOT completely signed"));
}

TEST_F(MultisigSpendTest, FeeFromTheInputsAndTheOutcomesOfSending)
{
    ASSERT_TRUE(walletA->AddCScript(redeem));
    // Wallet A alone can sign its own plain coin completely.
    struct Case
    {
        const char* pszName;
        // Set by paying OWN_VALUE - nFee; whatever the outputs leave over is the fee.
        CAmount nFee;
        // Answers the question about the fee when sending; the signing question is answered with
        // Yes in each case.
        int answer;
        // Puts the signed transaction into a block before the send button is clicked.
        bool fInBlock;
        // What the test chain replies when the transaction is offered to its pool.
        bool fPoolTakes;
        QString question;  // empty: none asked
        QString status;
    };
    const QString sent =
        QStringLiteral("The transaction was admitted to the memory pool and relayed.");
    // The expected fee for this size is 100000 units, or 0.001. Twice that and half of it must
    // each raise the question, with the matching word; an equal fee passes without one.
    const std::vector<Case> cases = {
        {"expected fee", 100000, QMessageBox::Yes, false, true, QString(), sent},
        {"bigger, sent anyway", 200000, QMessageBox::Yes, false, true,
         QStringLiteral("The fee of the transaction (0.002 TZX) is bigger than the expected fee "
                        "(0.001 TZX). Do you want to send the transaction anyway?"),
         sent},
        {"smaller, cancelled", 50000, QMessageBox::Cancel, false, true,
         QStringLiteral("The fee of the transaction (0.0005 TZX) is smaller than the expected fee "
                        "(0.001 TZX). Do you want to send the transaction anyway?"),
         QStringLiteral("Transaction signature is complete")},
        {"refused by the pool", 100000, QMessageBox::Yes, false, false, QString(),
         QStringLiteral("The memory pool refused the transaction; the log tells why.")},
        {"already in a block", 100000, QMessageBox::Yes, true, true, QString(),
         QStringLiteral("The transaction is in a block already.")},
    };
    for (const Case& c : cases) {
        // One chain serves all cases, so the record is emptied to make the count at the end belong
        // to this case alone.
        chain.vRelayed.clear();
        chain.fAcceptToPool = c.fPoolTakes;
        MultisigDialog dialog;
        dialog.setModel(modelA.get());
        FillRows(dialog, {{N_OWN, QString()}},
                 {{AddressOf(keyForeign.GetKeyId()), OWN_VALUE - c.nFee}});
        Click(Child<QPushButton>(dialog, "createTransactionButton"));
        ASSERT_EQ(Sign(dialog).size(), 1U) << c.pszName;
        ASSERT_EQ(Status(dialog), QStringLiteral("Transaction signature is complete")) << c.pszName;
        if (c.fInBlock) {
            CTransaction tx;
            ASSERT_TRUE(DecodeRawTransaction(Signed(dialog), tx));
            // The block stays in the chain, and all cases spend the same coin: a case added after
            // this one would find that coin spent.
            chain.AddBlock({tx}, 1600000200);
        }
        // Made only now, so the signing question is not among the prompts counted for sending.
        qttest::PromptRecorder prompts([&](QDialog*) { return c.answer; });
        Click(Child<QPushButton>(dialog, "sendTransactionButton"));
        // After a declined question there may be nothing to wait for; the wait then ends at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return modelA->actionsIdle(); }, 10000));
        if (c.question.isEmpty()) {
            EXPECT_TRUE(prompts.prompts().empty()) << c.pszName;
        } else {
            ASSERT_EQ(prompts.prompts().size(), 1U) << c.pszName;
            EXPECT_EQ(prompts.prompts()[0].title, QStringLiteral("Confirm send transaction"));
            EXPECT_EQ(prompts.prompts()[0].text, c.question) << c.pszName;
        }
        EXPECT_EQ(Status(dialog), c.status) << c.pszName;
        // Only the successful outcome relays; refused, declined and already mined transactions
        // must leave the record empty.
        EXPECT_EQ(chain.vRelayed.size(), c.status == sent ? 1U : 0U) << c.pszName;
    }
}

// Here the text drives the rows, the reverse of creating: a whole transaction, a cut one and an
// empty field are entered one after the other.
TEST_F(MultisigSpendTest, RowsFollowThePastedText)
{
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    auto* text = Child<QLineEdit>(dialog, "transaction");
    auto* sign = Child<QPushButton>(dialog, "signTransactionButton");
    EXPECT_FALSE(sign->isEnabled());

    CTransaction tx;
    tx.nTime = 100000000;
    tx.vin.emplace_back(funding.GetHash(), N_MULTISIG);
    // Skips output 1, so the second row's number and its output index differ and a mix-up of the
    // two would show.
    tx.vin.emplace_back(funding.GetHash(), N_UNIT);
    tx.vout.emplace_back(COIN, BuildScriptForDestination(keyA.GetKeyId()));
    tx.vout.emplace_back(2 * COIN, BuildScriptForDestination(CScriptID(redeem)));
    tx.vout.emplace_back(3 * COIN, BuildScriptForDestination(keyB.GetKeyId()));
    TypeInto(text, EncodeRawTransaction(tx));
    ASSERT_EQ(Inputs(dialog).size(), 2U);
    ASSERT_EQ(Outputs(dialog).size(), 3U);
    // The list has an entry for each output of the funding transaction, so its index is the output
    // number, here 3.
    EXPECT_EQ(Child<QComboBox>(*Inputs(dialog)[1], "transactionOutput")->currentIndex(),
              int(N_UNIT));
    EXPECT_EQ(Outputs(dialog)[1]->getValue().address, AddressOf(CScriptID(redeem)));
    EXPECT_EQ(Outputs(dialog)[2]->getValue().amount, 3 * COIN);
    EXPECT_TRUE(sign->isEnabled());

    // A cut text leaves no rows; "Create" then writes the empty transaction.
    TypeInto(text, EncodeRawTransaction(tx).left(40));
    // 40 characters are 20 bytes, which end inside the first input's transaction id, so nothing
    // can be decoded. The rows of the earlier text must go, or they would no longer match the
    // field.
    EXPECT_TRUE(Inputs(dialog).empty());
    EXPECT_TRUE(Outputs(dialog).empty());
    // The button depends on there being text, not on whether the text decodes.
    EXPECT_TRUE(sign->isEnabled());
    Click(Child<QPushButton>(dialog, "createTransactionButton"));
    // 28 characters are 14 bytes: four each for version, time and lock time, and a one-byte zero
    // count for inputs and for outputs.
    EXPECT_EQ(text->text().size(), 28);
    EXPECT_TRUE(PythonDecode(text->text())["vin"].toArray().isEmpty());
    TypeInto(text, QString());
    EXPECT_FALSE(sign->isEnabled());
}

// The raw transaction is built from plain destinations, so a stealth payee has to end the creation
// with a message and without a partial result.
TEST_F(MultisigSpendTest, StealthOutputStopsCreation)
{
    CStealthAddress sx;
    std::string strError;
    {
        // Held only while the address is made, and released before the dialog starts to use the
        // wallet.
        LOCK(walletA->cs_wallet);
        ASSERT_TRUE(walletA->NewStealthAddress(strError, "sx", sx));
    }
    MultisigDialog dialog;
    dialog.setModel(modelA.get());
    FillRows(dialog, {{N_OWN, QString()}}, {{QString::fromStdString(sx.Encoded()), COIN}});
    qttest::PromptRecorder prompts;
    Click(Child<QPushButton>(dialog, "createTransactionButton"));
    // The field was never filled in this dialog, so any text in it would come from the creation
    // that should have stopped.
    EXPECT_TRUE(Child<QLineEdit>(dialog, "transaction")->text().isEmpty());
    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_TRUE(prompts.prompts()[0].text.contains(QStringLiteral("stealth")));
}

}  // namespace
