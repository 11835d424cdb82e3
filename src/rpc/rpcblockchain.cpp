#include "rpc/rpcblockchain.h"

#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/checkpoints.h"
#include "primitives/block.h"
#include "rpc/jsontext.h"
#include "rpc/nodestatus.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctxjson.h"
#include "util/format.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "validation/mempool.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

double DifficultyOfBlock(const CBlockIndexEntry* pentry)
{
    // A null entry asks for the latest block of the kind that false selects, the other kind than
    // getdifficulty reports. With no chain at all the answer is 1.0.
    if (!pentry) {
        if (!pentryBest)
            return 1.0;
        pentry = LastBlockOfKind(pentryBest, false);
    }
    // nBits is a compact target: the low 24 bits are the mantissa, the top byte an exponent in
    // steps of 256. A zero mantissa returns early, as it would be a division by zero below.
    const uint32_t nMantissa = pentry->nBits & 0x00ffffff;
    if (nMantissa == 0)
        return 0.0;
    int nShift = (pentry->nBits >> 24) & 0xff;
    // Difficulty is relative to the target 0x1d00ffff, which has mantissa 65535 and exponent 29
    // and so gives 1.0 without entering a loop. Each exponent step below 29 multiplies by 256,
    // each one above divides by it: 0x1c00ffff gives 256, 0x1e00ffff gives 0.00390625.
    double dDiff = 65535.0 / static_cast<double>(nMantissa);
    while (nShift < 29) {
        dDiff *= 256.0;
        nShift++;
    }
    while (nShift > 29) {
        dDiff *= 0.00390625;
        nShift--;
    }
    return dDiff;
}

double EstimateNetworkMegaHashRate()
{
    if (pentryBest && pentryBest->nHeight >= GetCurrentParams().LastWorkHeight())
        return 0.0;
    // The starting spacing in seconds, and also the floor applied in the loop, which keeps the
    // divisor at the end positive.
    int64_t nSpacing = 30;
    const CBlockIndexEntry* pprevious = pentryGenesis;
    for (const CBlockIndexEntry* pentry = pentryGenesis; pentry; pentry = pentry->pnextMain) {
        if (pentry->IsProofOfStake())
            continue;
        // Widened to signed first, so a block stamped earlier than the one before it gives a
        // negative gap and not a huge one.
        const int64_t nActual =
            static_cast<int64_t>(pentry->nTime) - static_cast<int64_t>(pprevious->nTime);
        // A moving average in whole seconds: from 30, a gap of 103 gives (2130 + 206) / 73 = 32.
        // At genesis the gap is 0, which gives 29 and is raised to 30.
        nSpacing = (71 * nSpacing + 2 * nActual) / 73;
        if (nSpacing < 30)
            nSpacing = 30;
        // Moves only on blocks that are not proof-of-stake, so a gap spans the stake blocks
        // skipped between two of them.
        pprevious = pentry;
    }
    // 4294.967296 is 2^32 / 1000000: about 2^32 hashes are expected per block at difficulty 1,
    // reported in millions. Difficulty 1 at a spacing of 30 gives about 143.17.
    return DifficultyOfBlock(nullptr) * 4294.967296 / static_cast<double>(nSpacing);
}

double EstimateNetworkStakeWeight()
{
    if (!pentryBest)
        return 0.0;
    double dSum = 0.0;
    uint32_t nTimeSum = 0;  // wraps as a signed 32-bit sum would, read back signed
    int nPairs = 0;
    const CBlockIndexEntry* pnewer = nullptr;
    // Walks back from the tip and pairs each stake block with the next older one, taking the
    // difficulty of the newer and the time between them. It ends after 72 pairs, which take 73
    // stake blocks, or at genesis.
    for (const CBlockIndexEntry* pentry = pentryBest; pentry; pentry = pentry->pprev) {
        if (pentry->IsProofOfStake()) {
            if (pnewer) {
                dSum += DifficultyOfBlock(pnewer) * 4294967296.0;
                nTimeSum += pnewer->nTime - pentry->nTime;
                nPairs++;
            }
            pnewer = pentry;
        }
        if (nPairs >= 72 || pentry == pentryGenesis)
            break;
    }
    // Read back as signed: a newer block stamped 100 over an older one stamped 110 adds
    // 4294967286, which becomes -10 here. Zero, also the sum when no pair was found, must not
    // reach the division.
    const int32_t nTime = static_cast<int32_t>(nTimeSum);
    if (nTime == 0)
        return 0.0;
    // For 72 pairs of difficulty 1, each 64 seconds apart, this is 4294967296 / 64 * 16 =
    // 1073741824.
    const double dWeight = dSum / static_cast<double>(nTime) * 16.0;
    // Stake times need not rise block by block; a backward sum has no meaningful weight.
    if (!std::isfinite(dWeight) || dWeight < 0.0)
        return 0.0;
    return dWeight;
}

