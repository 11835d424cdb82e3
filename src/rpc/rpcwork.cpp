/*
 * Hands out proof-of-work to miners and, for getwork and getworkex, takes the solved headers back.
 * Those two each own a CWorkCache: RefreshWorkBlock reuses or builds a block, PrepareWork turns it
 * into a new version recorded under its merkle root, and TakeSolution uses that root to find the
 * block again. Getblocktemplate keeps one reusable block and accepts no solutions. Cached blocks
 * extend the tip they were built on, and the first request for work after the tip moves discards
 * them. The caches are file-level state with no lock of their own, so the commands rely on cs_main
 * being held.
 */
#include "rpc/rpcwork.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "mining/blockcreate.h"
#include "mining/blockhash.h"
#include "mining/work.h"
#include "primitives/block.h"
#include "rpc/rpcmining.h"
#include "rpc/rpcprotocol.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/txcheck.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

uint32_t ReadLE32(const unsigned char* p)
{
    // Copying avoids an unaligned read. The bytes are taken in the host's order, which is the
    // little-endian value on a little-endian machine.
    uint32_t n;
    std::memcpy(&n, p, 4);
    return n;
}

// Every aligned 4-byte word reversed, in place.
void SwapWords(unsigned char* p, size_t nBytes)
{
    // Bytes 01 02 03 04 become 04 03 02 01. Applying it twice restores the input, and a tail
    // shorter than four bytes is left alone.
    for (size_t i = 0; i + 4 <= nBytes; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

// The blocks handed out since the tip last moved, by the merkle root each version went out with.
class CWorkCache
{
public:
    struct CVersion
    {
        // Shared by every version made from the same block. Later versions overwrite the block's
        // coinbase script and time, so the block alone can't reproduce an earlier version.
        std::shared_ptr<CBlock> pblock;
        // The coinbase script this version went out with, kept so that TakeSolution can put it
        // back.
        CScript scriptSig;
        uint64_t nSequence;
    };

    std::map<uint256, CVersion> mapNewBlock;
    // The tip that pblock builds on. It is null while there is no finished block, which makes the
    // next refresh build one.
    const CBlockIndexEntry* pentryPrev = nullptr;
    // This and nStart record the pool's update count and the time at the last build;
    // RefreshWorkBlock judges the block's age by them.
    uint32_t nTransactionsUpdated = 0;
    int64_t nStart = 0;
    std::shared_ptr<CBlock> pblock;
    uint32_t nExtraNonce = 0;

    // Leaves nExtraNonce and the sequence counter running. The update count and start time also
    // stay, but RefreshWorkBlock overwrites them right after clearing.
    void Clear()
    {
        mapNewBlock.clear();
        dequeRoots.clear();
        dequeBlocks.clear();
        pentryPrev = nullptr;
        pblock.reset();
    }

    // Makes the new block current while keeping up to MAX_WORK_BLOCKS blocks, so work handed out
    // from slightly older ones can still be turned in.
    void AddBuilt(std::shared_ptr<CBlock> pblockNew)
    {
        dequeBlocks.push_back(pblockNew);
        pblock = std::move(pblockNew);
        if (dequeBlocks.size() <= MAX_WORK_BLOCKS)
            return;
        // A copy and not a reference, because the next line removes the deque's element while the
        // loop still compares against it.
        const std::shared_ptr<CBlock> pOldest = dequeBlocks.front();
        dequeBlocks.pop_front();
        // The versions of the dropped block must go as well: their shared pointers would keep it
        // alive, and its solutions would still be accepted.
        for (auto it = mapNewBlock.begin(); it != mapNewBlock.end();) {
            if (it->second.pblock == pOldest)
                it = mapNewBlock.erase(it);
            else
                ++it;
        }
    }

    // Expects the current block to have its final merkle root already, since that root is the key
    // a solution is looked up by.
    void AddVersion(const uint256& hashMerkleRoot, const CScript& scriptSig)
    {
        const uint64_t nSequence = ++nLastSequence;
        mapNewBlock[hashMerkleRoot] = CVersion{pblock, scriptSig, nSequence};
        dequeRoots.emplace_back(hashMerkleRoot, nSequence);
        // Every root in the map is also queued here, so bounding the queue bounds the map. The
        // queue may still hold roots whose versions AddBuilt has erased; the lookup then finds
        // nothing and only the queue shrinks.
        while (dequeRoots.size() > MAX_WORK_VERSIONS) {
            const auto oldest = dequeRoots.front();
            dequeRoots.pop_front();
            const auto it = mapNewBlock.find(oldest.first);
            // A root handed out again since is the newer entry's.
            if (it != mapNewBlock.end() && it->second.nSequence == oldest.second)
                mapNewBlock.erase(it);
        }
    }

private:
    std::deque<std::pair<uint256, uint64_t>> dequeRoots;
    std::deque<std::shared_ptr<CBlock>> dequeBlocks;
    uint64_t nLastSequence = 0;
};

// The two commands share no state: a root handed out by getwork is unknown to getworkex, and the
// other way round.
CWorkCache workCache;
CWorkCache workExCache;

// Holds just the latest block and no versions, as no solution is ever matched against it.
struct CTemplateCache
{
    const CBlockIndexEntry* pentryPrev = nullptr;
    uint32_t nTransactionsUpdated = 0;
    int64_t nStart = 0;
    std::unique_ptr<CBlock> pblock;
};

CTemplateCache templateCache;

void CheckCanServeWork(bool fCheckCatchingUp) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (HasNoPeers())
        throw MakeRpcErrorObject(RpcErrorCode::NoPeers, "Pelmora is not connected!");
    if (fCheckCatchingUp && IsCatchingUp())
        throw MakeRpcErrorObject(RpcErrorCode::ChainDownloading,
                                 "Pelmora is downloading blocks...");
    // The block being worked on is one above the tip. If LastWorkHeight is 1000, a tip at 999
    // still gets work for block 1000, and a tip at 1000 is refused.
    if (pentryBest && pentryBest->nHeight >= GetCurrentParams().LastWorkHeight())
        throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, "No more PoW blocks");
}

