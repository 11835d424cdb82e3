// The send page: recipient rows, the coin-control panel over the GUI's one coin selection, the
// mixed-funds and instant-lock switches with the balance they can spend, and the send button that
// validates the rows, unlocks the wallet, prepares the payment, asks the user with its fee and
// total, and sends. Every outcome goes out through `message`. GUI thread only; the page reaches
// the wallet through the wallet model, whose queries only try the core's locks;
// a busy chain leaves the unit and switch refreshes for later. The build and the commit run as
// the model's actions: the page shows itself busy until the attempt has ended.
#pragma once

#include "qt/sendcoinsrecipient.h"
#include "qt/walletmodel.h"
#include "util/amount.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class CCoinSelection;
class PendingSendTransaction;
class QScrollArea;
class SendCoinsEntry;

namespace Ui {
class SendCoinsDialog;
}

class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(QWidget* parent = nullptr);
    ~SendCoinsDialog() override;

    void setModel(WalletModel* model);
    // Puts a payment URI into a free row; false when it does not parse or names no base58
    // address. While a send is being confirmed a good URI is accepted but fills nothing.
    bool fillFromUri(const QString& uri);
    // Chains the rows and the buttons after prev; returns the last widget.
    QWidget* chainTabOrder(QWidget* prev);
    void reportSendStatus(WalletModel::SendOutcome outcome, const QString& feeText);
    // A send attempt is under way (built, asked or committed on the action thread).
    bool isSending() const { return fSending; }

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateTabsAndLabels();
    void setBalance(CAmount balance, CAmount stake, CAmount unconfirmedBalance,
                    CAmount immatureBalance, CAmount anonymizedBalance, CAmount watchOnlyBalance,
                    CAmount watchOnlyStake, CAmount watchUnconfBalance,
                    CAmount watchImmatureBalance);

Q_SIGNALS:
    void message(const QString& title, const QString& message, bool modal, unsigned int style);

private Q_SLOTS:
    void on_sendButton_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void updateSwiftlock();
    void coinControlFeatureChanged(bool on);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int state);
    void coinControlChangeEdited(const QString& text);
    void coinControlUpdateLabels();

private:
    // One attempt's state between its steps; the last references go to the model's action thread
    // when it ends, with the unlock lent to it.
    struct SendAttempt
    {
        std::shared_ptr<PendingSendTransaction> pending;
        std::shared_ptr<WalletModel::UnlockScope> scope;
        const CCoinSelection* selection = nullptr;
        QString feeNote;
        QStringList recipientLines;
    };
    void confirmAndSend(const QList<SendCoinsRecipient>& recipients, const QString& feeNote,
                        const QStringList& recipientLines,
                        std::shared_ptr<WalletModel::UnlockScope> scope);
    void askAndCommit(WalletModel::SendOutcome prepared);
    void sendCommitted(WalletModel::SendOutcome sent);
    void endSendAttempt();
    void setSending(bool sending);
    void fillFirstFreeRow(const SendCoinsRecipient& recipient);
    QList<SendCoinsEntry*> rows() const;
    int displayUnit() const;

    Ui::SendCoinsDialog* ui;
    // Holds the coin control summary, shown and hidden with it.
    QScrollArea* coinControlSummary = nullptr;
    WalletModel* model = nullptr;
    bool fAcceptNewRecipients = true;
    bool fSending = false;
    SendAttempt attempt;
};
