#include "qt/coincontroltreewidget.h"

#include "qt/coincontroldialog.h"

#include <QDialog>
#include <QKeyEvent>

CoinControlTreeWidget::CoinControlTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

void CoinControlTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        if (QTreeWidgetItem* item = currentItem()) {
            const int col = CoinControlDialog::ColCheck;
            item->setCheckState(col,
                                item->checkState(col) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    } else if (event->key() == Qt::Key_Escape) {
        // Not passed on: the dialog's own Escape handling would turn the result into
        // Rejected and finish it a second time.
        event->accept();
        // The form puts the tree inside the dialog's layout, so the dialog is its parent widget.
        if (auto* dialog = qobject_cast<QDialog*>(parentWidget()))
            dialog->done(QDialog::Accepted);
    } else {
        QTreeWidget::keyPressEvent(event);
    }
}
