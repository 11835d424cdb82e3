/*
 * Builds a block template on the best block. CreateNewBlock makes the coinbase first, since
 * placement in a staked template reads its time, then ranks the pool's transactions and hands them
 * to OrderTemplateTransactions with a PoolPlacement that applies the limit and input tests.
 * PoolPlacement appends accepted transactions to the block and keeps the running totals, from
 * which size, count and fees are reported. cs_main and mempool.cs stay held from the gathering to
 * the end, because the candidate map points into the pool.
 */
#include "mining/blockcreate.h"

#include <algorithm>
#include <map>
#include <set>

#include "chain/blockfile.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "mining/templateorder.h"
#include "script/standard.h"
#include "util/amount.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/timedata.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/txcheck.h"

std::atomic<uint64_t> nLastTemplateSize{0};
std::atomic<uint64_t> nLastTemplateTxCount{0};
const CScript scriptCoinbaseFlags;

namespace {

constexpr uint64_t MAX_TEMPLATE_BLOCK_SIZE = 20000000;
constexpr unsigned int MAX_TEMPLATE_SIGOPS = 400000;

// Runs the placement tests of one template against the pool and the index.
class PoolPlacement : public ITemplatePlacement
{
public:
    PoolPlacement(CBlock& blockIn, CTxDB& txdbIn, const CBlockIndexEntry* pindexPrevIn,
                  const std::map<uint256, const CTransaction*>& mapTxIn, bool fProofOfStakeIn,
                  uint64_t nBlockMaxSizeIn)
        : block(blockIn),
          txdb(txdbIn),
          pindexPrev(pindexPrevIn),
          mapTx(mapTxIn),
          fProofOfStake(fProofOfStakeIn),
          nBlockMaxSize(nBlockMaxSizeIn)
    {
    }

    // The map's at() throws for an unknown hash, so this class may be asked only about
    // transactions that GatherCandidates put in the map.
    uint64_t TxSize(const uint256& hash) override { return mapTx.at(hash)->SerializedSize(); }

    bool PassesBeforeOrder(const uint256& hash, uint64_t nTxSize) override
    {
        const CTransaction& tx = *mapTx.at(hash);
        // Equality is refused too: with a maximum of 1000 the starting count of 1000 already fills
        // the block, and only the coinbase remains.
        if (nBlockSize + nTxSize >= nBlockMaxSize)
            return false;
        // Kept in a member for Place, which adds the pay-to-script-hash operations to it; Place
        // must therefore follow this call for the same transaction.
        nTxSigOps = CountLegacySigOps(tx);
        if (nBlockSigOps + nTxSigOps >= MAX_TEMPLATE_SIGOPS)
            return false;
        if (tx.nTime > GetPeerAdjustedTime() || (fProofOfStake && tx.nTime > block.vtx[0].nTime))
            return false;
        return true;
    }

    // Works on a copy of pending, so an attempt that fails part-way leaves the index and the
    // totals as they were. The index lets a child find the outputs of parents already placed in
    // this template, and the copy replaces it only once the tests have passed.
    bool Place(const uint256& hash, uint64_t nTxSize) override EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        const CTransaction& tx = *mapTx.at(hash);
        PendingTxIndex testPool(pending);
        FetchedInputs inputs;
        bool fInvalid = false;
        if (!FetchInputs(tx, txdb, testPool, CInputOptions::ForMiner(), inputs, fInvalid))
            return false;
        const int64_t nTxFees = SumInputValues(tx, inputs) - tx.GetValueOut();
        unsigned int nSigOps = nTxSigOps + CountP2SHSigOps(tx, inputs);
        if (nBlockSigOps + nSigOps >= MAX_TEMPLATE_SIGOPS)
            return false;
        if (!ConnectInputs(tx, txdb, inputs, testPool, MempoolTxPos(), pindexPrev,
                           CInputOptions::ForMiner()))
            return false;
        // Registers the outputs under the in-memory position, so later transactions of this
        // template can spend them.
        testPool[hash] = CTxIndexRecord(MempoolTxPos(), tx.vout.size());
        pending.swap(testPool);
        block.vtx.push_back(tx);
        nBlockSize += nTxSize;
        nBlockTx++;
        nBlockSigOps += nSigOps;
        nFees += nTxFees;
        return true;
    }

    // CreateNewBlock passes the same 1000 to OrderTemplateTransactions, so the two values have to
    // change together.
    uint64_t nBlockSize = 1000;
    uint64_t nBlockTx = 0;
    // Starting at 100 leaves placed transactions at most 399,899 operations, because reaching the
    // limit of 400,000 is refused.
    unsigned int nBlockSigOps = 100;
    int64_t nFees = 0;

private:
    CBlock& block;
    CTxDB& txdb;
    const CBlockIndexEntry* pindexPrev;
    const std::map<uint256, const CTransaction*>& mapTx;
    bool fProofOfStake;
    uint64_t nBlockMaxSize;
    PendingTxIndex pending;
    unsigned int nTxSigOps = 0;
};

}  // namespace

