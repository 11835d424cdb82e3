// One book of the address table (sending or receiving rows) as a managing page of the main window
// or as a modal picker that returns the chosen address. It edits through EditAddressDialog and the
// table itself, copies, deletes, exports to CSV and hands addresses to the message signer. GUI
// thread only.
#pragma once

#include <QDialog>
#include <QString>

class AddressTableModel;
class OptionsModel;
class QAction;
class QItemSelection;
class QMenu;
class QModelIndex;
class QSortFilterProxyModel;

namespace Ui {
class AddressBookPage;
}

class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Purpose
    {
        ChooseAddress = 0,
        ManageAddresses = 1,
    };
    enum Book
    {
        SendingBook = 0,
        ReceivingBook = 1,
    };

    AddressBookPage(Purpose purpose, Book book, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    void setModel(AddressTableModel* model);
    void setOptionsModel(OptionsModel* optionsModel);
    QString chosenAddress() const { return picked; }

    // A modal picker over the book: the chosen address, or empty when the user gave up.
    static QString pickAddress(AddressTableModel* model, Book book, QWidget* parent);

Q_SIGNALS:
    void signMessage(const QString& addr);
    void verifyMessage(const QString& addr);

public Q_SLOTS:
    void done(int retval) override;
    void exportClicked();

private Q_SLOTS:
    void on_deleteButton_clicked();
    void on_newAddressButton_clicked();
    void on_copyToClipboard_clicked();
    void on_signMessage_clicked();
    void on_verifyMessage_clicked();
    void selectionChanged();
    void on_showQRCode_clicked();
    void contextualMenu(const QPoint& point);
    void onCopyLabelAction();
    void onEditAction();
    void selectNewAddress(const QModelIndex& parent, int begin, int end);

private:
    void createActions();
    // The display text of column 1 of the selected rows; the last one wins.
    QString lastSelectedAddress() const;

    Ui::AddressBookPage* ui;
    AddressTableModel* model = nullptr;
    OptionsModel* optionsModel = nullptr;
    Purpose purpose;
    Book book;
    QString picked;
    QSortFilterProxyModel* proxyModel = nullptr;
    QMenu* contextMenu = nullptr;
    QAction* deleteAction = nullptr;
    QString pendingSelection;
};
