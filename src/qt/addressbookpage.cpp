/*
 * Shows one book of an AddressTableModel through a sorting and filtering proxy, and turns button,
 * menu and double-click input into work on the selected row. The constructor lays the page out by
 * purpose and book and builds the menu; setModel then attaches the data, and before that the edit,
 * delete and new-address slots return early. The view counts proxy rows, so an index is mapped to
 * the source before the model gets a row number. Changes show up through the model's own signals,
 * which is why a new address may wait in pendingSelection until its row exists.
 */
#include "qt/addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "qt/promptseam.h"
#include "ui_addressbookpage.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>

AddressBookPage::AddressBookPage(Purpose purposeIn, Book bookIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AddressBookPage), purpose(purposeIn), book(bookIn)
{
    // setupUi also connects slots by name, on_deleteButton_clicked and the like, so those handlers
    // have no connect call for their buttons here and stop firing if the slot or its widget is
    // renamed alone.
    ui->setupUi(this);
    ui->showQRCode->setVisible(false);

    // A double click picks the row and accepts the dialog, so in-place editing is switched off;
    // the same double click could otherwise open a cell editor.
    if (purpose == ChooseAddress) {
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
    } else {
        // A managing page has no answer to give, and done() ignores accept and reject there, so
        // the button box is hidden.
        ui->buttonBox->setVisible(false);
    }

    if (book == SendingBook) {
        ui->labelExplanation->setVisible(false);
        ui->deleteButton->setVisible(true);
        ui->signMessage->setVisible(false);
    } else {
        ui->deleteButton->setVisible(false);
        ui->signMessage->setVisible(true);
    }

    // Takes its texts from the buttons setupUi filled in, and has to run before setModel, whose
    // call to selectionChanged uses deleteAction.
    createActions();
    connect(ui->tableView, &QWidget::customContextMenuRequested, this,
            &AddressBookPage::contextualMenu);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

AddressBookPage::~AddressBookPage()
{
    // The menu was made without a parent, so it is deleted by hand; the actions in it are children
    // of the page and go with it.
    delete contextMenu;
    delete ui;
}

void AddressBookPage::createActions()
{
    QAction* copyAddressAction = new QAction(ui->copyToClipboard->text(), this);
    QAction* copyLabelAction = new QAction(tr("Copy &Label"), this);
    QAction* editAction = new QAction(tr("&Edit"), this);
    QAction* showQRCodeAction = new QAction(ui->showQRCode->text(), this);
    QAction* signMessageAction = new QAction(ui->signMessage->text(), this);
    QAction* verifyMessageAction = new QAction(ui->verifyMessage->text(), this);
    deleteAction = new QAction(ui->deleteButton->text(), this);

    contextMenu = new QMenu();
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(editAction);
    // Only the sending menu offers deletion. The action itself exists in both books because
    // selectionChanged sets its state without a null check.
    if (book == SendingBook)
        contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();
    contextMenu->addAction(showQRCodeAction);
    if (book == ReceivingBook)
        contextMenu->addAction(signMessageAction);
    else
        contextMenu->addAction(verifyMessageAction);

    connect(copyAddressAction, &QAction::triggered, this,
            &AddressBookPage::on_copyToClipboard_clicked);
    connect(copyLabelAction, &QAction::triggered, this, &AddressBookPage::onCopyLabelAction);
    connect(editAction, &QAction::triggered, this, &AddressBookPage::onEditAction);
    connect(deleteAction, &QAction::triggered, this, &AddressBookPage::on_deleteButton_clicked);
    connect(showQRCodeAction, &QAction::triggered, this, &AddressBookPage::on_showQRCode_clicked);
    connect(signMessageAction, &QAction::triggered, this, &AddressBookPage::on_signMessage_clicked);
    connect(verifyMessageAction, &QAction::triggered, this,
            &AddressBookPage::on_verifyMessage_clicked);
}

void AddressBookPage::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;
    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The filter reads the type, not the visible text: each cell of a row answers this role with
    // "S" or "R", so a receiving book keeps the "R" rows whatever their labels say.
    proxyModel->setFilterRole(AddressTableModel::AddressTypeRole);
    proxyModel->setFilterFixedString(book == SendingBook ? AddressTableModel::SendingType
                                                         : AddressTableModel::ReceivingType);

    ui->tableView->setModel(proxyModel);
    // Sorting compares display texts, so rows without a label sort as "(no label)", which in an
    // untranslated GUI puts them ahead of labels that begin with a letter.
    ui->tableView->sortByColumn(0, Qt::AscendingOrder);
    ui->tableView->horizontalHeader()->resizeSection(AddressTableModel::AddressColumn, 320);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::LabelColumn,
                                                            QHeaderView::Stretch);

    // The view gets a new selection model when its model is set, so this connection has to come
    // after setModel on the view.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressBookPage::selectionChanged);
    // Connected after setSourceModel, so the proxy hears of an inserted row first and can map it
    // by the time selectNewAddress asks.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AddressBookPage::selectNewAddress);
    // Nothing is selected yet: this call disables the buttons that need a row.
    selectionChanged();
}