int GetRecordChainDepth(const CTxIndexRecord& record)
{
    CBlock header;
    if (!ReadBlockFromDisk(header, record.pos.nFile, record.pos.nBlockPos, false))
        return 0;
    auto it = mapBlockIndex.find(header.GetHash());
    if (it == mapBlockIndex.end())
        return 0;
    const CBlockIndexEntry* pentry = it->second;
    if (!pentry->IsOnMainChain())
        return 0;
    // The best block itself has depth 1. With the best height at 100, a block at height 98 gives
    // 100 - 98 + 1 = 3.
    return nBestHeight - pentry->nHeight + 1;
}

CBlockSizeLimits ReadBlockSizeLimits()
{
    CBlockSizeLimits limits;
    // Taken as an unsigned 32-bit value, as the option always was: -1 is the largest size.
    limits.nBlockMaxSize =
        std::clamp<uint64_t>(static_cast<uint32_t>(GetOptionInt64("-blockmaxsize", 5000000)), 1000,
                             MAX_TEMPLATE_BLOCK_SIZE - 1000);
    // A negative option turns into a huge unsigned value and is cut to the maximum: -1 with the
    // default maximum gives 5,000,000.
    limits.nBlockPrioritySize = std::min<uint64_t>(
        static_cast<uint64_t>(GetOptionInt64("-blockprioritysize", 50000)), limits.nBlockMaxSize);
    limits.nBlockMinSize = std::min<uint64_t>(
        static_cast<uint64_t>(GetOptionInt64("-blockminsize", 0)), limits.nBlockMaxSize);
    return limits;
}

namespace {

// The coinbase: a staked template's is empty and carries the height, a worked one pays the
// reserved key. False when no key can be reserved.
bool MakeCoinbase(IBlockKeyReservation& reservekey, bool fProofOfStake, int nHeight,
                  CTransaction& coinbase)
{
    coinbase.nVersion = 1;
    coinbase.nTime = static_cast<uint32_t>(GetPeerAdjustedTime());
    coinbase.nLockTime = 0;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vout.resize(1);
    if (fProofOfStake) {
        CScript& script = coinbase.vin[0].scriptSig;
        script = CScript() << static_cast<int64_t>(nHeight);
        script.insert(script.end(), scriptCoinbaseFlags.begin(), scriptCoinbaseFlags.end());
        coinbase.vout[0].nValue = 0;
        coinbase.vout[0].scriptPubKey.clear();
        return true;
    }
    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey))
        return false;
    // Only the script is set here; CreateNewBlock fills in the reward after the transactions are
    // placed.
    SetPayToDestination(coinbase.vout[0].scriptPubKey, pubkey.GetKeyId());
    return true;
}

TemplateOrderSettings ReadTemplateOrderSettings(const CBlockSizeLimits& limits)
{
    TemplateOrderSettings settings;
    settings.nBlockPrioritySize = limits.nBlockPrioritySize;
    settings.nBlockMinSize = limits.nBlockMinSize;
    settings.nMinTxFee = 100000;
    if (HasOption("-mintxfee")) {
        CAmount n = 0;
        // An amount that does not parse leaves the default of 100000 in force.
        if (ParseCoinAmount(GetOptionString("-mintxfee", ""), n))
            settings.nMinTxFee = n;
    }
    return settings;
}

// The pool transaction's priority and fee rate from the inputs it spends, and the pool
// transactions among them; false (logged) when an input is neither indexed nor in the pool.
bool RankCandidate(CTxDB& txdb, const CTransaction& tx, TemplateCandidate& cand)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, mempool.cs)
{
    // Priority sums value times chain depth over the indexed inputs and divides by the size: one
    // input of 1,000,000 at depth 10 in a 250-byte transaction gives 40,000. Inputs from the pool
    // count towards the fee but add no priority.
    double dPriority = 0;
    int64_t nTotalIn = 0;
    for (const CTxIn& txin : tx.vin) {
        CTransaction txPrev;
        CTxIndexRecord txindex;
        if (txdb.ReadTxIndex(txin.prevout.hash, txindex) && ReadTxFromDisk(txPrev, txindex.pos) &&
            txin.prevout.n < txPrev.vout.size()) {
            const int64_t nValueIn = txPrev.vout[txin.prevout.n].nValue;
            nTotalIn += nValueIn;
            dPriority += static_cast<double>(nValueIn) * GetRecordChainDepth(txindex);
            continue;
        }
        auto itPool = mempool.mapPoolTx.find(txin.prevout.hash);
        if (itPool == mempool.mapPoolTx.end() || txin.prevout.n >= itPool->second.vout.size()) {
            LogFormatted("ERROR: mempool transaction missing input\n");
            return false;
        }
        // Records the parent that has to be placed before this transaction can spend its output.
        cand.setDependsOn.insert(txin.prevout.hash);
        nTotalIn += itPool->second.vout[txin.prevout.n].nValue;
    }
    const double nTxSize = static_cast<double>(tx.SerializedSize());
    cand.dPriority = dPriority / nTxSize;
    // The fee is scaled to 1000 bytes: 10,000 on 250 bytes gives 10,000 / 0.25 = 40,000.
    cand.dFeePerKb = static_cast<double>(nTotalIn - tx.GetValueOut()) / (nTxSize / 1000.0);
    return true;
}

