// The best chain: moving it to a block with more trust than the tip (the genesis block, an
// extension by one block, or a reorganisation through the fork, all in index-database
// transactions), recording branches that fail to connect, and guarding block writes against a
// full disk. Everything runs under cs_main, held by the caller; the "-blocknotify" command runs
// on a detached thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "chain/blockindex.h"
#include "primitives/block.h"
#include "util/threadsafety.h"

class CTxDB;

// Unix time at which the current best block became best.
extern std::atomic<int64_t> nBestReceivedTime;

// Heights at which the wallets hear the new chain position: always at multiples of the first,
// and at multiples of the second when not catching up.
static constexpr int WALLET_LOCATOR_INTERVAL = 20160;
static constexpr int WALLET_LOCATOR_INTERVAL_SYNCED = 144;
// Space kept free on the data directory's volume beyond a write.
static constexpr uint64_t MIN_FREE_DISK_SPACE = 52428800;

// Makes pentryNew the tip. block is pentryNew's block.
[[nodiscard]] bool SetBestChain(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentryNew)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Connects the block, the best block's successor, inside the open transaction and commits it.
[[nodiscard]] bool SetBestChainInner(const CBlock& block, CTxDB& txdb, CBlockIndexEntry* pentryNew)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Disconnects the best branch down to the fork with pentryNew's and connects the new branch up
// to pentryNew, inside the open transaction, and commits.
[[nodiscard]] bool Reorganize(CTxDB& txdb, CBlockIndexEntry* pentryNew)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
void InvalidChainFound(const CBlockIndexEntry* pentryNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// True when nAdditionalBytes can be written and MIN_FREE_DISK_SPACE still stays free; otherwise
// warns the user and asks the node to stop.
[[nodiscard]] bool HasFreeDiskSpace(uint64_t nAdditionalBytes);
// Warns, tells the user (the generic text when strUserMessage is empty), asks the node to stop;
// always false.
bool StopNodeOnFatalError(const std::string& strMessage, const std::string& strUserMessage = "");

// Routes the block tree's best-chain hand-off and updated-transaction signal here (and to the
// wallets); called at start-up. The block being added is passed on through AddingBlock.
void RegisterBestChainWithBlockTree();
// While it lives, the tree's hand-off for that block's entry uses the block instead of reading it
// back from the block files.
class CAddingBlock
{
public:
    explicit CAddingBlock(const CBlock& block);
    ~CAddingBlock();
    CAddingBlock(const CAddingBlock&) = delete;
    CAddingBlock& operator=(const CAddingBlock&) = delete;

private:
    const CBlock* pblockPrevious;
};
