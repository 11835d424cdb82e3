/*
 * Shows the wallet's transactions as a flat table, one or more rows per transaction.
 * TransactionTablePriv owns the rows, sorted by hash. Wallet signals are turned into notices,
 * queued to updateTransaction in the model's thread and applied in order by the cache. Statuses
 * are not kept current by notices: data() refreshes a row when a role that shows its status is
 * read, and a new block just announces which rows to read again. The table's own reads try cs_main
 * and then cs_wallet and fall back on older values when either is busy.
 */
#include "qt/transactiontablemodel.h"

#include "chain/blockindex.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/notificationhold.h"
#include "qt/optionsmodel.h"
#include "qt/tavrinunits.h"
#include "qt/transactiondesc.h"
#include "qt/walletmodel.h"
#include "wallet/wallet.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace {

// Indexed by column, in step with columnTitles. A new column needs an entry in both, because
// headerData checks the section against the titles and then reads this array.
const int column_alignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
};

// The hold state and the queue share one lock, so deciding to hold a notice and storing it are a
// single step for other threads.
NotificationHold queueingNotifications GUARDED_BY(cs_heldNotifications);
std::vector<TransactionNotification> queuedNotifications GUARDED_BY(cs_heldNotifications);

// lower_bound passes the element first and upper_bound passes the searched value first, hence the
// two versions of one comparison.
bool HashLess(const WalletTxListEntry& a, const uint256& b)
{
    return a.txHash < b;
}
bool HashLessRev(const uint256& a, const WalletTxListEntry& b)
{
    return a < b.txHash;
}

// pTip descends from pBefore (or is it).
bool Descends(const CBlockIndexEntry* pTip, const CBlockIndexEntry* pBefore)
{
    // A missing block on either side counts as no descent.
    if (pTip == nullptr || pBefore == nullptr)
        return false;
    // Walks back to the height of pBefore and compares the blocks there. From 105 to 100 that is
    // five steps, and a different block at 100 means the chain was reorganised. A tip lower than
    // pBefore takes no step and simply differs.
    while (pTip != nullptr && pTip->nHeight > pBefore->nHeight)
        pTip = pTip->pprev;
    return pTip == pBefore;
}

// Joins the runs of rows separated by the smallest gaps until at most nMax are left: fewer
// announcements, each also naming the rows of the gaps it closes.
void JoinClosestRuns(std::vector<std::pair<int, int>>& runs, size_t nMax)
{
    // Nothing to do when the runs already fit. Zero is turned away because the first run is always
    // kept.
    if (runs.size() <= nMax || nMax == 0)
        return;
    std::vector<int> gaps;
    gaps.reserve(runs.size() - 1);
    for (size_t i = 1; i < runs.size(); i++)
        gaps.push_back(runs[i].first - runs[i - 1].second);
    // Each join removes one run. For the rows 0, 2, 10, 12 as four runs and nMax 2, two joins are
    // needed. The gaps are 2, 8, 2, the second smallest is 2, and the result is 0 to 2 and 10 to
    // 12.
    const size_t nToJoin = runs.size() - nMax;
    std::vector<int> sorted = gaps;
    // Partial ordering is enough to find the widest gap that has to close. It works on a copy
    // because the loop below needs the gaps in row order.
    std::nth_element(sorted.begin(), sorted.begin() + (nToJoin - 1), sorted.end());
    const int nWidest = sorted[nToJoin - 1];
    // Every gap narrower than the widest joined one closes, and as many as needed of its width.
    size_t nEqualToJoin =
        nToJoin - static_cast<size_t>(
                      std::count_if(gaps.begin(), gaps.end(), [&](int g) { return g < nWidest; }));
    std::vector<std::pair<int, int>> joined;
    joined.reserve(nMax);
    joined.push_back(runs[0]);
    for (size_t i = 1; i < runs.size(); i++) {
        const int gap = gaps[i - 1];
        bool fJoin = gap < nWidest;
        // Gaps of exactly the widest size are closed from the front until the count is used up.
        // Closing every one of them could join more runs than needed.
        if (!fJoin && gap == nWidest && nEqualToJoin > 0) {
            fJoin = true;
            nEqualToJoin--;
        }
        if (fJoin)
            joined.back().second = runs[i].second;
        else
            joined.push_back(runs[i]);
    }
    runs.swap(joined);
}

}  // namespace

// The rows behind the model and the notices still to be applied to them. It announces insertions
// and removals through the parent model and, apart from the static read, is meant for that model's
// thread.
class TransactionTablePriv
{
public:
    TransactionTablePriv(CWallet* walletIn, TransactionTableModel* parentIn)
        : wallet(walletIn), parent(parentIn)
    {
    }

