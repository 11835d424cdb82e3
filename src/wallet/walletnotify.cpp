/*
 * Fills in the notify command's text and runs posted commands in order on a single background
 * thread. Posting appends to a queue under its mutex and starts the thread if there is none; the
 * thread takes from the front and runs each command with the mutex released, so a slow one does
 * not block posting. Stopping takes the thread handle under the mutex but joins outside it, since
 * the worker needs the mutex to drain the queue.
 */
#include "wallet/walletnotify.h"

#include "util/logging.h"
#include "util/sync.h"

#include <deque>
#include <thread>

namespace {

struct NotifyQueue
{
    CMutex mutex;  // a leaf lock: the commands run outside it
    CConditionVariable cond;
    std::deque<std::string> commands GUARDED_BY(mutex);
    std::thread worker GUARDED_BY(mutex);
    bool fStopping GUARDED_BY(mutex) = false;
};

NotifyQueue& Queue()
{
    // Never destroyed: a worker still running at exit must not meet a destroyed queue.
    static NotifyQueue* queue = new NotifyQueue;
    return *queue;
}

void RunWorker()
{
    NotifyQueue& q = Queue();
    while (true) {
        std::string strCommand;
        {
            LOCK(q.mutex);
            while (!q.fStopping && q.commands.empty())
                q.cond.Wait(q.mutex);
            // Empty here means stopping: queued commands are still run before the worker ends.
            if (q.commands.empty())
                return;
            strCommand = std::move(q.commands.front());
            q.commands.pop_front();
        }
        runCommand(strCommand);
    }
}

}  // namespace

std::string WalletNotifyCommand(const std::string& strTemplate, const std::string& strTxid)
{
    std::string strCmd;
    for (size_t i = 0; i < strTemplate.size(); ++i) {
        if (strTemplate[i] == '%' && i + 1 < strTemplate.size() && strTemplate[i + 1] == 's') {
            strCmd += strTxid;
            ++i;
        } else {
            strCmd += strTemplate[i];
        }
    }
    return strCmd;
}

void PostWalletNotifyCommand(const std::string& strCommand)
{
    NotifyQueue& q = Queue();
    {
        LOCK(q.mutex);
        if (q.commands.size() >= WALLET_NOTIFY_QUEUE_MAX) {
            LogFormatted("walletnotify: queue full, command dropped: %s\n", strCommand);
            return;
        }
        q.commands.push_back(strCommand);
        if (!q.worker.joinable()) {
            // Reset after an earlier stop, or the new worker would quit once the queue ran empty.
            q.fStopping = false;
            q.worker = std::thread(RunWorker);
        }
    }
    q.cond.NotifyOne();
}

void StopWalletNotifyWorker()
{
    NotifyQueue& q = Queue();
    std::thread worker;
    {
        LOCK(q.mutex);
        q.fStopping = true;
        worker.swap(q.worker);
    }
    q.cond.NotifyAll();
    if (worker.joinable())
        worker.join();
}