std::unique_ptr<CBlock> BuildWorkBlock() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::unique_ptr<CBlock> pblock;
    if (pRpcMiningKey)
        pblock = CreateNewBlock(*pRpcMiningKey, false);
    // A missing mining key and a failed block creation end in the same error. The function never
    // returns null, so callers use the result unchecked.
    if (!pblock)
        throw MakeRpcErrorObject(RpcErrorCode::MemoryExhausted, "Out of memory");
    return pblock;
}

void RefreshWorkBlock(CWorkCache& cache) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int64_t nNow = GetUnixTime();
    // An unchanged pool keeps the block for as long as the tip stands. After a pool change it is
    // still reused at 60 seconds and rebuilt at 61.
    if (cache.pentryPrev == pentryBest &&
        (mempool.GetUpdateCount() == cache.nTransactionsUpdated || nNow - cache.nStart <= 60))
        return;
    // Only a moved tip empties the cache. A rebuild caused by the pool keeps the earlier versions,
    // since they extend the same tip and can still be solved.
    if (cache.pentryPrev != pentryBest)
        cache.Clear();
    // BuildWorkBlock can throw. With the tip nulled first and set only after success, a failed
    // build is retried on the next call instead of passing for a current block.
    cache.pentryPrev = nullptr;
    cache.nTransactionsUpdated = mempool.GetUpdateCount();
    cache.nStart = nNow;
    const CBlockIndexEntry* pentryPrevNew = pentryBest;
    cache.AddBuilt(std::shared_ptr<CBlock>(BuildWorkBlock()));
    cache.pentryPrev = pentryPrevNew;
}

std::string HexOf(const unsigned char* p, size_t n)
{
    return EncodeHex(p, p + n);
}

std::string TargetHex(uint32_t nBits)
{
    uint256 target;
    target.DecodeCompact(nBits);
    // Writes the bytes in memory order, unlike getblocktemplate, which formats its target with
    // GetHexString.
    return HexOf(target.begin(), 32);
}

// Prepares the cache's current block as a new version and lays out its buffers.
void PrepareWork(CWorkCache& cache, bool fExtended, unsigned char midstate[32],
                 unsigned char data[128], unsigned char hash1[64])
{
    // RefreshWorkBlock must have run first: both pblock and pentryPrev are dereferenced without a
    // check.
    CBlock& block = *cache.pblock;
    if (fExtended)
        block.nTime = static_cast<uint32_t>(std::max<int64_t>(
            GetPeerAdjustedTime(), static_cast<int64_t>(cache.pentryPrev->nTime) - 16199));
    else
        RefreshBlockTime(block);
    block.nNonce = 0;
    // The order of these steps matters. The new extra nonce changes the coinbase and with it the
    // merkle root; AddVersion then records that root and script, and the hash buffers are laid out
    // last, from the final header.
    BumpExtraNonce(block, cache.pentryPrev, cache.nExtraNonce);
    cache.AddVersion(block.hashMerkleRoot, block.vtx[0].vin[0].scriptSig);
    PrepareHashBuffers(&block, midstate, data, hash1);
}

