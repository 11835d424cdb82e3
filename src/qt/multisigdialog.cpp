/*
 * Turns the key rows of the address tab into a redeem script and its address, and has the wallet
 * save them. The layout is the only list of rows: keys, model and remove buttons are all handled
 * by walking it. Creating writes the address and the script's hex into two text fields, and the
 * save slots read those fields, not the rows, so later edits of the rows do not alter what is
 * saved. A save answers through a callback, and its button stays off until then.
 */
#include "qt/multisigdialog.h"

#include "qt/optionsmodel.h"

#include "chain/base58check.h"
#include "key/pubkey.h"
#include "qt/guiutil.h"
#include "qt/multisigaddressentry.h"
#include "qt/multisiginputentry.h"
#include "qt/multisigrows.h"
#include "qt/multisigspendpanel.h"
#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/sendcoinsentry.h"
#include "qt/walletmodel.h"
#include "script/keystore.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include "ui_multisigdialog.h"

#include <QScrollBar>

#include <vector>

namespace {

// A spend carries the redeem script as one push, which cannot be longer than this.
constexpr unsigned int MAX_SPENDABLE_SCRIPT = MAX_REDEEM_SCRIPT_SIZE;

CScript ScriptFromHexText(const QString& text)
{
    const std::vector<unsigned char> vch = DecodeHex(text.toStdString());
    return CScript(vch.begin(), vch.end());
}

}  // namespace

MultisigDialog::MultisigDialog(QWidget* parent) : QDialog(parent), ui(new Ui::MultisigDialog)
{
    ui->setupUi(this);
    // These calls reach updateRemoveEnabled before the spending panel exists, which is why spend
    // starts as null and is tested there. The model is null here too; setModel hands it to the
    // rows later.
    addPubKey();
    addPubKey();
    connect(ui->addPubKeyButton, &QPushButton::clicked, this, &MultisigDialog::addPubKey);
    connect(ui->clearButton, &QPushButton::clicked, this, &MultisigDialog::clear);
    spend = new MultisigSpendPanel(this, ui);
}

MultisigDialog::~MultisigDialog()
{
    delete ui;
}

void MultisigDialog::setModel(WalletModel* walletModel)
{
    model = walletModel;
    for (MultisigAddressEntry* row : RowsOf<MultisigAddressEntry>(ui->pubkeyEntries))
        row->setModel(model);
    spend->setModel(model);
}

MultisigInputEntry* MultisigDialog::addInput()
{
    return spend->addInput();
}

SendCoinsEntry* MultisigDialog::addOutput()
{
    return spend->addOutput();
}

MultisigAddressEntry* MultisigDialog::addPubKey()
{
    auto* entry = new MultisigAddressEntry(this);
    entry->setModel(model);
    ui->pubkeyEntries->addWidget(entry);
    connect(entry, &MultisigAddressEntry::removeEntry, this,
            qOverload<MultisigAddressEntry*>(&MultisigDialog::removeEntry));
    updateRemoveEnabled();
    // The row is empty already after setModel; this second clear, made once the row is in the
    // layout, puts the focus in its key field.
    entry->clear();
    // Resized before the scroll bar is read, so that its maximum takes in the new row and the view
    // ends at it.
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    bar->setValue(bar->maximum());
    return entry;
}

void MultisigDialog::clear()
{
    DeleteRows(ui->pubkeyEntries);
    addPubKey();
    addPubKey();
    updateRemoveEnabled();
}

void MultisigDialog::removeEntry(MultisigAddressEntry* entry)
{
    // Deleted at once rather than later, because a destroyed widget leaves its layout and the
    // count taken next must not include it. The row is still emitting its signal here, so its own
    // slot must do nothing after the emit.
    delete entry;
    updateRemoveEnabled();
}

void MultisigDialog::updateRemoveEnabled()
{
    // Two rows are the least the tab keeps: with three, every remove button is on and the label
    // reads "/ 3"; after one removal the buttons go off.
    const bool fKeys = ui->pubkeyEntries->count() > 2;
    for (MultisigAddressEntry* row : RowsOf<MultisigAddressEntry>(ui->pubkeyEntries))
        row->setRemoveEnabled(fKeys);
    ui->maxSignaturesLabel->setText(QStringLiteral("/ ") +
                                    QString::number(ui->pubkeyEntries->count()));
    if (spend)
        spend->updateRemoveEnabled();
}

void MultisigDialog::on_copyMultisigAddressButton_clicked()
{
    GUIUtil::copyToClipboard(ui->multisigAddress->text());
}

void MultisigDialog::on_copyRedeemScriptButton_clicked()
{
    GUIUtil::copyToClipboard(ui->redeemScript->text());
}

void MultisigDialog::report(const QString& text, bool fError)
{
    PromptSeam::messageBox(this, fError ? QMessageBox::Warning : QMessageBox::Information,
                           windowTitle(), text);
}

