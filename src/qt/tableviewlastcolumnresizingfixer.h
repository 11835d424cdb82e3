// Keeps the last columns of a table inside its view: when a column is resized or the view's
// geometry changes, the last (and if needed the one before it) take the width that is left,
// never less than minLastWidth. It has no parent and must not outlive its table. GUI thread only.
#pragma once

#include <QObject>

class QHeaderView;
class QTableView;

namespace GUIUtil {

class TableViewLastColumnResizingFixer : public QObject
{
    Q_OBJECT

public:
    TableViewLastColumnResizingFixer(QTableView* view, int minLastWidth, int minAnyWidth);

    // Called by the table's owner when the view is resized.
    void fitColumnToView(int column);

private Q_SLOTS:
    void on_sectionResized(int logicalIndex, int oldSize, int newSize);
    void on_geometriesChanged();

private:
    void connectHeaderSignals();
    void disconnectHeaderSignals();
    void setColumnResizeMode(int logicalIndex, int mode);
    void applyColumnWidth(int column, int width);
    int totalColumnsWidth() const;
    int widthAvailableFor(int column) const;
    void fitLastColumns();
    QHeaderView* header() const;

    QTableView* view;
    int minLastWidth;
    int minAnyWidth;
    int nColumns;
    int lastColumn;
    int previousColumn;
};

}  // namespace GUIUtil
