/*
 * Edits and checks one recipient. Text put into the address field, whether typed, pasted, picked
 * or set by code, passes through on_payTo_textChanged, which looks up a known label. The row acts
 * on nothing outside itself: it signals a changed amount or a wish to be removed, and its owner
 * reacts. validate() should precede getValue() when a payment is built, as the latter copies the
 * fields unchecked.
 */
#include "qt/sendcoinsentry.h"

#include "key/stealth.h"
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/guiconstants.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "ui_sendcoinsentry.h"

#include <QApplication>
#include <QClipboard>

#include <initializer_list>

SendCoinsEntry::SendCoinsEntry(QWidget* parent) : QFrame(parent), ui(new Ui::SendCoinsEntry)
{
    ui->setupUi(this);

    const QString example = QString::fromLatin1(EXAMPLE_ADDRESS);
    ui->addAsLabel->setPlaceholderText(
        tr("Enter a label for this address to add it to your address book"));
    ui->payTo->setPlaceholderText(tr("Enter a Pelmora address (e.g. %1)").arg(example));
    ui->payTo->setToolTip(tr("The address to send the payment to (e.g. %1)").arg(example));

    // Focus given to the row as a whole lands in the address field.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(ui->payTo);

    for (QWidget* button :
         std::initializer_list<QWidget*>{ui->addressBookButton, ui->pasteButton, ui->deleteButton})
        button->setStyleSheet(QStringLiteral("QToolButton{background-color:#3398cc;}"));

    GUIUtil::configureAddressEdit(ui->payTo, this);
}

SendCoinsEntry::~SendCoinsEntry()
{
    delete ui;
}

// May run more than once for a row: the send page's first row is created with a null model and
// gets the real one later. The unique connections keep the signals from being connected twice.
void SendCoinsEntry::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (model && model->optionsModel())
        connect(model->optionsModel(), &OptionsModel::displayUnitChanged, this,
                &SendCoinsEntry::updateDisplayUnit, Qt::UniqueConnection);
    connect(ui->payAmount, &TavrinAmountField::textChanged, this, &SendCoinsEntry::payAmountChanged,
            Qt::UniqueConnection);
    clear();
}

void SendCoinsEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void SendCoinsEntry::clear()
{
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->payTo->setFocus();
    // Applies the current unit to the amount field, which a new row has not received yet.
    updateDisplayUnit();
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (model && model->optionsModel())
        ui->payAmount->changeUnit(model->optionsModel()->displayUnit());
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    ui->payTo->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (!model)
        return;
    const QString chosen =
        AddressBookPage::pickAddress(model->addressModel(), AddressBookPage::SendingBook, this);
    // An empty result means nothing was picked, so the present address is kept.
    if (chosen.isEmpty())
        return;
    ui->payTo->setText(chosen);
    ui->payAmount->setFocus();
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    if (!model || !model->addressModel())
        return;
    const QString label = model->addressModel()->labelOf(address);
    // An address without a known label leaves the field alone, so a label typed by the user is not
    // erased.
    if (!label.isEmpty())
        ui->addAsLabel->setText(label);
}

// The row does not delete itself; the send page hides it first and destroys it later.
void SendCoinsEntry::on_deleteButton_clicked()
{
    Q_EMIT removeEntry(this);
}

// Checks the amount before the address and returns after both, so one call marks both faults. An
// amount that parses but is zero or negative is refused. Without a model, the address field's own
// input check decides alone.
bool SendCoinsEntry::validate()
{
    bool fAmountOk = false;
    if (ui->payAmount->validate()) {
        fAmountOk = true;
        if (ui->payAmount->value() <= 0) {
            ui->payAmount->setValid(false);
            fAmountOk = false;
        }
    }
    bool fAddressOk = ui->payTo->hasAcceptableInput();
    if (fAddressOk && model)
        fAddressOk = model->isValidAddress(ui->payTo->text());
    if (!fAddressOk) {
        ui->payTo->setValid(false);
        return false;
    }
    return fAmountOk;
}

SendCoinsRecipient SendCoinsEntry::getValue() const
{
    SendCoinsRecipient rv;
    rv.address = ui->payTo->text();
    rv.label = ui->addAsLabel->text();
    rv.amount = ui->payAmount->value();
    const std::string text = rv.address.toStdString();
    // The length test comes first and spares shorter text the stealth check: 75 characters give
    // type 1 at once, while at 76 IsStealthAddressString decides between 2 and 1.
    rv.addressType = text.size() > 75 && IsStealthAddressString(text) ? 2 : 1;
    return rv;
}

// The address goes in first because setting it may fill in a label from the address book; the
// given label, even an empty one, then replaces that.
void SendCoinsEntry::setValue(const SendCoinsRecipient& value)
{
    ui->payTo->setText(value.address);
    ui->addAsLabel->setText(value.label);
    ui->payAmount->setValue(value.amount);
}

// A row holding just a label or an amount counts as blank, so a payment URI may overwrite it.
bool SendCoinsEntry::isBlank() const
{
    return ui->payTo->text().isEmpty();
}

void SendCoinsEntry::focusAddress()
{
    ui->payTo->setFocus();
}

QWidget* SendCoinsEntry::chainTabOrder(QWidget* prev)
{
    QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    QWidget::setTabOrder(ui->deleteButton, ui->addAsLabel);
    return ui->payAmount->chainTabOrder(ui->addAsLabel);
}
