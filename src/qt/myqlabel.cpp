#include "qt/myqlabel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

MyQLabel::MyQLabel(QWidget* parent) : QLabel(parent) {}

MyQLabel::MyQLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool MyQLabel::dragTarget(QWidget* window, const QPoint& pressPos, const QPoint& eventPos,
                          QPoint* pTarget)
{
    if (window == nullptr)
        return false;
    const QPoint target = window->pos() + eventPos - pressPos;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return false;
    const QRect available = screen->availableGeometry();
    if (target.y() >= available.bottom() - 20 ||
        target.x() <= available.left() - window->width() / 2)
        return false;
    *pTarget = target;
    return true;
}

void MyQLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    pressPos = event->localPos().toPoint();
}

void MyQLabel::mouseMoveEvent(QMouseEvent* event)
{
    QPoint target;
    if (event->buttons() == Qt::LeftButton && dragging &&
        dragTarget(parentWidget(), pressPos, event->localPos().toPoint(), &target))
        parentWidget()->move(target);
    QLabel::mouseMoveEvent(event);
}

void MyQLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = false;
    Q_EMIT clicked();
}

void MyQLabel::enterEvent(QEvent*) {}

void MyQLabel::leaveEvent(QEvent*) {}
