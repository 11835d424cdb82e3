#include "qt/flowlayout.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QWidgetItem>

#include <vector>

namespace {
// An item with a fixed preferred size that records the geometry it is given.
class FixedItem : public QLayoutItem
{
public:
    explicit FixedItem(QSize size) : hint(size) {}
    QSize sizeHint() const override { return hint; }
    QSize minimumSize() const override { return hint / 2; }
    QSize maximumSize() const override { return hint; }
    Qt::Orientations expandingDirections() const override { return Qt::Orientations(); }
    void setGeometry(const QRect& rect) override { placed = rect; }
    QRect geometry() const override { return placed; }
    bool isEmpty() const override { return false; }

    QSize hint;
    QRect placed;
};

struct Placement
{
    int nMargin;
    int nGap;
    int nWidth;
    std::vector<int> itemWidths;  // each item 20 high
    std::vector<QPoint> positions;
    int nHeight;
};
}  // namespace

TEST(FlowLayout, PlacesItemsInWrappingRows)
{
    const Placement cases[] = {
        // Two fit in the first row, the third starts the second.
        {0, 10, 100, {40, 40, 40}, {{0, 0}, {50, 0}, {0, 30}}, 50},
        // 50 + 50 reaches past the last column 99, so the second wraps although it would fit.
        {0, 0, 100, {50, 50}, {{0, 0}, {0, 20}}, 40},
        {0, 0, 101, {50, 50}, {{0, 0}, {50, 0}}, 20},
        // Wider than the row: placed at the row's start, never moved down as the first item.
        {0, 5, 100, {150, 30}, {{0, 0}, {0, 25}}, 45},
        // Margins shrink the area and count in the height.
        {7, 4, 100, {40, 40, 40}, {{7, 7}, {51, 7}, {7, 31}}, 58},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.nWidth);
        FlowLayout layout(c.nMargin, c.nGap, c.nGap);
        std::vector<FixedItem*> items;
        for (int nItemWidth : c.itemWidths) {
            items.push_back(new FixedItem(QSize(nItemWidth, 20)));
            layout.addItem(items.back());
        }
        EXPECT_EQ(layout.heightForWidth(c.nWidth), c.nHeight);
        for (const FixedItem* item : items)
            EXPECT_TRUE(item->placed.isNull());  // measuring places nothing
        layout.setGeometry(QRect(0, 0, c.nWidth, 300));
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->placed.topLeft(), c.positions[i]) << "item " << i;
            EXPECT_EQ(items[i]->placed.size(), items[i]->hint);
        }
    }
}

TEST(FlowLayout, SizesAndItemAccess)
{
    FlowLayout empty(6, 0, 0);
    EXPECT_EQ(empty.heightForWidth(10), 12);  // top + bottom margin for any width
    EXPECT_EQ(empty.heightForWidth(500), 12);
    EXPECT_EQ(empty.minimumSize(), QSize(11, 11));  // 2 x margin - 1 both ways
    EXPECT_EQ(empty.sizeHint(), empty.minimumSize());
    EXPECT_TRUE(empty.hasHeightForWidth());
    EXPECT_EQ(empty.expandingDirections(), Qt::Orientations());

    FlowLayout layout(2, 0, 0);
    auto* first = new FixedItem(QSize(40, 20));
    auto* second = new FixedItem(QSize(10, 60));
    layout.addItem(first);
    layout.addItem(second);
    EXPECT_EQ(layout.minimumSize(), QSize(20 + 4, 30 + 4));
    EXPECT_EQ(layout.takeAt(-1), nullptr);
    EXPECT_EQ(layout.takeAt(2), nullptr);
    EXPECT_EQ(layout.itemAt(2), nullptr);
    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(layout.itemAt(1), second);
    QLayoutItem* taken = layout.takeAt(0);
    EXPECT_EQ(taken, first);
    EXPECT_EQ(layout.count(), 1);
    delete taken;
}

TEST(FlowLayout, NegativeGapsComeFromTheParent)
{
    FlowLayout orphan(0, -1, -1);
    EXPECT_EQ(orphan.effectiveHorizontalGap(), -1);
    EXPECT_EQ(orphan.effectiveVerticalGap(), -1);

    QWidget widget;
    auto* layout = new FlowLayout(&widget, 0, -1, 3);
    EXPECT_EQ(layout->effectiveHorizontalGap(),
              widget.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &widget));
    EXPECT_EQ(layout->effectiveVerticalGap(), 3);
}
