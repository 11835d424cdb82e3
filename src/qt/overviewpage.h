// The first page of the main window: the own and watch-only balances, the six most recent
// transactions painted by TxViewDelegate, the node's alert text, the out-of-sync markers and the
// (hidden) mixing box with its status timer. It reads the wallet only through the wallet model's
// pushed balances and the transaction table. GUI thread only.
#pragma once

#include "util/amount.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QWidget>

class CVeilmixPool;
class ClientModel;
class TransactionFilterProxy;
class WalletModel;
class QTimer;

namespace Ui {
class OverviewPage;
}

// Paints one recent transaction: its icon, counterparty, date and signed amount (red when
// negative, grey and bracketed when it does not count toward the balance).
class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit TxViewDelegate(QObject* parent = nullptr) : QAbstractItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int unit = 0;
};

// The mixing box's completion bar: each part in percent of the most that can be mixed, and the
// whole, weighted 1 for denominated, the rounds for mixed and 2 for anonymized (at most 100).
// Single precision, each weighted part rounded up to hundredths.
struct VeilmixProgressParts
{
    float denominated = 0;
    float mixed = 0;
    float anonymized = 0;
    float overall = 0;
};
[[nodiscard]] VeilmixProgressParts ComputeVeilmixProgress(CAmount nDenominated,
                                                          CAmount nMixedNormalized,
                                                          CAmount nAnonymized, CAmount nMaxToMix,
                                                          int nRounds);

class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);
    ~OverviewPage() override;

    // The client model's alerts: connects its alertsChanged(QString) and shows its current
    // warnings. A template so that the page needs no more of the client model than these two.
    template <typename Model>
    void setClientModel(Model* model)
    {
        clientModel = model;
        if (!model)
            return;
        connect(model, &Model::alertsChanged, this, &OverviewPage::updateAlerts);
        updateAlerts(model->statusBarWarnings());
    }
    void setWalletModel(WalletModel* model);
    void setSyncWarningVisible(bool fShow);
    // The mixing pool the box shows and drives (the node's by default; tests give their own).
    void setMixingPool(CVeilmixPool* pool) { mixingPool = pool; }

Q_SIGNALS:
    void transactionClicked(const QModelIndex& index);

public Q_SLOTS:
    void veilmixStatus();
    void setBalance(CAmount balance, CAmount stake, CAmount unconfirmedBalance,
                    CAmount immatureBalance, CAmount anonymizedBalance, CAmount watchOnlyBalance,
                    CAmount watchOnlyStake, CAmount watchUnconfBalance,
                    CAmount watchImmatureBalance);

private Q_SLOTS:
    void toggleVeilmix();
    void veilmixAuto();
    void veilmixReset();
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);
    void updateWatchOnlyLabels(bool showWatchOnly);

private:
    void applyLook();
    void setUpMixingBox();
    void updateVeilmixProgress();
    void showAmountAndRounds(const QString& text, const QString& toolTip);

    QTimer* veilmixTimer = nullptr;
    Ui::OverviewPage* ui;
    QObject* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    CAmount cachedBalance = -1;
    CAmount cachedStake = -1;
    CAmount cachedUnconfirmed = -1;
    CAmount cachedImmature = -1;
    CAmount cachedAnonymized = 0;
    CAmount cachedWatchBalance = -1;
    CAmount cachedWatchStake = -1;
    CAmount cachedWatchUnconfirmed = -1;
    CAmount cachedWatchImmature = -1;
    int displayUnit = 0;
    TxViewDelegate* txDelegate;
    TransactionFilterProxy* recentFilter = nullptr;
    // The completed instant locks when the list was last painted.
    int lastCompletedSwiftlocks = 0;
    CVeilmixPool* mixingPool;
    // Milliseconds of the last mixing refresh that was not skipped; 0 before the first.
    int64_t nLastProgressCheckMs = 0;
};
