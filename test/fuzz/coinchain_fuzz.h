// What the mixing and lock fuzz fixtures spend: a chain of work blocks on the genesis block whose
// first block pays known coins to fixed keys, mined once per run and deep enough that they are
// mature, so a seed can carry a collateral, an entry or a lock request spending them with real
// signatures. No wall clock: block times follow the genesis block, the clock the tip.
// After each input the memory pool and the free-relay limiters are emptied again (cs_main).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "../support/blocksolver.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "fuzz_check.h"
#include "key/key.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/time.h"
#include "validation/bestchain.h"
#include "validation/blockprocess.h"
#include "validation/mempool.h"

namespace coinchainfuzz {

// The coins of the first block's coinbase, output n for COINS[n]: each to the pay-to-key-hash
// script of the compressed key whose secret is 32 bytes of nKey. The seed writer
// (seeds/write_seeds.py) spends the same outputs.
struct CCoin
{
    uint8_t nKey;
    int64_t nValue;
};
constexpr CCoin COINS[] = {
    {0x31, 10000000},   // the peer's collateral: 0.1 coin
    {0x32, 100001000},  // the peer's entry: the fourth denomination
    {0x33, 100001000},  // the second participant's entry
    {0x34, 100001000},  // the third participant's entry
    {0x35, 100000000},  // a lock request's input: one coin
};
enum : uint32_t
{
    COIN_COLLATERAL = 0,
    COIN_PEER_ENTRY = 1,
    COIN_SECOND_ENTRY = 2,
    COIN_THIRD_ENTRY = 3,
    COIN_LOCK_REQUEST = 4,
};
// Blocks on the genesis block: the coins' block and ten to mature them (and to lock them, which
// wants them deeper than eight).
constexpr int CHAIN_HEIGHT = 12;

inline CSecretKey FilledKey(uint8_t b)
{
    unsigned char secret[32];
    std::fill(std::begin(secret), std::end(secret), b);
    CSecretKey key;
    if (!key.SetSecret(std::begin(secret), std::end(secret), true))
        std::abort();
    return key;
}

inline CScript KeyScript(uint8_t b)
{
    return BuildScriptForDestination(CTxDestination(FilledKey(b).GetPubKey().GetKeyId()));
}

// The coinbase of the first block, whose id the coins' outpoints carry.
inline uint256& CoinbaseHash()
{
    static uint256 hash;
    return hash;
}

inline COutPoint CoinOutPoint(uint32_t n)
{
    return COutPoint(CoinbaseHash(), n);
}

// The coin as an input whose spent script is known (unsigned).
inline CTxIn CoinInput(uint32_t n)
{
    CTxIn txin(CoinOutPoint(n));
    txin.spentScriptPubKey = KeyScript(COINS[n].nKey);
    return txin;
}

// The clock once the chain is mined: one spacing after the tip.
inline int64_t ChainClock()
{
    return GetCurrentParams().GetGenesisBlock().nTime + (CHAIN_HEIGHT + 1) * TARGET_SPACING;
}

// Mines the chain on the genesis block and sets the clock after its tip.
inline void MineCoinChain()
{
    for (int nHeight = 1; nHeight <= CHAIN_HEIGHT; nHeight++) {
        LOCK(cs_main);
        const CBlockIndexEntry* pprev = pentryBest;
        FUZZ_CHECK(pprev->nHeight + 1 == nHeight);
        CBlock block;
        block.nVersion = CBlock::CURRENT_VERSION;
        block.hashPrevBlock = pprev->GetBlockHash();
        block.nTime = static_cast<uint32_t>(pprev->nTime + TARGET_SPACING);
        block.nBits = NextTargetCompact(pprev, false);
        CTransaction coinbase;
        coinbase.nTime = block.nTime;
        coinbase.vin.resize(1);
        coinbase.vin[0].prevout.SetNull();
        coinbase.vin[0].scriptSig << static_cast<int64_t>(nHeight) << OP_0;
        if (nHeight == 1) {
            for (const CCoin& coin : COINS)
                coinbase.vout.push_back(CTxOut(coin.nValue, KeyScript(coin.nKey)));
            CoinbaseHash() = coinbase.GetHash();
        } else {
            coinbase.vout.push_back(CTxOut(10 * COIN_UNITS, KeyScript(0x30)));
        }
        block.vtx.push_back(coinbase);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        if (!testsupport::SolveBlock(block, 1) || !ProcessBlock(nullptr, block))
            std::abort();
        OverrideClockTime(pentryBest->GetBlockTime() + TARGET_SPACING);
    }
    FUZZ_CHECK(GetUnixTime() == ChainClock());
}

// What an input may have left: transactions in the memory pool and the free-relay counts.
inline void ForgetSpends()
{
    LOCK(cs_main);
    mempool.Clear();
    ResetFreeRateLimitersForTests();
}

}  // namespace coinchainfuzz
