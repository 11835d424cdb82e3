// The signature checks of a block being connected, run by a pool of worker threads while the
// connecting thread goes on with the block's other rules. The verdict and the reported reason are
// those of checking inline: before another rule may fail, the connecting thread waits for the
// checks queued so far and reports the first of them that failed in its place, with the same
// message and score. One connecting thread uses a set of checks; the pool's own lock is a leaf.
#pragma once

#include <cstdint>
#include <memory>

#include "primitives/script.h"
#include "primitives/transaction.h"

class CBlockSignatureChecks
{
public:
    CBlockSignatureChecks();
    // Waits for the checks that are running; the others are dropped.
    ~CBlockSignatureChecks();
    CBlockSignatureChecks(const CBlockSignatureChecks&) = delete;
    CBlockSignatureChecks& operator=(const CBlockSignatureChecks&) = delete;

    // Queues the check of input nIn of tx against the output script it spends, under the flags.
    // The transaction must outlive this object. When the workers have fallen behind, the calling
    // thread runs a queued check before it returns.
    void Add(const CTransaction& tx, uint32_t nIn, const CScript& scriptPubKey, unsigned int flags);
    // Waits for every queued check (the calling thread checks too). When one failed, reports the
    // first of them in queue order as the inline check does (the transaction's score raised, the
    // reason logged, once) and returns true.
    [[nodiscard]] bool ReportFirstFailure();

    struct State;

private:
    std::shared_ptr<State> state;
};

// The pool's worker threads: by default one fewer than the processor's cores (the connecting
// thread checks as well), at most 15; 0 leaves every check inline. Benchmarks and tests set the
// count; the pool is stopped and started again with it. Call while no block is being connected.
void SetSignatureCheckThreads(int nThreads);
[[nodiscard]] int SignatureCheckThreads();
