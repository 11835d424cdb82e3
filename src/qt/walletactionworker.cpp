#include "qt/walletactionworker.h"

#include "chain/blockindex.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include <QThread>

#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds LOCK_RETRY(5);

}  // namespace

WalletActionWorker::WalletActionWorker(CWallet* walletIn, QObject* parent)
    : QObject(parent), wallet(walletIn)
{
    thread = new QThread(this);
    runner = new WalletActionRunner(*this);
    runner->moveToThread(thread);
    thread->start();
}

WalletActionWorker::~WalletActionWorker()
{
    stop();
}

void WalletActionWorker::post(QObject* context, Action action, Locks locks)
{
    if (fStopping)
        return;
    ++nInFlight;
    const bool fAnyContext = context == nullptr;
    QPointer<QObject> guard(context);
    {
        LOCK(cs_actionHandOver);
        actions.push_back([this, action = std::move(action), guard, fAnyContext, locks]() {
            std::function<void()> answer;
            if (!runHolding(locks, [&] { answer = action(); }))
                return;
            {
                LOCK(cs_actionHandOver);
                answers.push_back([answer = std::move(answer), guard, fAnyContext]() {
                    if (answer && (fAnyContext || guard))
                        answer();
                });
            }
            // This object outlives the thread (stop() ends it first), so the answer may be
            // queued to it; the context is only looked at on its own thread.
            QMetaObject::invokeMethod(this, "runNextAnswer", Qt::QueuedConnection);
        });
    }
    QMetaObject::invokeMethod(runner, "runNext", Qt::QueuedConnection);
}

void WalletActionRunner::runNext()
{
    worker.runNextAction();
}

void WalletActionWorker::runNextAction()
{
    std::function<void()> action;
    {
        LOCK(cs_actionHandOver);
        if (actions.empty())
            return;
        action = std::move(actions.front());
        actions.pop_front();
    }
    action();
}

void WalletActionWorker::runNextAnswer()
{
    std::function<void()> answer;
    {
        LOCK(cs_actionHandOver);
        if (answers.empty())
            return;
        answer = std::move(answers.front());
        answers.pop_front();
    }
    answer();
    --nInFlight;
}

bool WalletActionWorker::runHolding(Locks locks, const std::function<void()>& action)
{
    while (!fStopping) {
        if (locks == Locks::WalletOnly) {
            TRY_LOCK(wallet->cs_wallet, lockWallet);
            if (lockWallet) {
                action();
                return true;
            }
        } else {
            TRY_LOCK(cs_main, lockMain);
            if (lockMain) {
                TRY_LOCK(wallet->cs_wallet, lockWallet);
                if (lockWallet) {
                    action();
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
    return false;
}

void WalletActionWorker::stop()
{
    if (!thread)
        return;
    fStopping = true;
    thread->quit();
    thread->wait();
    thread = nullptr;
    // The actions never started go now, while what they hold (a change key, an unlock) can still
    // be given back to the wallet; so do the answers not yet run.
    delete runner;
    runner = nullptr;
    // Destroyed after the lock is let go: what they hold may take the wallet's locks.
    std::deque<std::function<void()>> droppedActions;
    std::deque<std::function<void()>> droppedAnswers;
    {
        LOCK(cs_actionHandOver);
        droppedActions.swap(actions);
        droppedAnswers.swap(answers);
    }
}
