// The one modal dialog that takes wallet passphrases: to encrypt the wallet, unlock it (for
// staking only, or fully), change the passphrase, or decrypt. The passphrases are copied into
// locked memory and the fields wiped before the wallet model is called. GUI thread only; the
// wallet's answer comes from the model's action thread, and the dialog shows itself busy (and
// stays open) until it is in.
#pragma once

#include <QDialog>

#include <functional>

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
    // The wallet's answer to the passphrase given is still awaited.
    bool isBusy() const { return fBusy; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

private Q_SLOTS:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void showCapsLockState();
    void setBusy(bool busy);
    // What the user is told once the wallet has (or has not) been encrypted.
    void encrypted(bool fEncrypted);
    // Runs on the answer: the dialog is no longer busy.
    std::function<void(bool)> answered(std::function<void(bool)> then);

    Ui::AskPassphraseDialog* ui;
    Mode mode;
    WalletModel* model = nullptr;
    bool capsLockOn = false;
    bool fBusy = false;
};
