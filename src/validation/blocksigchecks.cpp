#include "validation/blocksigchecks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <thread>
#include <vector>

#include "script/verify.h"
#include "util/logging.h"
#include "util/sync.h"
#include "validation/inputs.h"

namespace {

enum class CheckResult : uint8_t
{
    PENDING,
    PASSED,
    FAILED,
    // Passes once the relay-only rules are left out: refused without blame.
    FAILED_RELAY_RULES,
    SKIPPED,
};

struct CQueuedCheck
{
    const CTransaction* ptx;
    uint32_t nIn;
    CScript scriptPubKey;
    unsigned int flags;
    // Written by the thread that took the check, read once the batch is finished.
    CheckResult result;
};

CheckResult RunCheck(const CQueuedCheck& check)
{
    const CTransaction& tx = *check.ptx;
    const CScript& scriptSig = tx.vin[check.nIn].scriptSig;
    if (VerifyScriptForTx(scriptSig, check.scriptPubKey, tx, check.nIn, check.flags, 0))
        return CheckResult::PASSED;
    if ((check.flags & RELAY_ONLY_SCRIPT_FLAGS) &&
        VerifyScriptForTx(scriptSig, check.scriptPubKey, tx, check.nIn,
                          check.flags & ~RELAY_ONLY_SCRIPT_FLAGS, 0))
        return CheckResult::FAILED_RELAY_RULES;
    return CheckResult::FAILED;
}

constexpr size_t NO_FAILURE = std::numeric_limits<size_t>::max();
constexpr int MAX_THREADS = 15;
// The most checks one hand-out takes.
constexpr size_t MAX_TAKE = 16;
// How long an idle worker keeps looking for new checks of a running batch before it sleeps:
// checks arrive a few microseconds apart, and waking a sleeping thread costs the connecting
// thread a system call and the worker a scheduling delay for each of them.
constexpr auto IDLE_SPIN = std::chrono::microseconds(200);

int DefaultThreads()
{
    const int nCores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(nCores - 1, 0, MAX_THREADS);
}

// The pool's lock: a leaf, the checks run outside it.
CMutex csSignatureChecks;

}  // namespace

// One block's checks; guarded by the pool's lock, except that a check's fields are read, and
// its result written, by the one thread that took it (a deque keeps them in place while more are
// queued).
struct CBlockSignatureChecks::State
{
    std::deque<CQueuedCheck> vChecks GUARDED_BY(csSignatureChecks);
    size_t nNext GUARDED_BY(csSignatureChecks) = 0;      // the next check to hand out
    size_t nFinished GUARDED_BY(csSignatureChecks) = 0;  // checks whose result is in
    size_t nFirstFailure GUARDED_BY(csSignatureChecks) = NO_FAILURE;
    bool fReported GUARDED_BY(csSignatureChecks) = false;
};

namespace {

class CSignatureCheckPool
{
public:
    ~CSignatureCheckPool() { Stop(); }

    void SetThreads(int nThreadsIn)
    {
        Stop();
        LOCK(csSignatureChecks);
        nThreads = std::clamp(nThreadsIn, 0, MAX_THREADS);
    }
    int Threads()
    {
        LOCK(csSignatureChecks);
        return nThreads;
    }

    // Makes the batch the one the workers serve, starting them on first use.
    void Begin(const std::shared_ptr<CBlockSignatureChecks::State>& state)
    {
        LOCK(csSignatureChecks);
        while (pcurrent)
            cvDone.Wait(csSignatureChecks);
        pcurrent = state;
        fBatch.store(true, std::memory_order_relaxed);
        if (vThreads.empty() && nThreads > 0) {
            fStop = false;
            for (int i = 0; i < nThreads; i++)
                vThreads.emplace_back([this] { WorkerLoop(); });
        }
    }

    void Add(CBlockSignatureChecks::State& state, CQueuedCheck&& check)
    {
        bool fWake;
        {
            LOCK(csSignatureChecks);
            state.vChecks.push_back(std::move(check));
            nAdded.fetch_add(1, std::memory_order_release);
            fWake = nSleeping > 0;
            // Workers that fall behind (a busy machine) leave checks waiting; the connecting
            // thread takes one itself rather than letting the queue grow.
            if (state.vChecks.size() - state.nNext > 2 * static_cast<size_t>(nThreads) + 2)
                RunSome(state);
        }
        if (fWake)
            cvWork.NotifyOne();
    }

    // Runs checks on this thread while any is left, then waits for those still running.
    void Finish(CBlockSignatureChecks::State& state)
    {
        LOCK(csSignatureChecks);
        while (state.nFinished < state.vChecks.size()) {
            if (state.nNext < state.vChecks.size())
                RunSome(state);
            else
                cvDone.Wait(csSignatureChecks);
        }
    }

    // Drops the checks nobody took, waits for the running ones and lets the next batch in.
    void End(const std::shared_ptr<CBlockSignatureChecks::State>& state)
    {
        LOCK(csSignatureChecks);
        for (size_t i = state->nNext; i < state->vChecks.size(); i++)
            state->vChecks[i].result = CheckResult::SKIPPED;
        state->nFinished += state->vChecks.size() - state->nNext;
        state->nNext = state->vChecks.size();
        while (state->nFinished < state->vChecks.size())
            cvDone.Wait(csSignatureChecks);
        if (pcurrent == state) {
            pcurrent.reset();
            fBatch.store(false, std::memory_order_relaxed);
        }
        cvDone.NotifyAll();
    }

private:
    void Stop()
    {
        std::vector<std::thread> vStopping;
        {
            LOCK(csSignatureChecks);
            fStop = true;
            vStopping.swap(vThreads);
        }
        cvWork.NotifyAll();
        for (std::thread& thread : vStopping)
            thread.join();
    }

