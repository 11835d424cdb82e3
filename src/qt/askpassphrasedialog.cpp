/*
 * The mode given at construction decides which fields show, when Ok is enabled and which wallet
 * action accept() starts. accept() copies the fields out, blanks them, and passes the action a
 * callback wrapped by answered(), which holds the dialog busy until the wallet replies. A refused
 * unlock, decryption or passphrase change leaves the dialog open for another try, while an
 * answered encryption closes it whether it worked or not. A successful unlock also writes
 * fStakingOnlyUnlock, which outlives the dialog. Key presses are watched separately to keep the
 * Caps Lock warning current.
 */
#include "qt/askpassphrasedialog.h"

#include "qt/promptseam.h"
#include "qt/walletmodel.h"
#include "ui_askpassphrasedialog.h"
#include "util/cleanse.h"
#include "util/secure.h"
#include "wallet/wallet.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The field's text as UTF-8 up to its first NUL, in locked memory; the one plain copy on the way
// is wiped.
SecretString SecretFromField(const QLineEdit* edit)
{
    SecretString secret;
    secret.reserve(AskPassphraseDialog::MAX_PASSPHRASE_SIZE);
    QByteArray utf8 = edit->text().toUtf8();
    secret.assign(utf8.constData());
    // utf8 is the only owner of its buffer, so data() returns that buffer and not a detached copy;
    // the wipe must come after assign() has read it.
    CleanseMemory(utf8.data(), static_cast<size_t>(utf8.size()));
    return secret;
}

void ShowCritical(QWidget* parent, const QString& title, const QString& text)
{
    PromptSeam::messageBox(parent, QMessageBox::Critical, title, text);
}

}  // namespace

AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AskPassphraseDialog), mode(modeIn)
{
    ui->setupUi(this);
    // The filter lets eventFilter() see each key press before the field handles it; the Caps Lock
    // guess depends on that.
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        edit->installEventFilter(this);
    }
    ui->stakingCheckBox->hide();
    ui->stakingCheckBox->setChecked(fStakingOnlyUnlock);

    // passEdit1 takes the existing passphrase, passEdit2 and passEdit3 the new one and its repeat.
    // ModeChangePassphrase is the one mode that shows all three.
    const auto showOnly = [this](bool fOld, bool fNew) {
        ui->passLabel1->setVisible(fOld);
        ui->passEdit1->setVisible(fOld);
        ui->passLabel2->setVisible(fNew);
        ui->passEdit2->setVisible(fNew);
        ui->passLabel3->setVisible(fNew);
        ui->passEdit3->setVisible(fNew);
    };
    const QString unlockText =
        tr("This operation needs your wallet passphrase to unlock the wallet.");
    switch (mode) {
        case ModeEncrypt:
            showOnly(false, true);
            ui->warningLabel->setText(
                tr("Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>ten "
                   "or more random characters</b>, or <b>eight or more words</b>."));
            setWindowTitle(tr("Encrypt wallet"));
            break;
        case ModeUnlockForStaking:
            // Overrides the value taken from fStakingOnlyUnlock above: in this mode the box starts
            // ticked, and the user has to untick it to get a full unlock.
            ui->stakingCheckBox->setChecked(true);
            ui->stakingCheckBox->show();
            showOnly(true, false);
            ui->warningLabel->setText(unlockText);
            setWindowTitle(tr("Unlock wallet"));
            break;
        case ModeUnlock:
            showOnly(true, false);
            ui->warningLabel->setText(unlockText);
            setWindowTitle(tr("Unlock wallet"));
            break;
        case ModeChangePassphrase:
            showOnly(true, true);
            ui->warningLabel->setText(tr("Enter the old and new passphrase to the wallet."));
            setWindowTitle(tr("Change passphrase"));
            break;
        case ModeDecrypt:
            showOnly(true, false);
            ui->warningLabel->setText(
                tr("This operation needs your wallet passphrase to decrypt the wallet."));
            setWindowTitle(tr("Decrypt wallet"));
            break;
    }

    // Called once by hand because the fields start empty and no change signal has fired yet;
    // without it Ok would start enabled.
    textChanged();
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        connect(edit, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    // Has to run before ui is deleted: blanking a field emits textChanged, and that slot reads the
    // widgets through ui. The widgets themselves are children of the dialog and go with it.
    wipePassphraseFields();
    delete ui;
}

void AskPassphraseDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

// Enables Ok once each field the mode shows has some text. Whether the new passphrase and its
// repeat match is not checked here but in accept().
void AskPassphraseDialog::textChanged()
{
    bool fEnable = false;
    switch (mode) {
        case ModeEncrypt:
            fEnable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
            break;
        case ModeChangePassphrase:
            fEnable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() &&
                      !ui->passEdit3->text().isEmpty();
            break;
        case ModeUnlockForStaking:
        case ModeUnlock:
        case ModeDecrypt:
            fEnable = !ui->passEdit1->text().isEmpty();
            break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(fEnable);
}

void AskPassphraseDialog::setBusy(bool busy)
{
    fBusy = busy;
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->passEdit1, ui->passEdit2,
                                                           ui->passEdit3, ui->stakingCheckBox})
        widget->setEnabled(!busy);
    ui->buttonBox->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        // The fields were blanked when the request was made, so Ok is worked out afresh and stays
        // disabled until something is typed.
        textChanged();
    }
}

// Marks the dialog busy at once, not when the returned function runs. Callers build it as an
// argument of the wallet action, so the dialog is already busy when the action starts. The busy
// state ends before then() runs, so a refusal leaves the fields usable again.
std::function<void(bool)> AskPassphraseDialog::answered(std::function<void(bool)> then)
{
    setBusy(true);
    return [this, then = std::move(then)](bool fDone) {
        setBusy(false);
        then(fDone);
    };
}

void AskPassphraseDialog::reject()
{
    // The wallet is answering the passphrase given: the dialog closes with that answer.
    if (fBusy)
        return;
    QDialog::reject();
}

