/*
 * Connects the wallet to the GUI: it passes the wallet's signals on as queued calls, keeps the
 * shown balances current, and runs locking, encryption, script saves and broadcasts. Wallet
 * signals go through the free Notify functions, which queue slots on the model so that the raising
 * thread does no GUI work. A timer compares cheap markers of change and, when one has moved, asks
 * a worker on the balance thread for the sums, which come back through balancesRead. The methods
 * ending in Action hand their blocking counterparts to the action worker and give the result to a
 * callback. Temporary unlocks are tracked by UnlockScope, whose end puts back the former lock
 * state. Where both locks are needed, cs_main is taken before cs_wallet.
 */
#include "qt/walletmodel.h"

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "qt/addresstablemodel.h"
#include "qt/notificationhold.h"
#include "qt/transactiontablemodel.h"
#include "qt/wallettxlistentry.h"
#include "script/standard.h"
#include "util/logging.h"
#include "validation/anchoredtx.h"
#include "validation/policy.h"
#include "wallet/wallet.h"
#include "wallet/walletbackup.h"
#include "wallet/walletmixing.h"

#include <QDebug>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

// Transaction notifications held while the wallet reports a long job, in arrival order.
NotificationHold fHoldTransactionNotifications GUARDED_BY(cs_heldNotifications);
std::vector<std::pair<uint256, ChangeType>> heldTransactionNotifications
    GUARDED_BY(cs_heldNotifications);

// Past this many held notifications the window is told that a burst is being replayed.
constexpr size_t HELD_BURST = 10;

// The hash and status go no further than the log: the slot takes no arguments and just marks the
// balances for a new reading. Being queued, it does not run inside this call, so callers may hold
// cs_heldNotifications here.
void QueueTransactionChanged(QObject* target, const uint256& hash, ChangeType status)
{
    qDebug() << "NotifyTransactionChanged : " + QString::fromStdString(hash.ToString()) +
                    " status= " + QString::number(status);
    QMetaObject::invokeMethod(target, "updateTransaction", Qt::QueuedConnection);
}

}  // namespace

// The slot reads the lock state when it runs, not when the signal was raised, so several quick
// changes may be seen as their final state.
void NotifyKeyStoreStatusChanged(QObject* target)
{
    qDebug() << "NotifyKeyStoreStatusChanged";
    QMetaObject::invokeMethod(target, "updateStatus", Qt::QueuedConnection);
}

// The destination is turned into text here because the queued call carries plain Qt types and
// copies of them. A stealth address has its own encoding; other destinations go through Base58.
// The change type crosses as an int for the same reason.
void NotifyAddressBookChanged(QObject* target, const CTxDestination& address,
                              const std::string& label, bool isMine, ChangeType status)
{
    QString strAddress;
    if (const CStealthAddress* sx = boost::get<CStealthAddress>(&address)) {
        strAddress = QString::fromStdString(sx->Encoded());
        // Stealth addresses and their labels stay out of the log unless the user asks for it.
        if (fDebugLogging)
            LogFormatted("NotifyAddressBookChanged %s %s isMine=%i status=%i\n",
                         strAddress.toStdString(), label, isMine ? 1 : 0, static_cast<int>(status));
    } else {
        strAddress = QString::fromStdString(CBase58Address(address).ToString());
        qDebug() << "NotifyAddressBookChanged : " + strAddress + " " +
                        QString::fromStdString(label) + " isMine=" + QString::number(isMine) +
                        " status=" + QString::number(status);
    }
    QMetaObject::invokeMethod(target, "updateAddressBook", Qt::QueuedConnection,
                              Q_ARG(QString, strAddress),
                              Q_ARG(QString, QString::fromStdString(label)), Q_ARG(bool, isMine),
                              Q_ARG(int, static_cast<int>(status)));
}

// The test of the hold and the push or post are under one lock, so a notification cannot be added
// to the list after a release has emptied it, nor overtake the ones being replayed.
void NotifyTransactionChanged(QObject* target, const uint256& hash, ChangeType status)
{
    LOCK(cs_heldNotifications);
    if (fHoldTransactionNotifications.fHolding) {
        heldTransactionNotifications.emplace_back(hash, status);
        return;
    }
    QueueTransactionChanged(target, hash, status);
}

