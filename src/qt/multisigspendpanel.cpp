/*
 * Runs the spending tab around two text fields of raw hex. createTransaction encodes the rows into
 * the first field, and any change of that text deletes the rows and builds them again from it.
 * signTransaction decodes the text, gathers the previous outputs and redeem scripts, asks the
 * user, and has signWithWalletKeys write the second field. sendTransaction decodes that field,
 * compares the fee with the expected one and broadcasts. The widgets hold the state between these
 * steps, so each step decodes its text afresh, and signing has to come before sending.
 */
#include "qt/multisigspendpanel.h"

#include "chain/base58check.h"
#include "qt/guiutil.h"
#include "qt/multisigdialog.h"
#include "qt/multisiginputentry.h"
#include "qt/multisigrows.h"
#include "qt/multisigtx.h"
#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/sendcoinsentry.h"
#include "qt/tavrinunits.h"
#include "qt/walletmodel.h"
#include "script/sign.h"
#include "script/standard.h"
#include "script/verify.h"
#include "util/strencodings.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "ui_multisigdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>

#include <boost/variant/get.hpp>

namespace {

// Address texts this long are stealth addresses, which have no standard output script.
constexpr int STEALTH_TEXT_LENGTH = 76;
// The expected fee: 100,000 base units per started 1,000 bytes.
constexpr CAmount FEE_PER_KB = 100000;

// Six significant digits without trailing zeros: a tenth of a coin reads 0.1 here, where
// FormatCoinsSixDecimals gives 0.100000.
QString CoinsText(CAmount nValue)
{
    return QString::number(static_cast<double>(nValue) / COIN, 'g', 6);
}

QString OutpointText(const COutPoint& prevout)
{
    return QString::fromStdString(prevout.hash.GetHexString()) + QLatin1Char(':') +
           QString::number(prevout.n);
}

}  // namespace

MultisigSpendPanel::MultisigSpendPanel(QDialog* windowIn, Ui::MultisigDialog* uiIn)
    : QObject(windowIn), window(windowIn), ui(uiIn)
{
    // The rows go into the form's layouts, so the form must be set up before the panel is made.
    // The model is still null here; setModel hands it to these rows later.
    addInput();
    addOutput();
    updateAmounts();
    connect(ui->addInputButton, &QPushButton::clicked, this, &MultisigSpendPanel::addInput);
    connect(ui->addOutputButton, &QPushButton::clicked, this, &MultisigSpendPanel::addOutput);
    connect(ui->createTransactionButton, &QPushButton::clicked, this,
            &MultisigSpendPanel::createTransaction);
    // Typing, pasting and createTransaction all end in a change of this text, so this one
    // connection keeps the rows in step with it.
    connect(ui->transaction, &QLineEdit::textChanged, this,
            &MultisigSpendPanel::transactionTextChanged);
    connect(ui->copyTransactionButton, &QPushButton::clicked, this,
            [this] { GUIUtil::copyToClipboard(ui->transaction->text()); });
    connect(ui->pasteTransactionButton, &QPushButton::clicked, this,
            [this] { ui->transaction->setText(QApplication::clipboard()->text()); });
    connect(ui->signTransactionButton, &QPushButton::clicked, this,
            &MultisigSpendPanel::signTransaction);
    connect(ui->copySignedTransactionButton, &QPushButton::clicked, this,
            [this] { GUIUtil::copyToClipboard(ui->signedTransaction->text()); });
    connect(ui->sendTransactionButton, &QPushButton::clicked, this,
            &MultisigSpendPanel::sendTransaction);
    // Signing waits for some text in the transaction field, sending for a completely signed
    // transaction.
    ui->signTransactionButton->setEnabled(false);
    ui->sendTransactionButton->setEnabled(false);
}