    CWallet* wallet;
    TransactionTableModel* parent;
    // Ascending by hash, the rows of one transaction together and in their decomposition order.
    QList<WalletTxListEntry> rows;
    // The best block the statuses were last read at; fStatusesOffChain: one was read on a chain
    // without the block of the one before (a reorganisation between reads).
    const CBlockIndexEntry* pStatusTip = nullptr;
    bool fStatusesOffChain = false;

    void noteStatusTip(const CBlockIndexEntry* pTip)
    {
        if (pTip == pStatusTip)
            return;
        // The flag stays set once raised: later reads on the new chain do not repair statuses read
        // on the old one. It is cleared by updateConfirmations, which then announces the whole
        // table.
        if (pStatusTip != nullptr && !Descends(pTip, pStatusTip))
            fStatusesOffChain = true;
        pStatusTip = pTip;
    }
    // Every status read so far was read on the chain that ends at pTip.
    bool statusesOnChainOf(const CBlockIndexEntry* pTip) const
    {
        return !fStatusesOffChain && (pStatusTip == nullptr || Descends(pTip, pStatusTip));
    }

    // Every listed transaction's rows, ascending by hash.
    static QList<WalletTxListEntry> read(CWallet* wallet)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet->cs_wallet)
    {
        // No sort follows. The ascending order that the binary searches depend on comes from
        // walking mapWallet.
        QList<WalletTxListEntry> read;
        for (const auto& item : wallet->mapWallet) {
            if (WalletTxListEntry::isListed(wallet, item.second))
                read.append(WalletTxListEntry::rowsOrFallback(wallet, item.first, item.second));
        }
        return read;
    }

    // Reads the history now if cs_main and cs_wallet are free; false, nothing read, while either
    // is busy.
    bool tryRefreshWallet()
    {
        qDebug() << "TransactionTablePriv::refreshWallet";
        // cs_main before cs_wallet, the same order as elsewhere in this code. Two threads taking
        // them in opposite orders could block each other.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return false;
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet)
            return false;
        // Replaces the rows without telling any view, which is fine during construction but would
        // leave views with dead indexes later.
        rows = read(wallet);
        return true;
    }

    // Notices not applied yet, oldest first: a new row needs the core's locks, and while they are
    // busy it and every notice after it wait here, in order, for a retry.
    struct PendingUpdate
    {
        uint256 hash;
        int status;
        bool listed;
    };
    std::deque<PendingUpdate> pending;
    // True while a retry is scheduled, so that a burst of notices during one busy spell starts a
    // single timer.
    bool fRetryPending = false;
    static constexpr int BUSY_RETRY_MS = 250;

    // Even a notice that could be applied at once goes to the back of the queue, or a removal
    // might overtake the insertion it belongs to.
    void updateWallet(const uint256& hash, int status, bool listed)
    {
        pending.push_back({hash, status, listed});
        applyPending();
    }

    void applyPending()
    {
        while (!pending.empty()) {
            // Taken as a copy and removed from the queue just after it was applied, so a notice
            // that met a busy lock is still the first one at the retry.
            const PendingUpdate next = pending.front();
            if (!applyUpdate(next.hash, next.status, next.listed)) {
                retryLater();
                return;
            }
            pending.pop_front();
        }
    }

    void retryLater()
    {
        if (fRetryPending)
            return;
        fRetryPending = true;
        // The model is the timer's context object, so the callback is dropped if the model is
        // destroyed before the time is up.
        QTimer::singleShot(BUSY_RETRY_MS, parent, [this] {
            // Cleared before the attempt, because applyPending may meet a busy lock again and must
            // be able to schedule the next retry.
            fRetryPending = false;
            applyPending();
        });
    }

    // False, with nothing changed, when the core's locks were busy.
    bool applyUpdate(const uint256& hash, int status, bool listed)
    {
        qDebug() << "TransactionTablePriv::updateWallet : " +
                        QString::fromStdString(hash.ToString()) + " " + QString::number(status);
        // The two searches enclose the rows of this transaction. If it has none, both land on the
        // same place, which is where its rows would have to go.
        const auto lower = std::lower_bound(rows.begin(), rows.end(), hash, HashLess);
        const auto upper = std::upper_bound(rows.begin(), rows.end(), hash, HashLessRev);
        const int lowerIndex = static_cast<int>(lower - rows.begin());
        const int upperIndex = static_cast<int>(upper - rows.begin());
        const bool inModel = lower != upper;
        // An update may change whether the transaction is shown at all. One that has become
        // visible is handled as new and one that has become hidden as deleted. Otherwise the rows
        // stay as they are.
        if (status == CT_UPDATED) {
            if (listed && !inModel)
                status = CT_NEW;
            if (!listed && inModel)
                status = CT_DELETED;
        }
        qDebug() << "   inModel=" + QString::number(inModel) +
                        " Index=" + QString::number(lowerIndex) + "-" +
                        QString::number(upperIndex) +
                        " showTransaction=" + QString::number(listed) +
                        " derivedStatus=" + QString::number(status);
        switch (status) {
            case CT_NEW:
                return insertRows(hash, lowerIndex, inModel, listed);
            case CT_DELETED:
                if (!inModel) {
                    qWarning() << "TransactionTablePriv::updateWallet : Warning: Got CT_DELETED, "
                                  "but transaction is not in model";
                    break;
                }
                // Qt wants the last row inclusive while upperIndex is one past it: rows 4 and 5
                // have the indexes 4 and 6 and are announced as 4 to 5. Removing takes no core
                // lock, as it touches nothing but the list.
                parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
                rows.erase(lower, upper);
                parent->endRemoveRows();
                break;
            default:
                // Statuses follow through rowAt.
                break;
        }
        return true;
    }

    // False when the core's locks were busy (nothing inserted, no warning yet).
    bool insertRows(const uint256& hash, int lowerIndex, bool inModel, bool listed)
    {
        // Returns true although nothing was inserted: the notice is used up. False would keep it
        // at the head of the queue and hold up those behind it.
        if (inModel) {
            qWarning() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but "
                          "transaction is already in model";
            return true;
        }
        if (!listed)
            return true;
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return false;
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet)
            return false;
        auto mi = wallet->mapWallet.find(hash);
        // The transaction left the wallet after the notice was sent. Trying again would not bring
        // it back, so the notice is dropped.
        if (mi == wallet->mapWallet.end()) {
            qWarning() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but "
                          "transaction is not in wallet";
            return true;
        }
        const QList<WalletTxListEntry> toInsert =
            WalletTxListEntry::rowsOrFallback(wallet, hash, mi->second);
        // An empty result must stop here, since the range announced below would end before it
        // starts.
        if (toInsert.isEmpty())
            return true;
        parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex + toInsert.size() - 1);
        // Counting up from the insertion point keeps the rows in their decomposition order and the
        // list ascending by hash.
        for (int k = 0; k < toInsert.size(); ++k)
            rows.insert(lowerIndex + k, toInsert[k]);
        parent->endInsertRows();
        return true;
    }

    int size() const { return rows.size(); }

    // The row stays owned by the list. Its address goes into the model indexes, from which data()
    // takes it back.
    WalletTxListEntry* rowAt(int idx)
    {
        if (idx < 0 || idx >= rows.size())
            return nullptr;
        return &rows[idx];
    }

    // Brings the row's status up to date when it is stale and the core's locks are free.
    void refreshRow(WalletTxListEntry* row)
    {
        // Never wait for the core: a busy lock shows the status computed last.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet)
            return;
        // Tested under the locks because the answer depends on the wallet's chain. A fresh row
        // leaves here without computing a depth.
        if (!row->statusIsStale(wallet))
            return;
        // The transaction may be gone from the wallet while its removal notice is still on the
        // way. The row then keeps its last status.
        auto mi = wallet->mapWallet.find(row->txHash);
        if (mi == wallet->mapWallet.end())
            return;
        // Every row of the transaction at once: they share its depth, which a young transaction
        // gets by hashing itself whole to look for an instant lock.
        const int64_t nDepth = wallet->Chain().GetChainDepth(mi->second, true);
        // Records the block these statuses belong to, so that the next announcement can tell
        // whether the chain has merely grown since.
        noteStatusTip(wallet->Chain().BestEntry());
        const auto lower = std::lower_bound(rows.begin(), rows.end(), row->txHash, HashLess);
        const auto upper = std::upper_bound(lower, rows.end(), row->txHash, HashLessRev);
        for (auto it = lower; it != upper; ++it) {
            if (it->statusIsStale(wallet))
                it->refreshStatus(wallet, mi->second, nDepth);
        }
    }
};