// Passes progress on to the window and, when OnProgress reports that a hold has ended, replays the
// held notifications. The progress call is queued before the replay, so the window gets it first.
// The lock stays held to the end to keep new notifications behind the old ones.
void NotifyProgressChanged(QObject* target, const std::string& title, int nProgress)
{
    QMetaObject::invokeMethod(target, "showProgress", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(title)), Q_ARG(int, nProgress));
    LOCK(cs_heldNotifications);
    if (!fHoldTransactionNotifications.OnProgress(title, nProgress))
        return;
    std::vector<std::pair<uint256, ChangeType>> held;
    // The swap empties the shared list, so a later release does not replay these entries again.
    held.swap(heldTransactionNotifications);
    const size_t n = held.size();
    if (n > HELD_BURST)
        QMetaObject::invokeMethod(target, "setProcessingQueuedTransactions", Qt::QueuedConnection,
                                  Q_ARG(bool, true));
    // With 25 held, the flag is set first, entries 0 to 14 go out under it, and at i = 15, where n
    // - i is 10, it is cleared before the last ten. It is cleared again before each of the
    // remaining nine, which changes nothing. With 3 held it is not set at all, and the clearing
    // calls are harmless.
    for (size_t i = 0; i < n; ++i) {
        if (n - i <= HELD_BURST)
            QMetaObject::invokeMethod(target, "setProcessingQueuedTransactions",
                                      Qt::QueuedConnection, Q_ARG(bool, false));
        QueueTransactionChanged(target, held[i].first, held[i].second);
    }
}

void NotifyWatchOnlyFlagChanged(QObject* target, bool fHaveWatchonly)
{
    QMetaObject::invokeMethod(target, "updateWatchOnlyFlag", Qt::QueuedConnection,
                              Q_ARG(bool, fHaveWatchonly));
}

// The order matters: the worker and tables exist before the timer starts, and the wallet's signals
// are connected last, when the objects their slots use are in place. The threads, timer and tables
// are children of this model and are deleted with it.
WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsIn, QObject* parent)
    : QObject(parent), wallet(walletIn), options(optionsIn)
{
    // Qt can copy an argument into a queued call only if its type is registered. The balance
    // worker's signals cross threads, so without this their results would not be delivered.
    qRegisterMetaType<CAmount>("CAmount");
    qRegisterMetaType<SendCoinsRecipient>("SendCoinsRecipient");
    qRegisterMetaType<CWallet*>("CWallet*");
    qRegisterMetaType<WalletBalances>("WalletBalances");
    qRegisterMetaType<StakeWeights>("StakeWeights");
    watchOnlyPresent = wallet->HasAnyWatchScript();
    // Before the tables: a busy core has them read on the action thread.
    actionWorker = new WalletActionWorker(wallet, this);
    addressTable = new AddressTableModel(wallet, this);
    transactionTable = new TransactionTableModel(wallet, this);
    startBalanceThread();
    // The first tick reads the sums whatever the chain: the pages wait for that reading.
    forceBalanceCheck = true;
    balancePollTimer = new QTimer(this);
    connect(balancePollTimer, &QTimer::timeout, this, &WalletModel::pollBalanceChanged);
    balancePollTimer->start(250);
    connectWalletSignals();
}

WalletModel::~WalletModel()
{
    // Disconnected first, so that the wallet stops queuing calls to this model while its threads
    // are being shut down.
    disconnectWalletSignals();
    stopBalanceReadings();
    // An action waiting for a lock gives up; one under way finishes before the wallet can go.
    actionWorker->stop();
}

void WalletModel::stopBalanceReadings()
{
    // A reading under way ends without waiting for a lock; its queued answer dies with this model.
    balanceThread->quit();
    // The worker uses the wallet, so the thread must have ended before the caller goes on. Its
    // finish also deletes the worker, so nothing may be sent to balanceWorker afterwards.
    balanceThread->wait();
}

// The worker has no parent, since Qt does not move an object that has one to another thread; the
// thread's finished signal deletes it instead. The model is the context of both result handlers,
// so they run on the model's thread and need no lock for its fields.
void WalletModel::startBalanceThread()
{
    balanceThread = new QThread(this);
    balanceWorker = new BalanceWorker(wallet);
    balanceWorker->moveToThread(balanceThread);
    connect(balanceThread, &QThread::finished, balanceWorker, &QObject::deleteLater);
    connect(balanceWorker, &BalanceWorker::computed, this,
            [this](const WalletBalances& balances, bool fRead) { balancesRead(balances, fRead); });
    connect(balanceWorker, &BalanceWorker::stakeWeightsRead, this,
            [this](const StakeWeights& weights, bool fRead) {
                // Cleared whether or not the reading succeeded; otherwise one busy lock would
                // block later requests. On failure the weights shown before are kept and no signal
                // is sent.
                fStakeWeightsReading = false;
                if (!fRead)
                    return;
                stakeWeightsShown = weights;
                Q_EMIT stakeWeightsRead();
            });
    balanceThread->start();
}

