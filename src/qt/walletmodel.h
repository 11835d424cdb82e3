// The GUI's one model of the wallet: nine balances polled every 250 ms with try-locks (the sums,
// the mixing figures and the stake weight read on the balance thread, see balanceworker.h), the
// lock state, unlocking for one operation, passphrases and backups, the wallet's notifications
// turned into queued calls on the GUI thread (held while the wallet reports a long job), the
// coin-control queries and sending. GUI thread only; the wallet handlers run on the raising thread
// and only write debug text and queue calls; the user's actions that need cs_main or cs_wallet run
// on the action thread (walletactionworker.h). cs_main is always taken before the wallet's
// cs_wallet.
#pragma once

#include "primitives/script.h"
#include "primitives/transaction.h"
#include "qt/balanceworker.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/walletactionworker.h"
#include "script/destination.h"
#include "util/amount.h"
#include "util/secure.h"
#include "util/uint256.h"
#include "util/uisignals.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AddressTableModel;
class CCoinSelection;
class CKeyID;
class COutPoint;
class CPubKey;
class CSpendableOutput;
class CWallet;
class CWalletTx;
class OptionsModel;
class PendingSendTransaction;
class QThread;
class QTimer;
class TransactionTableModel;

Q_DECLARE_METATYPE(CAmount)
Q_DECLARE_OPAQUE_POINTER(CWallet*)
Q_DECLARE_METATYPE(CWallet*)

class WalletModel : public QObject
{
    Q_OBJECT

public:
    WalletModel(CWallet* wallet, OptionsModel* options, QObject* parent = nullptr);
    ~WalletModel() override;

    enum LockState
    {
        Unencrypted = 0,
        // Also while unlocked for staking only.
        Locked = 1,
        Unlocked = 2,
        UnlockedForMixingOnly = 3,
    };

    enum SendStatus
    {
        OK = 0,
        InvalidAmount = 1,
        InvalidAddress = 2,
        AmountExceedsBalance = 3,
        AmountWithFeeExceedsBalance = 4,
        DuplicateAddress = 5,
        TransactionCreationFailed = 6,
        SwiftlockAmountTooHigh = 7,
        TransactionCreationFailedReported = 8,
        TransactionCommitFailed = 9,
        NarrationTooLong = 10,
        SendAborted = 11,
        WalletUnlockedForMixingOnly = 12,
        InsaneFee = 13,
    };

    struct SendOutcome
    {
        SendStatus status;
    };

    // Lends an unlocked wallet to one operation and puts the wallet back as it was when the last
    // copy ends: locked again, unlocked for staking only, or unlocked for mixing only.
    class UnlockScope
    {
    public:
        UnlockScope(WalletModel* model, bool valid, bool relock, bool restoreStakingOnly = false,
                    bool restoreMixingOnly = false);
        ~UnlockScope();
        UnlockScope(const UnlockScope& other);
        UnlockScope& operator=(const UnlockScope& other);

        bool isValid() const { return valid; }
        bool relocks() const { return relock; }

    private:
        WalletModel* model;
        bool valid;
        mutable bool relock;
        mutable bool restoreStakingOnly;
        mutable bool restoreMixingOnly;

        void takeDuties(const UnlockScope& other);
        void end();

        friend class WalletModel;
    };

    // Tries cs_main and then cs_wallet for the life of the object, never waiting. While held() a
    // view may read several figures through the model and the wallet in one go (their own locks
    // are taken again at once); otherwise it keeps what it shows and tries again later.
    class CoreReadLock
    {
    public:
        explicit CoreReadLock(const WalletModel& model);
        ~CoreReadLock();
        CoreReadLock(const CoreReadLock&) = delete;
        CoreReadLock& operator=(const CoreReadLock&) = delete;
        bool held() const;

    private:
        struct Locks;
        std::unique_ptr<Locks> locks;
    };

    OptionsModel* optionsModel() const { return options; }
    AddressTableModel* addressModel() const { return addressTable; }
    TransactionTableModel* transactionModel() const { return transactionTable; }
    CWallet* coreWallet() const { return wallet; }
    bool hasWatchOnly() const { return watchOnlyPresent; }
    bool isProcessingQueuedTransactions() const { return processingQueuedTransactions; }