// Every pool transaction a block at nHeight may hold, ranked, with the map from id to it.
std::vector<TemplateCandidate> GatherCandidates(CTxDB& txdb, int nHeight,
                                                std::map<uint256, const CTransaction*>& mapTx)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, mempool.cs)
{
    std::vector<TemplateCandidate> candidates;
    candidates.reserve(mempool.mapPoolTx.size());
    for (const auto& entry : mempool.mapPoolTx) {
        const CTransaction& tx = entry.second;
        if (tx.IsCoinbaseTx() || tx.IsCoinstakeTx() || !IsLockTimeFinal(tx, nHeight))
            continue;
        TemplateCandidate cand{entry.first, 0.0, 0.0, {}};
        if (!RankCandidate(txdb, tx, cand))
            continue;
        // The pointer refers to the pool's own entry, so it is good only while mempool.cs is held
        // and the entry stays. Transactions that could not be ranked never get in.
        mapTx[entry.first] = &tx;
        candidates.push_back(std::move(cand));
    }
    return candidates;
}

void LogPlacedPriorities(const std::vector<uint256>& vPlaced,
                         const std::vector<TemplateCandidate>& candidates, uint64_t nBlockSize)
{
    for (const uint256& hash : vPlaced) {
        // vPlaced may hold only hashes found in candidates, because the search result is used
        // directly.
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const TemplateCandidate& c) { return c.hash == hash; });
        LogFormatted("priority %.1f feeperkb %.1f txid %s\n", it->dPriority, it->dFeePerKb,
                     hash.ToString());
    }
    LogFormatted("CreateNewBlock(): total size %u\n", nBlockSize);
}

// The header's link, time and nonce once the transactions are in.
void FinishTemplateHeader(CBlock& block, const CBlockIndexEntry* pindexPrev, bool fProofOfStake)
{
    block.hashPrevBlock = pindexPrev->GetBlockHash();
    // Signed 64-bit arithmetic keeps a small parent time from wrapping. A parent time of 1,000,000
    // gives 983,801, and if the latest transaction time is 983,000 the block takes 983,801.
    const int64_t nEarliest = static_cast<int64_t>(pindexPrev->nTime) - 16199;
    block.nTime = static_cast<uint32_t>(
        std::max<int64_t>(static_cast<int64_t>(block.MaxTxTime()), nEarliest));
    // A proof-of-work template is also raised to the adjusted time, while a staked one keeps the
    // time derived from its transactions and parent.
    if (!fProofOfStake)
        block.nTime = std::max<uint32_t>(block.nTime, static_cast<uint32_t>(GetPeerAdjustedTime()));
    block.nNonce = 0;
}

}  // namespace

std::unique_ptr<CBlock> CreateNewBlock(IBlockKeyReservation& reservekey, bool fProofOfStake,
                                       int64_t* pFees)
{
    auto pblock = std::make_unique<CBlock>();
    pblock->nVersion = CBlock::CURRENT_VERSION;

    const CBlockIndexEntry* pindexPrev;
    {
        LOCK(cs_main);
        pindexPrev = pentryBest;
    }
    // Needs a chain that already has a best block, since the height and the header link come from
    // it.
    const int nHeight = pindexPrev->nHeight + 1;

    CTransaction coinbase;
    if (!MakeCoinbase(reservekey, fProofOfStake, nHeight, coinbase))
        return nullptr;
    pblock->vtx.push_back(coinbase);

    const CBlockSizeLimits limits = ReadBlockSizeLimits();
    const TemplateOrderSettings settings = ReadTemplateOrderSettings(limits);
    const bool fPrintPriority = fDebugLogging && GetOptionBool("-printpriority", false);
    pblock->nBits = WITH_LOCK(cs_main, NextTargetCompact(pindexPrev, fProofOfStake));

    LOCK2(cs_main, mempool.cs);
    CTxDB txdb("r");
    std::map<uint256, const CTransaction*> mapTx;
    const std::vector<TemplateCandidate> candidates = GatherCandidates(txdb, nHeight, mapTx);
    PoolPlacement placement(*pblock, txdb, pindexPrev, mapTx, fProofOfStake, limits.nBlockMaxSize);
    const auto vPlaced = OrderTemplateTransactions(candidates, settings, 1000, placement);
    if (fPrintPriority)
        LogPlacedPriorities(vPlaced, candidates, placement.nBlockSize);
    // The count leaves out the coinbase, while the size includes the starting 1000.
    nLastTemplateTxCount = placement.nBlockTx;
    nLastTemplateSize = placement.nBlockSize;

    if (!fProofOfStake)
        pblock->vtx[0].vout[0].nValue = WorkRewardForHeight(nHeight);
    if (pFees)
        *pFees = placement.nFees;
    FinishTemplateHeader(*pblock, pindexPrev, fProofOfStake);
    return pblock;
}
