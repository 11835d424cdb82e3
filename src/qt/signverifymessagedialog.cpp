/*
 * Signs and verifies text messages on two tabs, whose widgets end in _SM and _VM. Both paths read
 * the address through readKeyAddress and hash the message box's plain text with SignedMessageHash,
 * so a signature verifies only over exactly the text that was signed. Signing also needs the model
 * given to setModel, an unlocked wallet and the private key; verifying recovers a public key from
 * the signature and compares addresses, with no wallet. Outcomes land in the tab's status label
 * through ShowStatus, and eventFilter clears that label at the next click or focus change.
 */
#include "qt/signverifymessagedialog.h"

#include "chain/base58check.h"
#include "chain/signedmessage.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "qt/addressbookpage.h"
#include "qt/guiconstants.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"
#include "ui_signverifymessagedialog.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QClipboard>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

enum class Outcome
{
    Failure,
    Success,
};

void ShowStatus(QLabel* label, Outcome outcome, const QString& text)
{
    label->setStyleSheet(outcome == Outcome::Success ? QStringLiteral("QLabel { color: green; }")
                                                     : QStringLiteral("QLabel { color: red; }"));
    label->setText(text);
}

// The tag only works in a label that shows rich text, so the argument must hold no markup of its
// own; callers pass fixed translated sentences.
QString NoBreak(const QString& text)
{
    return QStringLiteral("<nobr>") + text + QStringLiteral("</nobr>");
}

}  // namespace

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SignVerifyMessageDialog)
{
    // Has to come first: it creates the widgets used below and connects the on_..._clicked slots
    // by object name, so renaming a button or its slot can cut the link without a build error.
    ui->setupUi(this);

    const QString example = QString::fromLatin1(EXAMPLE_ADDRESS);
    ui->addressIn_SM->setPlaceholderText(tr("Enter a Pelmora address (e.g. %1)").arg(example));
    ui->addressIn_SM->setToolTip(tr("The address to sign the message with (e.g. %1)").arg(example));
    ui->signatureOut_SM->setPlaceholderText(tr("Click \"Sign Message\" to generate signature"));
    ui->addressIn_VM->setPlaceholderText(tr("Enter a Pelmora address (e.g. %1)").arg(example));
    ui->addressIn_VM->setToolTip(
        tr("The address the message was signed with (e.g. %1)").arg(example));
    ui->signatureIn_VM->setPlaceholderText(tr("Enter Pelmora signature"));

    GUIUtil::configureAddressEdit(ui->addressIn_SM, this);
    GUIUtil::configureAddressEdit(ui->addressIn_VM, this);

    for (QWidget* button :
         std::initializer_list<QWidget*>{ui->pasteButton_SM, ui->addressBookButton_VM,
                                         ui->addressBookButton_SM, ui->copySignatureButton_SM})
        button->setFixedSize(28, 24);
    ui->lb_space->setFixedWidth(3);
    ui->lb_space1->setFixedWidth(2);
    ui->lb_space2->setFixedWidth(2);
    ui->lb_space3->setFixedWidth(2);

    // These fields all report to eventFilter, which uses their clicks and focus changes to wipe an
    // outdated status.
    for (QWidget* watched :
         std::initializer_list<QWidget*>{ui->addressIn_SM, ui->messageIn_SM, ui->signatureOut_SM,
                                         ui->addressIn_VM, ui->messageIn_VM, ui->signatureIn_VM})
        watched->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::monospaceFont());
    ui->signatureIn_VM->setFont(GUIUtil::monospaceFont());
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    delete ui;
}

void SignVerifyMessageDialog::setModel(WalletModel* model)
{
    walletModel = model;
}

