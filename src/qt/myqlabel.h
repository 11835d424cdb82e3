// A label of the frameless window's title strip: dragging it with the left button moves the
// parent window (kept on screen: its top not within 20 px of the bottom, not more than half of it
// past the left edge); a left-button release reports a click. GUI thread.
#pragma once

#include <QLabel>
#include <QPoint>

class MyQLabel : public QLabel
{
    Q_OBJECT

public:
    explicit MyQLabel(QWidget* parent = nullptr);
    MyQLabel(const QString& text, QWidget* parent = nullptr);

    // Where the window goes when a drag pressed at pressPos reaches eventPos (label coordinates);
    // false when that is out of bounds.
    static bool dragTarget(QWidget* window, const QPoint& pressPos, const QPoint& eventPos,
                           QPoint* pTarget);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool dragging = false;
    QPoint pressPos;
};
