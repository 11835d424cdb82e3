// The multisig window's lists of like rows: the rows of a layout in layout order, and emptying a
// layout of its rows. GUI thread only.
#pragma once

#include <QLayout>
#include <QWidget>

#include <vector>

template <typename Row>
std::vector<Row*> RowsOf(QLayout* layout)
{
    std::vector<Row*> rows;
    for (int i = 0; i < layout->count(); i++)
        if (auto* row = qobject_cast<Row*>(layout->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

inline void DeleteRows(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}
