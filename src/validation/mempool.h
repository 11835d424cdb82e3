// The memory pool: the valid transactions not yet in a block, and which outpoint each of their
// inputs spends. One global instance, `mempool`, never saved. Every method takes the pool's own
// lock `cs` for its whole run; callers that read the maps directly (block checks and creation,
// the wallet) take `cs` themselves, after cs_main.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "primitives/transaction.h"
#include "util/sync.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

// The pool transaction that spends an outpoint, and with which of its inputs.
struct CSpenderRef
{
    const CTransaction* ptx;
    uint32_t n;
};

class CMemoryPool
{
public:
    mutable CRecursiveMutex cs;
    // Pool transactions by id; the pool owns its copies.
    std::map<uint256, CTransaction> mapPoolTx GUARDED_BY(cs);
    // Every input of every pool transaction: the outpoint it spends -> its spender. No outpoint
    // is spent by two pool transactions.
    std::map<COutPoint, CSpenderRef> mapSpentBy GUARDED_BY(cs);

    // Stores a copy and its spends (an existing spend of the same outpoint is overwritten);
    // no checks. Always true.
    bool Insert(const uint256& hash, const CTransaction& tx);
    // Removes the transaction (absent: nothing happens, its spenders are not looked at). With
    // fRecursive the pool transactions that spend its outputs go first, and theirs before them;
    // without, they stay, which is right only when the transaction went into a block. Always true.
    bool RemoveTx(const CTransaction& tx, bool fRecursive = false);
    // Removes, with what spends them, the pool transactions that spend an outpoint tx spends
    // and are not tx itself. Always true.
    bool RemoveConflicting(const CTransaction& tx);
    // Removes, with what spends them, the pool transactions that spend tx's outputs; tx itself
    // need not be in the pool. For a transaction that left the chain and did not come back.
    void RemoveSpendersOf(const CTransaction& tx);
    void Clear();

    [[nodiscard]] bool FindTx(const uint256& hash, CTransaction& txRet) const;
    [[nodiscard]] bool Contains(const uint256& hash) const;
    // The pool transaction spending the outpoint, if any.
    [[nodiscard]] bool HasSpender(const COutPoint& outpoint) const;
    // The ids of all pool transactions in id order (the vector is cleared first).
    void ListHashes(std::vector<uint256>& vHashes) const;
    [[nodiscard]] size_t TransactionCount() const;

    [[nodiscard]] uint32_t GetUpdateCount() const;
    void AddUpdateCount(uint32_t n);

private:
    // Raised by every insertion, effective removal and AddUpdateCount; block creation compares
    // it to see whether the pool changed.
    uint32_t nUpdateCount GUARDED_BY(cs) = 0;

    void RemoveLocked(const CTransaction& tx, bool fRecursive) EXCLUSIVE_LOCKS_REQUIRED(cs);
};

extern CMemoryPool mempool;
