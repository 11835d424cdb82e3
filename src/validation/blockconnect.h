// Applying a block to the index database as it joins the best chain (spends, signature
// operations, reward limits, mint and supply, the transaction and address indexes, the parent's
// next-block link, the wallets' notices) and undoing it as it leaves. Both write only into the
// caller's open index-database transaction and touch no in-memory link; the caller holds cs_main.
#pragma once

#include "chain/blockindex.h"
#include "primitives/block.h"
#include "util/threadsafety.h"

class CTxDB;

[[nodiscard]] bool ConnectBlock(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
[[nodiscard]] bool DisconnectBlock(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Whether the entry's record runs past the end of its block file: a write that a crash cut
// short.
[[nodiscard]] bool BlockRecordCutShort(const CBlockIndexEntry* pentry);
// Disconnects a block whose record was cut short, from the transaction index alone: the spends
// it marked are cleared and its own transactions' records erased. The wallets hear nothing of
// transactions that cannot be read. False for a record that is whole (it must be read instead).
[[nodiscard]] bool DisconnectUnreadableBlock(CTxDB& txdb, CBlockIndexEntry* pentry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