void AskPassphraseDialog::accept()
{
    // While busy, a second accept would start another action on top of the one still awaiting its
    // answer.
    if (!model || fBusy)
        return;
    const SecretString oldPass = SecretFromField(ui->passEdit1);
    const SecretString newPass = SecretFromField(ui->passEdit2);
    const SecretString newPass2 = SecretFromField(ui->passEdit3);
    // Done before any prompt or wallet call, so each later way out, a mismatch or a cancelled
    // prompt included, leaves blank fields and the user types everything again.
    wipePassphraseFields();

    const QString mismatchTitle = tr("Wallet encryption failed");
    const QString mismatchText = tr("The supplied passphrases do not match.");
    switch (mode) {
        case ModeEncrypt: {
            if (newPass.empty() || newPass2.empty())
                return;
            const QMessageBox::StandardButton answer = PromptSeam::messageBox(
                this, QMessageBox::Question, tr("Confirm wallet encryption"),
                tr("Warning: If you encrypt your wallet and lose your passphrase, you will "
                   "<b>LOSE ALL OF YOUR COINS</b>!") +
                    "<br><br>" + tr("Are you sure you wish to encrypt your wallet?"),
                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
            if (answer != QMessageBox::Yes) {
                reject();
                return;
            }
            // Compared only after the user has confirmed the encryption. A mismatch keeps the
            // dialog open and the wallet is not called.
            if (newPass != newPass2) {
                ShowCritical(this, mismatchTitle, mismatchText);
                return;
            }
            model->setEncryptedAction(true, newPass, this,
                                      answered([this](bool fEncrypted) { encrypted(fEncrypted); }));
            return;
        }
        case ModeUnlockForStaking:
        case ModeUnlock:
            model->changeLockStateAction(
                false, oldPass, false, this, answered([this](bool fUnlocked) {
                    // Returning without closing keeps the dialog open, no longer busy, so that the
                    // passphrase can be entered again.
                    if (!fUnlocked) {
                        ShowCritical(
                            this, tr("Wallet unlock failed"),
                            tr("The passphrase entered for the wallet decryption was incorrect."));
                        return;
                    }
                    // A full unlock lends the keys to everything; the operation that asked for
                    // it puts a staking-only unlock back when it ends.
                    fStakingOnlyUnlock =
                        mode == ModeUnlockForStaking && ui->stakingCheckBox->isChecked();
                    // The base class's accept() closes the dialog with Accepted. This class's own
                    // would read the blanked fields and send the wallet a new request.
                    QDialog::accept();
                }));
            return;
        case ModeDecrypt:
            model->setEncryptedAction(
                false, oldPass, this, answered([this](bool fDecrypted) {
                    if (!fDecrypted) {
                        ShowCritical(
                            this, tr("Wallet decryption failed"),
                            tr("The passphrase entered for the wallet decryption was incorrect."));
                        return;
                    }
                    QDialog::accept();
                }));
            return;
        case ModeChangePassphrase:
            if (newPass != newPass2) {
                ShowCritical(this, mismatchTitle, mismatchText);
                return;
            }
            // mismatchTitle is captured by value because the callback can run after accept() has
            // returned and its locals are gone.
            model->replacePassphraseAction(
                oldPass, newPass, this, answered([this, mismatchTitle](bool fChanged) {
                    if (!fChanged) {
                        ShowCritical(
                            this, mismatchTitle,
                            tr("The passphrase entered for the wallet decryption was incorrect."));
                        return;
                    }
                    PromptSeam::messageBox(this, QMessageBox::Information, tr("Wallet encrypted"),
                                           tr("Wallet passphrase was successfully changed."));
                    QDialog::accept();
                }));
            return;
    }
}

void AskPassphraseDialog::encrypted(bool fEncrypted)
{
    if (fEncrypted) {
        PromptSeam::messageBox(
            this, QMessageBox::Warning, tr("Wallet encrypted"),
            "<qt>" +
                tr("Pelmora will close now to finish the encryption process. Remember "
                   "that encrypting your wallet cannot fully protect your coins from "
                   "being stolen by malware infecting your computer.") +
                "<br><br><b>" +
                tr("IMPORTANT: Any previous backups you have made of your wallet file "
                   "should be replaced with the newly generated, encrypted wallet file. "
                   "For security reasons, previous backups of the unencrypted wallet "
                   "file will become useless as soon as you start using the new, "
                   "encrypted wallet.") +
                "</b></qt>");
        // quit() only asks the event loop to end and then returns, so the accept() below still
        // runs and closes the dialog on this path too.
        QCoreApplication::quit();
    } else {
        ShowCritical(this, tr("Wallet encryption failed"),
                     tr("Wallet encryption failed due to an internal error. Your wallet "
                        "was not encrypted."));
    }
    QDialog::accept();
}

bool AskPassphraseDialog::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // Key presses get here when the focused widget has not consumed them. Qt reports the key
        // but not the lock's state, so each press flips the last guess, which starts as off; the
        // next letter typed into a field corrects a wrong one.
        if (keyEvent->key() == Qt::Key_CapsLock)
            capsLockOn = !capsLockOn;
        showCapsLockState();
    }
    return QDialog::event(event);
}

// Works out Caps Lock from the letter a key produced. With Shift held, "a" means it is on and "A"
// that it is off; without Shift, "A" means on and "a" off. Digits, signs and keys without text
// leave the guess alone. The event is only observed: the base class returns false, so the key
// still reaches the field.
bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    const bool fOurEdit =
        object == ui->passEdit1 || object == ui->passEdit2 || object == ui->passEdit3;
    if (fOurEdit && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const QString text = keyEvent->text();
        if (!text.isEmpty()) {
            const QChar ch = text.at(0);
            const bool fShift = keyEvent->modifiers() & Qt::ShiftModifier;
            // A letter of the case that Shift does not give means Caps Lock is on.
            if ((fShift && ch.isLower()) || (!fShift && ch.isUpper())) {
                capsLockOn = true;
                showCapsLockState();
            } else if (ch.isLetter()) {
                capsLockOn = false;
                showCapsLockState();
            }
        }
    }
    return QDialog::eventFilter(object, event);
}

void AskPassphraseDialog::showCapsLockState()
{
    // An empty text, not a hidden label, is what clears the warning.
    ui->capsLabel->setText(capsLockOn ? tr("Warning: The Caps Lock key is on!") : QString());
}

void AskPassphraseDialog::wipePassphraseFields()
{
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        // Puts in as many spaces as there were characters, then clears. Both steps emit
        // textChanged, so Ok may be enabled for a moment but ends up disabled.
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
        edit->clear();
    }
}
