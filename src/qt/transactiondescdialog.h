// The modal window with the details page of one history row, as the row's details text was when
// it opened. GUI thread only.
#pragma once

#include <QDialog>

class QModelIndex;

namespace Ui {
class TransactionDescDialog;
}

class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TransactionDescDialog(const QModelIndex& index, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private:
    Ui::TransactionDescDialog* ui;
};
