// Filters the history rows by date range, kind, watch-only involvement, address or label text,
// smallest absolute amount and inactive states, and can cap the rows it reports. Sorting is the
// base class's. GUI thread only, like the table model it reads.
#pragma once

#include <QDateTime>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <vector>

class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    static const QDateTime EarliestDate;
    static const QDateTime LatestDate;
    static const quint32 AllTypes = 0xFFFFFFFF;
    // Every kind but RecvWithVeilmix and the four mixing steps.
    static const quint32 CommonTypes = 4223;

    static quint32 typeBit(int type) { return 1u << type; }

    enum WatchOnlyMode
    {
        AllRows = 0,
        OnlyWatchOnly = 1,
        NoWatchOnly = 2,
    };

    void setDateRange(const QDateTime& from, const QDateTime& to);
    void setAddressFilter(const QString& address);
    void setTypeMask(quint32 mask);
    void setMinimumAmount(qint64 minimum);
    void setWatchOnlyMode(WatchOnlyMode mode);
    // Takes effect at the next row count the views ask for; it does not filter again.
    void setRowLimit(int limit);
    void setInactiveShown(bool shown);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    // The base class's order, on keys read once per source row.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QDateTime fromDate;
    QDateTime toDate;
    QString addressFilter;
    quint32 typeMask;
    WatchOnlyMode watchOnlyMode;
    qint64 minimumAmount;
    int rowLimit;
    bool inactiveShown;

    // A sort compares n log n times and each read of a key builds a variant in the source, so
    // the keys of the sort column are kept by source row and read again only after the source
    // said the row changed. Kept in step by slots connected before the base class's own, so
    // they run first.
    struct SortKey
    {
        bool fRead = false;
        QVariant value;
    };
    mutable std::vector<SortKey> sortKeys;
    mutable int sortKeyColumn = -1;
    mutable int sortKeyRole = -1;
    std::vector<QMetaObject::Connection> sourceConnections;

    const QVariant& sortKey(const QModelIndex& index) const;
    void forgetSortKeys() { sortKeys.clear(); }
    void forgetSortKeys(int first, int last);
};
