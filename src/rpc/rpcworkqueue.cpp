/*
 * Passes jobs from pushing threads to worker threads. A push gives its job to the worker that went
 * idle last, else claims one that is merely waiting on a held connection, else queues it. Each
 * worker loops in Run: it gets a job, runs it, serves any connection the reply left it holding,
 * then looks for work again. Compare-exchanges on nHold settle whether a push or the waiting
 * worker wins, while nQueued and fStopping show holders pending work without the lock. Restart
 * destroys the slots, so workers are added after it.
 */
#include "rpc/rpcworkqueue.h"

#include "util/logging.h"

#include <exception>

CRpcWorkQueue::CWorkerSlot::CWorkerSlot(CRpcWorkQueue& queueIn) : queue(queueIn)
{
    // Without its pipe the worker never holds a connection.
    if (!OpenWakePipe(hWakeRead, hWakeWrite))
        hWakeRead = hWakeWrite = INVALID_SOCKET;
}

CRpcWorkQueue::CWorkerSlot::~CWorkerSlot()
{
    CloseSocket(hWakeRead);
    CloseSocket(hWakeWrite);
}

void CRpcWorkQueue::CWorkerSlot::Wake()
{
    SignalWakePipe(hWakeWrite);
}

bool CRpcWorkQueue::CWorkerSlot::BeginWaiting()
{
    nHold.store(WAITING);
    // After the store: a push that did not see this worker waiting is seen here.
    if (queue.nQueued.load() == 0 && !queue.fStopping.load())
        return true;
    // A push may have claimed the slot since the store. The exchange then fails and CLAIMED stays
    // for Run, which waits for the promised job.
    int nExpected = WAITING;
    (void)nHold.compare_exchange_strong(nExpected, SERVING);
    return false;
}

bool CRpcWorkQueue::CWorkerSlot::EndWaiting(bool fWoken)
{
    // Bytes left in the pipe would end the next wait at once.
    if (fWoken)
        DrainWakePipe(hWakeRead);
    int nExpected = WAITING;
    return nHold.compare_exchange_strong(nExpected, SERVING) && !queue.fStopping.load();
}

thread_local std::function<void()>* CRpcWorkQueue::tl_pInlineJob = nullptr;

bool CRpcWorkQueue::Push(std::function<void()> job)
{
    // Only the first job pushed during the hand-on stays inline. With the place filled, a second
    // one takes the normal path below.
    if (tl_pInlineJob != nullptr && !*tl_pInlineJob) {
        if (fStopping.load())
            return false;
        *tl_pInlineJob = std::move(job);
        return true;
    }
    CWorkerSlot* pSlot = nullptr;
    {
        LOCK(cs_queue);
        if (fStopped)
            return false;
        if (!vIdle.empty()) {
            // Taken off the list under the lock, so no second push can fill the same slot.
            pSlot = vIdle.back();
            vIdle.pop_back();
        } else {
            // Counted before the holders are looked at: a holder that begins to wait after
            // the look sees the count.
            nQueued.fetch_add(1);
            for (const std::unique_ptr<CWorkerSlot>& pHolder : vSlots) {
                int nExpected = CWorkerSlot::WAITING;
                if (pHolder->nHold.compare_exchange_strong(nExpected, CWorkerSlot::CLAIMED)) {
                    pSlot = pHolder.get();
                    break;
                }
            }
            if (pSlot == nullptr) {
                vJobs.push_back(std::move(job));
                return true;
            }
            nQueued.fetch_sub(1);
        }
    }
    {
        LOCK(pSlot->cs_job);
        pSlot->job = std::move(job);
        pSlot->fHasJob = true;
    }
    pSlot->cvJob.NotifyOne();
    // The worker may be in either wait: on cvJob when idle, on its socket when claimed as a
    // holder. Both are signalled.
    SignalWakePipe(pSlot->hWakeWrite);
    return true;
}

CRpcWorkQueue::CWorkerSlot& CRpcWorkQueue::AddWorker()
{
    LOCK(cs_queue);
    // Slots are held by pointer so that their addresses survive growth of the vector; vIdle and
    // the workers refer to them directly.
    vSlots.push_back(std::make_unique<CWorkerSlot>(*this));
    return *vSlots.back();
}

void CRpcWorkQueue::Run(CWorkerSlot& slot)
{
    AcceptedConnectionImpl::SetThreadHolder(slot.hWakeRead != INVALID_SOCKET ? &slot : nullptr);
    while (true) {
        std::function<void()> job;
        if (slot.nHold.exchange(CWorkerSlot::NOT_HOLDING) == CWorkerSlot::CLAIMED) {
            // Claimed while it held a connection: the job is on its way to the slot.
            if (!WaitForJob(slot, job))
                return;
        } else {
            LOCK(cs_queue);
            if (fStopped)
                return;
            if (!vJobs.empty()) {
                job = std::move(vJobs.front());
                vJobs.pop_front();
                nQueued.fetch_sub(1);
            } else {
                // Listed as idle under the same lock that found vJobs empty, so no job can be
                // queued unseen in between.
                vIdle.push_back(&slot);
            }
        }
        if (!job && !WaitForJob(slot, job))
            return;
        RunJob(job);
        ServeHeldConnections(slot);
    }
}

void CRpcWorkQueue::Restart()
{
    LOCK(cs_queue);
    fStopped = false;
    fStopping.store(false);
    nQueued.store(0);
    vSlots.clear();
    vIdle.clear();
}

void CRpcWorkQueue::Stop()
{
    // Declared outside the locked scope, so the dropped jobs are destroyed after cs_queue is
    // released.
    std::deque<std::function<void()>> vDropped;
    std::vector<CWorkerSlot*> vWake;
    {
        LOCK(cs_queue);
        fStopped = true;
        fStopping.store(true);
        vDropped.swap(vJobs);
        nQueued.store(0);
        vIdle.clear();
        for (const std::unique_ptr<CWorkerSlot>& pSlot : vSlots)
            vWake.push_back(pSlot.get());
    }
    for (CWorkerSlot* pSlot : vWake) {
        {
            LOCK(pSlot->cs_job);
            pSlot->fStop = true;
        }
        pSlot->cvJob.NotifyAll();
        SignalWakePipe(pSlot->hWakeWrite);
    }
}

void CRpcWorkQueue::RunJob(std::function<void()>& job)
{
    try {
        job();
    } catch (const std::exception& e) {
        LogFormatted("ThreadRPCServer worker failed: %s\n", e.what());
    }
    job = nullptr;
}

void CRpcWorkQueue::ServeHeldConnections(CWorkerSlot& slot)
{
    while (std::shared_ptr<AcceptedConnectionImpl> conn =
               AcceptedConnectionImpl::TakeHeldConnection()) {
        std::function<void()> job;
        tl_pInlineJob = &job;
        (void)conn->ServeHeld(slot);
        // Cleared before the job runs, so that what the job itself pushes goes to the queue.
        tl_pInlineJob = nullptr;
        conn.reset();
        if (job)
            RunJob(job);
    }
}

bool CRpcWorkQueue::WaitForJob(CWorkerSlot& slot, std::function<void()>& job)
{
    LOCK(slot.cs_job);
    while (!slot.fHasJob && !slot.fStop)
        slot.cvJob.Wait(slot.cs_job);
    if (slot.fStop)
        return false;
    job = std::move(slot.job);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    slot.job = nullptr;
    slot.fHasJob = false;
    return true;
}
