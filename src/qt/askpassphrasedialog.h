// The one modal dialog that takes wallet passphrases: to encrypt the wallet, unlock it (for
// staking only, or fully), change the passphrase, or decrypt. The passphrases are copied into
// locked memory and the fields wiped before the wallet model is called. GUI thread only.
#pragma once

#include <QDialog>

class QEvent;
class QObject;
class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        ModeEncrypt = 0,
        ModeUnlockForStaking = 1,
        ModeUnlock = 2,
        ModeChangePassphrase = 3,
        ModeDecrypt = 4,
    };

    // The longest passphrase a field takes, in characters.
    static constexpr int MAX_PASSPHRASE_SIZE = 1024;

    explicit AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);
    ~AskPassphraseDialog() override;

    void setModel(WalletModel* model);
    void wipePassphraseFields();

public Q_SLOTS:
    void accept() override;

private Q_SLOTS:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void showCapsLockState();

    Ui::AskPassphraseDialog* ui;
    Mode mode;
    WalletModel* model = nullptr;
    bool capsLockOn = false;
};