// Without a selection this is the wallet's own total. With one, the listed outputs are added up,
// leaving out those not marked spendable: spendable outputs of 3 and 2 beside an unspendable one
// of 4 give 5.
CAmount WalletModel::balance(const CCoinSelection* selection) const
{
    if (!selection)
        return wallet->GetBalance();
    std::vector<CSpendableOutput> vCoins;
    wallet->ListSpendableOutputs(vCoins, true, selection, OUTPUTS_ALL, false);
    CAmount nBalance = 0;
    for (const CSpendableOutput& out : vCoins) {
        if (out.fSpendable)
            nBalance += out.tx->vout[out.i].nValue;
    }
    return nBalance;
}

// This getter and the ones below ask the wallet anew on the calling thread. They do not use
// lastBalances, so they may differ from the figures last sent by balanceChanged.
CAmount WalletModel::stake() const
{
    return wallet->GetStake();
}
CAmount WalletModel::unconfirmedBalance() const
{
    return wallet->GetUnconfirmedBalance();
}
CAmount WalletModel::immatureBalance() const
{
    return wallet->GetImmatureBalance();
}
CAmount WalletModel::anonymizedBalance() const
{
    return wallet->GetMixedBalance();
}
CAmount WalletModel::watchOnlyBalance() const
{
    return wallet->GetWatchOnlyBalance();
}
CAmount WalletModel::watchOnlyStake() const
{
    return wallet->GetWatchOnlyStake();
}
CAmount WalletModel::watchUnconfBalance() const
{
    return wallet->GetUnconfirmedWatchOnlyBalance();
}
CAmount WalletModel::watchImmatureBalance() const
{
    return wallet->GetImmatureWatchOnlyBalance();
}

bool WalletModel::lookupPubKey(const CKeyID& keyId, CPubKey& out) const
{
    return wallet->LookupPubKey(keyId, out);
}

void WalletModel::updateStatus()
{
    const int newLockState = lockState();
    if (newLockState != lastLockState)
        Q_EMIT encryptionStatusChanged(newLockState);
}

// Sets a flag instead of reading at once, so a burst of notifications between two ticks costs one
// balance reading.
void WalletModel::updateTransaction()
{
    forceBalanceCheck = true;
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine,
                                    int status)
{
    if (addressTable)
        addressTable->updateEntry(address, label, isMine, status);
}

void WalletModel::updateWatchOnlyFlag(bool fHaveWatchonly)
{
    // Kept here because it is passed to the balance worker with the next reading.
    watchOnlyPresent = fHaveWatchonly;
    Q_EMIT notifyWatchonlyChanged(fHaveWatchonly);
}

void WalletModel::setProcessingQueuedTransactions(bool value)
{
    processingQueuedTransactions = value;
}

// Runs every 250 ms and starts a reading when forced or when the best height, the mixing rounds or
// the count of completed locks differs from the last tick that got both locks. If the height goes
// from 100 to 101, one reading starts, and later ticks at 101 do nothing until something else
// changes.
void WalletModel::pollBalanceChanged()
{
    // One reading at a time: what changes meanwhile is seen by the first tick after its answer.
    if (fBalanceReading)
        return;
    {
        // Never wait for the core here: a busy lock skips the tick, and the next one compares
        // again.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet)
            return;
        const int nBestHeight = wallet->Chain().BestHeight();
        const int nRounds = nVeilmixRounds.load();
        const int nLocks = CompletedLockCount();
        if (!forceBalanceCheck && lastBestHeight == nBestHeight && lastVeilmixRounds == nRounds &&
            polledCompletedSwiftlocks == nLocks)
            return;
        // Cleared only once both locks are held: a tick skipped for a busy lock leaves the request
        // standing for the next one.
        forceBalanceCheck = false;
        lastBestHeight = nBestHeight;
        lastVeilmixRounds = nRounds;
        polledCompletedSwiftlocks = nLocks;
    }
    // The locks go first, so that the balance thread can take them at once.
    refreshBalances();
    // Set after the request without a race: the answer is queued to this same thread and cannot be
    // handled before this function returns. Readings asked for elsewhere leave it false and so do
    // not refresh the rows' confirmations.
    fRowsAfterReading = transactionTable != nullptr;
}

