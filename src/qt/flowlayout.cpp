/*
 * Arranges items in left-to-right rows that wrap at the right edge, each item at its size hint.
 * setGeometry and heightForWidth both run arrangeItems, once placing and once only measuring, so
 * the height promised for a width follows the same wrapping as the placement. Gaps are resolved in
 * steps: the layout's own setting, then the parent, then the item's widget style.
 */
#include "qt/flowlayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), horizontalGap(hSpacing), verticalGap(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : horizontalGap(hSpacing), verticalGap(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt answers null once the list is empty, which ends the loop. The layout owns the items,
    // not the widgets they wrap.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items.append(item);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return Qt::Orientations();
}

QSize FlowLayout::minimumSize() const
{
    // Width and height are maximised separately: minimums of 80x20 and 50x30 give 80x30 before
    // margins.
    QSize size(-1, -1);
    for (const QLayoutItem* item : items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    // One margin each side, as the single-margin layouts of old measured it.
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrangeItems(rect, false);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return items.size();
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // A height of 0 does no harm here, since wrapping looks at the right edge only.
    return arrangeItems(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

int FlowLayout::effectiveHorizontalGap() const
{
    return horizontalGap >= 0 ? horizontalGap : styleGap(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::effectiveVerticalGap() const
{
    return verticalGap >= 0 ? verticalGap : styleGap(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::styleGap(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    // With -1 arrangeItems falls back to the style of each item's widget.
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout*>(owner)->spacing();
}

int FlowLayout::arrangeItems(const QRect& rect, bool fMeasureOnly) const
{
    const QMargins margins = contentsMargins();
    const QRect area =
        rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items) {
        int gapX = effectiveHorizontalGap();
        int gapY = effectiveVerticalGap();
        const QWidget* widget = item->widget();
        if (gapX == -1 && widget)
            gapX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                  Qt::Horizontal);
        if (gapY == -1 && widget)
            gapY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                  Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + gapX;
        // An item that exactly reaches the last column still wraps (x + w > right edge).
        if (x + hint.width() > area.right() && lineHeight > 0) {
            // The first item of a row has lineHeight 0 and stays put even when too wide, so no
            // empty row precedes it. With an area 100 wide from 0 and a gap of 5, items of 40 go
            // to x 0 and 45; the third would span 90 to 130 and wraps.
            x = area.x();
            y = y + lineHeight + gapY;
            nextX = x + hint.width() + gapX;
            lineHeight = 0;
        }
        if (!fMeasureOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // y already holds the top margin. Margins of 9, two rows of 20 and a gap of 6 give 35 + 20 - 0
    // + 9 = 64.
    return y + lineHeight - rect.y() + margins.bottom();
}
