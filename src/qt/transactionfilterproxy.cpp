/*
 * Each setter stores one criterion and has the base class filter again, except the row limit,
 * which is applied when rows are counted. filterAcceptsRow checks a source row against the
 * criteria and stops at the first that rejects it. Sorting runs through lessThan, which takes its
 * keys from a cache indexed by source row. setSourceModel ties that cache to the source's change
 * signals, so a source has to report its changes properly for the order to stay right.
 */
#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"
#include "qt/wallettxlistentry.h"

#include <algorithm>
#include <cstdlib>

// The widest range the filter starts with: the epoch up to the largest 32-bit count of seconds, in
// the year 2106. Both ends are inclusive.
const QDateTime TransactionFilterProxy::EarliestDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
const QDateTime TransactionFilterProxy::LatestDate =
    QDateTime::fromSecsSinceEpoch(0xFFFFFFFF, Qt::UTC);

// The starting values leave most tests off: a minimum of 0 and a limit of -1 mean none. The kind
// mask is the exception, as it already hides the kinds outside CommonTypes.
TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent),
      fromDate(EarliestDate),
      toDate(LatestDate),
      typeMask(CommonTypes),
      watchOnlyMode(AllRows),
      minimumAmount(0),
      rowLimit(-1),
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
    // Kind 3 has bit 8, which is in the mask 4223 (bits 0 to 6 and 12), so the row stays. Kind 7
    // has bit 128, which is not, so the row goes.
    if (!(typeBit(type) & typeMask))
        return false;
    if (watchOnlyMode != AllRows) {
        const bool involvesWatchAddress =
            index.data(TransactionTableModel::WatchOnlyFlagRole).toBool();
        // With the mode narrowed to two values, the row's flag must equal "only watch-only is
        // wanted".
        if (involvesWatchAddress != (watchOnlyMode == OnlyWatchOnly))
            return false;
    }
    const QDateTime datetime = index.data(TransactionTableModel::EntryDateRole).toDateTime();
    if (datetime < fromDate || datetime > toDate)
        return false;
    if (!addressFilter.isEmpty()) {
        const QString address = index.data(TransactionTableModel::CounterpartyRole).toString();
        // The label is looked up just when the address itself does not contain the text. A match
        // in either keeps the row.
        if (!address.contains(addressFilter, Qt::CaseInsensitive) &&
            !index.data(TransactionTableModel::CounterpartyLabelRole)
                 .toString()
                 .contains(addressFilter, Qt::CaseInsensitive))
            return false;
    }
    if (minimumAmount > 0) {
        // Payments sent are negative, so the size is compared: -5 passes a minimum of 3.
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

// Matches any part of the address or label, ignoring case. An empty text switches the test off.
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

void TransactionFilterProxy::setRowLimit(int limit)
{
    rowLimit = limit;
}

void TransactionFilterProxy::setInactiveShown(bool shown)
{
    inactiveShown = shown;
    invalidateFilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    // The cap hides rows from the end of the sorted order: with 10 accepted rows and a limit of 3
    // the views see the first 3. The base class still maps and sorts all 10.
    if (rowLimit != -1)
        return std::min(QSortFilterProxyModel::rowCount(parent), rowLimit);
    return QSortFilterProxyModel::rowCount(parent);
}

// Drops the connections to the former source before making new ones, or its signals would go on
// editing keys that now belong to another model. A null model leaves the proxy without
// connections.
void TransactionFilterProxy::setSourceModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : sourceConnections)
        disconnect(connection);
    sourceConnections.clear();
    forgetSortKeys();
    if (model) {
        auto changed = [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QVector<int>& roles) {
            // Keys are dropped just when the change touches the cached column and role. An empty
            // role list means that any role may have changed.
            if (topLeft.column() <= sortKeyColumn && sortKeyColumn <= bottomRight.column() &&
                (roles.isEmpty() || roles.contains(sortKeyRole)))
                forgetSortKeys(topLeft.row(), bottomRight.row());
        };
        auto inserted = [this](const QModelIndex& parent, int first, int last) {
            // Blank keys are put in so that the later ones move along with their rows: inserting
            // rows 2 and 3 moves the key of old row 2 to place 4. An insertion beyond the cached
            // rows clears the cache instead.
            if (!parent.isValid() && static_cast<size_t>(first) <= sortKeys.size())
                sortKeys.insert(sortKeys.begin() + first, static_cast<size_t>(last - first + 1),
                                SortKey());
            else
                forgetSortKeys();
        };
        auto removed = [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid() && static_cast<size_t>(last) < sortKeys.size())
                sortKeys.erase(sortKeys.begin() + first, sortKeys.begin() + last + 1);
            else
                forgetSortKeys();
        };
        // Moves, layout changes and resets renumber rows in ways the cache cannot follow, so it
        // starts afresh.
        auto forget = [this] { forgetSortKeys(); };
        sourceConnections = {
            connect(model, &QAbstractItemModel::dataChanged, this, changed),
            connect(model, &QAbstractItemModel::rowsInserted, this, inserted),
            connect(model, &QAbstractItemModel::rowsRemoved, this, removed),
            connect(model, &QAbstractItemModel::rowsMoved, this, forget),
            connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget),
            connect(model, &QAbstractItemModel::layoutChanged, this, forget),
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget),
            connect(model, &QAbstractItemModel::modelReset, this, forget),
        };
    }
    // Comes last because Qt runs slots in the order they were connected. If the base class's ran
    // first, it would sort changed rows by their old keys.
    QSortFilterProxyModel::setSourceModel(model);
}

