// Filters the history rows by date range, kind, watch-only involvement, address or label text,
// smallest absolute amount and inactive states, and can cap the rows it reports. Sorting is the
// base class's. GUI thread only, like the table model it reads.
#pragma once

#include <QDateTime>
#include <QSortFilterProxyModel>

#include <cstdint>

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

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QDateTime fromDate;
    QDateTime toDate;
    QString addressFilter;
    quint32 typeMask;
    WatchOnlyMode watchOnlyMode;
    qint64 minimumAmount;
    int rowLimit;
    bool inactiveShown;
};
