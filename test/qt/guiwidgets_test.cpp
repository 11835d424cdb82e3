/*
 * Checks two GUI helpers on live widgets. The first is an event filter that rewrites a label's
 * tooltip as it is set. The second keeps a four-column table filling its view exactly while a
 * column is dragged, so each size check there builds on the resize before it.
 */
#include "qt/tableviewlastcolumnresizingfixer.h"
#include "qt/tooltiptorichtextfilter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>

TEST(ToolTipToRichTextFilter, WrapsOnlyLongPlainToolTips)
{
    QLabel label;
    GUIUtil::ToolTipToRichTextFilter filter(80);
    label.installEventFilter(&filter);
    struct Case
    {
        QString tooltip;
        QString expected;
    };
    const QString long81 = QString(80, QLatin1Char('a')) + QLatin1Char('<');
    const QString rich =
        QStringLiteral("<b>") + QString(90, QLatin1Char('b')) + QStringLiteral("</b>");
    // Starts like a qt tag but has no closing bracket, and must still come through unchanged.
    const QString qt = QStringLiteral("<qt") + QString(90, QLatin1Char('c'));
    const Case cases[] = {
        {QString(80, QLatin1Char('a')), QString(80, QLatin1Char('a'))},
        {long81,
         QStringLiteral("<qt>") + QString(80, QLatin1Char('a')) + QStringLiteral("&lt;</qt>")},
        {QString(40, QLatin1Char('x')) + QStringLiteral("\n") + QString(40, QLatin1Char('y')) +
             QStringLiteral(" "),
         QStringLiteral("<qt>") + QString(40, QLatin1Char('x')) + QStringLiteral("<br>\n") +
             QString(40, QLatin1Char('y')) + QStringLiteral("&nbsp;</qt>")},
        {rich, rich},
        {qt, qt},
    };
    for (const Case& c : cases) {
        // setToolTip sends a ToolTipChange event at once, so the filter has done its work before
        // the next line reads the text back.
        label.setToolTip(c.tooltip);
        EXPECT_EQ(label.toolTip(), c.expected) << c.tooltip.toStdString();
    }
}

TEST(TableViewLastColumnResizingFixer, KeepsTheLastColumnsInsideTheView)
{
    QStandardItemModel model(3, 4);
    QTableView view;
    view.setModel(&model);
    view.setFrameShape(QFrame::NoFrame);
    view.verticalHeader()->hide();
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(400, 200);
    view.show();
    QHeaderView* header = view.horizontalHeader();
    for (int i = 0; i < 4; ++i)
        header->resizeSection(i, 100);
    // Without frame, row header or scroll bars the header gets the full 400 pixels; the sizes
    // below assume that, hence the fatal check.
    ASSERT_EQ(header->width(), 400);

    GUIUtil::TableViewLastColumnResizingFixer fixer(&view, 60, 30);
    EXPECT_EQ(header->minimumSectionSize(), 30);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Interactive);
    EXPECT_EQ(header->sectionResizeMode(3), QHeaderView::Interactive);
    fixer.fitColumnToView(3);  // the owner does this on a resize of the view
    EXPECT_EQ(header->sectionSize(3), 100);

    // Widening a middle column: the last two give way down to their minimum, then the widened
    // column itself is held to what is left.
    header->resizeSection(1, 200);
    // 100 + 200 + 100 + 100 would be 500. Columns 2 and 3 shrink to 60 each, which leaves 400 -
    // 100 - 60 - 60 = 180 for column 1.
    EXPECT_EQ(header->sectionSize(0), 100);
    EXPECT_EQ(header->sectionSize(1), 180);
    EXPECT_EQ(header->sectionSize(2), 60);
    EXPECT_EQ(header->sectionSize(3), 60);

    // Narrowing it gives the room to the last column.
    header->resizeSection(1, 100);
    // Column 2 stays at 60, so the last gets 400 - 100 - 100 - 60 = 140.
    EXPECT_EQ(header->sectionSize(3), 140);
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) +
                  header->sectionSize(3),
              400);
}