// Checks the rows and the number of signatures before building anything. An empty or invalid key
// or an unusable number returns false without a message; only the two size limits are reported.
// scriptOut is written on success alone.
bool MultisigDialog::createRedeemScript(CScript& scriptOut)
{
    const std::vector<MultisigAddressEntry*> rows = RowsOf<MultisigAddressEntry>(ui->pubkeyEntries);
    std::vector<CPubKey> keys(rows.size());
    bool fNumber = false;
    // fNumber stays false for an empty text, "-1" or "2x". With three rows, 1 to 3 pass the check
    // below, while 0 and 4 are refused.
    const unsigned int nRequired = ui->requiredSignatures->text().toUInt(&fNumber);
    for (size_t i = 0; i < rows.size(); i++) {
        if (!rows[i]->validate())
            return false;
        keys[i] = PubKeyFromHexText(rows[i]->getPubkey());
        if (!keys[i].IsValid())
            return false;
    }
    if (!fNumber || nRequired == 0 || nRequired > keys.size())
        return false;
    // Beyond what a spend can carry the address would swallow every coin sent to it.
    if (keys.size() > MAX_MULTISIG_KEYS) {
        report(tr("A multisig address can hold at most %1 public keys.").arg(MAX_MULTISIG_KEYS),
               true);
        return false;
    }
    CScript script;
    if (!SetMultisigScript(script, static_cast<int>(nRequired), keys))
        return false;
    // The key count alone does not settle the length. In the usual multisig form a 33-byte key
    // takes 34 bytes with its push and a 65-byte key takes 66, plus 3 bytes for the two numbers
    // and the opcode: fifteen short keys give 3 + 15 * 34 = 513 bytes, but eight long ones give 3
    // + 8 * 66 = 531.
    if (script.size() > MAX_SPENDABLE_SCRIPT) {
        report(tr("The redeem script of these keys would be %1 bytes long, but a spend can carry "
                  "at most %2 bytes: funds sent to its address could never be spent. Use fewer "
                  "keys.")
                   .arg(script.size())
                   .arg(MAX_SPENDABLE_SCRIPT),
               true);
        return false;
    }
    scriptOut = script;
    return true;
}

void MultisigDialog::on_createAddressButton_clicked()
{
    // Both fields are emptied before any check, so a failed attempt leaves no earlier address or
    // script behind, and the save slots then ask for a new one.
    ui->multisigAddress->clear();
    ui->redeemScript->clear();
    if (!model)
        return;
    CScript script;
    if (!createRedeemScript(script))
        return;
    // The address is made from the script's hash and the hex from the same script, so the two
    // fields belong together.
    const CBase58Address address{CTxDestination(CScriptID(script))};
    ui->multisigAddress->setText(QString::fromStdString(address.ToString()));
    ui->redeemScript->setText(QString::fromStdString(EncodeHex(script.begin(), script.end())));
}

void MultisigDialog::on_saveRedeemScriptButton_clicked()
{
    if (!model)
        return;
    if (ui->redeemScript->text().isEmpty()) {
        report(tr("Create a multisig address first."), true);
        return;
    }
    // Marked busy before the action is asked for, since the answer undoes it. The callback calls
    // setBusy with false once for whatever result arrives, and does so before the message, so
    // button and cursor are back by then.
    setBusy(ui->saveRedeemScriptButton, true);
    model->saveRedeemScriptAction(
        ScriptFromHexText(ui->redeemScript->text()), this, [this](WalletModel::SaveResult result) {
            setBusy(ui->saveRedeemScriptButton, false);
            switch (result) {
                case WalletModel::AlreadySaved:
                    report(tr("The wallet holds this redeem script already."), false);
                    break;
                case WalletModel::Saved:
                    report(tr("The redeem script was saved to the wallet."), false);
                    break;
                // Takes every result not named above, so a value added to SaveResult would be
                // reported here as a failure.
                default:
                    report(tr("The redeem script could not be saved to the wallet."), true);
                    break;
            }
        });
}

void MultisigDialog::on_saveMultisigAddressButton_clicked()
{
    if (!model)
        return;
    const QString addressText = ui->multisigAddress->text();
    if (!model->isValidAddress(addressText)) {
        report(tr("Create a multisig address first."), true);
        return;
    }
    // The destination and the script are both taken from the fields at the click, so creating
    // another address while the save is under way does not change what was asked for.
    const CTxDestination dest = CBase58Address(addressText.toStdString()).GetDestination();
    setBusy(ui->saveMultisigAddressButton, true);
    model->saveMultisigAddressAction(
        ScriptFromHexText(ui->redeemScript->text()), dest, this,
        [this](WalletModel::SaveResult result) {
            setBusy(ui->saveMultisigAddressButton, false);
            switch (result) {
                // Kept apart from NotSaved to tell the user which of the two steps failed: here
                // the script, and the address was not added.
                case WalletModel::ScriptNotSaved:
                    report(tr("The redeem script could not be saved, so the address was not "
                              "added."),
                           true);
                    break;
                case WalletModel::AlreadySaved:
                    report(tr("The multisig address is in the wallet already."), false);
                    break;
                case WalletModel::Saved:
                    report(tr("The multisig address was added to the wallet."), false);
                    break;
                case WalletModel::NotSaved:
                    report(tr("The multisig address could not be added to the wallet."), true);
                    break;
            }
        });
}

void MultisigDialog::setBusy(QPushButton* button, bool busy)
{
    // The button pressed stays off until its answer, then is as it was.
    if (busy) {
        // One remembered state per button is enough, because a button that is off cannot be
        // clicked again before its answer.
        enabledBeforeBusy[button] = button->isEnabled();
        button->setEnabled(false);
    } else {
        button->setEnabled(enabledBeforeBusy.value(button, true));
    }
    // Counts across both save buttons, which can be waiting together: with two saves pending nBusy
    // is 2, the first answer makes it 1 and the busy cursor stays, the second makes it 0 and the
    // cursor is reset. Each call with true therefore needs exactly one with false.
    nBusy += busy ? 1 : -1;
    if (nBusy > 0)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}
