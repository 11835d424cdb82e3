// The base of the GUI's cached table models (peers, bans): rows answered from a private copy by
// row number, headers from a list, and a refresh that carries every persistent index (a view's
// selection and current cell) over to the row its key has after the reload. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <string>
#include <vector>

// Byte order of two texts, the shorter first on a common prefix.
bool TextBytesBefore(const std::string& a, const std::string& b);

class KeyedTableModel : public QAbstractTableModel
{
public:
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    explicit KeyedTableModel(QObject* parent) : QAbstractTableModel(parent) {}

    // The rows the cache holds.
    virtual int entryCount() const = 0;

    // Announces a layout change around reload(), which returns false when it kept the rows as
    // they were. keyOf(row) is the key of a row before the reload; rowOf(key) its row after, or
    // -1 when it has gone (its persistent indexes become invalid).
    template <typename Key, typename KeyOf, typename Reload, typename RowOf>
    void refreshFollowingKeys(KeyOf keyOf, Reload reload, RowOf rowOf)
    {
        Q_EMIT layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        std::vector<Key> keys;
        keys.reserve(before.size());
        for (const QModelIndex& index : before)
            keys.push_back(keyOf(index.row()));
        if (reload()) {
            QModelIndexList after;
            after.reserve(before.size());
            for (int i = 0; i < before.size(); ++i) {
                const int row = rowOf(keys[i]);
                after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
            }
            changePersistentIndexList(before, after);
        }
        Q_EMIT layoutChanged();
    }

    QStringList headers;
};