// The solved data back into its block; false for a root no version went out with.
bool TakeSolution(CWorkCache& cache, const std::vector<unsigned char>& vchSolved,
                  const std::vector<unsigned char>* pvchCoinbase) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (vchSolved.size() != 128)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid parameter");
    std::vector<unsigned char> vchData(vchSolved);
    // Puts the words back into header order, in which the fields can be read at their usual
    // offsets: 4 bytes of version and 32 of previous hash place the merkle root at 36, the time at
    // 68 and the nonce at 76.
    SwapWords(vchData.data(), vchData.size());
    uint256 hashMerkleRoot;
    std::memcpy(hashMerkleRoot.begin(), vchData.data() + 36, 32);
    const auto it = cache.mapNewBlock.find(hashMerkleRoot);
    // Also the outcome for work that has aged out or was cleared after the tip moved; the miner
    // sees a plain false, not an error.
    if (it == cache.mapNewBlock.end())
        return false;
    // Changes the cached block itself. Only the time and nonce are copied from the header;
    // version, previous hash and bits remain the block's own, whatever was sent.
    CBlock& block = *it->second.pblock;
    block.nTime = ReadLE32(vchData.data() + 68);
    block.nNonce = ReadLE32(vchData.data() + 76);
    if (!pvchCoinbase || pvchCoinbase->empty()) {
        // Versions given out later have changed the shared block's script, so the one belonging to
        // this root has to be restored.
        block.vtx[0].vin[0].scriptSig = it->second.scriptSig;
    } else {
        CDataStream ss(*pvchCoinbase, SerTypeNetwork, ProtocolVersion);
        ss >> block.vtx[0];
    }
    // The first transaction was just changed, so the root has to be computed again before the
    // block is checked.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    CWallet* pwallet = pRpcMiningKey ? pRpcMiningKey->Wallet() : nullptr;
    // This also guards the dereference below: a non-null wallet implies that pRpcMiningKey is set.
    if (!pwallet)
        return false;
    return CheckWork(block, *pwallet, *pRpcMiningKey);
}

// The "mode" member of getblocktemplate's parameter object; "template" when absent.
std::string ReadTemplateMode(const JsonArray& params)
{
    if (params.empty())
        return "template";
    const CJsonValue& mode = FindJsonMember(params[0].get_obj(), "mode");
    if (mode.type() == str_type)
        return mode.get_str();
    // An explicit null counts as absent, while a number or other type is refused. Strings are
    // returned as they are, and the caller rejects those it does not support.
    if (!mode.is_null())
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid mode");
    return "template";
}

// A new template when the tip moved, or when the pool changed and the last is over 5 s old.
void RefreshTemplateBlock() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int64_t nNow = GetUnixTime();
    if (templateCache.pentryPrev == pentryBest &&
        (mempool.GetUpdateCount() == templateCache.nTransactionsUpdated ||
         nNow - templateCache.nStart <= 5))
        return;
    // Emptied before the build for the same reason as in RefreshWorkBlock: if building throws, the
    // cache is left without a tip and the next call starts afresh.
    templateCache.pblock.reset();
    templateCache.pentryPrev = nullptr;
    templateCache.nTransactionsUpdated = mempool.GetUpdateCount();
    templateCache.nStart = nNow;
    const CBlockIndexEntry* pentryPrevNew = pentryBest;
    templateCache.pblock = BuildWorkBlock();
    templateCache.pentryPrev = pentryPrevNew;
}

