// The steps between a block template and an outside miner's solution: the extra nonce that makes
// each handed-out version of a template distinct, and the check that takes a solved
// proof-of-work block back into the chain. BumpExtraNonce guards its one remembered previous
// block with a lock of its own; CheckWork takes cs_main, then the wallet's cs_wallet.
#pragma once

#include <cstdint>

class CBlock;
class CBlockIndexEntry;
class CReserveKey;
class CWallet;

// The coinbase's first input script becomes the block's height and the raised counter as script
// numbers, then the coinbase flags; the merkle root is recomputed. The counter starts again at 0
// whenever the block builds on another previous block than the last call saw.
void BumpExtraNonce(CBlock& block, const CBlockIndexEntry* pentryPrev, uint32_t& nExtraNonce);

// A solved proof-of-work block on the current best block: keeps the reserved key, counts the
// block in the wallet's requests and hands it to block processing. False, with the reason
// logged, for a proof-of-stake block, a hash above the target, a stale block or a refused one.
[[nodiscard]] bool CheckWork(CBlock& block, CWallet& wallet, CReserveKey& reservekey);