// Fills the table before the wallet's signals are connected. If the locks are busy it starts empty
// and is filled by an action later.
TransactionTableModel::TransactionTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent),
      wallet(walletIn),
      walletModel(parent),
      cache(new TransactionTablePriv(walletIn, this))
{
    // The first two columns, status and watch-only, have no title. The order has to match the
    // column numbers and column_alignments.
    columnTitles << QString() << QString() << tr("Date") << tr("Type") << tr("Address")
                 << TavrinUnits::amountColumnTitle(displayUnit());
    if (!cache->tryRefreshWallet() && walletModel) {
        // A busy core: the history is read on the action thread once both locks are free. A
        // notice applied meanwhile is in that reading too, which replaces the rows.
        walletModel->runAction<QList<WalletTxListEntry>>(
            this,
            [walletIn]() {
                AssertLockHeld(cs_main);
                AssertLockHeld(walletIn->cs_wallet);
                return TransactionTablePriv::read(walletIn);
            },
            [this](const QList<WalletTxListEntry>& rows) {
                // A full reset, because existing indexes hold pointers to the rows that are being
                // replaced.
                beginResetModel();
                cache->rows = rows;
                endResetModel();
            });
    }
    if (walletModel && walletModel->optionsModel())
        connect(walletModel->optionsModel(), &OptionsModel::displayUnitChanged, this,
                &TransactionTableModel::updateDisplayUnit);
    connectWalletSignals();
}

