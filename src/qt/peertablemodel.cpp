/*
 * Keeps a sorted snapshot of the connected peers and serves it to the view. A refresh, from the
 * timer, a sort or the constructor, has the cache copy the statistics under cs_vNodes, add chain
 * state under cs_main, sort, and rebuild the map from node id to row. Reads for display use only
 * that snapshot and take no lock. Disconnecting and banning work on the live nodes instead, so
 * their effect shows at a later reload.
 */
#include "qt/peertablemodel.h"

#include "chain/blockindex.h"
#include "net/bans.h"
#include "net/net.h"
#include "net/netaddress.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "util/sync.h"

#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

bool PeerRowOrder::operator()(const PeerTableEntry& left, const PeerTableEntry& right) const
{
    // Descending order swaps the operands instead of negating the result: equal keys still compare
    // false both ways, which std::stable_sort requires.
    const CNodeStatistics& a = order == Qt::DescendingOrder ? right.statistics : left.statistics;
    const CNodeStatistics& b = order == Qt::DescendingOrder ? left.statistics : right.statistics;
    switch (column) {
        case PeerTableModel::Address:
            return TextBytesBefore(a.addrName, b.addrName);
        case PeerTableModel::Subversion:
            return TextBytesBefore(a.cleanSubVer, b.cleanSubVer);
        case PeerTableModel::Ping:
            return a.dPingTime < b.dPingTime;
        default:
            return false;
    }
}

class PeerTableCache
{
public:
    // Held by pointer, so sorting moves pointers and not whole statistics records.
    std::vector<std::unique_ptr<PeerTableEntry>> rows;
    int sortColumnIndex = -1;
    Qt::SortOrder sortDirection = Qt::AscendingOrder;
    std::map<int, int> rowByNodeId;

    // False when cs_vNodes was busy: the rows are the previous ones.
    bool reload()
    {
        {
            // Nothing has been changed yet at this point, so giving up leaves rows, order and map
            // consistent with each other.
            TRY_LOCK(cs_vNodes, lockNodes);
            if (!lockNodes)
                return false;
            // The entries of the last reload are written over, keeping their text buffers. A
            // node asked to close (banned or disconnected) has left as far as the user is
            // concerned, though the network thread may not have dropped it yet.
            size_t nCount = 0;
            for (CNode* pnode : vNodes) {
                if (pnode->fCloseRequested)
                    continue;
                if (rows.size() <= nCount)
                    rows.push_back(std::make_unique<PeerTableEntry>());
                PeerTableEntry& entry = *rows[nCount++];
                // A reused entry may have described another node, and the chain lock below may be
                // missed, so old state has to be wiped here.
                entry.stateStatistics = CNodeChainStats();
                entry.stateAvailable = false;
                pnode->FillStatistics(entry.statistics);
            }
            // Drops the surplus entries: with five old rows and three open peers, the last two go.
            rows.resize(nCount);
        }
        {
            // Tried only after cs_vNodes is released, so this function never holds both locks. If
            // cs_main is busy the reload still succeeds, with stateAvailable false in every row.
            TRY_LOCK(cs_main, lockMain);
            if (lockMain) {
                for (auto& entry : rows)
                    entry->stateAvailable =
                        CopyPeerState(entry->statistics.nodeid, entry->stateStatistics);
            }
        }
        // The rows were just refilled in vNodes order, so each reload must sort again; peers with
        // equal keys keep that order. A negative column means no sorting.
        if (sortColumnIndex >= 0) {
            const PeerRowOrder before(sortColumnIndex, sortDirection);
            std::stable_sort(
                rows.begin(), rows.end(),
                [&before](const std::unique_ptr<PeerTableEntry>& a,
                          const std::unique_ptr<PeerTableEntry>& b) { return before(*a, *b); });
        }
        // Built after the sort, since it records final row numbers.
        rowByNodeId.clear();
        for (int row = 0; row < static_cast<int>(rows.size()); ++row)
            rowByNodeId.emplace(rows[row]->statistics.nodeid, row);
        return true;
    }
};

PeerTableModel::PeerTableModel(ClientModel* parent)
    : KeyedTableModel(parent), owner(parent), cache(std::make_unique<PeerTableCache>())
{
    // The order must match ColumnIndex, whose values data() uses to pick a column's text.
    headers << tr("Address/Hostname") << tr("User Agent") << tr("Ping Time");
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &PeerTableModel::refresh);
    refreshTimer->setInterval(250);
    // Tries a first fill at once; the timer is only configured here and runs from
    // startRefreshing().
    refresh();
}

PeerTableModel::~PeerTableModel() = default;

void PeerTableModel::startRefreshing()
{
    refreshTimer->start();
}

void PeerTableModel::stopRefreshing()
{
    refreshTimer->stop();
}

int PeerTableModel::entryCount() const
{
    return static_cast<int>(cache->rows.size());
}

const PeerTableEntry* PeerTableModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return cache->rows[row].get();
}

int PeerTableModel::rowOfNode(int nodeId) const
{
    const auto it = cache->rowByNodeId.find(nodeId);
    return it == cache->rowByNodeId.end() ? -1 : it->second;
}

QVariant PeerTableModel::data(const QModelIndex& index, int role) const
{
    const PeerTableEntry* entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry || role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
        case Address:
            return QString::fromStdString(entry->statistics.addrName);
        case Subversion:
            return QString::fromStdString(entry->statistics.cleanSubVer);
        case Ping:
            return GUIUtil::formatPingSeconds(entry->statistics.dPingTime);
        default:
            return QVariant();
    }
}

// If the reload finds cs_vNodes busy, the rows keep their old order, but the stored choice applies
// at the next successful reload.
void PeerTableModel::sort(int column, Qt::SortOrder order)
{
    cache->sortColumnIndex = column;
    cache->sortDirection = order;
    refresh();
}

// Gives the base class three steps: the node id of a row, the reload, and the row of a node id.
// The value -1 stands for "none" in both directions.
void PeerTableModel::refresh()
{
    refreshFollowingKeys<int>(
        [this](int row) {
            const PeerTableEntry* entry = entryAt(row);
            return entry ? entry->statistics.nodeid : -1;
        },
        [this] { return cache->reload(); },
        [this](int nodeId) { return nodeId < 0 ? -1 : rowOfNode(nodeId); });
}

bool PeerTableModel::disconnectPeer(const std::string& strName)
{
    // The node stays listed (and alive) while cs_vNodes is held.
    LOCK(cs_vNodes);
    CNode* pnode = strName.empty() ? nullptr : FindNodeByName(strName);
    if (!pnode)
        return false;
    pnode->CloseAndDisconnect();
    return true;
}

bool PeerTableModel::banPeer(const std::string& strName, int nSeconds)
{
    {
        LOCK(cs_vNodes);
        CNode* pnode = strName.empty() ? nullptr : FindNodeByName(strName);
        if (!pnode)
            return false;
        // The port is split off because the ban covers the host alone; nPort is not used further.
        int nPort = 0;
        std::string strHost;
        SplitHostPortText(strName, nPort, strHost);
        BanAddress(CNetAddr(strHost, false), BAN_REASON_MANUAL, nSeconds, false);
        // The next successful reload leaves out a node with this flag, even while it is still in
        // vNodes.
        pnode->fCloseRequested = true;
    }
    // Runs after the block above has released cs_vNodes, so this function does not keep the node
    // list locked while saving.
    SaveBanList();
    return true;
}