// Reaches the rows that already exist; later ones get the model in addInput and addOutput. Input
// rows empty themselves when they are given a model.
void MultisigSpendPanel::setModel(WalletModel* walletModel)
{
    model = walletModel;
    for (MultisigInputEntry* row : RowsOf<MultisigInputEntry>(ui->inputs))
        row->setModel(model);
    for (SendCoinsEntry* row : RowsOf<SendCoinsEntry>(ui->outputs))
        row->setModel(model);
    // UniqueConnection keeps a repeated call with the same model from connecting twice and running
    // updateAmounts twice per unit change.
    if (model != nullptr && model->optionsModel() != nullptr)
        connect(model->optionsModel(), &OptionsModel::displayUnitChanged, this,
                &MultisigSpendPanel::updateAmounts, Qt::UniqueConnection);
    updateAmounts();
}

// To be called after a list grows or shrinks, because that changes the buttons of the other rows
// too: going from one row to two enables both, going back disables the one left.
void MultisigSpendPanel::updateRemoveEnabled()
{
    const bool fInputs = ui->inputs->count() > 1;
    for (MultisigInputEntry* row : RowsOf<MultisigInputEntry>(ui->inputs))
        row->setRemoveEnabled(fInputs);
    const bool fOutputs = ui->outputs->count() > 1;
    for (SendCoinsEntry* row : RowsOf<SendCoinsEntry>(ui->outputs))
        row->setRemoveEnabled(fOutputs);
}

void MultisigSpendPanel::report(const QString& text, bool fError)
{
    PromptSeam::messageBox(window, fError ? QMessageBox::Warning : QMessageBox::Information,
                           window->windowTitle(), text);
}

// Calls must come in pairs, true and then false. There is one saved state, so a second true before
// the false would save the disabled state and leave the button off.
void MultisigSpendPanel::setBusy(QPushButton* button, bool busy)
{
    // The button pressed stays off until its answer, then is as it was.
    if (busy) {
        fEnabledBeforeBusy = button->isEnabled();
        button->setEnabled(false);
        window->setCursor(Qt::BusyCursor);
    } else {
        button->setEnabled(fEnabledBeforeBusy);
        window->unsetCursor();
    }
}

MultisigInputEntry* MultisigSpendPanel::addInput()
{
    // The window is the parent only until addWidget, which moves the row to the widget that holds
    // the layout.
    auto* entry = new MultisigInputEntry(window);
    entry->setModel(model);
    ui->inputs->addWidget(entry);
    // removeEntry has an overload for each kind of row, so the connection must name the one it
    // means.
    connect(entry, &MultisigInputEntry::removeEntry, this,
            qOverload<MultisigInputEntry*>(&MultisigSpendPanel::removeEntry));
    connect(entry, &MultisigInputEntry::updateAmount, this, &MultisigSpendPanel::updateAmounts);
    updateRemoveEnabled();
    entry->clear();
    // The contents grow first, as the scroll bar's maximum depends on their size; the bar is then
    // moved to the end to show the new row.
    ui->scrollAreaWidgetContents_2->resize(ui->scrollAreaWidgetContents_2->sizeHint());
    QScrollBar* bar = ui->scrollArea_2->verticalScrollBar();
    bar->setValue(bar->maximum());
    return entry;
}

// Takes the same steps as addInput in the list of outputs; here the sums follow payAmountChanged.
SendCoinsEntry* MultisigSpendPanel::addOutput()
{
    auto* entry = new SendCoinsEntry(window);
    entry->setModel(model);
    ui->outputs->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this,
            qOverload<SendCoinsEntry*>(&MultisigSpendPanel::removeEntry));
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &MultisigSpendPanel::updateAmounts);
    updateRemoveEnabled();
    entry->clear();
    ui->scrollAreaWidgetContents_3->resize(ui->scrollAreaWidgetContents_3->sizeHint());
    QScrollBar* bar = ui->scrollArea_3->verticalScrollBar();
    bar->setValue(bar->maximum());
    return entry;
}

void MultisigSpendPanel::removeEntry(MultisigInputEntry* entry)
{
    delete entry;
    updateRemoveEnabled();
}

void MultisigSpendPanel::removeEntry(SendCoinsEntry* entry)
{
    delete entry;
    updateRemoveEnabled();
}

