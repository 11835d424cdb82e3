#include "qt/addresstablemodel.h"

#include "chain/base58check.h"
#include "key/stealth.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "wallet/wallet.h"

#include <QDebug>
#include <QFont>
#include <QList>

#include <algorithm>

const QString AddressTableModel::SendingType = "S";
const QString AddressTableModel::ReceivingType = "R";

namespace {

// Texts this long are stealth addresses wherever the GUI must tell without decoding.
constexpr int STEALTH_TEXT_MIN = 76;

CTxDestination DestinationOf(const QString& address)
{
    return CBase58Address(address.toStdString()).GetDestination();
}

}  // namespace

struct AddressTableRecord
{
    enum Kind
    {
        SendingAddress = 0,
        ReceivingAddress = 1,
    };

    Kind kind = SendingAddress;
    QString label;
    QString address;
    bool stealth = false;
};

namespace {

bool AddressLess(const AddressTableRecord& a, const QString& b)
{
    return a.address < b;
}
bool AddressLessRev(const QString& a, const AddressTableRecord& b)
{
    return a < b.address;
}

}  // namespace

class AddressTablePriv
{
public:
    CWallet* wallet;
    QList<AddressTableRecord> records;
    AddressTableModel* parent;

    AddressTablePriv(CWallet* walletIn, AddressTableModel* parentIn)
        : wallet(walletIn), parent(parentIn)
    {
    }

    void reload()
    {
        records.clear();
        LOCK(wallet->cs_wallet);
        for (const auto& item : wallet->mapAddressBook) {
            AddressTableRecord rec;
            rec.address = QString::fromStdString(CBase58Address(item.first).ToString());
            rec.kind = GetDestinationOwnership(*wallet, item.first) != OwnershipNone
                           ? AddressTableRecord::ReceivingAddress
                           : AddressTableRecord::SendingAddress;
            rec.label = QString::fromStdString(item.second);
            records.append(rec);
        }
        for (const CStealthAddress& sx : wallet->stealthAddresses) {
            AddressTableRecord rec;
            rec.address = QString::fromStdString(sx.Encoded());
            rec.label = QString::fromStdString(sx.label);
            rec.kind = sx.scan_privkey.empty() ? AddressTableRecord::SendingAddress
                                               : AddressTableRecord::ReceivingAddress;
            rec.stealth = true;
            records.append(rec);
        }
        std::sort(records.begin(), records.end(),
                  [](const AddressTableRecord& a, const AddressTableRecord& b) {
                      return a.address < b.address;
                  });
    }

    void updateEntry(const QString& address, const QString& label, bool isMine, int status)
    {
        const auto lower = std::lower_bound(records.begin(), records.end(), address, AddressLess);
        const auto upper =
            std::upper_bound(records.begin(), records.end(), address, AddressLessRev);
        const int lowerIndex = static_cast<int>(lower - records.begin());
        const int upperIndex = static_cast<int>(upper - records.begin());
        const bool inModel = lower != upper;
        const AddressTableRecord::Kind newKind =
            isMine ? AddressTableRecord::ReceivingAddress : AddressTableRecord::SendingAddress;
        switch (status) {
            case CT_NEW: {
                if (inModel) {
                    qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_NEW, but entry "
                                  "is already in model";
                    break;
                }
                AddressTableRecord rec;
                rec.kind = newKind;
                rec.label = label;
                rec.address = address;
                parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex);
                records.insert(lowerIndex, rec);
                parent->endInsertRows();
                break;
            }
            case CT_UPDATED:
                if (!inModel) {
                    qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_UPDATED, but "
                                  "entry is not in model";
                    break;
                }
                lower->kind = newKind;
                lower->label = label;
                parent->notifyRowChanged(lowerIndex);
                break;
            case CT_DELETED:
                if (!inModel) {
                    qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_DELETED, but "
                                  "entry is not in model";
                    break;
                }
                parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
                records.erase(lower, upper);
                parent->endRemoveRows();
                break;
            default:
                break;
        }
    }

    // The row of exactly this address text, or null.
    const AddressTableRecord* find(const QString& address) const
    {
        const auto lower = std::lower_bound(records.begin(), records.end(), address, AddressLess);
        if (lower == records.end() || lower->address != address)
            return nullptr;
        return &*lower;
    }

    AddressTableRecord* index(int idx)
    {
        if (idx < 0 || idx >= records.size())
            return nullptr;
        return &records[idx];
    }
};

