// One input row of the multisig spending tab: a transaction id, the list of its outputs looked up
// in the chain data, and the redeem script of a pay-to-script-hash output (filled from the wallet
// when it holds it). Nothing is cached: every change and every amount asks the chain again. GUI
// thread only.
#pragma once

#include "primitives/transaction.h"
#include "util/amount.h"
#include "util/uint256.h"

#include <QFrame>
#include <QString>

class WalletModel;

namespace Ui {
class MultisigInputEntry;
}

class MultisigInputEntry : public QFrame
{
    Q_OBJECT

public:
    explicit MultisigInputEntry(QWidget* parent = nullptr);
    ~MultisigInputEntry() override;

    void setModel(WalletModel* model);
    // The transaction was found: its outputs are listed.
    bool validate();
    CTxIn getInput();
    // The chosen output's value in base units; 0 when the transaction or the output is unknown.
    CAmount getAmount();
    QString getRedeemScript();
    void setTransactionId(const QString& transactionId);
    void setTransactionOutputIndex(int index);

public Q_SLOTS:
    void setRemoveEnabled(bool enabled);
    void clear();

Q_SIGNALS:
    void removeEntry(MultisigInputEntry* entry);
    void updateAmount();

private Q_SLOTS:
    void on_transactionId_textChanged(QString transactionId);
    void on_pasteTransactionIdButton_clicked();
    void on_deleteButton_clicked();
    void on_transactionOutput_currentIndexChanged(int index);
    void on_pasteRedeemScriptButton_clicked();

private:
    Ui::MultisigInputEntry* ui;
    WalletModel* model = nullptr;
    uint256 txHash;
};