namespace {

std::string TrustText(const uint256& n)
{
    return StripLeadingChars(n.GetHexString(), '0');
}

// The plain help error every command throws for help or a wrong parameter count.
[[noreturn]] void ThrowHelp(const char* pszHelp)
{
    throw std::runtime_error(pszHelp);
}

}  // namespace

CJsonValue BlockToRpcObject(const CBlock& block, const CBlockIndexEntry* pentry, bool fTxDetails)
{
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("hash", block.GetHash().GetHexString());
    // The tip has no next block, so it needs its own test to count as part of the main chain. With
    // the best height at 100, the tip has 1 confirmation and the block at height 90 has 11; a
    // block off the main chain gets -1.
    const bool fMain = pentry->pnextMain || pentry == pentryBest;
    result.push_back("confirmations",
                     fMain ? static_cast<int64_t>(nBestHeight) - pentry->nHeight + 1 : -1);
    result.push_back("size", static_cast<int64_t>(BlockSerializedSize(block)));
    result.push_back("height", static_cast<int64_t>(pentry->nHeight));
    result.push_back("version", static_cast<int64_t>(block.nVersion));
    result.push_back("merkleroot", block.hashMerkleRoot.GetHexString());
    result.push_back("mint", AmountToRpcValue(pentry->nMinted));
    result.push_back("time", static_cast<int64_t>(block.nTime));
    result.push_back("nonce", static_cast<int64_t>(block.nNonce));
    result.push_back("bits", FormatString("%08x", block.nBits));
    result.push_back("difficulty", DifficultyOfBlock(pentry));
    result.push_back("blocktrust", TrustText(BlockTrustOf(pentry)));
    result.push_back("chaintrust", TrustText(pentry->nTrustSum));
    // Genesis has no previous block, and the tip or a block off the main chain has no next one;
    // the member is then left out, not written as null.
    if (pentry->pprev)
        result.push_back("previousblockhash", pentry->pprev->GetBlockHash().GetHexString());
    if (pentry->pnextMain)
        result.push_back("nextblockhash", pentry->pnextMain->GetBlockHash().GetHexString());
    result.push_back(
        "flags", FormatString("%s%s", pentry->IsProofOfStake() ? "proof-of-stake" : "proof-of-work",
                              pentry->GeneratedStakeModifier() ? " stake-modifier" : ""));
    result.push_back("proofhash", pentry->hashProof.GetHexString());
    result.push_back("entropybit", static_cast<int64_t>(pentry->GetStakeEntropyBit()));
    result.push_back("modifier", FormatString("%016x", pentry->nModifier64));
    result.push_back("modifierv2", pentry->hashModifierV2.GetHexString());

    CJsonValue txs = CJsonValue::EmptyArray();
    txs.get_array().reserve(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        if (fTxDetails) {
            CJsonValue entry = CJsonValue::EmptyObject();
            TransactionToJson(tx, uint256(), entry);
            txs.push_back(std::move(entry));
        } else {
            txs.push_back(tx.GetHash().GetHexString());
        }
    }
    result.push_back("tx", std::move(txs));
    if (block.IsStakeBlock())
        result.push_back("signature", EncodeHex(block.vchBlockSig));
    return result;
}

CJsonValue RpcGetBestBlockHash(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        ThrowHelp(
            "getbestblockhash\n"
            "Returns the hash of the best block in the longest block chain.");
    AssertLockHeld(cs_main);
    return hashBestChain.GetHexString();
}

CJsonValue RpcGetBlockCount(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        ThrowHelp(
            "getblockcount\n"
            "Returns the number of blocks in the longest block chain.");
    AssertLockHeld(cs_main);
    // Read through the kept figures, so that the calls after it need no lock.
    return static_cast<int64_t>(ReadBlockCount());
}

// Returns false, with resultRet untouched, when there are parameters, which RpcGetBlockCount
// answers with its help error, or when no height is kept for the best block now.
bool ReadKeptGetBlockCount(const JsonArray& params, CJsonValue& resultRet)
{
    int nBlocks = 0;
    if (!params.empty() || !ReadKeptBlockCount(nBlocks))
        return false;
    resultRet = static_cast<int64_t>(nBlocks);
    return true;
}

