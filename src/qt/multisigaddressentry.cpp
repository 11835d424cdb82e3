/*
 * Keeps a row's key and address fields in step through their text-changed slots: key hex yields an
 * address, and an address whose key the wallet can look up yields the hex. Each slot writes the
 * other's field; the exchange ends because Qt emits textChanged only when the text really differs.
 * Pasting and the address book only fill the address field and leave the rest to its slot.
 */
#include "qt/multisigaddressentry.h"

#include "chain/base58check.h"
#include "key/pubkey.h"
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"
#include "util/strencodings.h"

#include "ui_multisigaddressentry.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QToolButton>

CPubKey PubKeyFromHexText(const QString& text)
{
    return CPubKey(DecodeHex(text.toStdString()));
}

void StyleRowToolButton(QToolButton* button)
{
    button->setStyleSheet(QStringLiteral("QToolButton{background-color:#3398cc;}"));
    button->setFixedSize(28, 24);
}

void FixGapWidth(QLabel* gap, int nWidth)
{
    gap->setFixedWidth(nWidth);
}

MultisigAddressEntry::MultisigAddressEntry(QWidget* parent)
    : QFrame(parent), ui(new Ui::MultisigAddressEntry)
{
    ui->setupUi(this);
    GUIUtil::configureAddressEdit(ui->address, this);
    StyleRowToolButton(ui->pasteButton);
    StyleRowToolButton(ui->deleteButton);
    StyleRowToolButton(ui->addressBookButton);
    FixGapWidth(ui->lb_space, 2);
    FixGapWidth(ui->lb_space1, 3);
    FixGapWidth(ui->lb_space2, 2);
}

MultisigAddressEntry::~MultisigAddressEntry()
{
    delete ui;
}

void MultisigAddressEntry::setModel(WalletModel* walletModel)
{
    model = walletModel;
    clear();
}

bool MultisigAddressEntry::validate()
{
    return !ui->pubkey->text().isEmpty();
}

QString MultisigAddressEntry::getPubkey()
{
    return ui->pubkey->text();
}

void MultisigAddressEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void MultisigAddressEntry::clear()
{
    // The key goes first: emptying it runs on_pubkey_textChanged, which writes an address and a
    // label, and the next two lines remove them again.
    ui->pubkey->clear();
    ui->address->clear();
    ui->label->clear();
    ui->pubkey->setFocus();
}

void MultisigAddressEntry::on_pubkey_textChanged(QString pubkey)
{
    // An invalid key has no bytes, so a half-typed key shows the address of the empty key id.
    const CPubKey key = PubKeyFromHexText(pubkey);
    CBase58Address address;
    (void)address.AssignKeyID(key.GetKeyId());
    const QString addressText = QString::fromStdString(address.ToString());
    ui->address->setText(addressText);
    // Written even when empty, so the label of the previous key does not stay beside a new
    // address.
    if (model)
        ui->label->setText(model->addressModel()->labelOf(addressText));
}

void MultisigAddressEntry::on_pasteButton_clicked()
{
    ui->address->setText(QApplication::clipboard()->text());
}

void MultisigAddressEntry::on_deleteButton_clicked()
{
    // The dialog's slot deletes this row during the emit, so nothing here may touch the row
    // afterwards.
    Q_EMIT removeEntry(this);
}

void MultisigAddressEntry::on_address_textChanged(QString address)
{
    if (!model)
        return;
    CBase58Address parsed(address.toStdString());
    CKeyID keyId;
    // The key field is overwritten only when the address gives a key id and the wallet returns a
    // valid key for it. A failed lookup leaves the hex alone, which lets a user go on typing a key
    // while its address changes with every character.
    if (parsed.IsValid() && parsed.ExtractKeyID(keyId)) {
        CPubKey key;
        if (model->lookupPubKey(keyId, key) && key.IsValid()) {
            const QString hex = QString::fromStdString(EncodeHex(key.begin(), key.end()));
            if (!hex.isEmpty())
                ui->pubkey->setText(hex);
        }
    }
    const QString label = model->addressModel()->labelOf(address);
    if (!label.isEmpty())
        ui->label->setText(label);
}

void MultisigAddressEntry::on_addressBookButton_clicked()
{
    if (!model)
        return;
    const QString chosen =
        AddressBookPage::pickAddress(model->addressModel(), AddressBookPage::ReceivingBook, this);
    if (!chosen.isEmpty())
        ui->address->setText(chosen);
}
