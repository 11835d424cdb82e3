// The address index: for every 160-bit id in the output scripts of a confirmed transaction, and
// in all output scripts of the transactions it spends, the list of those transactions' ids, kept
// in the index database under ("adr", id). Written while blocks connect (with "-addrindex") or
// when start-up rebuilds it; read by the raw-transaction search.
#pragma once

#include <vector>

#include "chain/blockindex.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/destination.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CTxDB;

// Adds txid to the id's list (through the handle, so a pending batch is seen) unless it is
// there already.
[[nodiscard]] bool WriteAddrIndex(CTxDB& txdb, const uint160& id, const uint256& txid)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Files the transaction under the ids of its own outputs and of every output of the
// transactions it spends; a failed entry is logged under pszWho and skipped. False only when
// the spent transactions cannot be fetched.
[[nodiscard]] bool IndexTransactionAddresses(CTxDB& txdb, const CTransaction& tx,
                                             const char* pszWho) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Writes the entries of every transaction of the block; stops at the first whose inputs cannot
// be fetched.
[[nodiscard]] bool RebuildAddressIndex(const CBlock& block, CTxDB& txdb)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The confirmed transactions of a key or script address. Takes cs_main.
[[nodiscard]] bool FindTransactionsByDestination(const CTxDestination& dest,
                                                 std::vector<uint256>& vtxhash);
