#include "qt/mydocktitlebar.h"

#include <QDockWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int BAR_WIDTH = 156;
constexpr int BAR_HEIGHT = 24;

}  // namespace

MyDockTitleBar::MyDockTitleBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      title(title),
      minimizePixmap(style()->standardPixmap(QStyle::SP_TitleBarMinButton)),
      closePixmap(style()->standardPixmap(QStyle::SP_TitleBarCloseButton)),
      restorePixmap(style()->standardPixmap(QStyle::SP_TitleBarNormalButton))
{
}

QSize MyDockTitleBar::sizeHint() const
{
    return QSize(BAR_WIDTH, BAR_HEIGHT);
}

QSize MyDockTitleBar::minimumSizeHint() const
{
    return QSize(BAR_WIDTH, BAR_HEIGHT);
}

void MyDockTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    paintedWidth = w;

    painter.setPen(QPen(QColor(185, 185, 185), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(218, 218, 218));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)));

    const int right = w - 1;
    painter.drawPixmap(right - closePixmap.width() - 10, 6, closePixmap);
    painter.drawPixmap(right - restorePixmap.width() - closePixmap.width() - 20, 6, restorePixmap);
    painter.drawPixmap(
        right - restorePixmap.width() - minimizePixmap.width() - closePixmap.width() - 30, 3,
        minimizePixmap);

    painter.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(QRect(10, -2, w, h), Qt::AlignLeft | Qt::AlignVCenter, title);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 240, 240));
    painter.drawRect(0, 19, w, 5);
}

void MyDockTitleBar::mousePressEvent(QMouseEvent* event)
{
    auto* dock = qobject_cast<QDockWidget*>(parentWidget());
    if (dock == nullptr)
        return;
    QWidget* content = dock->widget();
    const int d = (width() - 1) - event->localPos().toPoint().x();
    if (d >= 10 && d <= 20) {
        event->accept();
        dock->close();
    } else if (d >= 30 && d <= 40) {
        event->accept();
        if (content != nullptr && content->isHidden()) {
            content->show();
            dock->setMinimumWidth(BAR_WIDTH);
        }
    } else if (d >= 50 && d <= 60) {
        event->accept();
        if (content != nullptr && content->isVisible()) {
            dock->setMinimumWidth(paintedWidth);
            content->hide();
        }
    }
}
