// The multisig window: the address tab turns public keys and a number of required signatures into
// a multisig redeem script and its script address, and saves them to the wallet; the spending tab
// is its own panel (multisigspendpanel.h). GUI thread only; it reads and saves through the wallet
// model, whose lookups only try cs_main and whose saving runs as actions on its action thread.
#pragma once

#include "primitives/script.h"

#include <QDialog>
#include <QHash>
#include <QString>

class MultisigAddressEntry;
class MultisigInputEntry;
class MultisigSpendPanel;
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

private:
    Ui::MultisigDialog* ui;
    WalletModel* model = nullptr;
    MultisigSpendPanel* spend = nullptr;
    // Actions asked for whose answers are not in yet.
    int nBusy = 0;
    QHash<QPushButton*, bool> enabledBeforeBusy;

    // The redeem script of the created address, or a message and false.
    bool createRedeemScript(CScript& scriptOut);
    void report(const QString& text, bool fError);
    void setBusy(QPushButton* button, bool busy);
};
