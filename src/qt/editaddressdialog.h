// The modal dialog that creates a receiving address (plain or stealth), adds a sending address, or
// edits an address-book entry's label (and a sending entry's address) through the address table.
// It shows the table's EditResult of a refused write and stays open. GUI thread only; the write
// runs as the wallet model's action, the dialog busy until its answer is in.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

class AddressTableModel;
class QDataWidgetMapper;

namespace Ui {
class EditAddressDialog;
}

class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        CreateReceiving = 0,
        CreateSending = 1,
        ChangeReceiving = 2,
        ChangeSending = 3,
    };

    explicit EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    void setModel(AddressTableModel* model);
    // Loads the source row into the fields.
    void showRow(int row);
    void presetAddress(const QString& address);
    QString address() const { return resultAddress; }
    // The entry is being written on the wallet model's action thread.
    bool isBusy() const { return fBusy; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

private Q_SLOTS:
    void on_EditAddressPasteButton_clicked();

private:
    // Starts the write; committed follows with the answer, a refusal shown with the model's
    // lastEditResult (or writeFailed) telling why.
    void commitRow();
    void committed(bool fCommitted);
    void setBusy(bool busy);
    void showEditError();

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* mapper;
    Mode mode;
    AddressTableModel* model = nullptr;
    QString resultAddress;
    // A write the table refused without a reason of its own (the wallet file failed).
    bool writeFailed = false;
    bool fBusy = false;
    // Which fields were enabled before the dialog went busy.
    QHash<QWidget*, bool> enabledWhenIdle;
};
