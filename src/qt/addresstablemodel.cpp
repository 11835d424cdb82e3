/*
 * Presents the wallet's address book and its stealth addresses as a two-column table and carries
 * edits back to the wallet. The rows live in AddressTablePriv, sorted by address text, which its
 * binary searches depend on. A write does not touch the rows: it goes to the wallet, and the
 * change comes back as a notice through updateEntry. Edits from the view run at once if cs_wallet
 * is free and otherwise through WalletModel::runAction, which the methods ending in Action use for
 * their wallet work. Jobs work on copied values and hand their outcome to a callback, which sets
 * editResult for edits and additions.
 */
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
#include <memory>
#include <utility>

// These two texts are what AddressTypeRole returns, what the address book page filters by and what
// addAddress takes as its type, so they must stay distinct and neither may contain the other.
const QString AddressTableModel::SendingType = "S";
const QString AddressTableModel::ReceivingType = "R";

namespace {

// Texts this long are stealth addresses wherever the GUI must tell without decoding.
constexpr int STEALTH_TEXT_MIN = 76;

// Text that is no base58 address, a stealth address included, comes out as CNoDestination, which
// the two removal methods test for.
CTxDestination DestinationOf(const QString& address)
{
    return CBase58Address(address.toStdString()).GetDestination();
}

}  // namespace

// One row of the table. The kind decides which book shows the row, which cells can be edited and
// whether the row may be removed.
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

// lower_bound passes the record first and upper_bound passes the text first, hence the two forms.
// Both must order exactly as the sort in read() does, or the searches miss rows.
bool AddressLess(const AddressTableRecord& a, const QString& b)
{
    return a.address < b;
}
bool AddressLessRev(const QString& a, const AddressTableRecord& b)
{
    return a < b.address;
}

}  // namespace

// Holds the rows and keeps them sorted by address through each insertion, update and removal. It
// calls the model's begin and end notices itself, so attached views stay in step with the list.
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

    // The book's rows, sorted by address text.
    static QList<AddressTableRecord> read(CWallet& wallet)
        EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
    {
        QList<AddressTableRecord> read;
        for (const auto& item : wallet.mapAddressBook) {
            AddressTableRecord rec;
            rec.address = QString::fromStdString(CBase58Address(item.first).ToString());
            // The kind is worked out from what the wallet owns and is not stored with the label:
            // any ownership other than OwnershipNone makes a receiving row.
            rec.kind = GetDestinationOwnership(wallet, item.first) != OwnershipNone
                           ? AddressTableRecord::ReceivingAddress
                           : AddressTableRecord::SendingAddress;
            rec.label = QString::fromStdString(item.second);
            read.append(rec);
        }
        for (const CStealthAddress& sx : wallet.stealthAddresses) {
            AddressTableRecord rec;
            rec.address = QString::fromStdString(sx.Encoded());
            rec.label = QString::fromStdString(sx.label);
            // A stealth address without its scan key belongs to somebody else, so it is listed as
            // a sending address.
            rec.kind = sx.scan_privkey.empty() ? AddressTableRecord::SendingAddress
                                               : AddressTableRecord::ReceivingAddress;
            rec.stealth = true;
            read.append(rec);
        }
        // The two sources were read one after the other, so together they are not in text order,
        // which updateEntry and find need.
        std::sort(read.begin(), read.end(),
                  [](const AddressTableRecord& a, const AddressTableRecord& b) {
                      return a.address < b.address;
                  });
        return read;
    }

    // Reads the book now if cs_wallet is free; false, nothing read, while it is busy.
    bool tryReload()
    {
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet)
            return false;
        // No reset is announced for the new rows: the constructor calls this before a view can be
        // attached.
        records = read(*wallet);
        return true;
    }

    // Applies one wallet notice to the rows. With rows A1 and C3, a notice for B2 finds lower and
    // upper both at 1: the address is not in the model, and 1 is the place that keeps the order.
    // With B2 present they are 1 and 2.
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
                    // A notice can arrive for an entry that the reading of the whole book already
                    // brought in. Leaving the rows alone keeps each address to one row.
                    qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_NEW, but entry "
                                  "is already in model";
                    break;
                }
                AddressTableRecord rec;
                rec.kind = newKind;
                rec.label = label;
                rec.address = address;
                // Qt wants the range announced before the list changes and closed right after;
                // otherwise views and the proxy keep stale row numbers.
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
                // Only the kind and label change, so the row keeps its place in the address order.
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
                // Qt takes the last row inclusively, while upper is one past it: a match at row 4
                // has lower 4 and upper 5 and removes rows 4 to 4.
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
        // lower_bound stops at the first address not less than the one asked for, which may be a
        // different one, so equality is tested as well.
        if (lower == records.end() || lower->address != address)
            return nullptr;
        return &*lower;
    }

    // Gives null outside the rows, which the callers use as their range check. The pointer goes
    // into the list and must not be kept across a change of it.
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
    // The order of these titles is the column order, and their number is the column count the
    // views see.
    columns << tr("Label") << tr("Address");
    // With the wallet busy and no WalletModel to run a job, the table starts empty.
    if (priv->tryReload() || !walletModel)
        return;
    // A wallet job holds the wallet: the book is read on the action thread once it is free. A
    // notice applied meanwhile is in that reading too, which replaces the rows.
    walletModel->runAction<QList<AddressTableRecord>>(
        this,
        [walletIn]() {
            AssertLockHeld(walletIn->cs_wallet);
            return AddressTablePriv::read(*walletIn);
        },
        [this](const QList<AddressTableRecord>& records) {
            // Existing indexes point into the records being replaced, so the whole table is reset
            // to make the views drop them.
            beginResetModel();
            priv->records = records;
            endResetModel();
        },
        WalletModel::ActionLocks::WalletOnly);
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
    // index() stored the record's pointer in the index, so the row is not looked up again. This
    // holds only while the list has not changed since the index was made.
    const AddressTableRecord* rec = static_cast<AddressTableRecord*>(index.internalPointer());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (index.column() == LabelColumn) {
            // The placeholder is for display only. The edit role returns the empty label, so an
            // editor opens empty and "(no label)" is not saved as a label.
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
    // Answers for any column, so the proxy can filter on whichever column it uses as its key.
    if (role == AddressTypeRole)
        return rec->kind == AddressTableRecord::SendingAddress ? SendingType : ReceivingType;
    return QVariant();
}