    CAmount balance(const CCoinSelection* selection = nullptr) const;
    CAmount stake() const;
    CAmount unconfirmedBalance() const;
    CAmount immatureBalance() const;
    CAmount anonymizedBalance() const;
    CAmount watchOnlyBalance() const;
    CAmount watchOnlyStake() const;
    CAmount watchUnconfBalance() const;
    CAmount watchImmatureBalance() const;

    bool lookupPubKey(const CKeyID& keyId, CPubKey& out) const;

    int lockState() const;
    bool changeLockState(bool lock, const SecretString& passphrase, bool mixingOnly);
    bool setEncrypted(bool encrypt, const SecretString& passphrase);
    bool replacePassphrase(const SecretString& oldPassphrase, const SecretString& newPassphrase);
    // The same three as actions, for the passphrase dialog: done gets the answer on the GUI thread
    // unless context has gone.
    using ResultDone = std::function<void(bool)>;
    void changeLockStateAction(bool lock, const SecretString& passphrase, bool mixingOnly,
                               QObject* context, ResultDone done);
    void setEncryptedAction(bool encrypt, const SecretString& passphrase, QObject* context,
                            ResultDone done);
    void replacePassphraseAction(const SecretString& oldPassphrase,
                                 const SecretString& newPassphrase, QObject* context,
                                 ResultDone done);
    bool mixingOnlyUnlocked() const;
    UnlockScope askUnlock();
    // Mixing runs for as long as it is switched on: the scope's unlock outlives the scope, marked
    // mixing-only (sends still ask). endMixingUnlock puts the wallet back as the scope would have
    // (locked, or unlocked for staking only) unless it left that state since.
    void keepUnlockedForMixing(UnlockScope& scope);
    void endMixingUnlock();
    bool copyWalletFile(const QString& fileName);

    // The outputs of the outpoints the wallet holds, with their depths. Tries cs_main and
    // cs_wallet: false, and nothing added, while either is busy.
    [[nodiscard]] bool outputsForOutpoints(const std::vector<COutPoint>& outpoints,
                                           std::vector<CSpendableOutput>& outputs) const;
    // The spendable outputs by the address they (or the coins their change came from) were paid
    // to. Tries cs_main and cs_wallet: false, and nothing added, while either is busy.
    [[nodiscard]] bool groupedSpendableOutputs(
        QMap<QString, std::vector<CSpendableOutput>>& grouped) const;
    bool isOutputLocked(const uint256& hash, unsigned int n) const;
    void lockOutput(COutPoint& output);
    void unlockOutput(COutPoint& output);
    void lockedOutputs(std::vector<COutPoint>& outputs);

    // Another thread holds cs_main right now (a try, never a wait): views that refresh several
    // figures together leave the refresh for later.
    bool chainBusy() const;
    // A coinstake in the chain whose outputs are not mature yet. Tries cs_main and cs_wallet:
    // while either is busy the answer is the transaction's last reading (false before any).
    bool isImmatureStake(const CWalletTx& wtx) const;
    // The mixing rounds of the output when spent as an input (negative when not known). Tries
    // cs_wallet: while it is busy the answer is the output's last reading (-1 before any).
    int inputRounds(const COutPoint& outpoint) const;
    // The transaction with that id, through the wallet's view of the chain. Tries cs_main: while
    // it is busy only a transaction found before answers.
    bool lookupTransaction(const uint256& txid, CTransaction& txOut) const;
    enum BroadcastResult
    {
        Relayed = 0,
        AlreadyInBlock = 1,
        RefusedByPool = 2,
    };
    // Hands a signed transaction to the memory pool and relays it, unless a block holds it
    // already. An action the user asked for: it waits for cs_main.
    BroadcastResult broadcastTransaction(const CTransaction& tx);
    enum SaveResult
    {
        Saved = 0,
        AlreadySaved = 1,
        NotSaved = 2,
        // The address's redeem script could not be saved, so the address was not added.
        ScriptNotSaved = 3,
    };
    // Keeps a multisig redeem script in the wallet. An action: it waits for cs_wallet.
    SaveResult saveRedeemScript(const CScript& script);
    // Keeps the redeem script and adds its address to the book labelled "multisig" (AlreadySaved:
    // the book has the address). An action: it waits for cs_wallet.
    SaveResult saveMultisigAddress(const CScript& script, const CTxDestination& dest);
    // The same three as actions, for the multisig window: done gets the answer on the GUI thread
    // unless context has gone.
    void broadcastTransactionAction(const CTransaction& tx, QObject* context,
                                    std::function<void(BroadcastResult)> done);
    void saveRedeemScriptAction(const CScript& script, QObject* context,
                                std::function<void(SaveResult)> done);
    void saveMultisigAddressAction(const CScript& script, const CTxDestination& dest,
                                   QObject* context, std::function<void(SaveResult)> done);
    // The least fee a transaction of nBytes the wallet sends must pay.
    static CAmount minimumSendFee(const CTransaction& tx, unsigned int nBytes, bool fAllowFree);

