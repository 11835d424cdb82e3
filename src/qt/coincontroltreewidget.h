// The coin control dialog's tree: Space toggles the current row's check box and Escape closes the
// dialog (accepting it); everything else is a plain tree widget.
#pragma once

#include <QTreeWidget>

class QKeyEvent;

class CoinControlTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CoinControlTreeWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
