// The wallet model's user actions (a send's build and commit, passphrases, address-book edits,
// multisig saves and broadcasts), run one after another on a thread of their own so that the GUI
// thread never waits for cs_main or cs_wallet. An action runs with the locks it needs held; it
// tries them every few milliseconds rather than waiting, so that stop() can end an action that has
// not got them.
// post, stop and idle are GUI thread only; the answers are handed back on the GUI thread.
#pragma once

#include "util/sync.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>

class CWallet;
class QThread;
class WalletActionWorker;

// Lives on the action thread; woken by name, so that only Qt's own event carries the wake-up.
class WalletActionRunner : public QObject
{
    Q_OBJECT

public:
    explicit WalletActionRunner(WalletActionWorker& workerIn) : worker(workerIn) {}

public Q_SLOTS:
    void runNext();

private:
    WalletActionWorker& worker;
};

class WalletActionWorker : public QObject
{
    Q_OBJECT

public:
    // Run on the action thread with its locks held; gives what is then run on the GUI thread.
    using Action = std::function<std::function<void()>()>;

    // The locks an action runs under: cs_main then cs_wallet, or cs_wallet alone for one that
    // never reads the chain (a passphrase's key stretching must not hold up the blocks).
    enum class Locks
    {
        ChainAndWallet,
        WalletOnly,
    };

    explicit WalletActionWorker(CWallet* wallet, QObject* parent = nullptr);
    ~WalletActionWorker() override;

    // Runs action after every action posted before it; its answer runs unless context has gone by
    // then (a null context: the answer always runs). Nothing runs once stop() was called.
    void post(QObject* context, Action action, Locks locks = Locks::ChainAndWallet);
    // Drops the actions not started, ends a wait for the locks, lets the action under way finish
    // and ends the thread. The answers still queued are dropped.
    void stop();
    // stop() was called: nothing posted runs any more.
    bool stopping() const { return fStopping; }
    // No action posted is still waiting for its answer.
    bool idle() const { return nInFlight == 0; }

private:
    CWallet* wallet;
    QThread* thread = nullptr;
    WalletActionRunner* runner = nullptr;
    std::atomic<bool> fStopping{false};
    int nInFlight = 0;
    // The hand-over of the actions to their thread and of the answers back, in the order posted:
    // a leaf lock, held only to push or take one. Qt's event queue carries only the wake-ups.
    CMutex cs_actionHandOver;
    std::deque<std::function<void()>> actions GUARDED_BY(cs_actionHandOver);
    std::deque<std::function<void()>> answers GUARDED_BY(cs_actionHandOver);
    friend class WalletActionRunner;
    void runNextAction();

private Q_SLOTS:
    void runNextAnswer();

    // Takes the locks, trying them every few milliseconds, and runs action under them; false,
    // action not run, when stop() came first.
    bool runHolding(Locks locks, const std::function<void()>& action);
};