void WalletModel::refreshBalances()
{
    if (fBalanceReading) {
        // The reading under way may have missed the change that led to this call, so the first
        // tick after its answer is made to read again.
        forceBalanceCheck = true;
        return;
    }
    fBalanceReading = true;
    QMetaObject::invokeMethod(balanceWorker, "read", Qt::QueuedConnection,
                              Q_ARG(bool, watchOnlyPresent));
}

// Does nothing while a request is pending or once the balance thread has finished, since the
// worker is deleted at that point.
void WalletModel::refreshStakeWeights()
{
    if (fStakeWeightsReading || balanceThread->isFinished())
        return;
    fStakeWeightsReading = true;
    QMetaObject::invokeMethod(balanceWorker, "readStakeWeights", Qt::QueuedConnection);
}

void WalletModel::balancesRead(const WalletBalances& balances, bool fRead)
{
    fBalanceReading = false;
    const bool fRows = fRowsAfterReading;
    fRowsAfterReading = false;
    if (!fRead) {
        // A busy lock: the next poll asks again, nothing is lost.
        forceBalanceCheck = true;
        return;
    }
    // The first successful reading is sent even if it equals the initial values, so that an empty
    // wallet also gets its balances shown. Later ones are sent only when something differs.
    if (!fHaveBalanceReading || balances != lastBalances) {
        fHaveBalanceReading = true;
        lastBalances = balances;
        Q_EMIT balanceChanged(balances.balance, balances.stake, balances.unconfirmed,
                              balances.immature, balances.anonymized, balances.watchOnly,
                              balances.watchOnlyStake, balances.watchUnconfirmed,
                              balances.watchImmature);
    }
    if (fRows && transactionTable) {
        transactionTable->updateConfirmations(balances.pTip);
    }
}

// A staking-only unlock is reported as Locked although the wallet holds its keys, so callers ask
// for the passphrase before spending. It is tested before the mixing flag: with both set, the
// answer is Locked.
int WalletModel::lockState() const
{
    if (!wallet->IsEncrypted())
        return Unencrypted;
    if (wallet->IsLocked())
        return Locked;
    if (fStakingOnlyUnlock)
        return Locked;
    if (wallet->fUnlockForMixingOnly)
        return UnlockedForMixingOnly;
    return Unlocked;
}

bool WalletModel::changeLockState(bool lock, const SecretString& passphrase, bool mixingOnly)
{
    if (lock)
        return wallet->Lock();
    return wallet->Unlock(passphrase, mixingOnly);
}

// Encryption goes one way: a request to remove it is refused with false, and the wallet is not
// touched.
bool WalletModel::setEncrypted(bool encrypt, const SecretString& passphrase)
{
    if (!encrypt)
        return false;
    return wallet->EncryptWithPassphrase(passphrase);
}

bool WalletModel::replacePassphrase(const SecretString& oldPassphrase,
                                    const SecretString& newPassphrase)
{
    // Held across both steps so that no other thread can unlock the wallet between the locking and
    // the passphrase change.
    LOCK(wallet->cs_wallet);
    wallet->Lock();
    return wallet->ChangePassphrase(oldPassphrase, newPassphrase);
}

// The passphrase is captured by value because the action may run after the caller's reference is
// gone. The wallet lock alone is enough here, so a busy chain does not delay it.
void WalletModel::changeLockStateAction(bool lock, const SecretString& passphrase, bool mixingOnly,
                                        QObject* context, ResultDone done)
{
    runAction<bool>(
        context,
        [this, lock, passphrase, mixingOnly]() {
            return changeLockState(lock, passphrase, mixingOnly);
        },
        [done](const bool& fDone) { done(fDone); }, ActionLocks::WalletOnly);
}

void WalletModel::setEncryptedAction(bool encrypt, const SecretString& passphrase, QObject* context,
                                     ResultDone done)
{
    runAction<bool>(
        context, [this, encrypt, passphrase]() { return setEncrypted(encrypt, passphrase); },
        [done](const bool& fDone) { done(fDone); }, ActionLocks::WalletOnly);
}

