// A painted title bar for a dock widget (its parent): the title and three spots at the right
// edge that close the dock, restore its content and fold the content away. GUI thread.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class MyDockTitleBar : public QWidget
{
    Q_OBJECT

public:
    MyDockTitleBar(const QString& title, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int paintedWidth = 0;
    QString title;
    QPixmap minimizePixmap;
    QPixmap closePixmap;
    QPixmap restorePixmap;
};