bool ReadKeptGetBlockCountText(const JsonArray& params, std::string& strResultRet)
{
    int nBlocks = 0;
    if (!params.empty() || !ReadKeptBlockCount(nBlocks))
        return false;
    strResultRet = ThreadsTextFor(
        nBlocks, [](int nHeight) { return WriteJson(CJsonValue(static_cast<int64_t>(nHeight))); });
    return true;
}

CJsonValue RpcGetDifficulty(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        ThrowHelp(
            "getdifficulty\n"
            "Returns the proof-of-stake difficulty as a multiple of the minimum difficulty.");
    AssertLockHeld(cs_main);
    if (!pentryBest)
        return 1.0;
    return DifficultyOfBlock(LastBlockOfKind(pentryBest, true));
}

CJsonValue RpcGetRawMempool(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        ThrowHelp(
            "getrawmempool\n"
            "Returns all transaction ids in the memory pool.");
    // The ids are copied out first, so the reply is built from a fixed list.
    std::vector<uint256> vHashes;
    mempool.ListHashes(vHashes);
    CJsonValue result = CJsonValue::EmptyArray();
    for (const uint256& hash : vHashes)
        result.push_back(hash.GetHexString());
    return result;
}

CJsonValue RpcGetBlockHash(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        ThrowHelp(
            "getblockhash <index>\n"
            "Returns the hash of the block at <index> in the best block chain.");
    AssertLockHeld(cs_main);
    const int nHeight = params[0].get_int();
    // Both ends are valid, 0 and nBestHeight. The check must come first, as the entry looked up
    // below is dereferenced without a null test.
    if (nHeight < 0 || nHeight > nBestHeight)
        throw std::runtime_error("Block number out of range.");
    return BlockIndexAtHeight(nHeight)->GetBlockHash().GetHexString();
}

namespace {

// The last step shared by both block commands. pentry must not be null, since BlockToRpcObject
// dereferences it.
CJsonValue DescribeStoredBlock(const CBlockIndexEntry* pentry, bool fTxDetails)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlock block;
    // An entry whose block cannot be read back is a damaged store, not a block to describe.
    if (!ReadBlockFromDisk(block, pentry, true))
        throw MakeRpcErrorObject(RpcErrorCode::DatabaseFailure, "Can't read block from disk");
    return BlockToRpcObject(block, pentry, fTxDetails);
}

}  // namespace

CJsonValue RpcGetBlock(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        ThrowHelp(
            "getblock <hash> [txinfo]\n"
            "txinfo optional to print more detailed tx info\n"
            "Returns details of a block with given block-hash.");
    AssertLockHeld(cs_main);
    uint256 hash;
    hash.SetHexString(params[0].get_str());
    // Must be a JSON boolean when given; a number such as 1 throws the type error.
    const bool fTxDetails = params.size() > 1 ? params[1].get_bool() : false;
    // find and not operator[], which would add an entry to the block index for every unknown hash
    // asked for.
    const auto it = mapBlockIndex.find(hash);
    if (it == mapBlockIndex.end())
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Block not found");
    return DescribeStoredBlock(it->second, fTxDetails);
}

CJsonValue RpcGetBlockByNumber(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        ThrowHelp(
            "getblockbynumber <number> [txinfo]\n"
            "txinfo optional to print more detailed tx info\n"
            "Returns details of a block with given block-number.");
    AssertLockHeld(cs_main);
    const int nHeight = params[0].get_int();
    if (nHeight < 0 || nHeight > nBestHeight)
        throw std::runtime_error("Block number out of range.");
    const bool fTxDetails = params.size() > 1 ? params[1].get_bool() : false;
    const CBlockIndexEntry* pentry = mapBlockIndex[hashBestChain];
    // Follows the previous links down from the tip, so the cost grows with depth: height 90 under
    // a tip at 100 takes ten steps. The range check above guarantees that the walk stops at
    // genesis at the latest.
    while (pentry->nHeight > nHeight)
        pentry = pentry->pprev;
    return DescribeStoredBlock(pentry, fTxDetails);
}

CJsonValue RpcGetCheckpoint(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        ThrowHelp(
            "getcheckpoint\n"
            "Show info of synchronized checkpoint.");
    AssertLockHeld(cs_main);
    const CBlockIndexEntry* pentry = PickSyncCheckpoint();
    CJsonValue result = CJsonValue::EmptyObject();
    if (!pentry)
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Block not found");
    result.push_back("synccheckpoint", pentry->GetBlockHash().GetHexString());
    result.push_back("height", static_cast<int64_t>(pentry->nHeight));
    result.push_back("timestamp",
                     FormatTimestamp("%Y-%m-%d %H:%M:%S UTC", static_cast<int64_t>(pentry->nTime)));
    // A fixed word, not read from a setting.
    result.push_back("policy", "rolling");
    return result;
}