void AddressBookPage::setOptionsModel(OptionsModel* optionsModelIn)
{
    optionsModel = optionsModelIn;
}

QString AddressBookPage::pickAddress(AddressTableModel* model, Book book, QWidget* parent)
{
    AddressBookPage dlg(ChooseAddress, book, parent);
    dlg.setModel(model);
    // A picker cancelled with a row selected has still stored that row's address, so the result
    // code decides here, not the text.
    if (PromptSeam::execDialog(&dlg) != QDialog::Accepted)
        return QString();
    return dlg.chosenAddress();
}

void AddressBookPage::on_copyToClipboard_clicked()
{
    GUIUtil::copySelectedCell(ui->tableView, AddressTableModel::AddressColumn);
}

void AddressBookPage::onCopyLabelAction()
{
    GUIUtil::copySelectedCell(ui->tableView, AddressTableModel::LabelColumn);
}

void AddressBookPage::onEditAction()
{
    if (!ui->tableView->selectionModel())
        return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    if (indexes.isEmpty() || !proxyModel)
        return;
    EditAddressDialog dlg(book == SendingBook ? EditAddressDialog::ChangeSending
                                              : EditAddressDialog::ChangeReceiving);
    dlg.setModel(model);
    // The proxy drops the other book and sorts by label, so its row numbers are not the model's:
    // if the sending rows are source rows 0 and 3, view row 1 may be source row 3.
    dlg.showRow(proxyModel->mapToSource(indexes.at(0)).row());
    PromptSeam::execDialog(&dlg);
}

void AddressBookPage::on_newAddressButton_clicked()
{
    if (!model)
        return;
    EditAddressDialog dlg(
        book == SendingBook ? EditAddressDialog::CreateSending : EditAddressDialog::CreateReceiving,
        this);
    dlg.setModel(model);
    if (PromptSeam::execDialog(&dlg) != QDialog::Accepted)
        return;
    // Kept for both orders of events: a row that is already there is selected below, and a later
    // one is matched against this text when rowsInserted calls selectNewAddress.
    pendingSelection = dlg.address();
    // The wallet's notice of the new row may have come while the dialog waited for its answer.
    const int row = model->rowOfAddress(pendingSelection);
    if (row >= 0)
        selectNewAddress(QModelIndex(), row, row);
}

void AddressBookPage::on_deleteButton_clicked()
{
    QItemSelectionModel* selection = ui->tableView->selectionModel();
    if (!selection)
        return;
    const QModelIndexList indexes = selection->selectedRows();
    // This only asks for the removal; the row stays in the view until the model itself drops it.
    if (!indexes.isEmpty() && proxyModel)
        model->removeRowAction(proxyModel->mapToSource(indexes.at(0)).row(), this);
}