// The fee shown is inputs minus outputs: 500,000 base units in and 400,000 out give 100,000. An
// input whose transaction is unknown counts as 0, so the fee can show as negative until it is
// found.
void MultisigSpendPanel::updateAmounts()
{
    if (fRebuildingRows)
        return;
    CAmount nInputs = 0;
    for (MultisigInputEntry* row : RowsOf<MultisigInputEntry>(ui->inputs))
        nInputs += row->getAmount();
    CAmount nOutputs = 0;
    for (SendCoinsEntry* row : RowsOf<SendCoinsEntry>(ui->outputs))
        nOutputs += row->getValue().amount;
    // In the display unit's own format, as every other page shows amounts.
    const int nUnit = model != nullptr && model->optionsModel() != nullptr
                          ? model->optionsModel()->displayUnit()
                          : int(TavrinUnits::UnitMain);
    ui->inputsAmount->setText(TavrinUnits::format(nUnit, nInputs));
    ui->outputsAmount->setText(TavrinUnits::format(nUnit, nOutputs));
    ui->fee->setText(TavrinUnits::format(nUnit, nInputs - nOutputs));
    for (QLabel* name : {ui->label, ui->label_2, ui->label_3})
        name->setText(TavrinUnits::unitName(nUnit));
}

// Builds the transaction in a local and writes the text only at the end, so a row that fails
// leaves the present text and rows as they were.
void MultisigSpendPanel::createTransaction()
{
    CTransaction tx;
    for (MultisigInputEntry* row : RowsOf<MultisigInputEntry>(ui->inputs)) {
        if (!row->validate())
            return;
        tx.vin.push_back(row->getInput());
    }
    // Counts from 1, for the message to the user.
    int nRow = 0;
    for (SendCoinsEntry* row : RowsOf<SendCoinsEntry>(ui->outputs)) {
        nRow++;
        if (!row->validate())
            return;
        const SendCoinsRecipient recipient = row->getValue();
        // Stays empty when the address has 76 characters or more or its addressType is 2, as no
        // script is then set; the test below turns that into a message.
        CScript script;
        if (recipient.address.size() < STEALTH_TEXT_LENGTH && recipient.addressType != 2)
            SetPayToDestination(script,
                                CBase58Address(recipient.address.toStdString()).GetDestination());
        // An empty output script would let anyone take the output.
        if (script.empty()) {
            report(MultisigDialog::tr(
                       "Output %1 cannot be paid from a multisig spend: only plain addresses and "
                       "script addresses can receive it, not stealth addresses.")
                       .arg(nRow),
                   true);
            return;
        }
        tx.vout.push_back(CTxOut(recipient.amount, script));
    }
    // A changed text runs transactionTextChanged at once, which deletes all the rows, so no row
    // pointer may be used after this line.
    ui->transaction->setText(EncodeRawTransaction(tx));
}

// Starts from empty lists on each change. Text that does not decode leaves them empty, yet the
// sign button goes by the text alone, so signTransaction has to decode it again itself.
void MultisigSpendPanel::transactionTextChanged()
{
    DeleteRows(ui->inputs);
    DeleteRows(ui->outputs);
    ui->signTransactionButton->setEnabled(!ui->transaction->text().isEmpty());
    CTransaction tx;
    if (!DecodeRawTransaction(ui->transaction->text(), tx))
        return;
    // Set after the last early return, so that no path leaves the flag on and the sums frozen.
    fRebuildingRows = true;
    for (size_t k = 0; k < tx.vin.size(); k++) {
        addInput();
        // The list was emptied above, so the row just added is the k-th.
        auto* row = RowsOf<MultisigInputEntry>(ui->inputs)[k];
        // The id must go in first: its change fills the list of outputs, and the index can only
        // select an item already listed. For a prevout with n = 1 the outputs are listed, then the
        // second is picked.
        row->setTransactionId(QString::fromStdString(tx.vin[k].prevout.hash.GetHexString()));
        row->setTransactionOutputIndex(static_cast<int>(tx.vin[k].prevout.n));
    }
    for (size_t k = 0; k < tx.vout.size(); k++) {
        CTxDestination dest;
        (void)ExtractScriptDestination(tx.vout[k].scriptPubKey, dest);
        SendCoinsRecipient recipient;
        recipient.address = QString::fromStdString(CBase58Address(dest).ToString());
        recipient.amount = tx.vout[k].nValue;
        addOutput();
        RowsOf<SendCoinsEntry>(ui->outputs)[k]->setValue(recipient);
    }
    // Must be cleared before updateAmounts, which does nothing while it is set.
    fRebuildingRows = false;
    updateAmounts();
    updateRemoveEnabled();
}

