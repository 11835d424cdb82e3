#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"
#include "qt/wallettxlistentry.h"

#include <algorithm>
#include <cstdlib>

const QDateTime TransactionFilterProxy::EarliestDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
const QDateTime TransactionFilterProxy::LatestDate =
    QDateTime::fromSecsSinceEpoch(0xFFFFFFFF, Qt::UTC);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), fromDate(EarliestDate), toDate(LatestDate),
      typeMask(CommonTypes), watchOnlyMode(AllRows), minimumAmount(0), rowLimit(-1),
      inactiveShown(true)
{
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Each role is read only when its test can reject the row: the state needs the row's
    // status and the label an address-book lookup, which a re-filter of every row would pay for
    // nothing while those filters are off.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!inactiveShown) {
        const int state = index.data(TransactionTableModel::EntryStateRole).toInt();
        if (state == WalletTxListStatus::Conflicted || state == WalletTxListStatus::NotAccepted)
            return false;
    }
    const int type = index.data(TransactionTableModel::EntryTypeRole).toInt();
    if (!(typeBit(type) & typeMask))
        return false;
    if (watchOnlyMode != AllRows) {
        const bool involvesWatchAddress =
            index.data(TransactionTableModel::WatchOnlyFlagRole).toBool();
        if (involvesWatchAddress != (watchOnlyMode == OnlyWatchOnly))
            return false;
    }
    const QDateTime datetime = index.data(TransactionTableModel::EntryDateRole).toDateTime();
    if (datetime < fromDate || datetime > toDate)
        return false;
    if (!addressFilter.isEmpty()) {
        const QString address = index.data(TransactionTableModel::CounterpartyRole).toString();
        if (!address.contains(addressFilter, Qt::CaseInsensitive) &&
            !index.data(TransactionTableModel::CounterpartyLabelRole)
                 .toString()
                 .contains(addressFilter, Qt::CaseInsensitive))
            return false;
    }
    if (minimumAmount > 0) {
        const qint64 amount =
            std::llabs(index.data(TransactionTableModel::NetAmountRole).toLongLong());
        if (amount < minimumAmount)
            return false;
    }
    return true;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    // Kept in UTC, as the rows' times are: comparing them then needs no conversion per row.
    fromDate = from.toUTC();
    toDate = to.toUTC();
    invalidateFilter();
}

void TransactionFilterProxy::setAddressFilter(const QString& address)
{
    addressFilter = address;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeMask(quint32 mask)
{
    typeMask = mask;
    invalidateFilter();
}

void TransactionFilterProxy::setMinimumAmount(qint64 minimum)
{
    minimumAmount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setWatchOnlyMode(WatchOnlyMode mode)
{
    watchOnlyMode = mode;
    invalidateFilter();
}

void TransactionFilterProxy::setRowLimit(int limit) { rowLimit = limit; }

void TransactionFilterProxy::setInactiveShown(bool shown)
{
    inactiveShown = shown;
    invalidateFilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    if (rowLimit != -1)
        return std::min(QSortFilterProxyModel::rowCount(parent), rowLimit);
    return QSortFilterProxyModel::rowCount(parent);
}
