#include "validation/blocksigchecks.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "script/verify.h"
#include "util/logging.h"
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

int DefaultThreads()
{
    const int nCores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(nCores - 1, 0, MAX_THREADS);
}

}  // namespace

// One block's checks; guarded by the pool's lock.
struct CBlockSignatureChecks::State
{
    std::vector<CQueuedCheck> vChecks;
    std::vector<CheckResult> vResults;
    size_t nNext = 0;      // the next check to hand out
    size_t nFinished = 0;  // checks whose result is in
    size_t nFirstFailure = NO_FAILURE;
    bool fReported = false;
};

namespace {

class CSignatureCheckPool
{
public:
    ~CSignatureCheckPool() { Stop(); }

    void SetThreads(int nThreadsIn)
    {
        Stop();
        std::lock_guard<std::mutex> lock(cs);
        nThreads = std::clamp(nThreadsIn, 0, MAX_THREADS);
    }
    int Threads()
    {
        std::lock_guard<std::mutex> lock(cs);
        return nThreads;
    }

    // Makes the batch the one the workers serve, starting them on first use.
    void Begin(const std::shared_ptr<CBlockSignatureChecks::State>& state)
    {
        std::unique_lock<std::mutex> lock(cs);
        while (pcurrent)
            cvDone.wait(lock);
        pcurrent = state;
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
            std::lock_guard<std::mutex> lock(cs);
            state.vChecks.push_back(std::move(check));
            state.vResults.push_back(CheckResult::PENDING);
            fWake = nIdle > 0;
        }
        if (fWake)
            cvWork.notify_one();
    }

    // Runs checks on this thread while any is left, then waits for those still running.
    void Finish(CBlockSignatureChecks::State& state)
    {
        std::unique_lock<std::mutex> lock(cs);
        while (state.nFinished < state.vChecks.size()) {
            if (state.nNext < state.vChecks.size())
                RunSome(lock, state);
            else
                cvDone.wait(lock);
        }
    }

    // Drops the checks nobody took, waits for the running ones and lets the next batch in.
    void End(const std::shared_ptr<CBlockSignatureChecks::State>& state)
    {
        std::unique_lock<std::mutex> lock(cs);
        for (size_t i = state->nNext; i < state->vChecks.size(); i++)
            state->vResults[i] = CheckResult::SKIPPED;
        state->nFinished += state->vChecks.size() - state->nNext;
        state->nNext = state->vChecks.size();
        while (state->nFinished < state->vChecks.size())
            cvDone.wait(lock);
        if (pcurrent == state)
            pcurrent.reset();
        cvDone.notify_all();
    }

private:
    void Stop()
    {
        std::vector<std::thread> vStopping;
        {
            std::lock_guard<std::mutex> lock(cs);
            fStop = true;
            vStopping.swap(vThreads);
        }
        cvWork.notify_all();
        for (std::thread& thread : vStopping)
            thread.join();
    }

    // Takes a few checks, runs them without the lock and stores their results. Checks queued
    // after a failure need not run: only the first failure is reported.
    void RunSome(std::unique_lock<std::mutex>& lock, CBlockSignatureChecks::State& state)
    {
        const size_t nLeft = state.vChecks.size() - state.nNext;
        const size_t nTake =
            std::clamp<size_t>(nLeft / (2 * static_cast<size_t>(nThreads + 1)), 1, 16);
        const size_t nBegin = state.nNext;
        state.nNext += nTake;
        std::vector<CQueuedCheck> vTaken(state.vChecks.begin() + nBegin,
                                         state.vChecks.begin() + nBegin + nTake);
        const size_t nFailureBefore = state.nFirstFailure;
        lock.unlock();
        std::vector<CheckResult> vResults(nTake, CheckResult::SKIPPED);
        for (size_t i = 0; i < nTake; i++) {
            if (nBegin + i > nFailureBefore)
                break;
            vResults[i] = RunCheck(vTaken[i]);
            if (vResults[i] != CheckResult::PASSED)
                break;
        }
        lock.lock();
        for (size_t i = 0; i < nTake; i++) {
            state.vResults[nBegin + i] = vResults[i];
            if (vResults[i] == CheckResult::FAILED ||
                vResults[i] == CheckResult::FAILED_RELAY_RULES)
                state.nFirstFailure = std::min(state.nFirstFailure, nBegin + i);
        }
        state.nFinished += nTake;
        if (state.nFinished == state.vChecks.size())
            cvDone.notify_all();
    }

    void WorkerLoop()
    {
        std::unique_lock<std::mutex> lock(cs);
        while (true) {
            while (!fStop && !(pcurrent && pcurrent->nNext < pcurrent->vChecks.size())) {
                ++nIdle;
                cvWork.wait(lock);
                --nIdle;
            }
            if (fStop)
                return;
            // The batch stays alive while one of its checks runs: End waits for them.
            std::shared_ptr<CBlockSignatureChecks::State> state = pcurrent;
            RunSome(lock, *state);
        }
    }

    std::mutex cs;
    std::condition_variable cvWork;
    std::condition_variable cvDone;
    std::vector<std::thread> vThreads;
    std::shared_ptr<CBlockSignatureChecks::State> pcurrent;
    int nThreads = DefaultThreads();
    int nIdle = 0;
    bool fStop = false;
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
    Pool().Add(*state, CQueuedCheck{&tx, nIn, scriptPubKey, flags});
}

bool CBlockSignatureChecks::ReportFirstFailure()
{
    Pool().Finish(*state);
    // Finished: no other thread touches the batch any more.
    if (state->nFirstFailure == NO_FAILURE)
        return false;
    if (state->fReported)
        return true;
    state->fReported = true;
    const CQueuedCheck& check = state->vChecks[state->nFirstFailure];
    if (state->vResults[state->nFirstFailure] == CheckResult::FAILED_RELAY_RULES)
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