void WalletModel::replacePassphraseAction(const SecretString& oldPassphrase,
                                          const SecretString& newPassphrase, QObject* context,
                                          ResultDone done)
{
    runAction<bool>(
        context,
        [this, oldPassphrase, newPassphrase]() {
            return replacePassphrase(oldPassphrase, newPassphrase);
        },
        [done](const bool& fDone) { done(fDone); }, ActionLocks::WalletOnly);
}

// On the GUI thread the wallet is locked at once if cs_wallet is free, else by a queued action, so
// the GUI does not wait. On another thread, or once the worker is stopping and would drop the
// action, the wallet is locked directly, even if that means waiting.
void WalletModel::relockWallet()
{
    if (QThread::currentThread() == thread() && !actionWorker->stopping()) {
        // Locking wipes the keys under cs_wallet: at once while it is free, else as an action.
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (lockWallet) {
            (void)wallet->Lock();
            return;
        }
        runAction<bool>(
            nullptr, [this]() { return wallet->Lock(); }, [](const bool&) {},
            ActionLocks::WalletOnly);
        return;
    }
    (void)wallet->Lock();
}

bool WalletModel::mixingOnlyUnlocked() const
{
    return wallet->fUnlockForMixingOnly;
}

// The state is read again straight after requireUnlock, so whoever handles that signal must finish
// the prompt before returning. A fully locked wallet gives a scope that relocks. A staking-only
// one reports Locked while IsLocked is false, so its scope restores the staking-only flag instead.
// If the prompt is cancelled the scope is invalid and its end changes nothing.
WalletModel::UnlockScope WalletModel::askUnlock()
{
    const int state = lockState();
    if (state != Locked && state != UnlockedForMixingOnly)
        return UnlockScope(this, true, false);
    // A restricted unlock does not lend the keys to every operation: ask for the passphrase,
    // and hand the wallet back in its former state when the operation ends.
    const bool fWasUnlocked = !wallet->IsLocked();
    const bool fWasStakingOnly = fWasUnlocked && fStakingOnlyUnlock;
    const bool fWasMixingOnly = fWasUnlocked && !fStakingOnlyUnlock && wallet->fUnlockForMixingOnly;
    Q_EMIT requireUnlock();
    const int after = lockState();
    const bool valid = after == Unlocked || after == Unencrypted;
    return UnlockScope(this, valid, !fWasUnlocked, fWasStakingOnly, fWasMixingOnly);
}

// Moves the duty to restore the wallet from the scope to endMixingUnlock, so that the keys outlast
// the operation. A scope that would neither relock nor restore staking-only is left alone: the
// wallet was already open for mixing or fully unlocked. From staking-only, relock is false, so
// mixingUnlockStakingOnly becomes true and that state comes back later.
void WalletModel::keepUnlockedForMixing(UnlockScope& scope)
{
    if (!scope.valid || scope.model != this || (!scope.relock && !scope.restoreStakingOnly))
        return;
    mixingUnlockRestore = Locked;
    mixingUnlockStakingOnly = !scope.relock;
    scope.relock = scope.restoreStakingOnly = false;
    scope.restoreMixingOnly = true;
    fStakingOnlyUnlock = false;
    wallet->fUnlockForMixingOnly = true;
}

// mixingUnlockRestore serves as a marker: Locked means an unlock is waiting to be ended,
// Unencrypted means none is. It is reset before anything else, so a second call does nothing.
void WalletModel::endMixingUnlock()
{
    if (mixingUnlockRestore != Locked)
        return;
    mixingUnlockRestore = Unencrypted;
    // The user may have locked the wallet or unlocked it fully meanwhile: that choice stands.
    if (lockState() != UnlockedForMixingOnly)
        return;
    if (mixingUnlockStakingOnly) {
        wallet->fUnlockForMixingOnly = false;
        fStakingOnlyUnlock = true;
    } else {
        relockWallet();
    }
}

bool WalletModel::copyWalletFile(const QString& fileName)
{
    return CopyWalletFileTo(wallet->strWalletFile, QFile::encodeName(fileName).toStdString());
}

WalletModel::UnlockScope::UnlockScope(WalletModel* modelIn, bool validIn, bool relockIn,
                                      bool restoreStakingOnlyIn, bool restoreMixingOnlyIn)
    : model(modelIn),
      valid(validIn),
      relock(relockIn),
      restoreStakingOnly(restoreStakingOnlyIn),
      restoreMixingOnly(restoreMixingOnlyIn)
{
}