// Stealth labels are kept apart from mapAddressBook and need a different wallet call. The result
// tells whether the wallet accepted the write.
bool AddressTableModel::setLabel(const QString& address, const QString& label)
{
    if (IsStealthAddressString(address.toStdString()))
        return wallet->UpdateStealthAddress(address.toStdString(), label.toStdString(), false);
    return wallet->SetAddressLabel(DestinationOf(address), label.toStdString());
}

// Moves a sending entry to another address with its label, as a removal followed by an addition.
// For a receiving row it only makes the duplicate check and returns true with nothing written.
bool AddressTableModel::retarget(const QString& oldAddress, const QString& newAddress, bool sending,
                                 EditResult& result)
{
    const CTxDestination oldDest = DestinationOf(oldAddress);
    const CTxDestination newDest = DestinationOf(newAddress);
    // The check and both writes in one scope: nobody adds the new address in between, and a
    // failed write puts the old entry back.
    LOCK(wallet->cs_wallet);
    if (wallet->mapAddressBook.count(newDest)) {
        result = EditDuplicateAddress;
        return false;
    }
    if (!sending)
        return true;
    const auto itOld = wallet->mapAddressBook.find(oldDest);
    // Copied before the removal, which invalidates itOld.
    const std::string strLabel = itOld != wallet->mapAddressBook.end() ? itOld->second : "";
    const bool fHadOld = itOld != wallet->mapAddressBook.end();
    (void)wallet->RemoveAddressLabel(oldDest);
    if (wallet->SetAddressLabel(newDest, strLabel))
        return true;
    (void)wallet->RemoveAddressLabel(newDest);
    // The old entry is restored only if there was one; otherwise the undo would create an entry
    // with an empty label.
    if (fHadOld)
        (void)wallet->SetAddressLabel(oldDest, strLabel);
    // The result still says EditOk here, and together with false that means a failed write rather
    // than a refusal.
    return false;
}

// Copies what an edit needs out of the record, so that a job can work with it after the rows have
// changed. The index must be valid; both callers check that first.
AddressTableModel::RowValues AddressTableModel::rowValues(const QModelIndex& index) const
{
    const auto* rec = static_cast<const AddressTableRecord*>(index.internalPointer());
    return {rec->label, rec->address, rec->kind == AddressTableRecord::SendingAddress};
}