    bool isValidAddress(const QString& text) const;
    // The largest total an instant lock may carry: the spork's value in coins (1000 unset).
    static CAmount swiftlockMaximum();
    // Build and commit in one go, on the calling thread, waiting for cs_main and cs_wallet; the
    // commit asks the fee question first. Views use the forms below.
    SendOutcome prepareSend(PendingSendTransaction& transaction, const CCoinSelection* selection);
    SendOutcome commitSend(PendingSendTransaction& transaction, const CCoinSelection* selection);
    // The same two steps as actions: done gets the outcome on the GUI thread unless context has
    // gone. The commit's fee question is asked on the GUI thread before the action is posted.
    using SendDone = std::function<void(SendOutcome)>;
    void prepareSendAction(std::shared_ptr<PendingSendTransaction> transaction,
                           const CCoinSelection* selection, QObject* context, SendDone done);
    void commitSendAction(std::shared_ptr<PendingSendTransaction> transaction, QObject* context,
                          SendDone done);
    // Ends a send attempt on the action thread, where the uncommitted change key goes back to the
    // pool and the unlock lent to the send ends; then done runs. The caller hands over its last
    // references.
    void endSendAction(std::shared_ptr<PendingSendTransaction> transaction,
                       std::shared_ptr<UnlockScope> scope, QObject* context,
                       std::function<void()> done);

    // Runs work on the action thread with the locks held (cs_main and cs_wallet unless told),
    // after every action asked for before it; done gets its result on the GUI thread unless
    // context has gone by then. Nothing runs once the model is going.
    using ActionLocks = WalletActionWorker::Locks;
    template <typename Result>
    void runAction(QObject* context, std::function<Result()> work,
                   std::function<void(const Result&)> done,
                   ActionLocks locks = ActionLocks::ChainAndWallet)
    {
        actionWorker->post(
            context,
            [work = std::move(work), done = std::move(done)]() {
                Result result = work();
                return std::function<void()>([done, result]() { done(result); });
            },
            locks);
    }
    // No action asked for is still waiting for its answer.
    bool actionsIdle() const { return actionWorker->idle(); }
    WalletActionWorker* actions() const { return actionWorker; }

    // Asks the balance thread for the nine sums; balanceChanged follows when any changed (or an
    // instant lock completed). Made while a reading is under way, the request waits for the next
    // poll after its answer.
    void refreshBalances();
    // A reading of the sums is under way on the balance thread.
    bool isReadingBalances() const { return fBalanceReading; }
    // The sums (and the mixing figures) of the last reading; pages that attach show these and
    // wait for balanceChanged, which the first reading always raises.
    bool hasBalanceReading() const { return fHaveBalanceReading; }
    const WalletBalances& lastBalanceReading() const { return lastBalances; }
    // Asks the balance thread for the staking icon's weights (one request in flight at most);
    // stakeWeightsRead follows unless a lock was busy (the next ask tries again).
    void refreshStakeWeights();
    bool isReadingStakeWeights() const { return fStakeWeightsReading; }
    const StakeWeights& lastStakeWeights() const { return stakeWeightsShown; }
    // Ends the balance thread for good once a reading under way has finished; no sums are read
    // after it. The destructor calls it; whoever installs what a reading calls into (a stand-in
    // service) calls it before that goes.
    void stopBalanceReadings();

Q_SIGNALS:
    void balanceChanged(CAmount balance, CAmount stake, CAmount unconfirmedBalance,
                        CAmount immatureBalance, CAmount anonymizedBalance,
                        CAmount watchOnlyBalance, CAmount watchOnlyStake,
                        CAmount watchUnconfBalance, CAmount watchImmatureBalance);
    void encryptionStatusChanged(int status);
    void requireUnlock();
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    void coinsSent(CWallet* wallet, SendCoinsRecipient recipient, QByteArray transaction);
    void showProgress(const QString& title, int nProgress);
    void notifyWatchonlyChanged(bool fHaveWatchonly);
    void stakeWeightsRead();

public Q_SLOTS:
    void updateStatus();
    void updateTransaction();
    void updateAddressBook(const QString& address, const QString& label, bool isMine, int status);
    void updateWatchOnlyFlag(bool fHaveWatchonly);
    void pollBalanceChanged();
    void setProcessingQueuedTransactions(bool value);

private:
    CWallet* wallet;
    bool watchOnlyPresent = false;
    bool forceBalanceCheck = false;
    bool processingQueuedTransactions = false;
    OptionsModel* options;
    AddressTableModel* addressTable = nullptr;
    TransactionTableModel* transactionTable = nullptr;

