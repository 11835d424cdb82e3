// One recipient row of a payment: the address, the label it goes into the address book under,
// and the amount, with paste, address-book and remove buttons. It checks and marks its own
// fields and turns its content into a SendCoinsRecipient and back; the send page and the
// multisig spend stack any number of them. GUI thread only.
#pragma once

#include "qt/sendcoinsrecipient.h"

#include <QFrame>

class WalletModel;

namespace Ui {
class SendCoinsEntry;
}

class SendCoinsEntry : public QFrame
{
    Q_OBJECT

public:
    explicit SendCoinsEntry(QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    // Also empties the row.
    void setModel(WalletModel* model);
    // Marks every faulty field; true when the row can be paid.
    bool validate();
    SendCoinsRecipient getValue() const;
    void setValue(const SendCoinsRecipient& value);
    // True when the address field is empty.
    bool isBlank() const;
    void focusAddress();
    // Chains the row's fields after prev; returns the last one for the next row.
    QWidget* chainTabOrder(QWidget* prev);

public Q_SLOTS:
    void setRemoveEnabled(bool enabled);
    void clear();

Q_SIGNALS:
    void removeEntry(SendCoinsEntry* entry);
    void payAmountChanged();

private Q_SLOTS:
    void on_deleteButton_clicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

private:
    Ui::SendCoinsEntry* ui;
    WalletModel* model = nullptr;
};
