/*
 * Keeps the pool's transactions and a reverse map from spent outpoint to spender in step under one
 * lock. The reverse map points into the transaction map's nodes, which stay put until erased, so a
 * transaction's entries must go before its node does. Selective removals end in RemoveLocked,
 * which follows the reverse map to dependent transactions.
 */
#include "validation/mempool.h"

CMemoryPool mempool;

bool CMemoryPool::Insert(const uint256& hash, const CTransaction& tx)
{
    LOCK(cs);
    auto& stored = mapPoolTx[hash];
    stored = tx;
    for (uint32_t i = 0; i < stored.vin.size(); i++)
        mapSpentBy[stored.vin[i].prevout] = CSpenderRef{&stored, i};
    nUpdateCount++;
    return true;
}

void CMemoryPool::RemoveLocked(const CTransaction& tx, bool fRecursive)
{
    const uint256 hash = tx.GetHash();
    const auto it = mapPoolTx.find(hash);
    if (it == mapPoolTx.end())
        return;
    // Work on the pool's own copy: tx may be that copy or a spender's reference into it.
    const CTransaction& pooled = it->second;
    // Descendants go first: if B spends A and C spends B, removing A erases C, B, then A. The
    // lookup is repeated per output because one spender may have taken several and already be
    // gone.
    if (fRecursive) {
        for (uint32_t i = 0; i < pooled.vout.size(); i++) {
            const auto spent = mapSpentBy.find(COutPoint(hash, i));
            if (spent != mapSpentBy.end())
                RemoveLocked(*spent->second.ptx, true);
        }
    }
    // An entry is erased only if it still points here, as a later Insert may have given the
    // outpoint to another spender.
    for (const CTxIn& txin : pooled.vin) {
        const auto spent = mapSpentBy.find(txin.prevout);
        if (spent != mapSpentBy.end() && spent->second.ptx == &pooled)
            mapSpentBy.erase(spent);
    }
    mapPoolTx.erase(it);
    nUpdateCount++;
}

bool CMemoryPool::RemoveTx(const CTransaction& tx, bool fRecursive)
{
    LOCK(cs);
    RemoveLocked(tx, fRecursive);
    return true;
}

bool CMemoryPool::RemoveConflicting(const CTransaction& tx)
{
    LOCK(cs);
    for (const CTxIn& txin : tx.vin) {
        const auto spent = mapSpentBy.find(txin.prevout);
        if (spent == mapSpentBy.end())
            continue;
        const CTransaction& txConflict = *spent->second.ptx;
        if (txConflict != tx)
            RemoveLocked(txConflict, true);
    }
    return true;
}

// Starts from tx's own outputs because RemoveLocked returns at once for a transaction not in the
// pool.
void CMemoryPool::RemoveSpendersOf(const CTransaction& tx)
{
    LOCK(cs);
    const uint256 hash = tx.GetHash();
    for (uint32_t i = 0; i < tx.vout.size(); i++) {
        const auto spent = mapSpentBy.find(COutPoint(hash, i));
        if (spent != mapSpentBy.end())
            RemoveLocked(*spent->second.ptx, true);
    }
}

void CMemoryPool::Clear()
{
    LOCK(cs);
    mapPoolTx.clear();
    mapSpentBy.clear();
    nUpdateCount++;
}

bool CMemoryPool::FindTx(const uint256& hash, CTransaction& txRet) const
{
    LOCK(cs);
    const auto it = mapPoolTx.find(hash);
    if (it == mapPoolTx.end())
        return false;
    txRet = it->second;
    return true;
}

bool CMemoryPool::Contains(const uint256& hash) const
{
    LOCK(cs);
    return mapPoolTx.count(hash) != 0;
}

bool CMemoryPool::HasSpender(const COutPoint& outpoint) const
{
    LOCK(cs);
    return mapSpentBy.count(outpoint) != 0;
}

void CMemoryPool::ListHashes(std::vector<uint256>& vHashes) const
{
    LOCK(cs);
    vHashes.clear();
    vHashes.reserve(mapPoolTx.size());
    for (const auto& entry : mapPoolTx)
        vHashes.push_back(entry.first);
}

size_t CMemoryPool::TransactionCount() const
{
    LOCK(cs);
    return mapPoolTx.size();
}

uint32_t CMemoryPool::GetUpdateCount() const
{
    LOCK(cs);
    return nUpdateCount;
}

void CMemoryPool::AddUpdateCount(uint32_t n)
{
    LOCK(cs);
    // Unsigned and free to wrap, so readings can be compared for difference, not order.
    nUpdateCount += n;
}
