// Whether a block may enter the block tree: the rules that need no parent (CheckBlock) and those
// that read the parent's entry (AcceptBlock), which then writes the block to the block files,
// adds it to the tree and announces it to peers when it became the best block. Every refusal is
// logged and adds its points to the block's nDoSScore for the caller to charge. Callers hold
// cs_main (the loader's checks run during start-up, where it is held too).
#pragma once

#include <cstdint>
#include <vector>

#include "chain/blockindex.h"
#include "primitives/block.h"
#include "util/threadsafety.h"

static constexpr uint32_t MAX_BLOCK_SIZE = 20000000;
static constexpr unsigned int MAX_BLOCK_SIGOPS = 400000;
// How far a block's time may lie ahead of the adjusted clock, ahead of a proof-of-stake block's
// coinbase, or (less than this) before its parent's.
static constexpr int64_t MAX_BLOCK_TIME_DRIFT = 16200;
static constexpr int32_t MAX_BLOCK_VERSION = 7;
// A peer whose announced start height lies more than this above our best hears of no new block.
static constexpr int ANNOUNCE_HEIGHT_GAP = 2000;

// Which of the parent-free rules that cost most are checked: the proof of work, the merkle root
// and the block signature.
struct CBlockCheckOptions
{
    bool fCheckWork = true;
    bool fCheckMerkle = true;
    bool fCheckSignature = true;

    [[nodiscard]] CBlockCheckOptions WithoutSignature() const
    {
        return {fCheckWork, fCheckMerkle, false};
    }
};

// The rules that need no parent, in their order; the first that fails ends the check. A block
// that passes leaves its transaction ids, in block order, in pvTxHashes when one is given.
[[nodiscard]] bool CheckBlock(const CBlock& block, const CBlockCheckOptions& options = {},
                              std::vector<uint256>* pvTxHashes = nullptr);

// The rules that need the parent, then the write, the tree and the announcement.
[[nodiscard]] bool AcceptBlock(CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