QString AddressBookPage::lastSelectedAddress() const
{
    QString address;
    if (!ui->tableView->selectionModel())
        return address;
    for (const QModelIndex& index :
         ui->tableView->selectionModel()->selectedRows(AddressTableModel::AddressColumn))
        address = index.data(Qt::DisplayRole).toString();
    return address;
}

void AddressBookPage::on_signMessage_clicked()
{
    // Without a selected row the signal carries an empty string.
    Q_EMIT signMessage(lastSelectedAddress());
}

void AddressBookPage::on_verifyMessage_clicked()
{
    Q_EMIT verifyMessage(lastSelectedAddress());
}

void AddressBookPage::on_showQRCode_clicked() {}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel())
        return;
    if (table->selectionModel()->hasSelection()) {
        // The book alone settles which actions apply: the model refuses to remove receiving rows,
        // and signing takes a key of this wallet, which a sending address does not have.
        const bool fSending = book == SendingBook;
        ui->deleteButton->setEnabled(fSending);
        ui->deleteButton->setVisible(fSending);
        deleteAction->setEnabled(fSending);
        ui->signMessage->setEnabled(!fSending);
        ui->signMessage->setVisible(!fSending);
        ui->verifyMessage->setEnabled(fSending);
        ui->verifyMessage->setVisible(fSending);
        ui->copyToClipboard->setEnabled(true);
        ui->showQRCode->setEnabled(true);
    } else {
        ui->deleteButton->setEnabled(false);
        ui->showQRCode->setEnabled(false);
        ui->copyToClipboard->setEnabled(false);
        ui->signMessage->setEnabled(false);
        ui->verifyMessage->setEnabled(false);
    }
}

// Accept, reject and closing the dialog all end up here. A managing page returns before
// QDialog::done, so Esc does not hide it; a picker first stores the address of the selected row.
void AddressBookPage::done(int retval)
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel() || !table->model() || purpose == ManageAddresses)
        return;
    for (const QModelIndex& index :
         table->selectionModel()->selectedRows(AddressTableModel::AddressColumn))
        picked = index.data(Qt::DisplayRole).toString();
    // OK with no row selected becomes Rejected, so an accepted picker always has an address to
    // return.
    QDialog::done(picked.isEmpty() ? QDialog::Rejected : retval);
}

void AddressBookPage::exportClicked()
{
    const QString filename = GUIUtil::askSaveFileName(
        this, tr("Export Address Book Data"), QString(), tr("Comma separated file (*.csv)"));
    if (filename.isNull() || filename.isEmpty())
        return;
    CSVModelWriter writer(filename);
    // Writing the proxy gives the CSV this book's rows only, in the order shown. EditRole leaves a
    // missing label empty, where the display role would export "(no label)".
    writer.setModel(proxyModel);
    writer.addColumn(QStringLiteral("Label"), AddressTableModel::LabelColumn, Qt::EditRole, true);
    writer.addColumn(QStringLiteral("Address"), AddressTableModel::AddressColumn, Qt::EditRole,
                     true);
    if (!writer.write())
        PromptSeam::messageBox(this, QMessageBox::Critical, tr("Error exporting"),
                               tr("Could not write to file %1.").arg(filename), QMessageBox::Abort);
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    // A click on empty space opens no menu. The point is relative to the view, so the menu opens
    // at the cursor's screen position; its actions then work on the selection, not on this index.
    const QModelIndex index = ui->tableView->indexAt(point);
    if (index.isValid())
        contextMenu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    if (!proxyModel)
        return;
    // The row number counts source rows. Looking at the first row of the range is enough, since
    // the model inserts one row per notice.
    const QModelIndex idx =
        proxyModel->mapFromSource(model->index(begin, AddressTableModel::AddressColumn, parent));
    // The index is invalid when the filter drops the row, as for an address of the other book.
    // Clearing the text after a hit keeps later insertions from moving the selection.
    if (idx.isValid() && idx.data(Qt::EditRole).toString() == pendingSelection) {
        ui->tableView->setFocus();
        ui->tableView->selectRow(idx.row());
        pendingSelection.clear();
    }
}
