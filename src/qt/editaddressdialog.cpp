/*
 * Creates or edits one address book entry, with the mode fixing which fields are shown and
 * enabled. A mapper fills the fields from the table's row, but saving goes through the table
 * model's asynchronous actions instead. accept() starts the write and locks the dialog; the
 * model's answer unlocks it and either closes it or explains the failure. setModel() has to come
 * before showRow(), and the edit modes save to the row chosen there.
 */
#include "qt/editaddressdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/promptseam.h"
#include "ui_editaddressdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDataWidgetMapper>

EditAddressDialog::EditAddressDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::EditAddressDialog), mapper(nullptr), mode(modeIn)
{
    ui->setupUi(this);
    GUIUtil::configureAddressEdit(ui->addressEdit, this);

    switch (mode) {
        case CreateReceiving:
            setWindowTitle(tr("New receiving address"));
            ui->addressEdit->setEnabled(false);
            ui->addressEdit->setVisible(false);
            // The wallet makes the address: its caption and paste button would stand beside
            // nothing.
            ui->label_2->setVisible(false);
            ui->EditAddressPasteButton->setVisible(false);
            ui->stealthCB->setEnabled(true);
            ui->stealthCB->setVisible(true);
            break;
        case CreateSending:
            setWindowTitle(tr("New sending address"));
            ui->stealthCB->setVisible(false);
            break;
        case ChangeReceiving:
            setWindowTitle(tr("Edit receiving address"));
            // The address of an existing receiving entry is shown but cannot be changed; only its
            // label can.
            ui->addressEdit->setEnabled(false);
            ui->addressEdit->setVisible(true);
            ui->stealthCB->setEnabled(false);
            ui->stealthCB->setVisible(true);
            break;
        case ChangeSending:
            setWindowTitle(tr("Edit sending address"));
            ui->stealthCB->setVisible(false);
            break;
    }

    mapper = new QDataWidgetMapper(this);
    // Manual submit keeps the mapper from writing a field to the model as soon as it loses focus.
    // Edits reach the table only through commitRow().
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

EditAddressDialog::~EditAddressDialog()
{
    // The form object is no QObject child and needs deleting here; the mapper has the dialog as
    // parent and goes with it.
    delete ui;
}

// With a null model the fields stay unmapped and accept() does nothing.
void EditAddressDialog::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;
    mapper->setModel(model);
    mapper->addMapping(ui->labelEdit, AddressTableModel::LabelColumn);
    mapper->addMapping(ui->addressEdit, AddressTableModel::AddressColumn);
    mapper->addMapping(ui->stealthCB, 2);
}

// The row also becomes the mapper's current index, which commitRow() reads back as the row to
// edit.
void EditAddressDialog::showRow(int row)
{
    mapper->setCurrentIndex(row);
}

void EditAddressDialog::presetAddress(const QString& addressIn)
{
    // The preset address already stands as the result, before anything is saved; a commit that
    // succeeds replaces it.
    resultAddress = addressIn;
    ui->addressEdit->setText(addressIn);
}