// Copying moves the duties, which is why they can be changed through a const reference. If both
// scopes kept them, the first to be destroyed would lock the wallet while the other was still in
// use.
WalletModel::UnlockScope::UnlockScope(const UnlockScope& other)
    : model(other.model),
      valid(other.valid),
      relock(false),
      restoreStakingOnly(false),
      restoreMixingOnly(false)
{
    takeDuties(other);
}

WalletModel::UnlockScope& WalletModel::UnlockScope::operator=(const UnlockScope& other)
{
    if (this == &other)
        return *this;
    // The duties already held are carried out before new ones are taken, or the earlier unlock
    // would never be undone. The self-assignment test above keeps a scope from ending itself.
    end();
    model = other.model;
    valid = other.valid;
    takeDuties(other);
    return *this;
}

void WalletModel::UnlockScope::takeDuties(const UnlockScope& other)
{
    relock = other.relock;
    restoreStakingOnly = other.restoreStakingOnly;
    restoreMixingOnly = other.restoreMixingOnly;
    other.relock = false;
    other.restoreStakingOnly = false;
    other.restoreMixingOnly = false;
}

// Carries out at most one duty, relocking first, then clears all three, so the destructor does
// nothing after an explicit end.
void WalletModel::UnlockScope::end()
{
    if (!valid || !model)
        return;
    if (relock)
        model->relockWallet();
    else if (restoreStakingOnly)
        fStakingOnlyUnlock = true;
    else if (restoreMixingOnly)
        model->wallet->fUnlockForMixingOnly = true;
    relock = restoreStakingOnly = restoreMixingOnly = false;
}

WalletModel::UnlockScope::~UnlockScope()
{
    end();
}

// False means a lock was busy and outputs is untouched. True does not promise one entry per
// outpoint: unknown transactions and those of negative depth are left out. The entries point into
// mapWallet, so they are good only while those transactions stay there.
bool WalletModel::outputsForOutpoints(const std::vector<COutPoint>& outpoints,
                                      std::vector<CSpendableOutput>& outputs) const
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet)
        return false;
    // Outpoints of one transaction usually come together; its depth (which may hash it to look
    // for an instant lock) is asked once for them.
    const CWalletTx* pLast = nullptr;
    int nLastDepth = -1;
    for (const COutPoint& outpoint : outpoints) {
        auto mi = wallet->mapWallet.find(outpoint.hash);
        if (mi == wallet->mapWallet.end())
            continue;
        if (&mi->second != pLast) {
            pLast = &mi->second;
            nLastDepth = wallet->Chain().GetChainDepth(mi->second, true);
        }
        if (nLastDepth < 0)
            continue;
        outputs.emplace_back(&mi->second, static_cast<int>(outpoint.n), nLastDepth, true);
    }
    return true;
}

// Follows the first input back from change to the output it came from, but files the original
// output. If address A funded a payment whose change was spent again with more change, that last
// change is listed under A. The walk stops at an output that is not change, an input that is not
// the wallet's, or a transaction the wallet does not have.
bool WalletModel::groupedSpendableOutputs(
    QMap<QString, std::vector<CSpendableOutput>>& grouped) const
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet)
        return false;
    std::vector<CSpendableOutput> vCoins;
    wallet->ListSpendableOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false);
    for (const CSpendableOutput& out : vCoins) {
        const CWalletTx* ptx = out.tx;
        unsigned int n = static_cast<unsigned int>(out.i);
        // Change is counted under the address of the coins it came from.
        while (wallet->IsChange(ptx->vout[n]) && !ptx->vin.empty() &&
               wallet->IsMineInput(ptx->vin[0]) != OwnershipNone) {
            auto mi = wallet->mapWallet.find(ptx->vin[0].prevout.hash);
            if (mi == wallet->mapWallet.end())
                break;
            n = ptx->vin[0].prevout.n;
            ptx = &mi->second;
        }
        CTxDestination dest;
        if (out.fSpendable && ExtractScriptDestination(ptx->vout[n].scriptPubKey, dest))
            grouped[QString::fromStdString(CBase58Address(dest).ToString())].push_back(out);
    }
    return true;
}