TransactionTableModel::~TransactionTableModel()
{
    // Comes before the cache is deleted, since the connected handlers refer to this model.
    disconnectWalletSignals();
    delete cache;
}

// Falls back to the main unit when there is no wallet model or no options to ask.
int TransactionTableModel::displayUnit() const
{
    if (walletModel && walletModel->optionsModel())
        return walletModel->optionsModel()->displayUnit();
    return TavrinUnits::UnitMain;
}

void TransactionTableModel::updateAmountColumnTitle()
{
    columnTitles[AmountColumn] = TavrinUnits::amountColumnTitle(displayUnit());
    Q_EMIT headerDataChanged(Qt::Horizontal, AmountColumn, AmountColumn);
}

// Called by name from TransactionNotification::invoke, so its name and its three argument types
// have to stay as that call gives them. The hash travels as hex text and is turned back here.
void TransactionTableModel::updateTransaction(const QString& hash, int status, bool showTransaction)
{
    uint256 updated;
    updated.SetHexString(hash.toStdString());
    cache->updateWallet(updated, status, showTransaction);
}

// The same eight roles that isStatusRole knows. A role added to one belongs in the other, or views
// would not learn that its value changed.
QVector<int> TransactionTableModel::statusRoles()
{
    return {Qt::DisplayRole,    Qt::DecorationRole, Qt::EditRole,   Qt::ToolTipRole,
            Qt::ForegroundRole, InBalanceRole,      EntryStateRole, PlainAmountTextRole};
}

void TransactionTableModel::updateConfirmations()
{
    // Views re-read the visible rows only, which refreshes their status on the way. The role
    // list tells proxies that neither sort keys nor filtered roles other than the state moved.
    const int last = cache->size() - 1;
    // An empty table has no valid index to announce.
    if (last < 0)
        return;
    Q_EMIT dataChanged(index(0, StatusColumn), index(last, StatusColumn), statusRoles());
    Q_EMIT dataChanged(index(0, AddressColumn), index(last, AddressColumn), statusRoles());
}