// A missing entry is how callers learn that an input is unknown: confirmSigning passes over it,
// signWithWalletKeys calls the result incomplete and transactionFee fails. An index past the end
// counts as unknown too, such as n = 2 for a transaction with two outputs.
std::map<COutPoint, CTxOut> MultisigSpendPanel::previousOutputs(const CTransaction& tx)
{
    std::map<COutPoint, CTxOut> mapPrev;
    for (const CTxIn& txin : tx.vin) {
        CTransaction prev;
        if (LookupMultisigTransaction(model, txin.prevout.hash, prev) &&
            txin.prevout.n < prev.vout.size())
            mapPrev[txin.prevout] = prev.vout[txin.prevout.n];
    }
    return mapPrev;
}

std::vector<CScript> MultisigSpendPanel::matchingRedeemScripts(QString* pstrRefused)
{
    std::vector<CScript> vRedeem;
    int nRow = 0;
    for (MultisigInputEntry* row : RowsOf<MultisigInputEntry>(ui->inputs)) {
        // Counted before the empty rows are skipped, so the number in the message is the row's
        // place on the screen.
        nRow++;
        if (row->getRedeemScript().isEmpty())
            continue;
        const std::vector<unsigned char> vch = DecodeHex(row->getRedeemScript().toStdString());
        const CScript redeem(vch.begin(), vch.end());
        CTransaction prev;
        const COutPoint prevout = row->getInput().prevout;
        CTxDestination dest;
        // Points into dest, so dest must outlive it. It stays null when the output is unknown or
        // does not pay to a script hash, and the script is then refused like one with the wrong
        // hash.
        const CScriptID* pid = nullptr;
        if (row->validate() && LookupMultisigTransaction(model, prevout.hash, prev) &&
            prevout.n < prev.vout.size() &&
            prev.vout[prevout.n].scriptPubKey.IsScriptHashOutput() &&
            ExtractScriptDestination(prev.vout[prevout.n].scriptPubKey, dest))
            pid = boost::get<CScriptID>(&dest);
        // The hash ties the script to the output it is entered for. Since signTransaction stores
        // whatever is returned here in the wallet, a script that fails this test must not be
        // added.
        if (pid && *pid == CScriptID(redeem))
            vRedeem.push_back(redeem);
        else
            *pstrRefused += MultisigDialog::tr(
                                "The redeem script of input row %1 does not belong to its output "
                                "and will not be stored.")
                                .arg(nRow) +
                            QLatin1Char('\n');
    }
    return vRedeem;
}

