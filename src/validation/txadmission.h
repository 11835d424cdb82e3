// Admission of a loose transaction to the memory pool (AcceptToMemoryPool), the same checks
// without storing (AcceptableInputs, for collaterals and mixing entries), and the free-relay rate
// limiter each of them owns. Callers hold cs_main; the pool's lock is taken inside, after it.
#pragma once

#include <cstdint>

#include "primitives/transaction.h"
#include "util/amount.h"
#include "util/sync.h"
#include "util/threadsafety.h"
#include "validation/txcheck.h"

class CMemoryPool;
class CTxDB;

// Signature operations one pool transaction may hold.
static constexpr unsigned int MAX_TX_SIGOPS = 80000;
// A fee below this counts as free for the rate limiter.
static constexpr CAmount FREE_RELAY_FEE_LIMIT = 100000;
// A fee above this is insane when the caller asks for the test.
static constexpr CAmount INSANE_FEE = 1000000000;

// A decaying count of the bytes of free transactions let through: it loses 1/600 of itself per
// second and refuses while it stays above "-limitfreerelay" (default 15) thousand-byte units
// times ten.
class CFreeRateLimiter
{
public:
    // True, counting the bytes, when a free transaction of nSize may pass now.
    [[nodiscard]] bool Allow(unsigned int nSize);
    void Reset();

private:
    CRecursiveMutex csFreeLimiter;
    double dFreeCount GUARDED_BY(csFreeLimiter) = 0;
    int64_t nLastTime GUARDED_BY(csFreeLimiter) = 0;
};

// The pool refuses a transaction this large whatever else it holds: past the validity limit, and
// off the test network (whose pool skips the relay policy) at or past the standard size.
[[nodiscard]] bool IsTooLargeForPool(const CTransaction& tx);

// Checks the transaction in full and stores it in the pool, firing the wallets' transaction
// signal. Spends of other pool transactions are admitted. pfMissingInputs (may be null) is set
// when an input's previous transaction is neither confirmed nor in the pool: the caller keeps
// it as an orphan. fLimitFree holds free and underpaying transactions to the fee rules; without
// it an underpaying one is admitted. The transaction's nDoSScore receives the checks' scores.
[[nodiscard]] bool AcceptToMemoryPool(CMemoryPool& pool, const CTransaction& tx, bool fLimitFree,
                                      bool* pfMissingInputs, bool fRejectInsaneFee = false,
                                      bool fIgnoreFees = false);

// The same checks on a copy, without the relay policy and without storing or notifying;
// signatures are not verified.
[[nodiscard]] bool AcceptableInputs(CMemoryPool& pool, const CTransaction& tx, bool fLimitFree,
                                    bool* pfMissingInputs, bool fRejectInsaneFee = false,
                                    bool fIgnoreFees = false);
// The same, with the previous transactions of some inputs already fetched as FetchInputs gives
// them, for the chain as it stands (the caller holds cs_main since): those are not read again.
// ptxdb, when not null, is the caller's open handle to read the rest through.
[[nodiscard]] bool AcceptableInputs(CMemoryPool& pool, const CTransaction& tx,
                                    FetchedInputs knownInputs, bool fLimitFree,
                                    bool* pfMissingInputs, bool fRejectInsaneFee = false,
                                    bool fIgnoreFees = false, CTxDB* ptxdb = nullptr);