// Three outcomes are told apart: true means the write went through, false with a reason in result
// means it was refused or there was nothing to change, and false with EditOk means the wallet
// write failed. It touches neither editResult nor the rows, so it can run on the action thread.
bool AddressTableModel::writeField(int column, const RowValues& row, const QString& value,
                                   EditResult& result)
{
    result = EditOk;
    if (column == LabelColumn) {
        if (row.label == value) {
            result = EditUnchanged;
            return false;
        }
        return setLabel(row.address, value);
    }
    if (column == AddressColumn) {
        // An address cell takes base58 addresses only; an entry cannot be turned into a stealth
        // address.
        if (IsStealthAddressString(value.toStdString())) {
            result = EditInvalidAddress;
            return false;
        }
        // The decoded addresses are compared, not the texts. This has to come before retarget,
        // which would find the row's own address in the book and call it a duplicate.
        if (CBase58Address(value.toStdString())
                .CompareTo(CBase58Address(row.address.toStdString())) == 0) {
            result = EditUnchanged;
            return false;
        }
        if (!walletModel || !walletModel->isValidAddress(value)) {
            result = EditInvalidAddress;
            return false;
        }
        return retarget(row.address, value, row.sending, result);
    }
    return true;
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    editResult = EditOk;
    if (role != Qt::EditRole)
        return false;
    const int column = index.column();
    // Taken before the lock is tried, because a queued job must not read the record through the
    // index.
    const RowValues row = rowValues(index);
    const QString text = value.toString();
    {
        // An edit in the view is written at once while the wallet is free; a busy wallet has it
        // written on the action thread. The row follows the wallet's notice either way.
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        // The lock is held during writeField, and retarget takes cs_wallet again, so this relies
        // on the lock being recursive. Without a WalletModel there is nowhere to queue the edit,
        // so it is written here and waits for the wallet if need be.
        if (lockWallet || !walletModel)
            return writeField(column, row, text, editResult);
    }
    walletModel->runAction<EditResult>(
        this,
        [this, column, row, text]() {
            EditResult result = EditOk;
            (void)writeField(column, row, text, result);
            return result;
        },
        [this](const EditResult& result) { editResult = result; },
        WalletModel::ActionLocks::WalletOnly);
    // True means the edit was queued. Its outcome is not known yet and reaches editResult only
    // when the callback runs.
    return true;
}

// Writes both fields of a row in one job. The callback gets two flags: whether the edit went
// through, and whether it failed without a reason because the wallet write failed. With no
// WalletModel or no such row it is called at once with both false.
void AddressTableModel::editRowAction(int row, const QString& label, const QString& address,
                                      QObject* context, EditRowDone done)
{
    const QModelIndex first = index(row, LabelColumn);
    if (!walletModel || !first.isValid()) {
        done(false, false);
        return;
    }
    // The row's texts as they are now: the action must not read rows the GUI thread changes.
    const RowValues values = rowValues(first);
    walletModel->runAction<std::pair<EditResult, int>>(
        context,
        [this, values, label, address]() {
            // The label, then the address; the first write refused for a reason stops the edit
            // (0: written; 1: refused with the reason; 2: refused without one, the file failed).
            EditResult result = EditOk;
            // The order matters, as both writes use the row's old address. Changing Bob at A1 to
            // Bobby at B2 first labels A1 Bobby, and retarget then carries that label to B2. The
            // other way round, the label write would put A1 back into the book.
            for (const auto& write : {std::make_pair(int(LabelColumn), label),
                                      std::make_pair(int(AddressColumn), address)}) {
                // An unchanged field is no failure: if neither field differs, the loop runs to its
                // end and the edit counts as done.
                if (writeField(write.first, values, write.second, result) ||
                    result == EditUnchanged)
                    continue;
                return std::make_pair(result, result == EditOk ? 2 : 1);
            }
            return std::make_pair(result, 0);
        },
        [this, done](const std::pair<EditResult, int>& outcome) {
            editResult = outcome.first;
            // Code 0 gives true and false, 1 gives false and false with the reason in editResult,
            // and 2 gives false and true.
            done(outcome.second == 0, outcome.second == 2);
        },
        WalletModel::ActionLocks::WalletOnly);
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
    // A sending row can be edited in both columns. A receiving row lets only its label change,
    // since its address belongs to a key of the wallet.
    if (rec->kind == AddressTableRecord::SendingAddress ||
        (rec->kind == AddressTableRecord::ReceivingAddress && index.column() == LabelColumn))
        retval |= Qt::ItemIsEditable;
    return retval;
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // A row out of range gives null and so an invalid index. The record's pointer travels in the
    // index for data(), flags() and rowValues().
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

// Adds a foreign address and returns its text, or an empty string with the reason in result. The
// text length picks the branch: a base58 address of 34 characters is below 76 and goes to the
// address book, longer texts are decoded as stealth addresses. The reason goes through the
// parameter because this also runs on the action thread.
QString AddressTableModel::addSendingAddress(const std::string& strLabel,
                                             const std::string& strAddress, EditResult& result)
{
    if (static_cast<int>(QString::fromStdString(strAddress).size()) < STEALTH_TEXT_MIN) {
        if (!walletModel || !walletModel->isValidAddress(QString::fromStdString(strAddress))) {
            result = EditInvalidAddress;
            return QString();
        }
        const CTxDestination dest = CBase58Address(strAddress).GetDestination();
        // The duplicate check and the write share one lock scope, so no other thread can add the
        // same address in between.
        LOCK(wallet->cs_wallet);
        if (wallet->mapAddressBook.count(dest)) {
            result = EditDuplicateAddress;
            return QString();
        }
        if (!wallet->SetAddressLabel(dest, strLabel)) {
            // A sending address makes no key; this code also stands for a failed wallet write.
            result = EditKeyGenerationFailed;
            return QString();
        }
        return QString::fromStdString(strAddress);
    }
    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(strAddress)) {
        result = EditInvalidAddress;
        return QString();
    }
    LOCK(wallet->cs_wallet);
    if (wallet->stealthAddresses.count(sxAddr)) {
        result = EditDuplicateAddress;
        return QString();
    }
    sxAddr.label = strLabel;
    if (!wallet->AddStealthAddress(sxAddr)) {
        result = EditKeyGenerationFailed;
        return QString();
    }
    return QString::fromStdString(strAddress);
}