// Announces as little as a new block allows. If the chain merely grew, settled rows are passed
// over, rows already in a block are covered by one signal, and the others are announced in runs.
// After a reorganisation the whole table is announced.
void TransactionTableModel::updateConfirmations(const CBlockIndexEntry* pTip)
{
    // More announcements than this cost proxies more than re-reading the rows between them.
    constexpr size_t MAX_RUNS = 64;
    if (!cache->statusesOnChainOf(pTip)) {
        // The statuses read during the announcement are checked against this chain.
        cache->pStatusTip = pTip;
        cache->fStatusesOffChain = false;
        updateConfirmations();
        return;
    }
    std::vector<std::pair<int, int>> runs;
    bool fMoved = false;
    const int nRows = cache->size();
    for (int row = 0; row < nRows; row++) {
        // Reads the stored status without refreshing it. A refresh for each row would cost the
        // locks and lookups that this method is there to avoid.
        const WalletTxListStatus& status = cache->rowAt(row)->listStatus;
        // More blocks on the same chain leave a confirmed row confirmed and in the balance. A
        // negative heightSeen rules out a status that has not been read.
        const bool fSettled = status.heightSeen >= 0 && status.inBalance &&
                              status.state == WalletTxListStatus::Confirmed;
        if (fSettled)
            continue;
        if (isInBlock(status)) {
            fMoved = true;
            continue;
        }
        // Neighbouring rows grow the last run: the rows 3, 4 and 7 become 3 to 4 and 7 to 7.
        if (!runs.empty() && runs.back().second == row - 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    JoinClosestRuns(runs, MAX_RUNS);
    for (const auto& [first, last] : runs) {
        Q_EMIT dataChanged(index(first, StatusColumn), index(last, StatusColumn), statusRoles());
        Q_EMIT dataChanged(index(first, AddressColumn), index(last, AddressColumn), statusRoles());
    }
    // Sent once, however many rows in blocks gained a confirmation, in place of a data change for
    // each.
    if (fMoved)
        Q_EMIT statusesMoved();
}

// Judges by the stored status: it must have been read, its order key must carry a real height, and
// its state must be one that goes with a block.
bool TransactionTableModel::isInBlock(const WalletTxListStatus& status)
{
    // The order key starts with the height of the row's block, INT_MAX outside one.
    static const std::string strNoBlock = std::to_string(INT_MAX);
    if (status.heightSeen < 0 || status.orderKey.compare(0, strNoBlock.size(), strNoBlock) == 0)
        return false;
    switch (status.state) {
        case WalletTxListStatus::Confirmed:
        case WalletTxListStatus::Confirming:
        case WalletTxListStatus::Immature:
        case WalletTxListStatus::MaturesWarning:
            return true;
        default:
            return false;
    }
}

// The data change names no roles, which proxies take as any role, so texts and sort keys of the
// amount column are both read again.
void TransactionTableModel::updateDisplayUnit()
{
    updateAmountColumnTitle();
    const int last = cache->size() - 1;
    if (last >= 0)
        Q_EMIT dataChanged(index(0, AmountColumn), index(last, AmountColumn));
}

// A flat table: items have no children.
int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cache->size();
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTitles.size();
}

// Empty when the address has no label and also when there is no address book to ask. Callers do
// not tell the two apart.
QString TransactionTableModel::label(const std::string& address) const
{
    if (!walletModel || !walletModel->addressModel())
        return QString();
    return walletModel->addressModel()->labelOf(QString::fromStdString(address));
}

// Words the status as stored. data() has refreshed the row before the tooltip is built, as far as
// the locks allowed.
QString TransactionTableModel::statusText(const WalletTxListEntry* row) const
{
    const WalletTxListStatus& s = row->listStatus;
    switch (s.state) {
        case WalletTxListStatus::Confirmed:
            return tr("Confirmed (%1 confirmations)").arg(s.confirmations);
        case WalletTxListStatus::OpenUntilDate:
            return tr("Open until %1").arg(GUIUtil::formatTimestamp(s.lockValue));
        // lockValue has two meanings: a number of blocks in this state and a point in time in the
        // one above.
        case WalletTxListStatus::OpenUntilBlock:
            return tr("Open for %n more block(s)", "", static_cast<int>(s.lockValue));
        case WalletTxListStatus::Offline:
            return tr("Offline");
        case WalletTxListStatus::Unconfirmed:
            return tr("Unconfirmed");
        case WalletTxListStatus::Confirming:
            return tr("Confirming (%1 of %2 recommended confirmations)")
                .arg(s.confirmations)
                .arg(WalletTxListEntry::SafeConfirmations);
        case WalletTxListStatus::Conflicted:
            return tr("Conflicted");
        // The second number is the total depth needed: 10 confirmations with 50 blocks to go reads
        // "available after 60".
        case WalletTxListStatus::Immature:
            return tr("Immature (%1 confirmations, will be available after %2)")
                .arg(s.confirmations)
                .arg(s.confirmations + s.blocksToMaturity);
        case WalletTxListStatus::MaturesWarning:
            return tr(
                "This block was not received by any other nodes and will probably not be "
                "accepted!");
        case WalletTxListStatus::NotAccepted:
            return tr("Generated but not accepted");
    }
    return QString();
}

QString TransactionTableModel::dateText(const WalletTxListEntry* row) const
{
    // Time 0 stands for unknown and shows as an empty cell instead of a date in 1970.
    return row->txTime ? GUIUtil::formatTimestamp(row->txTime) : QString();
}

QString TransactionTableModel::typeText(const WalletTxListEntry* row) const
{
    switch (row->entryType) {
        case WalletTxListEntry::Generated:
            return tr("Mined");
        case WalletTxListEntry::SendToAddress:
        case WalletTxListEntry::SendToOther:
            return tr("Sent to");
        case WalletTxListEntry::RecvWithAddress:
            return tr("Received with");
        case WalletTxListEntry::RecvFromOther:
            return tr("Received from");
        case WalletTxListEntry::SendToSelf:
            return tr("Payment to yourself");
        case WalletTxListEntry::RecvWithVeilmix:
            return tr("Received via Veilmix");
        case WalletTxListEntry::VeilmixDenominate:
            return tr("Veilmix Denominate");
        case WalletTxListEntry::VeilmixCollateralPayment:
            return tr("Veilmix Collateral Payment");
        case WalletTxListEntry::VeilmixMakeCollaterals:
            return tr("Veilmix Make Collateral Inputs");
        case WalletTxListEntry::VeilmixCreateDenominations:
            return tr("Veilmix Create Denominations");
        case WalletTxListEntry::Veilmixed:
            return tr("Veilmixed");
        case WalletTxListEntry::Other:
            break;
    }
    return QString();
}

// A cell shows the label alone, or the address in brackets if there is none. With tooltip set both
// appear: "Shop" becomes "Shop (address)".
QString TransactionTableModel::describeAddress(const std::string& address, bool tooltip) const
{
    const QString labelText = label(address);
    QString description;
    if (!labelText.isEmpty())
        description += labelText + " ";
    if (labelText.isEmpty() || tooltip)
        description += "(" + QString::fromStdString(address) + ")";
    return description;
}

// Kinds tied to an address get the label treatment. The two "other" kinds show their stored text
// as it is, and for the rest a single counterparty makes no sense.
QString TransactionTableModel::counterpartyText(const WalletTxListEntry* row, bool tooltip) const
{
    const QString suffix =
        tooltip && row->watchOnly ? QString(" (") + tr("watch-only") + ")" : QString();
    switch (row->entryType) {
        case WalletTxListEntry::Generated:
        case WalletTxListEntry::SendToAddress:
        case WalletTxListEntry::RecvWithAddress:
        case WalletTxListEntry::RecvWithVeilmix:
        case WalletTxListEntry::Veilmixed:
            return describeAddress(row->counterparty, tooltip) + suffix;
        case WalletTxListEntry::SendToOther:
        case WalletTxListEntry::RecvFromOther:
            return QString::fromStdString(row->counterparty) + suffix;
        default:
            return tr("(n/a)") + suffix;
    }
}

QString TransactionTableModel::amountText(const WalletTxListEntry* row, bool brackets) const
{
    QString str = TavrinUnits::format(displayUnit(), row->netAmount(), false);
    // Square brackets mark an amount that does not count towards the balance yet or any more.
    if (brackets && !row->listStatus.inBalance)
        str = "[" + str + "]";
    return str;
}

QVariant TransactionTableModel::statusIcon(const WalletTxListEntry* row) const
{
    const WalletTxListStatus& s = row->listStatus;
    switch (s.state) {
        case WalletTxListStatus::Confirmed:
            return QIcon(":/icons/transaction_confirmed");
        case WalletTxListStatus::OpenUntilDate:
        case WalletTxListStatus::OpenUntilBlock:
            return QColor(64, 64, 255);
        case WalletTxListStatus::Offline:
            return QColor(192, 192, 192);
        case WalletTxListStatus::Unconfirmed:
        case WalletTxListStatus::MaturesWarning:
        case WalletTxListStatus::NotAccepted:
            return QIcon(":/icons/transaction_0");
        case WalletTxListStatus::Confirming:
            // There is one picture for each of the counts 1 to 4. Higher counts share the fifth.
            if (s.confirmations >= 1 && s.confirmations <= 4)
                return QIcon(QString(":/icons/transaction_%1").arg(s.confirmations));
            return QIcon(":/icons/transaction_5");
        case WalletTxListStatus::Conflicted:
            return QIcon(":/icons/transaction_conflicted");
        case WalletTxListStatus::Immature: {
            // Maps the progress to maturity onto the pictures from 1 up. With 15 of 60 blocks done
            // it is 15 * 4 / 60 + 1 = 2, and with 45 it is 4. The test for a positive total avoids
            // a division by zero.
            const int64_t total = s.confirmations + s.blocksToMaturity;
            const int64_t part = total > 0 ? (s.confirmations * 4) / total + 1 : 1;
            return QIcon(QString(":/icons/transaction_%1").arg(part));
        }
    }
    return QColor(0, 0, 0);
}

QVariant TransactionTableModel::typeIcon(const WalletTxListEntry* row) const
{
    switch (row->entryType) {
        case WalletTxListEntry::Generated:
            return QIcon(":/icons/tx_mined");
        case WalletTxListEntry::RecvWithAddress:
        case WalletTxListEntry::RecvFromOther:
        case WalletTxListEntry::RecvWithVeilmix:
            return QIcon(":/icons/tx_input");
        case WalletTxListEntry::SendToAddress:
        case WalletTxListEntry::SendToOther:
            return QIcon(":/icons/tx_output");
        default:
            return QIcon(":/icons/tx_inout");
    }
}

QVariant TransactionTableModel::watchOnlyIcon(const WalletTxListEntry* row) const
{
    if (row->watchOnly)
        return QIcon(":/icons/eye");
    return QVariant();
}

// Grey marks an address without a label and a payment to oneself. An invalid variant leaves the
// choice of colour to the view.
QVariant TransactionTableModel::counterpartyColor(const WalletTxListEntry* row) const
{
    switch (row->entryType) {
        case WalletTxListEntry::Generated:
        case WalletTxListEntry::SendToAddress:
        case WalletTxListEntry::RecvWithAddress:
            if (label(row->counterparty).isEmpty())
                return QColor(140, 140, 140);
            break;
        case WalletTxListEntry::SendToSelf:
            return QColor(140, 140, 140);
        default:
            break;
    }
    return QVariant();
}

QVariant TransactionTableModel::foreground(const WalletTxListEntry* row, int column) const
{
    // Comes before the column colours, so a row outside the balance is grey throughout. Immature
    // rows are exempt and keep their normal colours.
    if (!row->listStatus.inBalance && row->listStatus.state != WalletTxListStatus::Immature)
        return QColor(128, 128, 128);
    if (column == AmountColumn) {
        const int64_t net = row->netAmount();
        if (net < 0)
            return QColor(255, 0, 0);
        // Generated coins are positive too but stay in the default colour, as does a net amount of
        // zero.
        if (net > 0 && row->entryType != WalletTxListEntry::Generated)
            return QColor(0, 128, 0);
        return QVariant();
    }
    if (column == AddressColumn)
        return counterpartyColor(row);
    return QVariant();
}

QString TransactionTableModel::rowToolTip(const WalletTxListEntry* row) const
{
    QString tooltip = statusText(row) + "\n" + typeText(row);
    switch (row->entryType) {
        case WalletTxListEntry::SendToAddress:
        case WalletTxListEntry::SendToOther:
        case WalletTxListEntry::RecvWithAddress:
        case WalletTxListEntry::RecvFromOther:
            tooltip += " " + counterpartyText(row, true);
            break;
        default:
            break;
    }
    return tooltip;
}

// Builds the page under both locks and remembers it by row id, so that a busy core can be answered
// with the last page built for that row.
QString TransactionTableModel::detailsHtml(const WalletTxListEntry* row) const
{
    const QString strRowId = row->rowId();
    {
        // Never wait for the core: a busy lock shows the page as it was read last.
        TRY_LOCK(cs_main, lockMain);
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (lockMain && lockWallet) {
            auto mi = wallet->mapWallet.find(row->txHash);
            const QString html =
                mi == wallet->mapWallet.end()
                    ? QString()
                    : TransactionDesc::detailsHtml(wallet, mi->second, row, displayUnit());
            // A transaction missing from the wallet stores an empty page, which also replaces an
            // older one.
            detailsRead[strRowId] = html;
            return html;
        }
    }
    // Gives an empty text if this row's page has not been read before.
    return detailsRead.value(strRowId);
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0)
        return QVariant();
    // Put there by index(), so the row is reached without a search. The pointer is good as long as
    // the list still holds that row.
    WalletTxListEntry* row = static_cast<WalletTxListEntry*>(index.internalPointer());
    const int column = index.column();
    // The status is computed when a role that shows it is read, not for every index a proxy
    // makes: filtering on kind, date or amount leaves it alone.
    if (isStatusRole(role, column))
        cache->refreshRow(row);
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case DateColumn:
                    return dateText(row);
                case TypeColumn:
                    return typeText(row);
                case AddressColumn:
                    return counterpartyText(row, false);
                case AmountColumn:
                    return amountText(row, true);
                default:
                    return QVariant();
            }
        case Qt::DecorationRole:
            switch (column) {
                case StatusColumn:
                    return statusIcon(row);
                case WatchOnlyColumn:
                    return watchOnlyIcon(row);
                case AddressColumn:
                    return typeIcon(row);
                default:
                    return QVariant();
            }
        // Raw values instead of formatted text: a sort on this role then orders 9 before 10, which
        // a comparison of texts would not.
        case Qt::EditRole:
            switch (column) {
                case StatusColumn:
                    return QString::fromStdString(row->listStatus.orderKey);
                case WatchOnlyColumn:
                    return row->watchOnly ? 1 : 0;
                case DateColumn:
                    // As a 64-bit integer variant, this takes the proxy's direct integer
                    // comparison. The amount column does the same.
                    return static_cast<qint64>(row->txTime);
                case TypeColumn:
                    return typeText(row);
                case AddressColumn:
                    return counterpartyText(row, true);
                case AmountColumn:
                    return static_cast<qint64>(row->netAmount());
                default:
                    return QVariant();
            }
        case Qt::ToolTipRole:
            return rowToolTip(row);
        case Qt::TextAlignmentRole:
            // The column is checked because the array has no entry beyond the last one.
            return column < columnCount() ? column_alignments[column] : QVariant();
        case Qt::ForegroundRole:
            return foreground(row, column);
        case EntryTypeRole:
            // A plain number, which the proxy uses as the position of a bit in its kind mask.
            return static_cast<int>(row->entryType);
        case EntryDateRole:
            // In UTC: the same moment, without a time-zone lookup for every row a filter reads.
            return QDateTime::fromSecsSinceEpoch(row->txTime, Qt::UTC);
        case WatchOnlyFlagRole:
            return row->watchOnly;
        case WatchOnlyIconRole:
            return watchOnlyIcon(row);
        case DetailsHtmlRole:
            return detailsHtml(row);
        case CounterpartyRole:
            return QString::fromStdString(row->counterparty);
        case CounterpartyLabelRole:
            return label(row->counterparty);
        // Signed, negative for money sent. The filter takes the absolute value itself.
        case NetAmountRole:
            return static_cast<qint64>(row->netAmount());
        case RowIdRole:
            return row->rowId();
        case TxHashTextRole:
            return QString::fromStdString(row->txHash.ToString());
        case InBalanceRole:
            return row->listStatus.inBalance;
        case PlainAmountTextRole:
            return amountText(row, false);
        case EntryStateRole:
            return static_cast<int>(row->listStatus.state);
        default:
            return QVariant();
    }
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // This check guards both arrays below, which are read with the section as index.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTitles.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return columnTitles[section];
    if (role == Qt::TextAlignmentRole)
        return column_alignments[section];
    if (role == Qt::ToolTipRole) {
        switch (section) {
            case StatusColumn:
                return tr(
                    "Transaction status. Hover over this field to show number of "
                    "confirmations.");
            case WatchOnlyColumn:
                return tr("Whether or not a watch-only address is involved in this transaction.");
            case DateColumn:
                return tr("Date and time that the transaction was received.");
            case TypeColumn:
                return tr("Type of transaction.");
            case AddressColumn:
                return tr("Destination address of transaction.");
            case AmountColumn:
                return tr("Amount removed from or added to balance.");
        }
    }
    return QVariant();
}

