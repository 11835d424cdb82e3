// The multisig window: the address tab turns public keys and a number of required signatures into
// a multisig redeem script and its script address, and saves them to the wallet; the spending tab
// builds a raw transaction from input and output rows, signs it with the wallet's keys (merging
// the signatures it already carries) after the user has seen what will be signed, and sends it
// through the memory pool. GUI thread only; it reads and saves through the wallet model, whose
// lookups only try cs_main and whose saving and sending run as actions on its action thread.
#pragma once

#include "primitives/transaction.h"
#include "util/amount.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <map>

class MultisigAddressEntry;
class MultisigInputEntry;
class QPushButton;
class SendCoinsEntry;
class WalletModel;

namespace Ui {
class MultisigDialog;
}

class MultisigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MultisigDialog(QWidget* parent = nullptr);
    ~MultisigDialog() override;

    void setModel(WalletModel* model);

public Q_SLOTS:
    MultisigAddressEntry* addPubKey();
    void clear();
    void updateRemoveEnabled();
    MultisigInputEntry* addInput();
    SendCoinsEntry* addOutput();

private Q_SLOTS:
    void on_createAddressButton_clicked();
    void on_copyMultisigAddressButton_clicked();
    void on_copyRedeemScriptButton_clicked();
    void on_saveRedeemScriptButton_clicked();
    void on_saveMultisigAddressButton_clicked();
    void removeEntry(MultisigAddressEntry* entry);
    void on_createTransactionButton_clicked();
    void on_transaction_textChanged();
    void on_copyTransactionButton_clicked();
    void on_pasteTransactionButton_clicked();
    void on_signTransactionButton_clicked();
    void on_copySignedTransactionButton_clicked();
    void on_sendTransactionButton_clicked();
    void removeEntry(MultisigInputEntry* entry);
    void removeEntry(SendCoinsEntry* entry);
    void updateAmounts();

private:
    Ui::MultisigDialog* ui;
    WalletModel* model = nullptr;
    // While the rows are rebuilt from a pasted transaction the sums wait for the last row:
    // each row's change would otherwise look every row's transaction up again.
    bool fRebuildingRows = false;
    // Actions asked for whose answers are not in yet.
    int nBusy = 0;
    QHash<QPushButton*, bool> enabledBeforeBusy;

    void setUpSpendingTab();
    // The redeem script of the created address, or a message and false.
    bool createRedeemScript(CScript& scriptOut);
    void report(const QString& text, bool fError);
    void setBusy(QPushButton* button, bool busy);
    // The previous outputs of the inputs whose previous transactions the chain knows.
    std::map<COutPoint, CTxOut> previousOutputs(const CTransaction& tx);
    // The rows' redeem scripts that hash to the script hash of their chosen output; a mismatch
    // names its row in *pstrRefused.
    std::vector<CScript> matchingRedeemScripts(QString* pstrRefused);
    // Lists what the wallet would sign, flagging inputs that are not multisig outputs, and asks.
    bool confirmSigning(const CTransaction& tx, const std::map<COutPoint, CTxOut>& mapPrev,
                        const std::vector<CScript>& vRedeem, const QString& strRefused);
    // The fee in base units from the previous outputs' values; false when one is unknown.
    bool transactionFee(const CTransaction& tx, CAmount& nFeeOut);
    // Asks when the fee differs from what the size suggests; true to go on.
    bool confirmFee(CAmount nFee, CAmount nExpected);
};