// The template's transactions but its coinbase and coinstake: data, id, and where their inputs
// can be fetched, fee, the earlier template transactions they spend and their sigops.
CJsonValue TemplateTransactionsJson(const CBlock& block) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CTxDB txdb("r");
    std::map<uint256, int64_t> mapTxIndex;
    CJsonValue transactions = CJsonValue::EmptyArray();
    for (size_t i = 0; i < block.vtx.size(); i++) {
        const CTransaction& tx = block.vtx[i];
        const uint256 hashTx = tx.GetHash();
        // Recorded before the skip below, so positions count the coinbase. With the coinbase at 0,
        // the first ordinary transaction after it is 1, and that is the number "depends" uses for
        // it.
        mapTxIndex[hashTx] = static_cast<int64_t>(i);
        if (tx.IsCoinbaseTx() || tx.IsCoinstakeTx())
            continue;
        CJsonValue entry = CJsonValue::EmptyObject();
        CDataStream ssTx(SerTypeNetwork, ProtocolVersion);
        ssTx << tx;
        entry.push_back("data", EncodeHex(ssTx.begin(), ssTx.end()));
        entry.push_back("hash", hashTx.GetHexString());
        FetchedInputs mapInputs;
        bool fInvalid = false;
        // If the inputs can't be fetched, the transaction is still listed, but with its data and
        // hash alone.
        if (FetchInputs(tx, txdb, PendingTxIndex(), CInputOptions::ForPool(), mapInputs,
                        fInvalid)) {
            // Inputs worth 5000 and outputs worth 4900 give a fee of 100.
            entry.push_back("fee", SumInputValues(tx, mapInputs) - tx.GetValueOut());
            CJsonValue depends = CJsonValue::EmptyArray();
            // The inputs are keyed by the transaction they come from, so a parent spent twice is
            // listed once. Parents already in the chain are not in mapTxIndex and are left out.
            for (const auto& input : mapInputs) {
                const auto itIndex = mapTxIndex.find(input.first);
                if (itIndex != mapTxIndex.end())
                    depends.push_back(itIndex->second);
            }
            entry.push_back("depends", std::move(depends));
            entry.push_back("sigops", static_cast<int64_t>(CountLegacySigOps(tx) +
                                                           CountP2SHSigOps(tx, mapInputs)));
        }
        transactions.push_back(std::move(entry));
    }
    return transactions;
}

}  // namespace

// Unlike Clear alone, this also restarts the extra nonces, so a test does not depend on how much
// work earlier ones asked for.
void ResetWorkCachesForTests()
{
    workCache.Clear();
    workCache.nExtraNonce = 0;
    workExCache.Clear();
    workExCache.nExtraNonce = 0;
    templateCache.pentryPrev = nullptr;
    templateCache.pblock.reset();
}

CJsonValue RpcGetWork(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getwork [data]\n"
            "If [data] is not specified, returns formatted hash data to work on:\n"
            "  \"midstate\" : precomputed hash state after hashing the first half of the data "
            "(DEPRECATED)\n"
            "  \"data\" : block data\n"
            "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
            "  \"target\" : little endian hash target\n"
            "If [data] is specified, tries to solve the block and returns true if it was "
            "successful.");
    AssertLockHeld(cs_main);
    // Runs for submissions too, so a solution is refused with an error when there are no peers,
    // during catch-up, or once the work blocks have ended.
    CheckCanServeWork(true);

    if (params.empty()) {
        RefreshWorkBlock(workCache);
        unsigned char midstate[32], data[128], hash1[64];
        PrepareWork(workCache, false, midstate, data, hash1);
        CJsonValue result = CJsonValue::EmptyObject();
        result.push_back("midstate", HexOf(midstate, 32));
        result.push_back("data", HexOf(data, 128));
        result.push_back("hash1", HexOf(hash1, 64));
        result.push_back("target", TargetHex(workCache.pblock->nBits));
        return result;
    }
    // Without a coinbase from the miner, TakeSolution restores the script stored with the version.
    return TakeSolution(workCache, DecodeHex(params[0].get_str()), nullptr);
}

