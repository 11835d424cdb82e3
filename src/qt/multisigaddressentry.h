// One key row of the multisig address tab: a public key typed as hex, or filled from one of the
// wallet's own addresses; the row shows the key's address and its address-book label. GUI thread
// only.
#pragma once

#include <QFrame>
#include <QString>

class CPubKey;
class QLabel;
class QToolButton;
class WalletModel;

namespace Ui {
class MultisigAddressEntry;
}

class MultisigAddressEntry : public QFrame
{
    Q_OBJECT

public:
    explicit MultisigAddressEntry(QWidget* parent = nullptr);
    ~MultisigAddressEntry() override;

    void setModel(WalletModel* model);
    // The key field is not empty; whether it holds a valid key is the dialog's check.
    bool validate();
    QString getPubkey();

public Q_SLOTS:
    void setRemoveEnabled(bool enabled);
    void clear();

Q_SIGNALS:
    void removeEntry(MultisigAddressEntry* entry);

private Q_SLOTS:
    void on_pubkey_textChanged(QString pubkey);
    void on_pasteButton_clicked();
    void on_deleteButton_clicked();
    void on_address_textChanged(QString address);
    void on_addressBookButton_clicked();

private:
    Ui::MultisigAddressEntry* ui;
    WalletModel* model = nullptr;
};

// The key formed from hex text as a key row forms it: decoded up to the first character that is
// not a hex digit, then valid only at 33 bytes starting 2 or 3, or 65 starting 4, 6 or 7.
CPubKey PubKeyFromHexText(const QString& text);

// Small styling the multisig rows share: the blue tool buttons of 28 by 24 pixels and the fixed
// gap labels.
void StyleRowToolButton(QToolButton* button);
void FixGapWidth(QLabel* gap, int nWidth);
