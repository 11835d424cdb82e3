// Test and benchmark support for chains built by hand: the tip moved one block on, as the
// best-chain code does for a block that extends it. Runs under cs_main.
#pragma once

#include "chain/blockindex.h"
#include "chain/blocktree.h"

// Makes pentryNew, whose predecessor is the tip (or which is the first block), the tip.
inline void ExtendTipForTests(CBlockIndexEntry* pentryNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (!pentryGenesis)
        pentryGenesis = pentryNew;
    if (pentryNew->pprev)
        pentryNew->pprev->pnextMain = pentryNew;
    pentryBest = pentryNew;
    SetBestHeight(pentryNew->nHeight);
    hashBestChain = pentryNew->GetBlockHash();
    nTipTrust = pentryNew->nTrustSum;
}
