// The spending tab of the multisig window: input and output rows, the raw transaction built from
// them or pasted (the rows follow the text), signing it with the wallet's keys (merging the
// signatures it already carries) after the user has seen what will be signed, and sending it
// through the memory pool. It works the window's spending widgets and speaks in the window's
// name. GUI thread only; it reads through the wallet model, whose lookups only try cs_main, and
// its broadcast and the keeping of the redeem scripts it signs with run as the model's actions.
#pragma once

#include "primitives/transaction.h"
#include "util/amount.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

class MultisigInputEntry;
class QDialog;
class QPushButton;
class SendCoinsEntry;
class WalletModel;

namespace Ui {
class MultisigDialog;
}

class MultisigSpendPanel : public QObject
{
    Q_OBJECT

public:
    // Fills the tab with one input and one output row; window owns the panel and the form.
    MultisigSpendPanel(QDialog* window, Ui::MultisigDialog* ui);

    void setModel(WalletModel* model);
    MultisigInputEntry* addInput();
    SendCoinsEntry* addOutput();
    // A row's remove button only while its list has another row.
    void updateRemoveEnabled();
    void updateAmounts();

private:
    QDialog* window;
    Ui::MultisigDialog* ui;
    WalletModel* model = nullptr;
    // While the rows are rebuilt from a pasted transaction the sums wait for the last row:
    // each row's change would otherwise look every row's transaction up again.
    bool fRebuildingRows = false;
    // The send button's state before its broadcast went out.
    bool fEnabledBeforeBusy = false;

    void removeEntry(MultisigInputEntry* entry);
    void removeEntry(SendCoinsEntry* entry);
    void createTransaction();
    void transactionTextChanged();
    void signTransaction();
    // Signs what the wallet can of pasted once its redeem scripts are kept (the key store's own
    // lock only) and shows the merged transaction.
    void signWithWalletKeys(const CTransaction& pasted, const std::map<COutPoint, CTxOut>& mapPrev);
    void sendTransaction();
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
