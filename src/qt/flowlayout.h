// A layout that places its items left to right at their preferred sizes and starts a new row
// when the next item would pass the right edge; its height follows its width. GUI thread only.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QStyle>

class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The gap between neighbours in a row and between rows; a negative setting asks the parent.
    int effectiveHorizontalGap() const;
    int effectiveVerticalGap() const;

private:
    // Places (or with fMeasureOnly only measures) the items in rect; returns the height used.
    int arrangeItems(const QRect& rect, bool fMeasureOnly) const;
    int styleGap(QStyle::PixelMetric metric) const;

    QList<QLayoutItem*> items;
    int horizontalGap;
    int verticalGap;
};
