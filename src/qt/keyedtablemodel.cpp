/*
 * Answers the parts of a table model that do not depend on what a row holds: counts, indexes,
 * headers and flags. Subclasses supply entryCount and fill headers, and both bound every index
 * made here.
 */
#include "qt/keyedtablemodel.h"

#include <algorithm>

bool TextBytesBefore(const std::string& a, const std::string& b)
{
    // Plain char may be signed, and then the byte 0xC3 would count as -61 and sort before "a".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

int KeyedTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so any valid parent has no rows.
    return parent.isValid() ? 0 : entryCount();
}

int KeyedTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

// Columns are checked too: a view asks for the cell beyond the last one and must get nothing.
QModelIndex KeyedTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= entryCount() || column < 0 ||
        column >= headers.size())
        return QModelIndex();
    return createIndex(row, column);
}

QVariant KeyedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers.size())
        return headers[section];
    return QVariant();
}

Qt::ItemFlags KeyedTableModel::flags(const QModelIndex& index) const
{
    // An index kept from before a reload may point past the shorter cache.
    if (!index.isValid() || index.row() >= entryCount())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