void SignVerifyMessageDialog::presetSignAddress(const QString& address)
{
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::presetVerifyAddress(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

// Tab 0 signs and tab 1 verifies; eventFilter relies on the same two positions.
void SignVerifyMessageDialog::openSignTab(bool fShow)
{
    ui->tabWidget->setCurrentIndex(0);
    if (fShow)
        show();
}

void SignVerifyMessageDialog::openVerifyTab(bool fShow)
{
    ui->tabWidget->setCurrentIndex(1);
    if (fShow)
        show();
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    if (!walletModel || !walletModel->addressModel())
        return;
    // Signing needs a key of this wallet, so the choice is from the receiving addresses; the
    // verify tab offers the sending book. An empty result leaves the field as it was.
    const QString address = AddressBookPage::pickAddress(walletModel->addressModel(),
                                                         AddressBookPage::ReceivingBook, this);
    if (!address.isEmpty())
        presetSignAddress(address);
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    presetSignAddress(QApplication::clipboard()->text());
}

bool SignVerifyMessageDialog::readKeyAddress(QValidatedLineEdit* field, QLabel* status,
                                             CKeyID& keyID)
{
    // Two checks with separate messages: the text must parse as an address, and that address must
    // name a key, because signatures are made and recovered by key. keyID is to be used only when
    // true is returned.
    const CBase58Address addr(field->text().toStdString());
    QString problem;
    if (!addr.IsValid())
        problem = tr("The entered address is invalid.");
    else if (!addr.ExtractKeyID(keyID))
        problem = tr("The entered address does not refer to a key.");
    else
        return true;
    field->setValid(false);
    ShowStatus(status, Outcome::Failure,
               problem + QStringLiteral(" ") + tr("Please check the address and try again."));
    return false;
}

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    if (!walletModel)
        return;
    // Cleared before the address is checked, so that a failed attempt cannot leave an older
    // signature standing beside a changed message.
    ui->signatureOut_SM->clear();

    CKeyID keyID;
    if (!readKeyAddress(ui->addressIn_SM, ui->statusLabel_SM, keyID))
        return;

    // Asked for only once the address has passed, so a typing error costs no passphrase prompt.
    // The named object lives until the slot returns and so spans the key lookup and the signing.
    const WalletModel::UnlockScope scope(walletModel->askUnlock());
    if (!scope.isValid()) {
        ShowStatus(ui->statusLabel_SM, Outcome::Failure, tr("Wallet unlock was cancelled."));
        return;
    }
    CSecretKey key;
    // Fails for a valid address whose private key the wallet does not hold, such as a payee's.
    if (!walletModel->coreWallet()->LookupKey(keyID, key)) {
        ShowStatus(ui->statusLabel_SM, Outcome::Failure,
                   tr("Private key for the entered address is not available."));
        return;
    }

    const std::string strMessage = ui->messageIn_SM->document()->toPlainText().toStdString();
    std::vector<unsigned char> vchSig;
    if (!key.SignRecoverable(SignedMessageHash(strMessage), vchSig)) {
        ShowStatus(ui->statusLabel_SM, Outcome::Failure, NoBreak(tr("Message signing failed.")));
        return;
    }
    ShowStatus(ui->statusLabel_SM, Outcome::Success, NoBreak(tr("Message signed.")));
    ui->signatureOut_SM->setText(
        QString::fromStdString(EncodeBase64(vchSig.data(), vchSig.size())));
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    QApplication::clipboard()->setText(ui->signatureOut_SM->text(), QClipboard::Clipboard);
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    if (!walletModel || !walletModel->addressModel())
        return;
    const QString address = AddressBookPage::pickAddress(walletModel->addressModel(),
                                                         AddressBookPage::SendingBook, this);
    if (!address.isEmpty())
        presetVerifyAddress(address);
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    CKeyID keyID;
    if (!readKeyAddress(ui->addressIn_VM, ui->statusLabel_VM, keyID))
        return;

    bool fInvalid = false;
    const std::string strSignature = ui->signatureIn_VM->text().toStdString();
    const std::vector<unsigned char> vchSig = DecodeBase64(strSignature.c_str(), &fInvalid);
    if (fInvalid) {
        ui->signatureIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, Outcome::Failure,
                   tr("The signature could not be decoded.") + QStringLiteral(" ") +
                       tr("Please check the signature and try again."));
        return;
    }

    const std::string strMessage = ui->messageIn_VM->document()->toPlainText().toStdString();
    CPubKey pubkey;
    // Recovery yields whichever public key fits this hash and signature. A changed message usually
    // still yields a key, just a different one, so success here proves nothing until the addresses
    // are compared below.
    if (!pubkey.RecoverFromSignature(SignedMessageHash(strMessage), vchSig)) {
        ui->signatureIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, Outcome::Failure,
                   tr("The signature did not match the message digest.") + QStringLiteral(" ") +
                       tr("Please check the signature and try again."));
        return;
    }
    // CompareTo gives 0 for equal addresses. On a mismatch the address, the message or the
    // signature may be at fault, so no single field is marked.
    if (CBase58Address(CTxDestination(pubkey.GetKeyId()))
            .CompareTo(CBase58Address(CTxDestination(keyID))) != 0) {
        ShowStatus(ui->statusLabel_VM, Outcome::Failure,
                   NoBreak(tr("Message verification failed.")));
        return;
    }
    ShowStatus(ui->statusLabel_VM, Outcome::Success, NoBreak(tr("Message verified.")));
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        // The visible tab, not the watched object, decides which status label is cleared.
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_SM->clear();
            // Selecting everything makes the signature ready to copy. The event stops here, since
            // the field's own handling of a mouse press would move the cursor and drop the
            // selection.
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    return QDialog::eventFilter(object, event);
}