// Unlike the readings above, this and the three methods below wait for both locks, so a busy core
// holds up the caller.
bool WalletModel::isOutputLocked(const uint256& hash, unsigned int n) const
{
    LOCK2(cs_main, wallet->cs_wallet);
    return wallet->IsOutputLocked(hash, n);
}

void WalletModel::lockOutput(COutPoint& output)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->LockOutput(output);
}

void WalletModel::unlockOutput(COutPoint& output)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->UnlockOutput(output);
}

void WalletModel::lockedOutputs(std::vector<COutPoint>& outputs)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->LockedOutputs(outputs);
}

// Tries both locks without waiting and keeps those it got for its lifetime. The wallet lock is
// optional because it is tried only after cs_main was got; as the later member it is released
// first.
struct WalletModel::CoreReadLock::Locks
{
    explicit Locks(CWallet& wallet)
        : lockMain(cs_main, "cs_main", __FILE__, __LINE__, CTryLockTag())
    {
        if (!lockMain.OwnsLock())
            return;
        lockWallet.emplace(wallet.cs_wallet, "cs_wallet", __FILE__, __LINE__, CTryLockTag());
        fHeld = lockWallet->OwnsLock();
    }
    CScopedLock<CRecursiveMutex> lockMain;
    std::optional<CScopedLock<CRecursiveMutex>> lockWallet;
    // Both were got (read once: the guards' tests count as taking the locks for the analysis).
    bool fHeld = false;
};

WalletModel::CoreReadLock::CoreReadLock(const WalletModel& model)
    : locks(std::make_unique<Locks>(*model.wallet))
{
}

// Defined here, where Locks is a complete type, as the unique_ptr needs to delete it.
WalletModel::CoreReadLock::~CoreReadLock() = default;

bool WalletModel::CoreReadLock::held() const
{
    return locks->fHeld;
}

// A momentary answer: the lock is released on return, so a caller that then needs cs_main must
// still be ready to find it taken.
bool WalletModel::chainBusy() const
{
    TRY_LOCK(cs_main, lockMain);
    return !lockMain;
}

bool WalletModel::isImmatureStake(const CWalletTx& wtx) const
{
    const uint256 hash = wtx.GetHash();
    {
        // Never wait for the core: a busy lock answers what was read last.
        TRY_LOCK(cs_main, lockMain);
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (lockMain && lockWallet) {
            // The depth test leaves out stakes that are not in the chain, which would otherwise
            // count as immature. The result is stored for calls that find a lock busy; a
            // transaction not read before then counts as not immature.
            const bool fImmature = wtx.IsCoinstakeTx() &&
                                   wallet->Chain().BlocksUntilMature(wtx) > 0 &&
                                   wallet->Chain().GetChainDepth(wtx, true) > 0;
            immatureStakeReadings[hash] = fImmature;
            return fImmature;
        }
    }
    const auto it = immatureStakeReadings.find(hash);
    return it != immatureStakeReadings.end() && it->second;
}

// Needs the wallet lock alone. When it is busy the last reading is returned, or -1 if this
// outpoint has not been read yet.
int WalletModel::inputRounds(const COutPoint& outpoint) const
{
    {
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (lockWallet) {
            const int nRounds = wallet->GetInputVeilmixRounds(CTxIn(outpoint));
            roundsReadings[outpoint] = nRounds;
            return nRounds;
        }
    }
    const auto it = roundsReadings.find(outpoint);
    return it == roundsReadings.end() ? -1 : it->second;
}

// With cs_main free the chain's answer is final, even for a transaction found earlier. When it is
// busy, false may just mean that the transaction was not looked up before, and txOut is left as it
// was.
bool WalletModel::lookupTransaction(const uint256& txid, CTransaction& txOut) const
{
    {
        TRY_LOCK(cs_main, lockMain);
        if (lockMain) {
            if (!wallet->Chain().LookupTransaction(txid, txOut))
                return false;
            foundTransactions[txid] = txOut;
            return true;
        }
    }
    // A transaction's bytes never change under its id: one found before is still right.
    const auto it = foundTransactions.find(txid);
    if (it == foundTransactions.end())
        return false;
    txOut = it->second;
    return true;
}