AddressTableModel::AddressTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent),
      walletModel(parent),
      wallet(walletIn),
      priv(new AddressTablePriv(walletIn, this))
{
    columns << tr("Label") << tr("Address");
    priv->reload();
}

AddressTableModel::~AddressTableModel()
{
    delete priv;
}

// A flat table: items have no children.
int AddressTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : priv->records.size();
}

int AddressTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.size();
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const AddressTableRecord* rec = static_cast<AddressTableRecord*>(index.internalPointer());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (index.column() == LabelColumn) {
            if (rec->label.isEmpty() && role == Qt::DisplayRole)
                return tr("(no label)");
            return rec->label;
        }
        if (index.column() == AddressColumn)
            return rec->address;
        return QVariant();
    }
    if (role == Qt::FontRole) {
        if (index.column() == AddressColumn)
            return GUIUtil::monospaceFont();
        return QFont();
    }
    if (role == AddressTypeRole)
        return rec->kind == AddressTableRecord::SendingAddress ? SendingType : ReceivingType;
    return QVariant();
}

bool AddressTableModel::setLabel(const QString& address, const QString& label)
{
    if (IsStealthAddressString(address.toStdString()))
        return wallet->UpdateStealthAddress(address.toStdString(), label.toStdString(), false);
    return wallet->SetAddressLabel(DestinationOf(address), label.toStdString());
}

bool AddressTableModel::retarget(const QString& oldAddress, const QString& newAddress, bool sending)
{
    const CTxDestination oldDest = DestinationOf(oldAddress);
    const CTxDestination newDest = DestinationOf(newAddress);
    // The check and both writes in one scope: nobody adds the new address in between, and a
    // failed write puts the old entry back.
    LOCK(wallet->cs_wallet);
    if (wallet->mapAddressBook.count(newDest)) {
        editResult = EditDuplicateAddress;
        return false;
    }
    if (!sending)
        return true;
    const auto itOld = wallet->mapAddressBook.find(oldDest);
    const std::string strLabel = itOld != wallet->mapAddressBook.end() ? itOld->second : "";
    const bool fHadOld = itOld != wallet->mapAddressBook.end();
    (void)wallet->RemoveAddressLabel(oldDest);
    if (wallet->SetAddressLabel(newDest, strLabel))
        return true;
    (void)wallet->RemoveAddressLabel(newDest);
    if (fHadOld)
        (void)wallet->SetAddressLabel(oldDest, strLabel);
    return false;
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    AddressTableRecord* rec = static_cast<AddressTableRecord*>(index.internalPointer());
    editResult = EditOk;
    if (role != Qt::EditRole)
        return false;
    if (index.column() == LabelColumn) {
        if (rec->label == value.toString()) {
            editResult = EditUnchanged;
            return false;
        }
        return setLabel(rec->address, value.toString());
    }
    if (index.column() == AddressColumn) {
        const QString newAddress = value.toString();
        if (IsStealthAddressString(newAddress.toStdString())) {
            editResult = EditInvalidAddress;
            return false;
        }
        if (CBase58Address(newAddress.toStdString())
                .CompareTo(CBase58Address(rec->address.toStdString())) == 0) {
            editResult = EditUnchanged;
            return false;
        }
        if (!walletModel || !walletModel->isValidAddress(newAddress)) {
            editResult = EditInvalidAddress;
            return false;
        }
        return retarget(rec->address, newAddress, rec->kind == AddressTableRecord::SendingAddress);
    }
    return true;
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const AddressTableRecord* rec = static_cast<AddressTableRecord*>(index.internalPointer());
    Qt::ItemFlags retval = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (rec->kind == AddressTableRecord::SendingAddress ||
        (rec->kind == AddressTableRecord::ReceivingAddress && index.column() == LabelColumn))
        retval |= Qt::ItemIsEditable;
    return retval;
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    AddressTableRecord* rec = priv->index(row);
    if (rec && !parent.isValid() && column >= 0)
        return createIndex(row, column, rec);
    return QModelIndex();
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine,
                                    int status)
{
    priv->updateEntry(address, label, isMine, status);
}

