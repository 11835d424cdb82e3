// The Qt table of the wallet's address book: labelled destinations and stealth addresses, each a
// sending (someone else's) or a receiving (the wallet's own) row, kept sorted by address text.
// Rows change only through the wallet's notifications; edits go to the wallet. GUI thread only;
// the wallet's data is read under cs_wallet.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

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

    void notifyRowChanged(int row);

public Q_SLOTS:
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);

private:
    WalletModel* walletModel;
    CWallet* wallet;
    AddressTablePriv* priv;
    QStringList columns;
    EditResult editResult = EditOk;

    bool setLabel(const QString& address, const QString& label);
    bool retarget(const QString& oldAddress, const QString& newAddress, bool sending);
    QString addSendingAddress(const std::string& label, const std::string& address);
    QString addReceivingAddress(const std::string& label, int addressKind);

    friend class AddressTablePriv;
};