// Marks the keys of rows first to last, inclusive, for reading again, limited to the part of the
// list that exists. The entries stay in place so that the other rows keep their position.
void TransactionFilterProxy::forgetSortKeys(int first, int last)
{
    const int nEnd = std::min(last + 1, static_cast<int>(sortKeys.size()));
    for (int row = std::max(first, 0); row < nEnd; row++)
        sortKeys[static_cast<size_t>(row)].fRead = false;
}

// The reference points into the vector. lessThan holds two of them at once, which works because
// its first call already sizes the list to the source's row count and settles column and role, so
// the second neither clears nor grows it.
const QVariant& TransactionFilterProxy::sortKey(const QModelIndex& index) const
{
    if (index.column() != sortKeyColumn || sortRole() != sortKeyRole) {
        sortKeys.clear();
        sortKeyColumn = index.column();
        sortKeyRole = sortRole();
    }
    // Inserted and removed rows keep the list in step; only the first read sizes it.
    const size_t nRow = static_cast<size_t>(index.row());
    if (nRow >= sortKeys.size())
        sortKeys.resize(std::max(static_cast<size_t>(sourceModel()->rowCount()), nRow + 1));
    SortKey& key = sortKeys[nRow];
    if (!key.fRead) {
        key.value = index.data(sortKeyRole);
        key.fRead = true;
    }
    return key.value;
}

// Handles the common case, two top-level cells of one column with integer or text keys of the same
// type. Anything else goes to the base class, which reads the values itself.
bool TransactionFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (left.parent().isValid() || right.parent().isValid() || left.column() != right.column())
        return QSortFilterProxyModel::lessThan(left, right);
    const QVariant& a = sortKey(left);
    const QVariant& b = sortKey(right);
    const int type = a.userType();
    if (type != b.userType())
        return QSortFilterProxyModel::lessThan(left, right);
    switch (type) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return a.toLongLong() < b.toLongLong();
        case QMetaType::QString: {
            // The stored texts themselves: a copy per comparison costs as much as the compare.
            const QString& textA = *static_cast<const QString*>(a.constData());
            const QString& textB = *static_cast<const QString*>(b.constData());
            if (isSortLocaleAware())
                return QString::localeAwareCompare(textA, textB) < 0;
            return QString::compare(textA, textB, sortCaseSensitivity()) < 0;
        }
        default:
            return QSortFilterProxyModel::lessThan(left, right);
    }
}
