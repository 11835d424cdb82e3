/*
 * Backs one input row, where the transaction id text drives everything else. A changed id is
 * parsed into txHash and looked up, and its outputs fill the list. Picking an output then sets up
 * the redeem script field and emits updateAmount, on which the panel reads getAmount() again. List
 * positions stand for output indexes throughout, so the list must hold one item per output, in
 * order.
 */
#include "qt/multisiginputentry.h"

#include "chain/base58check.h"
#include "qt/multisigaddressentry.h"
#include "qt/multisigtx.h"
#include "qt/walletmodel.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include "ui_multisiginputentry.h"

#include <QApplication>
#include <QClipboard>

#include <boost/variant/get.hpp>

MultisigInputEntry::MultisigInputEntry(QWidget* parent)
    : QFrame(parent), ui(new Ui::MultisigInputEntry)
{
    // Also connects the on_<widget>_<signal> slots by name, so renaming a widget in the form or a
    // slot here silently breaks the link.
    ui->setupUi(this);
    StyleRowToolButton(ui->pasteTransactionIdButton);
    StyleRowToolButton(ui->deleteButton);
    StyleRowToolButton(ui->pasteRedeemScriptButton);
    FixGapWidth(ui->lb_space, 2);
    FixGapWidth(ui->lb_space1, 3);
    FixGapWidth(ui->lb_space2, 2);
}

MultisigInputEntry::~MultisigInputEntry()
{
    delete ui;
}

void MultisigInputEntry::setModel(WalletModel* walletModel)
{
    model = walletModel;
    clear();
}

bool MultisigInputEntry::validate()
{
    return ui->transactionOutput->count() > 0;
}

CTxIn MultisigInputEntry::getInput()
{
    // With no output selected the index is -1 and the cast gives 4294967295, so the result names a
    // real output only while one is selected.
    const auto nOutput = static_cast<uint32_t>(ui->transactionOutput->currentIndex());
    return CTxIn(COutPoint(txHash, nOutput), CScript(), 4294967295U);
}

CAmount MultisigInputEntry::getAmount()
{
    const int index = ui->transactionOutput->currentIndex();
    CTransaction tx;
    // The negative test comes first because the cast below would turn -1 into a huge index.
    if (index < 0 || !LookupMultisigTransaction(model, txHash, tx) ||
        static_cast<size_t>(index) >= tx.vout.size())
        return 0;
    return tx.vout[static_cast<size_t>(index)].nValue;
}

QString MultisigInputEntry::getRedeemScript()
{
    return ui->redeemScript->text();
}

void MultisigInputEntry::setTransactionId(const QString& transactionId)
{
    ui->transactionId->setText(transactionId);
}

void MultisigInputEntry::setTransactionOutputIndex(int index)
{
    ui->transactionOutput->setCurrentIndex(index);
}

void MultisigInputEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void MultisigInputEntry::clear()
{
    // txHash keeps its last value. The empty list is what marks the row as unfilled: validate() is
    // then false and getAmount() gives 0.
    ui->transactionId->clear();
    ui->redeemScript->clear();
    ui->transactionOutput->clear();
}

void MultisigInputEntry::on_transactionId_textChanged(QString transactionId)
{
    ui->transactionOutput->clear();
    if (transactionId.isEmpty())
        return;
    // Set before the list is filled: the first item added becomes current and runs the index slot,
    // which looks txHash up.
    txHash.SetHexString(transactionId.toStdString());
    CTransaction tx;
    if (!LookupMultisigTransaction(model, txHash, tx))
        return;
    // No output may be skipped, even one without an address, or the positions would no longer
    // match the output indexes.
    for (size_t i = 0; i < tx.vout.size(); i++) {
        const QString amount = FormatCoinsSixDecimals(tx.vout[i].nValue);
        CTxDestination dest;
        QString text = QString::number(i) + QStringLiteral(" - ");
        if (ExtractScriptDestination(tx.vout[i].scriptPubKey, dest))
            text += QString::fromStdString(CBase58Address(dest).ToString()) + QStringLiteral(" - ");
        ui->transactionOutput->addItem(text + amount + QStringLiteral(" Pelmora"));
    }
}

void MultisigInputEntry::on_pasteTransactionIdButton_clicked()
{
    ui->transactionId->setText(QApplication::clipboard()->text());
}

void MultisigInputEntry::on_deleteButton_clicked()
{
    Q_EMIT removeEntry(this);
}

void MultisigInputEntry::on_transactionOutput_currentIndexChanged(int index)
{
    // Clearing the list reports index -1, whose text is empty, so the cast below is not reached
    // with a negative index.
    if (ui->transactionOutput->itemText(index).isEmpty())
        return;
    CTransaction tx;
    if (!LookupMultisigTransaction(model, txHash, tx) ||
        static_cast<size_t>(index) >= tx.vout.size())
        return;
    const CScript& script = tx.vout[static_cast<size_t>(index)].scriptPubKey;
    if (script.IsScriptHashOutput()) {
        ui->redeemScript->setEnabled(true);
        CTxDestination dest;
        if (model && ExtractScriptDestination(script, dest)) {
            if (const CScriptID* pid = boost::get<CScriptID>(&dest)) {
                CScript redeem;
                if (model->coreWallet()->LookupRedeemScript(*pid, redeem))
                    ui->redeemScript->setText(
                        QString::fromStdString(EncodeHex(redeem.begin(), redeem.end())));
            }
        }
    } else {
        ui->redeemScript->setEnabled(false);
    }
    Q_EMIT updateAmount();
}

void MultisigInputEntry::on_pasteRedeemScriptButton_clicked()
{
    ui->redeemScript->setText(QApplication::clipboard()->text());
}