// Foretells what signWithWalletKeys will sign, so the two must agree on which inputs are passed
// over. Returns true without asking when the wallet would sign nothing. The model must be set;
// signTransaction checks that.
bool MultisigSpendPanel::confirmSigning(const CTransaction& tx,
                                        const std::map<COutPoint, CTxOut>& mapPrev,
                                        const std::vector<CScript>& vRedeem,
                                        const QString& strRefused)
{
    const CWallet* wallet = model->coreWallet();
    // Whether the wallet holds a key the script names, and the script's kind.
    auto holdsKey = [wallet](const CScript& script, OutputScriptType& type) {
        std::vector<CTxDestination> dests;
        int nRequired = 0;
        if (!ExtractScriptDestinations(script, type, dests, nRequired))
            return false;
        // One held key is enough: with one key of a 2-of-3 script the wallet adds a signature,
        // even though that alone does not complete the input.
        for (const CTxDestination& dest : dests)
            if (const CKeyID* pkey = boost::get<CKeyID>(&dest))
                if (wallet->HasKey(*pkey))
                    return true;
        return false;
    };
    QStringList signedInputs;
    for (size_t j = 0; j < tx.vin.size(); j++) {
        const auto it = mapPrev.find(tx.vin[j].prevout);
        if (it == mapPrev.end())
            continue;
        const CScript& script = it->second.scriptPubKey;
        // For a script hash output this becomes the kind of the redeem script, not of the output,
        // so a multisig script behind a script hash counts as multisig.
        OutputScriptType type = OutputNonStandard;
        bool fSigns = false;
        CTxDestination dest;
        const CScriptID* pid = nullptr;
        if (script.IsScriptHashOutput() && ExtractScriptDestination(script, dest))
            pid = boost::get<CScriptID>(&dest);
        if (pid) {
            CScript redeem;
            // The scripts from the rows are not stored until the user agrees, so the wallet may
            // not know them yet and vRedeem is searched as well. A script the wallet already has
            // takes precedence.
            bool fFound = wallet->LookupRedeemScript(*pid, redeem);
            for (const CScript& candidate : vRedeem)
                if (!fFound && CScriptID(candidate) == *pid)
                    redeem = candidate, fFound = true;
            fSigns = fFound && holdsKey(redeem, type);
        } else {
            fSigns = holdsKey(script, type);
        }
        if (!fSigns)
            continue;
        CTxDestination paid;
        const QString from = ExtractScriptDestination(script, paid)
                                 ? QString::fromStdString(CBase58Address(paid).ToString())
                                 : MultisigDialog::tr("(no address)");
        QString line = MultisigDialog::tr("Input %1: %2 from %3, %4 TZX")
                           .arg(j + 1)
                           .arg(OutpointText(tx.vin[j].prevout), from,
                                FormatCoinsSixDecimals(it->second.nValue));
        // A pasted transaction can also spend ordinary coins of this wallet, and these would be
        // signed just the same; the mark makes them stand out from the multisig inputs.
        if (type != OutputMultisig)
            line += QStringLiteral(" ") +
                    MultisigDialog::tr("(NOT a multisig output: one of your own coins)");
        signedInputs << line;
    }
    // Nothing to agree to, but signing still runs, so the user sees the transaction and whether it
    // is complete.
    if (signedInputs.isEmpty())
        return true;
    QStringList outputs;
    for (size_t k = 0; k < tx.vout.size(); k++) {
        CTxDestination dest;
        const QString to = ExtractScriptDestination(tx.vout[k].scriptPubKey, dest)
                               ? QString::fromStdString(CBase58Address(dest).ToString())
                               : MultisigDialog::tr("(no address)");
        outputs << MultisigDialog::tr("Output %1: %2 TZX to %3")
                       .arg(k + 1)
                       .arg(FormatCoinsSixDecimals(tx.vout[k].nValue), to);
    }
    const QString text = MultisigDialog::tr("Your wallet will sign these inputs:") +
                         QLatin1Char('\n') + signedInputs.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\n") + MultisigDialog::tr("The transaction pays:") +
                         QLatin1Char('\n') + outputs.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\n") + strRefused +
                         MultisigDialog::tr("Sign the transaction?");
    QMessageBox box(QMessageBox::Question, MultisigDialog::tr("Confirm signing"), text,
                    QMessageBox::Yes | QMessageBox::Cancel, window);
    // Shows the text literally; with automatic detection, parts of it could be taken for markup.
    box.setTextFormat(Qt::PlainText);
    // Pressing Enter without reading must not sign.
    box.setDefaultButton(QMessageBox::Cancel);
    return PromptSeam::execDialog(&box) == QMessageBox::Yes;
}