void EditAddressDialog::on_EditAddressPasteButton_clicked()
{
    ui->addressEdit->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

// Locks the fields while a write is under way and afterwards restores what the mode had set. For a
// receiving address being edited, the address field was disabled before and stays disabled.
void EditAddressDialog::setBusy(bool busy)
{
    fBusy = busy;
    ui->buttonBox->setEnabled(!busy);
    const std::initializer_list<QWidget*> fields = {ui->labelEdit, ui->addressEdit, ui->stealthCB,
                                                    ui->EditAddressPasteButton};
    if (busy) {
        // Must not run twice in a row with true: the second pass would record the locked fields as
        // their normal state. The fBusy check in accept() prevents that.
        enabledWhenIdle.clear();
        for (QWidget* widget : fields)
            enabledWhenIdle.insert(widget, widget->isEnabled());
    }
    for (QWidget* widget : fields)
        widget->setEnabled(!busy && enabledWhenIdle.value(widget, true));
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void EditAddressDialog::committed(bool fCommitted)
{
    // Unlocks first, so that after a failure the user can correct the fields and try again.
    setBusy(false);
    if (fCommitted) {
        // Calls the base class directly, because this dialog's own accept() would start another
        // write.
        QDialog::accept();
        return;
    }
    showEditError();
}

// Writes the label, then the address, and stops at the first write the table refuses for a
// reason: the user sees why instead of a dialog that closes over a lost edit. An unchanged field
// is no refusal.
void EditAddressDialog::commitRow()
{
    // Cleared so that a write failure from an earlier attempt does not choose the message for this
    // one.
    writeFailed = false;
    // Before the action: an answer given at once (nothing to write) ends the wait again.
    setBusy(true);
    switch (mode) {
        case CreateReceiving:
        case CreateSending:
            model->addAddressAction(mode == CreateSending ? AddressTableModel::SendingType
                                                          : AddressTableModel::ReceivingType,
                                    ui->labelEdit->text(), ui->addressEdit->text(),
                                    ui->stealthCB->isChecked() ? 2 : 1, this,
                                    [this](const QString& added) {
                                        // An empty address is the sign of failure when adding.
                                        // writeFailed stays false, so showEditError() takes the
                                        // reason from the model's last edit result.
                                        resultAddress = added;
                                        committed(!resultAddress.isEmpty());
                                    });
            break;
        case ChangeReceiving:
        case ChangeSending: {
            const int row = mapper->currentIndex();
            // Read once and captured, so the result is the very address handed to the model,
            // whenever the answer arrives.
            const QString newAddress = ui->addressEdit->text();
            model->editRowAction(row, ui->labelEdit->text(), newAddress, this,
                                 [this, newAddress](bool fWritten, bool fWriteFailed) {
                                     writeFailed = fWriteFailed;
                                     // A refused edit leaves the earlier result in place.
                                     if (fWritten)
                                         resultAddress = newAddress;
                                     committed(fWritten && !resultAddress.isEmpty());
                                 });
            break;
        }
    }
}

// A failed save is tested first and hides the model's edit result. Failures of the wallet are
// shown as critical, entries the user can correct as warnings.
void EditAddressDialog::showEditError()
{
    const QString text = ui->addressEdit->text();
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString message;
    if (writeFailed) {
        icon = QMessageBox::Critical;
        message = tr("The address book entry could not be saved.");
    } else {
        switch (model->lastEditResult()) {
            case AddressTableModel::EditInvalidAddress:
                message =
                    tr("The entered address \"%1\" is not a valid Pelmora address.").arg(text);
                break;
            case AddressTableModel::EditDuplicateAddress:
                message =
                    tr("The entered address \"%1\" is already in the address book.").arg(text);
                break;
            case AddressTableModel::EditUnlockFailed:
                icon = QMessageBox::Critical;
                message = tr("Could not unlock wallet.");
                break;
            case AddressTableModel::EditKeyGenerationFailed:
                icon = QMessageBox::Critical;
                message = tr("New key generation failed.");
                break;
            case AddressTableModel::EditOk:
            case AddressTableModel::EditUnchanged:
                // Neither result is an error to explain, so no message appears and the dialog
                // stays open.
                return;
        }
    }
    PromptSeam::messageBox(this, icon, windowTitle(), message, QMessageBox::Ok, QMessageBox::Ok);
}

// Does not close the dialog itself: that happens in committed(), once the model has answered.
// Pressing OK again during the wait is ignored.
void EditAddressDialog::accept()
{
    if (!model || fBusy)
        return;
    commitRow();
}

void EditAddressDialog::reject()
{
    // The entry is being written: the dialog closes with the wallet's answer.
    if (fBusy)
        return;
    QDialog::reject();
}