// The block check comes first so that a confirmed transaction is reported as such and not as a
// refusal by the pool. It is relayed only after the pool accepted it.
WalletModel::BroadcastResult WalletModel::broadcastTransaction(const CTransaction& tx)
{
    CWalletChainView& chain = wallet->Chain();
    const uint256 hash = tx.GetHash();
    LOCK(cs_main);
    CAnchoredTx anchored(tx);
    if (chain.SetMerkleBranch(anchored, nullptr) > 0)
        return AlreadyInBlock;
    if (!chain.AcceptToMemoryPool(anchored))
        return RefusedByPool;
    chain.RelayTransaction(tx, hash);
    return Relayed;
}

WalletModel::SaveResult WalletModel::saveRedeemScript(const CScript& script)
{
    LOCK(wallet->cs_wallet);
    if (wallet->HasRedeemScript(CScriptID(script)))
        return AlreadySaved;
    return wallet->AddCScript(script) ? Saved : NotSaved;
}

// The script goes in before the label, so a failure there leaves no labelled address the wallet
// cannot spend from. An existing address-book entry keeps its label and gives AlreadySaved, even
// if the script was added just now.
WalletModel::SaveResult WalletModel::saveMultisigAddress(const CScript& script,
                                                         const CTxDestination& dest)
{
    LOCK(wallet->cs_wallet);
    // Without its script the wallet could never spend what the address receives.
    if (!wallet->HasRedeemScript(CScriptID(script)) && !wallet->AddCScript(script))
        return ScriptNotSaved;
    if (wallet->mapAddressBook.count(dest) > 0)
        return AlreadySaved;
    // A wallet without a file keeps the label in memory only, which is all it keeps.
    return wallet->SetAddressLabel(dest, "multisig") || !wallet->fFileBacked ? Saved : NotSaved;
}

// WalletOnly is not passed here: broadcastTransaction takes cs_main, and doing so with cs_wallet
// already held would reverse the lock order and could deadlock.
void WalletModel::broadcastTransactionAction(const CTransaction& tx, QObject* context,
                                             std::function<void(BroadcastResult)> done)
{
    runAction<BroadcastResult>(
        context, [this, tx]() { return broadcastTransaction(tx); },
        [done](const BroadcastResult& result) { done(result); });
}

void WalletModel::saveRedeemScriptAction(const CScript& script, QObject* context,
                                         std::function<void(SaveResult)> done)
{
    runAction<SaveResult>(
        context, [this, script]() { return saveRedeemScript(script); },
        [done](const SaveResult& result) { done(result); }, ActionLocks::WalletOnly);
}

void WalletModel::saveMultisigAddressAction(const CScript& script, const CTxDestination& dest,
                                            QObject* context, std::function<void(SaveResult)> done)
{
    runAction<SaveResult>(
        context, [this, script, dest]() { return saveMultisigAddress(script, dest); },
        [done](const SaveResult& result) { done(result); }, ActionLocks::WalletOnly);
}

CAmount WalletModel::minimumSendFee(const CTransaction& tx, unsigned int nBytes, bool fAllowFree)
{
    return MinimumFeeForSize(tx, nBytes, fAllowFree, FEE_MODE_SEND);
}

// The handlers hold a plain pointer to this model, so the connections are kept and must be cut
// before it is destroyed. They may be called on any thread that raises the signal and just queue
// work or, for transactions, hold it back.
void WalletModel::connectWalletSignals()
{
    walletConnections.push_back(wallet->StatusChanged.connect(
        [this](CCryptoKeyStore*) { NotifyKeyStoreStatusChanged(this); }));
    walletConnections.push_back(wallet->NotifyAddressBookChanged.connect(
        [this](CWallet*, const CTxDestination& address, const std::string& label, bool isMine,
               ChangeType status) {
            NotifyAddressBookChanged(this, address, label, isMine, status);
        }));
    walletConnections.push_back(wallet->NotifyTransactionChanged.connect(
        [this](CWallet*, const uint256& hash, ChangeType status) {
            NotifyTransactionChanged(this, hash, status);
        }));
    walletConnections.push_back(
        wallet->ShowProgress.connect([this](const std::string& title, int nProgress) {
            NotifyProgressChanged(this, title, nProgress);
        }));
    walletConnections.push_back(wallet->NotifyWatchonlyChanged.connect(
        [this](bool fHaveWatchonly) { NotifyWatchOnlyFlagChanged(this, fHaveWatchonly); }));
}

void WalletModel::disconnectWalletSignals()
{
    for (boost::signals2::connection& conn : walletConnections)
        conn.disconnect();
    walletConnections.clear();
}