// Gathers, asks, stores the redeem scripts if there are any, then signs. With scripts to store,
// the signing happens later, in the action's callback, and this method returns before it.
void MultisigSpendPanel::signTransaction()
{
    // Cleared first, so that a refusal or a failed decode leaves no earlier result behind;
    // sendTransaction does nothing on an empty field.
    ui->signedTransaction->clear();
    if (!model)
        return;
    CTransaction pasted;
    if (!DecodeRawTransaction(ui->transaction->text(), pasted))
        return;
    // Looked up once and used for both the question and the signing, so the signatures rest on the
    // same outputs the user was shown.
    const std::map<COutPoint, CTxOut> mapPrev = previousOutputs(pasted);
    QString strRefused;
    const std::vector<CScript> vRedeem = matchingRedeemScripts(&strRefused);
    if (!confirmSigning(pasted, mapPrev, vRedeem, strRefused))
        return;
    // Nothing to store, so signing can follow directly.
    if (vRedeem.empty()) {
        signWithWalletKeys(pasted, mapPrev);
        return;
    }
    // Keeping the scripts takes cs_wallet: the model's action thread waits for it, not this one.
    ui->signTransactionButton->setEnabled(false);
    window->setCursor(Qt::BusyCursor);
    // A local copy, so the action works on the model it was started with and does not read the
    // panel's member.
    WalletModel* walletModel = model;
    model->runAction<bool>(
        this,
        [walletModel, vRedeem]() {
            // The result of each save is ignored: one that fails stops neither the others nor the
            // signing.
            for (const CScript& redeem : vRedeem)
                (void)walletModel->saveRedeemScript(redeem);
            return true;
        },
        [this, pasted, mapPrev](const bool&) {
            window->unsetCursor();
            // The text may have changed while the action ran, so the button goes by what the field
            // holds now.
            ui->signTransactionButton->setEnabled(!ui->transaction->text().isEmpty());
            // Uses the copies captured at the start: what is signed is what the user confirmed,
            // whatever the field says by now.
            signWithWalletKeys(pasted, mapPrev);
        },
        WalletModel::ActionLocks::WalletOnly);
}

void MultisigSpendPanel::signWithWalletKeys(const CTransaction& pasted,
                                            const std::map<COutPoint, CTxOut>& mapPrev)
{
    // Checked again because the model may have been taken away while the scripts were being
    // stored.
    if (!model)
        return;
    CWallet* wallet = model->coreWallet();
    // Two copies are needed: merged takes the new signatures while pasted keeps those it came
    // with, for the merge below.
    CTransaction merged(pasted);
    // A named object, so that it lives until the method returns and covers the whole signing loop.
    // If the unlock is not granted, the signed field stays empty.
    const WalletModel::UnlockScope scope(model->askUnlock());
    if (!scope.isValid())
        return;
    bool fComplete = true;
    for (size_t j = 0; j < merged.vin.size(); j++) {
        const auto it = mapPrev.find(merged.vin[j].prevout);
        // Without the previous output there is no script to sign for. The input keeps the
        // signature script it came with, and the whole counts as incomplete.
        if (it == mapPrev.end()) {
            fComplete = false;
            continue;
        }
        const CScript& prevScript = it->second.scriptPubKey;
        const auto nIn = static_cast<unsigned int>(j);
        // Emptied so that the merge gets the wallet's own part on one side and the pasted part on
        // the other.
        merged.vin[j].scriptSig.clear();
        (void)SignTransactionInput(*wallet, prevScript, merged, nIn, SIGHASH_ALL);
        // Joins both sets of signatures. In a 2-of-3 spend that arrives with one signature, the
        // wallet adds its own and the check below passes; if the wallet has no key for it, the
        // input still has one and the check fails.
        merged.vin[j].scriptSig = MergeInputSignatures(
            prevScript, merged, nIn, merged.vin[j].scriptSig, pasted.vin[j].scriptSig);
        if (!VerifyScriptForTx(merged.vin[j].scriptSig, prevScript, merged, nIn, 1, 0))
            fComplete = false;
    }
    // Shown even when incomplete, so that it can be copied and handed to the next signer.
    ui->signedTransaction->setText(EncodeRawTransaction(merged));
    ui->statusLabel->setText(fComplete
                                 ? MultisigDialog::tr("Transaction signature is complete")
                                 : MultisigDialog::tr("Transaction is NOT completely signed"));
    // One input that fails the check is enough to keep sending off.
    ui->sendTransactionButton->setEnabled(fComplete);
}

