// The block-chain query commands (tip, height, difficulty, block hashes, the pool's ids, blocks
// by hash and height, the rolling checkpoint) and the chain figures the mining commands and the
// node information share. Everything reads the block index: the caller holds cs_main (the
// dispatch takes it for these commands).
#pragma once

#include "chain/blockindex.h"
#include "rpc/jsonvalue.h"
#include "util/threadsafety.h"

class CBlock;
class CBlockIndexEntry;

// 65535 / the target's mantissa, scaled by 256 per step of the exponent from 29. Null means the
// last proof-of-work block at or below the tip, or 1.0 with no tip. A zero mantissa gives 0.
[[nodiscard]] double DifficultyOfBlock(const CBlockIndexEntry* pentry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Mega hashes per second of the proof-of-work blocks from a smoothed spacing; 0 once the tip is
// past the last proof-of-work height.
[[nodiscard]] double EstimateNetworkMegaHashRate() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The network's staked weight from the last 72 intervals between proof-of-stake blocks; 0 with
// fewer than two of them. Never negative nor non-finite: a chain whose stake times run backwards
// reports 0.
[[nodiscard]] double EstimateNetworkStakeWeight() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The block's JSON description; with fTxDetails each transaction as an object, else its id.
[[nodiscard]] CJsonValue BlockToRpcObject(const CBlock& block, const CBlockIndexEntry* pentry,
                                          bool fTxDetails) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

CJsonValue RpcGetBestBlockHash(const JsonArray& params, bool fHelp);
CJsonValue RpcGetBlockCount(const JsonArray& params, bool fHelp);
// getblockcount between changes of the best block, without cs_main.
[[nodiscard]] bool ReadKeptGetBlockCount(const JsonArray& params, CJsonValue& resultRet);
// The same as the answer's text, written once by each thread per height.
[[nodiscard]] bool ReadKeptGetBlockCountText(const JsonArray& params, std::string& strResultRet);
CJsonValue RpcGetDifficulty(const JsonArray& params, bool fHelp);
CJsonValue RpcGetRawMempool(const JsonArray& params, bool fHelp);
CJsonValue RpcGetBlockHash(const JsonArray& params, bool fHelp);
CJsonValue RpcGetBlock(const JsonArray& params, bool fHelp);
CJsonValue RpcGetBlockByNumber(const JsonArray& params, bool fHelp);
CJsonValue RpcGetCheckpoint(const JsonArray& params, bool fHelp);