    // Takes a few checks, runs them without the lock and stores their results. Checks queued
    // after a failure need not run: only the first failure is reported.
    void RunSome(CBlockSignatureChecks::State& state) EXCLUSIVE_LOCKS_REQUIRED(csSignatureChecks)
    {
        const size_t nLeft = state.vChecks.size() - state.nNext;
        const size_t nTake =
            std::clamp<size_t>(nLeft / (2 * static_cast<size_t>(nThreads + 1)), 1, MAX_TAKE);
        const size_t nBegin = state.nNext;
        state.nNext += nTake;
        CQueuedCheck* vTaken[MAX_TAKE];
        for (size_t i = 0; i < nTake; i++)
            vTaken[i] = &state.vChecks[nBegin + i];
        const size_t nFailureBefore = state.nFirstFailure;
        LEAVE_CRITICAL_SECTION(csSignatureChecks);
        size_t nFailed = NO_FAILURE;
        try {
            for (size_t i = 0; i < nTake; i++) {
                CQueuedCheck& check = *vTaken[i];
                check.result = CheckResult::SKIPPED;
                if (nFailed != NO_FAILURE || nBegin + i > nFailureBefore)
                    continue;
                check.result = RunCheck(check);
                if (check.result != CheckResult::PASSED)
                    nFailed = nBegin + i;
            }
        } catch (...) {
            ENTER_CRITICAL_SECTION(csSignatureChecks);
            throw;
        }
        ENTER_CRITICAL_SECTION(csSignatureChecks);
        state.nFirstFailure = std::min(state.nFirstFailure, nFailed);
        state.nFinished += nTake;
        if (state.nFinished == state.vChecks.size())
            cvDone.NotifyAll();
    }

    // Whether a check was queued since nSeen, looking for a short while without the lock.
    bool AwaitCheck(uint64_t nSeen) EXCLUSIVE_LOCKS_REQUIRED(csSignatureChecks)
    {
        LEAVE_CRITICAL_SECTION(csSignatureChecks);
        const auto tEnd = std::chrono::steady_clock::now() + IDLE_SPIN;
        bool fNew = false;
        while (!(fNew = nAdded.load(std::memory_order_acquire) != nSeen) &&
               fBatch.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::yield();
        ENTER_CRITICAL_SECTION(csSignatureChecks);
        return fNew;
    }

    void WorkerLoop()
    {
        LOCK(csSignatureChecks);
        while (!fStop) {
            if (pcurrent && pcurrent->nNext < pcurrent->vChecks.size()) {
                // The batch stays alive while one of its checks runs: End waits for them.
                std::shared_ptr<CBlockSignatureChecks::State> state = pcurrent;
                RunSome(*state);
                continue;
            }
            if (pcurrent && AwaitCheck(nAdded.load(std::memory_order_relaxed)))
                continue;
            if (fStop || (pcurrent && pcurrent->nNext < pcurrent->vChecks.size()))
                continue;
            ++nSleeping;
            cvWork.Wait(csSignatureChecks);
            --nSleeping;
        }
    }

    CConditionVariable cvWork;
    CConditionVariable cvDone;
    std::vector<std::thread> vThreads GUARDED_BY(csSignatureChecks);
    std::shared_ptr<CBlockSignatureChecks::State> pcurrent GUARDED_BY(csSignatureChecks);
    // Checks queued since the start, and whether a batch is being served: read while spinning.
    std::atomic<uint64_t> nAdded{0};
    std::atomic<bool> fBatch{false};
    int nThreads GUARDED_BY(csSignatureChecks) = DefaultThreads();
    int nSleeping GUARDED_BY(csSignatureChecks) = 0;
    bool fStop GUARDED_BY(csSignatureChecks) = false;
};

CSignatureCheckPool& Pool()
{
    static CSignatureCheckPool pool;
    return pool;
}

}  // namespace

CBlockSignatureChecks::CBlockSignatureChecks() : state(std::make_shared<State>())
{
    Pool().Begin(state);
}

CBlockSignatureChecks::~CBlockSignatureChecks()
{
    Pool().End(state);
}

void CBlockSignatureChecks::Add(const CTransaction& tx, uint32_t nIn, const CScript& scriptPubKey,
                                unsigned int flags)
{
    Pool().Add(*state, CQueuedCheck{&tx, nIn, scriptPubKey, flags, CheckResult::PENDING});
}

bool CBlockSignatureChecks::ReportFirstFailure()
{
    Pool().Finish(*state);
    // Finished: no other thread touches the batch any more, the lock is only for the analysis.
    const CQueuedCheck* pcheck = nullptr;
    {
        LOCK(csSignatureChecks);
        if (state->nFirstFailure == NO_FAILURE)
            return false;
        if (state->fReported)
            return true;
        state->fReported = true;
        pcheck = &state->vChecks[state->nFirstFailure];
    }
    const CQueuedCheck& check = *pcheck;
    if (check.result == CheckResult::FAILED_RELAY_RULES)
        return !ReportError("ConnectInputs() : %s non-mandatory VerifySignature failed",
                            check.ptx->GetHash().ToString());
    check.ptx->nDoSScore += 100;
    return !ReportError("ConnectInputs() : %s VerifySignature failed",
                        check.ptx->GetHash().ToString());
}

void SetSignatureCheckThreads(int nThreads)
{
    Pool().SetThreads(nThreads);
}

int SignatureCheckThreads()
{
    return Pool().Threads();
}