// Makes a new address of this wallet: kind 2 is a stealth address, any other value takes a key
// from the pool. The caller must keep the wallet unlocked for the whole call, as both add methods
// do with an UnlockScope.
QString AddressTableModel::addReceivingKey(const std::string& strLabel, int addressKind,
                                           EditResult& result)
{
    if (addressKind == 2) {
        std::string strError;
        CStealthAddress sxAddr;
        // The new address is added only if it could be made; either failure ends with the same
        // reason.
        if (!wallet->NewStealthAddress(strError, strLabel, sxAddr) ||
            !wallet->AddStealthAddress(sxAddr)) {
            result = EditKeyGenerationFailed;
            return QString();
        }
        return QString::fromStdString(sxAddr.Encoded());
    }
    CPubKey newKey;
    if (!wallet->TakeKeyFromPool(newKey)) {
        result = EditKeyGenerationFailed;
        return QString();
    }
    const CTxDestination dest(newKey.GetKeyId());
    {
        // The key has already left the pool by now, so its address is returned whether or not the
        // label could be written.
        LOCK(wallet->cs_wallet);
        (void)wallet->SetAddressLabel(dest, strLabel);
    }
    return QString::fromStdString(CBase58Address(dest).ToString());
}

// Does its work before it returns, with the reason for an empty result in editResult. An unknown
// type returns empty and leaves EditOk there.
QString AddressTableModel::addAddress(const QString& type, const QString& label,
                                      const QString& address, int addressKind)
{
    editResult = EditOk;
    const std::string strLabel = label.toStdString();
    const std::string strAddress = address.toStdString();
    if (type == SendingType)
        return addSendingAddress(strLabel, strAddress, editResult);
    if (type != ReceivingType)
        return QString();
    // The scope has to live until the return, so that the key is made while the wallet is
    // unlocked. Sending addresses have returned before this and ask for no passphrase.
    const WalletModel::UnlockScope scope(walletModel->askUnlock());
    if (!scope.isValid()) {
        editResult = EditUnlockFailed;
        return QString();
    }
    return addReceivingKey(strLabel, addressKind, editResult);
}

