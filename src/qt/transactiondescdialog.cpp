/*
 * Sets up the generated form first, because the text widget exists only afterwards, then fills it
 * with one read of the model's details role.
 */
#include "qt/transactiondescdialog.h"

#include "qt/guiutil.h"
#include "qt/transactiontablemodel.h"
#include "ui_transactiondescdialog.h"

#include <QModelIndex>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& index, QWidget* parent)
    : QDialog(parent), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());
    ui->detailText->setHtml(index.data(TransactionTableModel::DetailsHtmlRole).toString());
}

TransactionDescDialog::~TransactionDescDialog()
{
    delete ui;
}
