/*
 * Prepares a template for another round of hashing and takes a solution back. BumpExtraNonce
 * rewrites the coinbase, which changes the merkle root and so the header; CheckWork tests hash and
 * block kind without a lock, since they depend on the block alone, and takes cs_main for the rest.
 */
#include "mining/work.h"

#include "chain/blockindex.h"
#include "mining/blockcreate.h"
#include "primitives/block.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/sync.h"
#include "validation/blockprocess.h"
#include "wallet/wallet.h"

#include <cassert>

namespace {

CMutex csExtraNonce;
// The previous block of the last call, shared by all callers whichever counter they pass.
uint256 hashPrevSeen GUARDED_BY(csExtraNonce);

}  // namespace

void BumpExtraNonce(CBlock& block, const CBlockIndexEntry* pentryPrev, uint32_t& nExtraNonce)
{
    {
        LOCK(csExtraNonce);
        if (hashPrevSeen != block.hashPrevBlock) {
            nExtraNonce = 0;
            hashPrevSeen = block.hashPrevBlock;
        }
    }
    // Raised after the reset, so the first script on a new previous block carries 1.
    ++nExtraNonce;
    const int64_t nHeight = static_cast<int64_t>(pentryPrev->nHeight) + 1;
    CScript script;
    // The height as the smallest push; the counter always as data, also for 1 to 16.
    script << nHeight << SerializeScriptNumber(static_cast<int64_t>(nExtraNonce));
    script.insert(script.end(), scriptCoinbaseFlags.begin(), scriptCoinbaseFlags.end());
    assert(script.size() <= 100);
    block.vtx[0].vin[0].scriptSig = script;
    // The coinbase's hash is a leaf of the tree, so the root must follow the script.
    block.hashMerkleRoot = block.ComputeMerkleTree();
}

bool CheckWork(CBlock& block, CWallet& wallet, CReserveKey& reservekey)
{
    const uint256 hashBlock = block.GetHash();
    uint256 target;
    target.DecodeCompact(block.nBits);
    if (block.IsStakeBlock())
        return ReportError("CheckWork() : %s is not a proof-of-work block",
                           hashBlock.GetHexString());
    if (hashBlock > target)
        return ReportError("CheckWork() : proof-of-work not meeting target");
    LogFormatted("CheckWork() : new proof-of-work block found  \n  proof hash: %s  \ntarget: %s\n",
                 hashBlock.GetHexString(), target.GetHexString());
    LogFormatted("%s\n", block.ToString());
    LogFormatted("generated %s\n", FormatCoinAmount(block.vtx[0].vout[0].nValue));

    // Held through ProcessBlock, so the best block cannot change between the stale test and
    // processing.
    LOCK(cs_main);
    if (block.hashPrevBlock != hashBestChain)
        return ReportError("CheckWork() : generated block is stale");
    reservekey.Keep();
    {
        LOCK(wallet.cs_wallet);
        // The entry is made before processing, so requests that follow the block's relay find a
        // count to raise.
        wallet.mapRequestCount[hashBlock] = 0;
    }
    block.nDoSScore = 0;
    if (!ProcessBlock(nullptr, block))
        return ReportError("CheckWork() : ProcessBlock, block not accepted");
    return true;
}
