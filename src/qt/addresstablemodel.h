// The Qt table of the wallet's address book: labelled destinations and stealth addresses, each a
// sending (someone else's) or a receiving (the wallet's own) row, kept sorted by address text.
// Rows change only through the wallet's notifications; edits go to the wallet. GUI thread only;
// the wallet's data is read under cs_wallet (labelOf only tries it), and the edits the views make
// run as the wallet model's actions.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

class AddressTablePriv;
class CWallet;
class WalletModel;

class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    AddressTableModel(CWallet* wallet, WalletModel* parent = nullptr);
    ~AddressTableModel() override;

    enum EditResult
    {
        EditOk = 0,
        EditUnchanged = 1,
        EditInvalidAddress = 2,
        EditDuplicateAddress = 3,
        EditUnlockFailed = 4,
        EditKeyGenerationFailed = 5,
    };

    enum ColumnIndex
    {
        LabelColumn = 0,
        AddressColumn = 1,
    };
    enum RoleIndex
    {
        AddressTypeRole = Qt::UserRole,
    };

    static const QString SendingType;
    static const QString ReceivingType;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // An edit in the view (and removeRows): written at once while cs_wallet is free, else on the
    // wallet model's action thread, lastEditResult following its answer.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The address added or created, or empty with lastEditResult telling why. addressKind: 1
    // plain, 2 stealth (read for a new receiving address only).
    QString addAddress(const QString& type, const QString& label, const QString& address,
                       int addressKind = 1);
    QString labelOf(const QString& address) const;
    int rowOfAddress(const QString& address) const;
    EditResult lastEditResult() const { return editResult; }

    // The edit dialog's and the page's writes as actions on the wallet model's action thread;
    // done gets the answer on the GUI thread unless context has gone, lastEditResult then
    // telling why a write was refused. A new receiving address asks for the unlock first.
    using AddDone = std::function<void(const QString& address)>;
    void addAddressAction(const QString& type, const QString& label, const QString& address,
                          int addressKind, QObject* context, AddDone done);
    // Writes the row's label, then its address; the first write refused for a reason stops
    // the edit. fWriteFailed: refused without a reason of the table's (the wallet file failed).
    using EditRowDone = std::function<void(bool fWritten, bool fWriteFailed)>;
    void editRowAction(int row, const QString& label, const QString& address, QObject* context,
                       EditRowDone done);
    // Removes a sending row; the row goes with the wallet's notice.
    void removeRowAction(int row, QObject* context);

    void notifyRowChanged(int row);

public Q_SLOTS:
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);

private:
    WalletModel* walletModel;
    CWallet* wallet;
    AddressTablePriv* priv;
    QStringList columns;
    EditResult editResult = EditOk;

    // A row's texts, copied on the GUI thread for an action.
    struct RowValues
    {
        QString label;
        QString address;
        bool sending = false;
    };
    RowValues rowValues(const QModelIndex& index) const;
    // The writes, on whichever thread runs them; result tells why one was refused.
    bool writeField(int column, const RowValues& row, const QString& value, EditResult& result);
    bool setLabel(const QString& address, const QString& label);
    bool retarget(const QString& oldAddress, const QString& newAddress, bool sending,
                  EditResult& result);
    QString addSendingAddress(const std::string& label, const std::string& address,
                              EditResult& result);
    QString addReceivingKey(const std::string& label, int addressKind, EditResult& result);

    friend class AddressTablePriv;
};