// Names the roles whose value comes from listStatus, so that data() refreshes the row before
// answering. A role left out would show an old status until another role happened to be read.
bool TransactionTableModel::isStatusRole(int role, int column)
{
    switch (role) {
        case Qt::DisplayRole:
            // Of the displayed texts just the amount depends on the status, through its brackets.
            return column == AmountColumn;
        case Qt::DecorationRole:
        case Qt::ToolTipRole:
        case Qt::ForegroundRole:
        case InBalanceRole:
        case PlainAmountTextRole:
        case EntryStateRole:
            return true;
        case Qt::EditRole:
            // The status column's edit value is the order key, which is part of the status. The
            // other columns' edit values are not.
            return column == StatusColumn;
        default:
            return false;
    }
}

// A row out of range gives a null entry, and that, a valid parent or a column out of range gives
// an invalid index.
QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    WalletTxListEntry* entry = cache->rowAt(row);
    if (entry && !parent.isValid() && column >= 0 && column < columnTitles.size())
        return createIndex(row, column, entry);
    return QModelIndex();
}

// The queued call runs in the target's thread, whichever thread sent the notice. The hash is sent
// as text because Qt can store its own basic types in a queued call without registration.
void TransactionNotification::invoke(QObject* target) const
{
    const QString strHash = QString::fromStdString(txHash.ToString());
    qDebug() << "NotifyTransactionChanged : " + strHash + " status= " + QString::number(change);
    QMetaObject::invokeMethod(target, "updateTransaction", Qt::QueuedConnection,
                              Q_ARG(QString, strHash), Q_ARG(int, change), Q_ARG(bool, listed));
}