// Does the work of addAddress on the action thread and hands the new address to the callback, or
// an empty string on failure. A missing WalletModel, an unknown type or a refused unlock calls it
// before this method returns.
void AddressTableModel::addAddressAction(const QString& type, const QString& label,
                                         const QString& address, int addressKind, QObject* context,
                                         AddDone done)
{
    editResult = EditOk;
    if (!walletModel || (type != SendingType && type != ReceivingType)) {
        done(QString());
        return;
    }
    const std::string strLabel = label.toStdString();
    const std::string strAddress = address.toStdString();
    // Held by a shared pointer so that the job can own the unlock after this method has returned.
    // It stays null for a sending address.
    std::shared_ptr<WalletModel::UnlockScope> scope;
    if (type == ReceivingType) {
        // The passphrase is asked here, on the GUI thread; the unlock ends on the action thread
        // once the key is made.
        scope = std::make_shared<WalletModel::UnlockScope>(walletModel->askUnlock());
        if (!scope->isValid()) {
            editResult = EditUnlockFailed;
            done(QString());
            return;
        }
    }
    const bool fSending = type == SendingType;
    walletModel->runAction<std::pair<EditResult, QString>>(
        context,
        [this, fSending, strLabel, strAddress, addressKind, scope = std::move(scope)]() mutable {
            EditResult result = EditOk;
            const QString added = fSending ? addSendingAddress(strLabel, strAddress, result)
                                           : addReceivingKey(strLabel, addressKind, result);
            // Ends this hold on the unlock before the outcome goes to the callback, rather than
            // whenever the job object is destroyed.
            scope.reset();
            return std::make_pair(result, added);
        },
        [this, done](const std::pair<EditResult, QString>& outcome) {
            // Set before the callback runs, so that it can read the reason for an empty address.
            editResult = outcome.first;
            done(outcome.second);
        },
        WalletModel::ActionLocks::WalletOnly);
}

// Removes one sending row per call and refuses receiving rows. It announces no removal to Qt
// itself: updateEntry does that when the wallet reports the deletion, and doing it here too would
// announce the row twice.
bool AddressTableModel::removeRows(int row, int count, const QModelIndex&)
{
    const AddressTableRecord* rec = priv->index(row);
    if (count != 1 || !rec || rec->kind == AddressTableRecord::ReceivingAddress)
        return false;
    // Decoded now, while the record is known to be there; the job gets this copy and not the
    // record.
    const CTxDestination dest = DestinationOf(rec->address);
    // A stealth row has no base58 destination: nothing could be removed.
    if (boost::get<CNoDestination>(&dest))
        return false;
    {
        // At once while the wallet is free, else on the action thread; the row goes with the
        // wallet's notice.
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (lockWallet || !walletModel)
            return wallet->RemoveAddressLabel(dest);
    }
    walletModel->runAction<bool>(
        this, [this, dest]() { return wallet->RemoveAddressLabel(dest); }, [](const bool&) {},
        WalletModel::ActionLocks::WalletOnly);
    // The removal is only queued here, so true does not yet mean that the entry is gone.
    return true;
}

// Unlike removeRows this does not try the lock but queues the removal each time, so the caller
// does not wait for the wallet. Receiving rows and rows without a base58 destination are ignored.
void AddressTableModel::removeRowAction(int row, QObject* context)
{
    const AddressTableRecord* rec = priv->index(row);
    if (!walletModel || !rec || rec->kind == AddressTableRecord::ReceivingAddress)
        return;
    const CTxDestination dest = DestinationOf(rec->address);
    if (boost::get<CNoDestination>(&dest))
        return;
    // The row goes when the wallet's notice of the removal comes in.
    walletModel->runAction<bool>(
        context, [this, dest]() { return wallet->RemoveAddressLabel(dest); }, [](const bool&) {},
        WalletModel::ActionLocks::WalletOnly);
}

QString AddressTableModel::labelOf(const QString& address) const
{
    // Painting and filtering the history ask for labels: never wait out a balance reading or a
    // block. A busy wallet answers from the rows, which the address-book notices keep current.
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet) {
        // Finds the row by its exact text, while the wallet lookups below go by the decoded
        // address.
        const AddressTableRecord* rec = priv->find(address);
        return rec ? rec->label : QString();
    }
    const std::string strAddress = address.toStdString();
    if (address.size() < STEALTH_TEXT_MIN) {
        const CBase58Address addressParsed(strAddress);
        auto mi = wallet->mapAddressBook.find(addressParsed.GetDestination());
        // Both tests are needed: text that does not decode still gives a destination to search
        // for, and a valid address need not be in the book.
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

// Gives the row in this model, not in a proxy over it, or -1. The scan covers the address column
// from row 0 and stops at the first exact match; in an empty table the start index is invalid and
// nothing matches.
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
    // Covers columns 0 to 1, the whole row, because a notice may change the kind as well as the
    // label. A dynamic proxy then filters the row again and can move it out of one book and into
    // the other.
    Q_EMIT dataChanged(index(row, 0, QModelIndex()), index(row, columns.size() - 1, QModelIndex()));
}
