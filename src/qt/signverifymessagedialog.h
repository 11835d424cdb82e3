// The window that signs a message with one of the wallet's keys (a base64 recoverable signature
// over the prefixed message) and verifies such a signature against an address, without a wallet.
// Outcomes show in each tab's status line. GUI thread only; the key lookup takes the key store's
// lock inside the wallet.
#pragma once

#include <QDialog>

class CKeyID;
class QLabel;
class QValidatedLineEdit;
class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);
    ~SignVerifyMessageDialog() override;

    void setModel(WalletModel* model);
    void presetSignAddress(const QString& address);
    void presetVerifyAddress(const QString& address);
    void openSignTab(bool fShow = true);
    void openVerifyTab(bool fShow = true);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    // The key id of the field's address; else false with the field marked and the reason shown.
    bool readKeyAddress(QValidatedLineEdit* field, QLabel* status, CKeyID& keyID);

    Ui::SignVerifyMessageDialog* ui;
    WalletModel* walletModel = nullptr;
};
