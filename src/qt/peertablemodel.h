// The Qt table of the connected peers: private copies of each peer's statistics, taken under
// try-locks on every refresh, so a busy network or chain thread never stalls the window. Rows are
// looked up by row number; a refresh carries persistent indexes (a view's selection) over to the
// same node's new row. GUI thread only.
#pragma once

#include "net/node.h"
#include "validation/blockpeers.h"

#include "qt/keyedtablemodel.h"

#include <memory>

class ClientModel;
class PeerTableCache;
class QTimer;

struct PeerTableEntry
{
    CNodeStatistics statistics;
    CNodeChainStats stateStatistics;
    // CopyPeerState filled stateStatistics in the last reload.
    bool stateAvailable = false;
};

// Whether a goes before b when sorting by the column (0 address, 1 user agent, 2 ping time) in
// the order; any other column has no order.
class PeerRowOrder
{
public:
    PeerRowOrder(int column, Qt::SortOrder order) : column(column), order(order) {}
    bool operator()(const PeerTableEntry& a, const PeerTableEntry& b) const;

private:
    int column;
    Qt::SortOrder order;
};

class PeerTableModel : public KeyedTableModel
{
    Q_OBJECT

public:
    explicit PeerTableModel(ClientModel* parent = nullptr);
    ~PeerTableModel() override;

    enum ColumnIndex
    {
        Address = 0,
        Subversion = 1,
        Ping = 2,
    };

    // The entry of the row as the last reload left it (valid until the next refresh), or null.
    const PeerTableEntry* entryAt(int row) const;
    // The row of the node at the last reload, or -1.
    int rowOfNode(int nodeId) const;
    void startRefreshing();
    void stopRefreshing();
    // Closes the connection of the peer named "host:port"; false when no such peer is listed.
    bool disconnectPeer(const std::string& strName);
    // Bans the host of the peer named "host:port" for nSeconds, asks its connection to close and
    // saves the ban list; false (and no ban) when no such peer is listed.
    bool banPeer(const std::string& strName, int nSeconds);

    QVariant data(const QModelIndex& index, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

public Q_SLOTS:
    void refresh();

protected:
    int entryCount() const override;

private:
    ClientModel* owner;
    std::unique_ptr<PeerTableCache> cache;
    QTimer* refreshTimer;
};