// Leaves nFeeOut untouched when it returns false. The fee is negative when the outputs are worth
// more than the inputs.
bool MultisigSpendPanel::transactionFee(const CTransaction& tx, CAmount& nFeeOut)
{
    const std::map<COutPoint, CTxOut> mapPrev = previousOutputs(tx);
    CAmount nIn = 0;
    for (const CTxIn& txin : tx.vin) {
        const auto it = mapPrev.find(txin.prevout);
        // Leaving the input out of the sum would give too low a fee, so there is no answer at all.
        if (it == mapPrev.end())
            return false;
        nIn += it->second.nValue;
    }
    CAmount nOut = 0;
    for (const CTxOut& txout : tx.vout)
        nOut += txout.nValue;
    nFeeOut = nIn - nOut;
    return true;
}

// An exact match passes without a question; a fee that differs by even one base unit, up or down,
// is put to the user.
bool MultisigSpendPanel::confirmFee(CAmount nFee, CAmount nExpected)
{
    if (nFee == nExpected)
        return true;
    const QString text =
        (nFee < nExpected
             ? MultisigDialog::tr(
                   "The fee of the transaction (%1 TZX) is smaller than the expected fee (%2 TZX). "
                   "Do you want to send the transaction anyway?")
             : MultisigDialog::tr(
                   "The fee of the transaction (%1 TZX) is bigger than the expected fee (%2 TZX). "
                   "Do you want to send the transaction anyway?"))
            .arg(CoinsText(nFee), CoinsText(nExpected));
    // Cancel is the default, and any answer but Yes stops the sending.
    return PromptSeam::messageBox(
               window, QMessageBox::Question, MultisigDialog::tr("Confirm send transaction"), text,
               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
}

void MultisigSpendPanel::sendTransaction()
{
    // Two hex digits make a byte, so 500 characters count as 250 bytes.
    const int nSize = ui->signedTransaction->text().size() / 2;
    if (nSize == 0 || !model)
        return;
    CTransaction tx;
    if (!DecodeRawTransaction(ui->signedTransaction->text(), tx)) {
        ui->statusLabel->setText(MultisigDialog::tr("The signed transaction cannot be read."));
        return;
    }
    CAmount nFee = 0;
    if (!transactionFee(tx, nFee)) {
        ui->statusLabel->setText(MultisigDialog::tr(
            "The fee cannot be worked out: an input's previous transaction is unknown."));
        return;
    }
    // Integer division makes the expected fee go up in steps: 250 bytes give 0 + 1 = 1 step, or
    // 100,000 base units, and 1,250 bytes give 2 steps, or 200,000. Exactly 1,000 bytes already
    // count as 2.
    if (!confirmFee(nFee, (nSize / 1000 + 1) * FEE_PER_KB))
        return;
    setBusy(ui->sendTransactionButton, true);
    model->broadcastTransactionAction(tx, this, [this](WalletModel::BroadcastResult result) {
        // Comes before the switch, so the button and cursor are restored whatever the result. The
        // signed text stays in its field, and a refused transaction can be sent again.
        setBusy(ui->sendTransactionButton, false);
        switch (result) {
            case WalletModel::AlreadyInBlock:
                ui->statusLabel->setText(
                    MultisigDialog::tr("The transaction is in a block already."));
                return;
            case WalletModel::RefusedByPool:
                ui->statusLabel->setText(MultisigDialog::tr(
                    "The memory pool refused the transaction; the log tells why."));
                return;
            case WalletModel::Relayed:
                ui->statusLabel->setText(MultisigDialog::tr(
                    "The transaction was admitted to the memory pool and relayed."));
                return;
        }
    });
}
