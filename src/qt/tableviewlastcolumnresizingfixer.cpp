/*
 * Fits a table's columns to its header by giving one column the width the others leave. The
 * owner's fitColumnToView call starts it and hooks up the header signals, which the constructor
 * does not; from then on the two slots react to drags and layout changes. Disconnecting before
 * each connect keeps a single connection per signal, as Qt would otherwise call a slot once per
 * duplicate.
 */
#include "qt/tableviewlastcolumnresizingfixer.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace GUIUtil {

TableViewLastColumnResizingFixer::TableViewLastColumnResizingFixer(QTableView* viewIn,
                                                                   int minLastWidthIn,
                                                                   int minAnyWidthIn)
    : view(viewIn), minLastWidth(minLastWidthIn), minAnyWidth(minAnyWidthIn)
{
    // Read once, so the view needs its model, with at least two columns, before this object is
    // built.
    nColumns = header()->count();
    lastColumn = nColumns - 1;
    previousColumn = nColumns - 2;
    header()->setMinimumSectionSize(minAnyWidth);
    setColumnResizeMode(previousColumn, QHeaderView::Interactive);
    setColumnResizeMode(lastColumn, QHeaderView::Interactive);
}

QHeaderView* TableViewLastColumnResizingFixer::header() const
{
    return view->horizontalHeader();
}

void TableViewLastColumnResizingFixer::connectHeaderSignals()
{
    connect(header(), &QHeaderView::sectionResized, this,
            &TableViewLastColumnResizingFixer::on_sectionResized);
    connect(header(), &QHeaderView::geometriesChanged, this,
            &TableViewLastColumnResizingFixer::on_geometriesChanged);
}

// The fixer's own resizes must not come back to it.
void TableViewLastColumnResizingFixer::disconnectHeaderSignals()
{
    disconnect(header(), &QHeaderView::sectionResized, this,
               &TableViewLastColumnResizingFixer::on_sectionResized);
    disconnect(header(), &QHeaderView::geometriesChanged, this,
               &TableViewLastColumnResizingFixer::on_geometriesChanged);
}

void TableViewLastColumnResizingFixer::setColumnResizeMode(int logicalIndex, int mode)
{
    header()->setSectionResizeMode(logicalIndex, static_cast<QHeaderView::ResizeMode>(mode));
}

void TableViewLastColumnResizingFixer::applyColumnWidth(int column, int width)
{
    view->setColumnWidth(column, width);
    header()->resizeSection(column, width);
}

int TableViewLastColumnResizingFixer::totalColumnsWidth() const
{
    int nTotal = 0;
    for (int i = 0; i < nColumns; ++i)
        nTotal += header()->sectionSize(i);
    return nTotal;
}

// Example: a header of 600 with columns 100, 200 and 250 leaves the last one 600 - (550 - 250) =
// 300. When the others use up nearly everything, minLastWidth is returned and the total exceeds
// the header.
int TableViewLastColumnResizingFixer::widthAvailableFor(int column) const
{
    const int nHeaderWidth = header()->width();
    if (nHeaderWidth <= 0)
        return minLastWidth;
    return std::max(minLastWidth,
                    nHeaderWidth - (totalColumnsWidth() - header()->sectionSize(column)));
}

void TableViewLastColumnResizingFixer::fitLastColumns()
{
    disconnectHeaderSignals();
    applyColumnWidth(lastColumn, widthAvailableFor(lastColumn));
    connectHeaderSignals();
    // The last column stopped at its minimum, so the one before it gives way: with a header of
    // 600, columns of 100, 450 and 80 total 630, and the middle one shrinks to 420.
    if (header()->width() < totalColumnsWidth())
        applyColumnWidth(previousColumn, widthAvailableFor(previousColumn));
}

void TableViewLastColumnResizingFixer::fitColumnToView(int column)
{
    disconnectHeaderSignals();
    applyColumnWidth(column, widthAvailableFor(column));
    connectHeaderSignals();
}

void TableViewLastColumnResizingFixer::on_sectionResized(int logicalIndex, int /*oldSize*/,
                                                         int newSize)
{
    fitLastColumns();
    // Measured after the last columns have yielded, so a drag is cut back only by what is still
    // lacking.
    const int nAvailable = widthAvailableFor(logicalIndex);
    if (newSize > nAvailable)
        applyColumnWidth(logicalIndex, nAvailable);
}

void TableViewLastColumnResizingFixer::on_geometriesChanged()
{
    if (totalColumnsWidth() != header()->width()) {
        disconnectHeaderSignals();
        applyColumnWidth(previousColumn, widthAvailableFor(previousColumn));
        connectHeaderSignals();
    }
}

}  // namespace GUIUtil
