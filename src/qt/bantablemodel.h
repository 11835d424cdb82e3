// The Qt table of the node's bans: a private copy of the ban map, taken on every refresh (at
// creation, on the node's ban-list notice, after the console's own bans and on sorting). Rows are
// looked up by row number; a refresh carries persistent indexes over to the same subnet's new row.
// GUI thread only.
#pragma once

#include "net/bans.h"
#include "net/netaddress.h"

#include "qt/keyedtablemodel.h"

#include <memory>

class BanTableCache;
class ClientModel;

struct BanTableEntry
{
    CSubnet subnet;
    CBanRecord ban;
};

// Whether a goes before b when sorting by the column (0 subnet text, 1 end of the ban) in the
// order; any other column has no order.
class BanRowOrder
{
public:
    BanRowOrder(int column, Qt::SortOrder order) : column(column), order(order) {}
    bool operator()(const BanTableEntry& a, const BanTableEntry& b) const;

private:
    int column;
    Qt::SortOrder order;
};

class BanTableModel : public KeyedTableModel
{
    Q_OBJECT

public:
    explicit BanTableModel(ClientModel* parent = nullptr);
    ~BanTableModel() override;

    enum ColumnIndex
    {
        Address = 0,
        Bantime = 1,
    };

    // The entry of the row as the last reload left it (valid until the next refresh), or null.
    const BanTableEntry* entryAt(int row) const;
    bool hasEntries() const;
    // Lifts the ban on the subnet written as text and saves the ban list; false for a text that
    // names no subnet.
    bool unban(const QString& strSubnet);

    QVariant data(const QModelIndex& index, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

public Q_SLOTS:
    void refresh();

protected:
    int entryCount() const override;

private:
    ClientModel* owner;
    std::unique_ptr<BanTableCache> cache;
};
