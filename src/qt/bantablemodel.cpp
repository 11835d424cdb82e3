#include "qt/bantablemodel.h"

#include "qt/clientmodel.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <vector>

bool BanRowOrder::operator()(const BanTableEntry& left, const BanTableEntry& right) const
{
    const BanTableEntry& a = order == Qt::DescendingOrder ? right : left;
    const BanTableEntry& b = order == Qt::DescendingOrder ? left : right;
    switch (column) {
        case BanTableModel::Address:
            return TextBytesBefore(a.subnet.ToString(), b.subnet.ToString());
        case BanTableModel::Bantime:
            return a.ban.nBannedUntil < b.ban.nBannedUntil;
        default:
            return false;
    }
}

class BanTableCache
{
public:
    std::vector<std::unique_ptr<BanTableEntry>> rows;
    int sortColumnIndex = -1;
    Qt::SortOrder sortDirection = Qt::AscendingOrder;

    void reload()
    {
        BanMap banMap;
        GetBanMap(banMap);
        rows.clear();
        rows.reserve(banMap.size());
        for (const auto& [subnet, ban] : banMap)
            rows.push_back(std::make_unique<BanTableEntry>(BanTableEntry{subnet, ban}));
        if (sortColumnIndex >= 0) {
            const BanRowOrder before(sortColumnIndex, sortDirection);
            std::stable_sort(
                rows.begin(), rows.end(),
                [&before](const std::unique_ptr<BanTableEntry>& a,
                          const std::unique_ptr<BanTableEntry>& b) { return before(*a, *b); });
        }
    }

    int rowOfSubnet(const CSubnet& subnet) const
    {
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row]->subnet == subnet)
                return static_cast<int>(row);
        }
        return -1;
    }
};

BanTableModel::BanTableModel(ClientModel* parent)
    : KeyedTableModel(parent), owner(parent), cache(std::make_unique<BanTableCache>())
{
    headers << tr("IP/Netmask") << tr("Banned Until");
    refresh();
}

BanTableModel::~BanTableModel() = default;

int BanTableModel::entryCount() const
{
    return static_cast<int>(cache->rows.size());
}

const BanTableEntry* BanTableModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return cache->rows[row].get();
}

bool BanTableModel::hasEntries() const
{
    return !cache->rows.empty();
}

QVariant BanTableModel::data(const QModelIndex& index, int role) const
{
    const BanTableEntry* entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry || role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
        case Address:
            return QString::fromStdString(entry->subnet.ToString());
        case Bantime:
            return QLocale::system().toString(
                QDateTime::fromSecsSinceEpoch(entry->ban.nBannedUntil), QLocale::LongFormat);
        default:
            return QVariant();
    }
}

void BanTableModel::sort(int column, Qt::SortOrder order)
{
    cache->sortColumnIndex = column;
    cache->sortDirection = order;
    refresh();
}

void BanTableModel::refresh()
{
    refreshFollowingKeys<CSubnet>(
        [this](int row) {
            const BanTableEntry* entry = entryAt(row);
            return entry ? entry->subnet : CSubnet();
        },
        [this] {
            cache->reload();
            return true;
        },
        [this](const CSubnet& subnet) {
            return subnet.IsValid() ? cache->rowOfSubnet(subnet) : -1;
        });
}

bool BanTableModel::unban(const QString& strSubnet)
{
    const CSubnet subnet(strSubnet.toStdString(), false);
    if (!subnet.IsValid())
        return false;
    UnbanSubnet(subnet);
    SaveBanList();
    return true;
}
