// The Qt table of the wallet's history rows: a cache of WalletTxListEntry sorted by transaction
// hash, built once and then kept in step through queued change notifications, with each row's
// status refreshed lazily when a view reads it and the core's locks are free. A notice that needs
// the locks while they are busy waits, with those after it, for a retry; the details page of a
// row answers its last reading then. GUI thread only; the wallet-signal handlers run on the
// raising thread and only queue calls.
#pragma once

#include "qt/wallettxlistentry.h"
#include "util/uint256.h"
#include "util/uisignals.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <boost/signals2/connection.hpp>

#include <string>
#include <vector>

class CBlockIndexEntry;
class CWallet;
class TransactionTablePriv;
class WalletModel;

class TransactionTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    TransactionTableModel(CWallet* wallet, WalletModel* parent);
    ~TransactionTableModel() override;

    enum ColumnId
    {
        StatusColumn = 0,
        WatchOnlyColumn = 1,
        DateColumn = 2,
        TypeColumn = 3,
        AddressColumn = 4,
        AmountColumn = 5,
    };

    enum DataRole
    {
        EntryTypeRole = Qt::UserRole,
        EntryDateRole,
        WatchOnlyFlagRole,
        WatchOnlyIconRole,
        DetailsHtmlRole,
        CounterpartyRole,
        CounterpartyLabelRole,
        NetAmountRole,
        RowIdRole,
        TxHashTextRole,
        InBalanceRole,
        PlainAmountTextRole,
        EntryStateRole,
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;

    // The roles whose values follow a row's status: what a new block can change.
    static QVector<int> statusRoles();
    // Whether reading the role in the column needs the row's status.
    static bool isStatusRole(int role, int column);
    // The status, as last read, is of a row in a block of the best chain (confirming, immature
    // or confirmed): while the chain only grows, its sort key and filter state stay.
    static bool isInBlock(const WalletTxListStatus& status);
    // The status change after new blocks, pTip the best block now. While every status shown was
    // read on the chain that ends at pTip (the chain only grew since), a row settled when last
    // read (confirmed and in the balance) keeps its icon, colours, sort key and filter state, and
    // a row in a block keeps its sort key and filter state: only the rows outside blocks are
    // announced, in at most 64 ranges (proxies re-read those alone), and statusesMoved() asks
    // the views to repaint the rest they show. Otherwise (a reorganisation) every row is
    // announced, as updateConfirmations() does.
    void updateConfirmations(const CBlockIndexEntry* pTip);

Q_SIGNALS:
    // Rows in blocks moved on (confirmations, icons, maturity) in ways no filter or sort order
    // reads: views repaint the rows they show, which reads their new statuses.
    void statusesMoved();

public Q_SLOTS:
    void updateTransaction(const QString& hash, int status, bool showTransaction);
    void updateConfirmations();
    void updateDisplayUnit();
    void updateAmountColumnTitle();

private:
    CWallet* wallet;
    WalletModel* walletModel;
    QStringList columnTitles;
    TransactionTablePriv* cache;
    // Each row's details page as last read, by row id, for while the core is busy.
    mutable QHash<QString, QString> detailsRead;
    boost::signals2::connection connTxChanged;
    boost::signals2::connection connProgress;

    int displayUnit() const;
    QString statusText(const WalletTxListEntry* row) const;
    QString dateText(const WalletTxListEntry* row) const;
    QString typeText(const WalletTxListEntry* row) const;
    QString counterpartyText(const WalletTxListEntry* row, bool tooltip) const;
    QString describeAddress(const std::string& address, bool tooltip) const;
    QString amountText(const WalletTxListEntry* row, bool brackets) const;
    QVariant statusIcon(const WalletTxListEntry* row) const;
    QVariant typeIcon(const WalletTxListEntry* row) const;
    QVariant watchOnlyIcon(const WalletTxListEntry* row) const;
    QVariant counterpartyColor(const WalletTxListEntry* row) const;
    QVariant foreground(const WalletTxListEntry* row, int column) const;
    QString rowToolTip(const WalletTxListEntry* row) const;
    QString label(const std::string& address) const;
    QString detailsHtml(const WalletTxListEntry* row) const;

    void connectWalletSignals();
    void disconnectWalletSignals();

    friend class TransactionTablePriv;
};

// One wallet notice on its way to the GUI thread.
struct TransactionNotification
{
    uint256 txHash;
    ChangeType change;
    bool listed;

    void invoke(QObject* target) const;
};

// Held while the wallet reports a long job (0 until 100); for tests and the held-notice size.
[[nodiscard]] size_t QueuedTransactionNotificationCount();
