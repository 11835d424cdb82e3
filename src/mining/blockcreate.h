// Block templates on the best block: the coinbase, then the pool transactions that the size,
// signature-operation, time and fee rules admit, in priority and fee order with parents first.
// CreateNewBlock takes cs_main, then the memory pool's lock; the template totals are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "chain/blockindex.h"
#include "chain/diskpos.h"
#include "key/pubkey.h"
#include "primitives/block.h"
#include "primitives/script.h"

// The wallet's key reservation as the coinbase of a proof-of-work template draws on it.
class IBlockKeyReservation
{
public:
    virtual ~IBlockKeyReservation() = default;
    [[nodiscard]] virtual bool GetReservedKey(CPubKey& pubkeyRet) = 0;
};

// Size and transaction count of the last template built ("currentblocksize", "currentblocktx").
extern std::atomic<uint64_t> nLastTemplateSize;
extern std::atomic<uint64_t> nLastTemplateTxCount;

// Appended to every coinbase input script; nothing adds to it.
extern const CScript scriptCoinbaseFlags;

// The template sizes from "-blockmaxsize" (kept between 1,000 and 19,999,000),
// "-blockprioritysize" and "-blockminsize" (both at most the maximum).
struct CBlockSizeLimits
{
    uint64_t nBlockMaxSize = 0;
    uint64_t nBlockPrioritySize = 0;
    uint64_t nBlockMinSize = 0;
};
[[nodiscard]] CBlockSizeLimits ReadBlockSizeLimits();

// A new template, or null when a proof-of-work template finds no key to reserve. pFees, when
// given, receives the fees of the placed transactions (a proof-of-work coinbase does not claim
// them).
[[nodiscard]] std::unique_ptr<CBlock> CreateNewBlock(IBlockKeyReservation& reservekey,
                                                     bool fProofOfStake, int64_t* pFees = nullptr);

// Depth in the main chain of the block the record points into; 0 when its header cannot be
// read or the block is not on the main chain.
[[nodiscard]] int GetRecordChainDepth(const CTxIndexRecord& record)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