QString AddressTableModel::addSendingAddress(const std::string& strLabel,
                                             const std::string& strAddress)
{
    if (static_cast<int>(QString::fromStdString(strAddress).size()) < STEALTH_TEXT_MIN) {
        if (!walletModel || !walletModel->isValidAddress(QString::fromStdString(strAddress))) {
            editResult = EditInvalidAddress;
            return QString();
        }
        const CTxDestination dest = CBase58Address(strAddress).GetDestination();
        LOCK(wallet->cs_wallet);
        if (wallet->mapAddressBook.count(dest)) {
            editResult = EditDuplicateAddress;
            return QString();
        }
        if (!wallet->SetAddressLabel(dest, strLabel)) {
            editResult = EditKeyGenerationFailed;
            return QString();
        }
        return QString::fromStdString(strAddress);
    }
    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(strAddress)) {
        editResult = EditInvalidAddress;
        return QString();
    }
    LOCK(wallet->cs_wallet);
    if (wallet->stealthAddresses.count(sxAddr)) {
        editResult = EditDuplicateAddress;
        return QString();
    }
    sxAddr.label = strLabel;
    if (!wallet->AddStealthAddress(sxAddr)) {
        editResult = EditKeyGenerationFailed;
        return QString();
    }
    return QString::fromStdString(strAddress);
}

QString AddressTableModel::addReceivingAddress(const std::string& strLabel, int addressKind)
{
    WalletModel::UnlockScope scope(walletModel->askUnlock());
    if (!scope.isValid()) {
        editResult = EditUnlockFailed;
        return QString();
    }
    if (addressKind == 2) {
        std::string strError;
        CStealthAddress sxAddr;
        if (!wallet->NewStealthAddress(strError, strLabel, sxAddr) ||
            !wallet->AddStealthAddress(sxAddr)) {
            editResult = EditKeyGenerationFailed;
            return QString();
        }
        return QString::fromStdString(sxAddr.Encoded());
    }
    CPubKey newKey;
    if (!wallet->TakeKeyFromPool(newKey)) {
        editResult = EditKeyGenerationFailed;
        return QString();
    }
    const CTxDestination dest(newKey.GetKeyId());
    {
        LOCK(wallet->cs_wallet);
        (void)wallet->SetAddressLabel(dest, strLabel);
    }
    return QString::fromStdString(CBase58Address(dest).ToString());
}

QString AddressTableModel::addAddress(const QString& type, const QString& label,
                                      const QString& address, int addressKind)
{
    editResult = EditOk;
    const std::string strLabel = label.toStdString();
    const std::string strAddress = address.toStdString();
    if (type == SendingType)
        return addSendingAddress(strLabel, strAddress);
    if (type == ReceivingType)
        return addReceivingAddress(strLabel, addressKind);
    return QString();
}

bool AddressTableModel::removeRows(int row, int count, const QModelIndex&)
{
    const AddressTableRecord* rec = priv->index(row);
    if (count != 1 || !rec || rec->kind == AddressTableRecord::ReceivingAddress)
        return false;
    const CTxDestination dest = DestinationOf(rec->address);
    // A stealth row has no base58 destination: nothing could be removed.
    if (boost::get<CNoDestination>(&dest))
        return false;
    LOCK(wallet->cs_wallet);
    return wallet->RemoveAddressLabel(dest);
}

QString AddressTableModel::labelOf(const QString& address) const
{
    // Painting and filtering the history ask for labels: never wait out a balance reading or a
    // block. A busy wallet answers from the rows, which the address-book notices keep current.
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet) {
        const AddressTableRecord* rec = priv->find(address);
        return rec ? rec->label : QString();
    }
    const std::string strAddress = address.toStdString();
    if (address.size() < STEALTH_TEXT_MIN) {
        const CBase58Address addressParsed(strAddress);
        auto mi = wallet->mapAddressBook.find(addressParsed.GetDestination());
        if (addressParsed.IsValid() && mi != wallet->mapAddressBook.end())
            return QString::fromStdString(mi->second);
        return QString();
    }
    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(strAddress))
        return QString();
    auto it = wallet->stealthAddresses.find(sxAddr);
    if (it != wallet->stealthAddresses.end())
        return QString::fromStdString(it->label);
    return QString();
}

int AddressTableModel::rowOfAddress(const QString& address) const
{
    const QModelIndexList lst =
        match(index(0, AddressColumn, QModelIndex()), Qt::EditRole, address, 1, Qt::MatchExactly);
    if (lst.isEmpty())
        return -1;
    return lst.at(0).row();
}

void AddressTableModel::notifyRowChanged(int row)
{
    Q_EMIT dataChanged(index(row, 0, QModelIndex()), index(row, columns.size() - 1, QModelIndex()));
}
