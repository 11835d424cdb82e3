// The RPC server's complete requests and deferred tasks, run by its worker threads, and the
// workers' hold of kept connections between requests. The queue's own lock (a leaf) guards the
// waiting jobs and the idle list; each worker's slot has a lock of its own, never taken with it.
#pragma once

#include "platform/sockets.h"
#include "rpc/rpcconnection.h"
#include "util/sync.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A job that finds a worker idle is handed to it directly: each idle worker waits on a slot of
// its own, so a push wakes only the worker it hands to, and the woken worker never waits for a
// lock that the other workers and the I/O threads all take. The worker that went idle last goes
// first, its cache still warm. With none idle, a worker waiting on a kept connection it holds is
// claimed and gives the connection back; jobs that find every worker busy wait in order, and a
// holder about to wait takes them first.
class CRpcWorkQueue
{
public:
    struct CWorkerSlot : public CRpcHolder
    {
        enum : int
        {
            NOT_HOLDING,
            WAITING,  // on a held connection's socket: may be claimed
            SERVING,  // a held connection's request
            CLAIMED,  // a job is handed to it; it gives the connection back
        };

        explicit CWorkerSlot(CRpcWorkQueue& queueIn);
        ~CWorkerSlot() override;
        CWorkerSlot(const CWorkerSlot&) = delete;
        CWorkerSlot& operator=(const CWorkerSlot&) = delete;

        SOCKET WakeSocket() const override { return hWakeRead; }
        void Wake() override;
        bool BeginWaiting() override;
        bool EndWaiting(bool fWoken) override;

        CRpcWorkQueue& queue;
        CMutex cs_job;
        CConditionVariable cvJob;
        std::function<void()> job GUARDED_BY(cs_job);
        bool fHasJob GUARDED_BY(cs_job) = false;
        bool fStop GUARDED_BY(cs_job) = false;
        std::atomic<int> nHold{NOT_HOLDING};
        SOCKET hWakeRead = INVALID_SOCKET;
        SOCKET hWakeWrite = INVALID_SOCKET;
    };

    // False (the job dropped) once stopped. Called by a worker while it hands a held
    // connection's request on, the job is left for that worker to run next instead.
    [[nodiscard]] bool Push(std::function<void()> job);

    // The slot of one more worker, which runs Run with it; made while the queue is started.
    CWorkerSlot& AddWorker();

    // A worker's loop: returns once stopped, leaving jobs not yet begun undone.
    void Run(CWorkerSlot& slot);

    // After the workers of an earlier start were joined.
    void Restart();

    void Stop();

private:
    // Set on a worker while the request of a connection it holds goes to the request handler.
    static thread_local std::function<void()>* tl_pInlineJob;

    static void RunJob(std::function<void()>& job);
    // While a reply on this thread leaves it holding a kept connection: its next request read,
    // handed on and executed here, until the connection is given back or ends.
    static void ServeHeldConnections(CWorkerSlot& slot);
    // False when stopped first; a job handed over just before the stop is dropped with the rest.
    static bool WaitForJob(CWorkerSlot& slot, std::function<void()>& job);

    // Taken alone, never with a slot's lock.
    CMutex cs_queue;
    std::deque<std::function<void()>> vJobs GUARDED_BY(cs_queue);
    std::vector<CWorkerSlot*> vIdle GUARDED_BY(cs_queue);
    std::vector<std::unique_ptr<CWorkerSlot>> vSlots GUARDED_BY(cs_queue);
    bool fStopped GUARDED_BY(cs_queue) = false;
    // Read by holders without the lock: the jobs in vJobs, and fStopped.
    std::atomic<size_t> nQueued{0};
    std::atomic<bool> fStopping{false};
};