namespace {

// Runs in the thread that raised the wallet's signal. Whether the transaction is listed is settled
// here, so that applying the notice can do without the locks unless rows have to be inserted.
void OnWalletTxChanged(TransactionTableModel* model, CWallet* wallet, const uint256& hash,
                       ChangeType change)
{
    bool listed = false;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        auto mi = wallet->mapWallet.find(hash);
        // A transaction no longer in the wallet counts as not listed, which turns an update for it
        // into a removal.
        listed = mi != wallet->mapWallet.end() && WalletTxListEntry::isListed(wallet, mi->second);
    }
    const TransactionNotification notification{hash, change, listed};
    // Taken after the block above has released the core's locks, so this lock is not nested inside
    // them.
    LOCK(cs_heldNotifications);
    if (queueingNotifications.fHolding)
        queuedNotifications.push_back(notification);
    else
        notification.invoke(model);
}

// Lets the hold state judge each progress report. When it says so, the notices held back are
// delivered in the order they came.
void OnWalletProgress(TransactionTableModel* model, const std::string& title, int nProgress)
{
    LOCK(cs_heldNotifications);
    std::vector<TransactionNotification> vRelease;
    if (queueingNotifications.OnProgress(title, nProgress))
        vRelease.swap(queuedNotifications);
    // Delivered while the lock is still held. Otherwise a new notice from another thread could be
    // queued ahead of the older ones.
    for (const TransactionNotification& notification : vRelease)
        notification.invoke(model);
}

}  // namespace

size_t QueuedTransactionNotificationCount()
{
    LOCK(cs_heldNotifications);
    return queuedNotifications.size();
}

// Both handlers capture this model, so the connections are kept in members for the destructor to
// end.
void TransactionTableModel::connectWalletSignals()
{
    connTxChanged = wallet->NotifyTransactionChanged.connect(
        [this](CWallet* w, const uint256& hash, ChangeType change) {
            OnWalletTxChanged(this, w, hash, change);
        });
    connProgress = wallet->ShowProgress.connect([this](const std::string& title, int nProgress) {
        OnWalletProgress(this, title, nProgress);
    });
}

void TransactionTableModel::disconnectWalletSignals()
{
    connTxChanged.disconnect();
    connProgress.disconnect();
}
