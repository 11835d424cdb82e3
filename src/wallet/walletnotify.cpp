#include "wallet/walletnotify.h"

#include "util/logging.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct NotifyQueue
{
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::string> commands;
    std::thread worker;
    bool fStopping = false;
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
            std::unique_lock<std::mutex> lock(q.mutex);
            q.cond.wait(lock, [&] { return q.fStopping || !q.commands.empty(); });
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
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.commands.size() >= WALLET_NOTIFY_QUEUE_MAX) {
            LogFormatted("walletnotify: queue full, command dropped: %s\n", strCommand);
            return;
        }
        q.commands.push_back(strCommand);
        if (!q.worker.joinable()) {
            q.fStopping = false;
            q.worker = std::thread(RunWorker);
        }
    }
    q.cond.notify_one();
}

void StopWalletNotifyWorker()
{
    NotifyQueue& q = Queue();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.fStopping = true;
        worker.swap(q.worker);
    }
    q.cond.notify_all();
    if (worker.joinable())
        worker.join();
}