CJsonValue RpcGetWorkEx(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "getworkex [data, coinbase]\n"
            "If [data, coinbase] is not specified, returns extended work "
            "data.\n");
    AssertLockHeld(cs_main);
    CheckCanServeWork(true);

    if (params.empty()) {
        RefreshWorkBlock(workExCache);
        unsigned char midstate[32], data[128], hash1[64];
        PrepareWork(workExCache, true, midstate, data, hash1);
        const CBlock& block = *workExCache.pblock;
        CDataStream ssTx(SerTypeNetwork, ProtocolVersion);
        // Serialized after PrepareWork, so the coinbase sent out carries the new extra nonce and
        // belongs to the root in "data".
        ssTx << block.vtx[0];
        CJsonValue merkle = CJsonValue::EmptyArray();
        // The hashes that combine with the coinbase's own, level by level, to give the root. A
        // block of four transactions yields two; one with only a coinbase yields an empty list.
        for (const uint256& hash : block.GetMerkleBranch(0))
            merkle.push_back(HexOf(hash.begin(), 32));
        CJsonValue result = CJsonValue::EmptyObject();
        result.push_back("data", HexOf(data, 128));
        result.push_back("target", TargetHex(block.nBits));
        result.push_back("coinbase", EncodeHex(ssTx.begin(), ssTx.end()));
        result.push_back("merkle", std::move(merkle));
        return result;
    }
    std::vector<unsigned char> vchCoinbase;
    // With [data] alone the vector stays empty, which TakeSolution treats like a null pointer: the
    // stored script is used.
    if (params.size() > 1)
        vchCoinbase = DecodeHex(params[1].get_str());
    return TakeSolution(workExCache, DecodeHex(params[0].get_str()), &vchCoinbase);
}

CJsonValue RpcGetBlockTemplate(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getblocktemplate [params]\n"
            "Returns data needed to construct a block to work on:\n"
            "  \"version\" : block version\n"
            "  \"previousblockhash\" : hash of current highest block\n"
            "  \"transactions\" : contents of non-coinbase transactions that should be included "
            "in the next block\n"
            "  \"coinbaseaux\" : data that should be included in coinbase\n"
            "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including "
            "the generation award and transaction fees\n"
            "  \"target\" : hash target\n"
            "  \"mintime\" : minimum timestamp appropriate for next block\n"
            "  \"curtime\" : current timestamp\n"
            "  \"mutable\" : list of ways the block template may be changed\n"
            "  \"noncerange\" : range of valid nonces\n"
            "  \"sigoplimit\" : limit of sigops in blocks\n"
            "  \"sizelimit\" : limit of block size\n"
            "  \"bits\" : compressed target of next block\n"
            "  \"height\" : height of the next block\n"
            "See the block template interface of BIP 22 for the full specification.");
    AssertLockHeld(cs_main);

    if (ReadTemplateMode(params) != "template")
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid mode");
    // The catch-up check is switched off here, so templates are served while blocks are still
    // downloading. Peers are still required and the last work height still applies.
    CheckCanServeWork(false);

    RefreshTemplateBlock();
    CBlock& block = *templateCache.pblock;
    const CBlockIndexEntry* pentryPrev = templateCache.pentryPrev;
    // Applied to the cached block on each call, so a reused template still goes out with a
    // refreshed time.
    RefreshBlockTime(block);
    block.nNonce = 0;
    CJsonValue transactions = TemplateTransactionsJson(block);

    static const CJsonValue mutableList =
        CJsonValue(JsonArray{"time", "transactions", "prevblock"});
    CJsonValue aux = CJsonValue::EmptyObject();
    aux.push_back("flags", EncodeHex(scriptCoinbaseFlags.begin(), scriptCoinbaseFlags.end()));

    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("version", static_cast<int64_t>(block.nVersion));
    result.push_back("previousblockhash", block.hashPrevBlock.GetHexString());
    result.push_back("transactions", std::move(transactions));
    result.push_back("coinbaseaux", std::move(aux));
    result.push_back("coinbasevalue", block.vtx[0].vout[0].nValue);
    uint256 target;
    target.DecodeCompact(block.nBits);
    result.push_back("target", target.GetHexString());
    // The same lower bound that getworkex applies to its block time, again widened before
    // subtracting.
    result.push_back("mintime", static_cast<int64_t>(pentryPrev->nTime) - 16199);
    result.push_back("mutable", mutableList);
    result.push_back("noncerange", "00000000ffffffff");
    result.push_back("sigoplimit", 400000);
    result.push_back("sizelimit", 20000000);
    result.push_back("curtime", static_cast<int64_t>(block.nTime));
    // Padded to eight digits, so a value with leading zeros keeps its full width.
    result.push_back("bits", FormatString("%08x", block.nBits));
    // The template extends pentryPrev, so its height is one more: 501 on a tip at 500.
    result.push_back("height", static_cast<int64_t>(pentryPrev->nHeight) + 1);
    return result;
}