    // The sums last emitted, with the instant locks completed then.
    WalletBalances lastBalances;
    int lastLockState = Unencrypted;
    // What endMixingUnlock restores; Unencrypted when no mixing unlock is held.
    int mixingUnlockRestore = Unencrypted;
    bool mixingUnlockStakingOnly = false;
    int lastBestHeight = 0;
    // The instant locks completed at the last poll that asked for the sums.
    int polledCompletedSwiftlocks = 0;
    int lastVeilmixRounds = 0;
    QTimer* balancePollTimer = nullptr;
    QThread* balanceThread = nullptr;
    BalanceWorker* balanceWorker = nullptr;
    WalletActionWorker* actionWorker = nullptr;
    // At most one reading in flight; fRowsAfterReading: the poll asked, so the history's statuses
    // are refreshed once the answer is in (and the balance thread has let go of the locks).
    bool fBalanceReading = false;
    bool fHaveBalanceReading = false;
    bool fStakeWeightsReading = false;
    StakeWeights stakeWeightsShown;
    bool fRowsAfterReading = false;

    std::vector<boost::signals2::connection> walletConnections;
    // The last readings the try-locking queries answer from while the core is busy.
    mutable std::map<uint256, bool> immatureStakeReadings;
    mutable std::map<uint256, CTransaction> foundTransactions;
    mutable std::map<COutPoint, int> roundsReadings;

    void connectWalletSignals();
    void disconnectWalletSignals();
    // Forms the outputs of every recipient (stealth payments with their markers, notes) and
    // the note texts by payment index; a status other than OK stops the send.
    SendStatus formPayments(const QList<SendCoinsRecipient>& recipients,
                            std::vector<std::pair<CScript, int64_t>>& payments,
                            std::vector<std::pair<size_t, std::string>>& notes);
    SendStatus reportAbort(const std::string& reason);
    // message(), queued to the GUI thread when raised on another (an action's), in order with
    // the action's answer.
    void raiseMessage(const QString& title, const QString& text, unsigned int style);
    // What stops a commit before the fee question (OK: nothing).
    SendStatus commitRefusal(const PendingSendTransaction& transaction) const;
    bool askSendFee(const PendingSendTransaction& transaction) const;
    // The commit after the fee question, with cs_main and cs_wallet waited for.
    SendStatus commitAnswered(PendingSendTransaction& transaction, bool fPayFee);
    void storeRecipientLabels(const QList<SendCoinsRecipient>& recipients);
    void announceSent(const QList<SendCoinsRecipient>& recipients);
    void startBalanceThread();
    // Locks the wallet: at once on the GUI thread while cs_wallet is free, else as an action; an
    // action (an unlock scope ending there) locks it under the lock it holds, and so does the
    // model's end, when no action runs any more.
    void relockWallet();
    void balancesRead(const WalletBalances& balances, bool fRead);
};

// The wallet's notification relays: what the wallet's signals reach on the raising thread. Each
// queues a call by name on target (the wallet model, or a stand-in in tests).
void NotifyKeyStoreStatusChanged(QObject* target);
void NotifyAddressBookChanged(QObject* target, const CTxDestination& address,
                              const std::string& label, bool isMine, ChangeType status);
void NotifyTransactionChanged(QObject* target, const uint256& hash, ChangeType status);
void NotifyProgressChanged(QObject* target, const std::string& title, int nProgress);
void NotifyWatchOnlyFlagChanged(QObject* target, bool fHaveWatchonly);
