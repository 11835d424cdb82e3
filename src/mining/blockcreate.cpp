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

    uint64_t TxSize(const uint256& hash) override { return mapTx.at(hash)->SerializedSize(); }

    bool PassesBeforeOrder(const uint256& hash, uint64_t nTxSize) override
    {
        const CTransaction& tx = *mapTx.at(hash);
        if (nBlockSize + nTxSize >= nBlockMaxSize)
            return false;
        nTxSigOps = CountLegacySigOps(tx);
        if (nBlockSigOps + nTxSigOps >= MAX_TEMPLATE_SIGOPS)
            return false;
        if (tx.nTime > GetPeerAdjustedTime() || (fProofOfStake && tx.nTime > block.vtx[0].nTime))
            return false;
        return true;
    }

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
        testPool[hash] = CTxIndexRecord(MempoolTxPos(), tx.vout.size());
        pending.swap(testPool);
        block.vtx.push_back(tx);
        nBlockSize += nTxSize;
        nBlockTx++;
        nBlockSigOps += nSigOps;
        nFees += nTxFees;
        return true;
    }

    uint64_t nBlockSize = 1000;
    uint64_t nBlockTx = 0;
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
    return nBestHeight - pentry->nHeight + 1;
}

CBlockSizeLimits ReadBlockSizeLimits()
{
    CBlockSizeLimits limits;
    // Taken as an unsigned 32-bit value, as the option always was: -1 is the largest size.
    limits.nBlockMaxSize =
        std::clamp<uint64_t>(static_cast<uint32_t>(GetOptionInt64("-blockmaxsize", 5000000)), 1000,
                             MAX_TEMPLATE_BLOCK_SIZE - 1000);
    limits.nBlockPrioritySize = std::min<uint64_t>(
        static_cast<uint64_t>(GetOptionInt64("-blockprioritysize", 50000)), limits.nBlockMaxSize);
    limits.nBlockMinSize = std::min<uint64_t>(
        static_cast<uint64_t>(GetOptionInt64("-blockminsize", 0)), limits.nBlockMaxSize);
    return limits;
}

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
    const int nHeight = pindexPrev->nHeight + 1;

    CTransaction coinbase;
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
    } else {
        CPubKey pubkey;
        if (!reservekey.GetReservedKey(pubkey))
            return nullptr;
        SetPayToDestination(coinbase.vout[0].scriptPubKey, pubkey.GetKeyId());
    }
    pblock->vtx.push_back(coinbase);

    const CBlockSizeLimits limits = ReadBlockSizeLimits();
    const uint64_t nBlockMaxSize = limits.nBlockMaxSize;
    TemplateOrderSettings settings;
    settings.nBlockPrioritySize = limits.nBlockPrioritySize;
    settings.nBlockMinSize = limits.nBlockMinSize;
    settings.nMinTxFee = 100000;
    if (HasOption("-mintxfee")) {
        CAmount n = 0;
        if (ParseCoinAmount(GetOptionString("-mintxfee", ""), n))
            settings.nMinTxFee = n;
    }
    const bool fPrintPriority = fDebugLogging && GetOptionBool("-printpriority", false);
    pblock->nBits = WITH_LOCK(cs_main, NextTargetCompact(pindexPrev, fProofOfStake));

    int64_t nFees = 0;
    {
        LOCK2(cs_main, mempool.cs);
        CTxDB txdb("r");
        std::map<uint256, const CTransaction*> mapTx;
        std::vector<TemplateCandidate> candidates;
        candidates.reserve(mempool.mapPoolTx.size());
        for (const auto& entry : mempool.mapPoolTx) {
            const CTransaction& tx = entry.second;
            if (tx.IsCoinbaseTx() || tx.IsCoinstakeTx() || !IsLockTimeFinal(tx, nHeight))
                continue;
            TemplateCandidate cand{entry.first, 0.0, 0.0, {}};
            double dPriority = 0;
            int64_t nTotalIn = 0;
            bool fMissing = false;
            for (const CTxIn& txin : tx.vin) {
                CTransaction txPrev;
                CTxIndexRecord txindex;
                if (txdb.ReadTxIndex(txin.prevout.hash, txindex) &&
                    ReadTxFromDisk(txPrev, txindex.pos) && txin.prevout.n < txPrev.vout.size()) {
                    const int64_t nValueIn = txPrev.vout[txin.prevout.n].nValue;
                    nTotalIn += nValueIn;
                    dPriority += static_cast<double>(nValueIn) * GetRecordChainDepth(txindex);
                    continue;
                }
                auto itPool = mempool.mapPoolTx.find(txin.prevout.hash);
                if (itPool == mempool.mapPoolTx.end() ||
                    txin.prevout.n >= itPool->second.vout.size()) {
                    LogFormatted("ERROR: mempool transaction missing input\n");
                    fMissing = true;
                    break;
                }
                cand.setDependsOn.insert(txin.prevout.hash);
                nTotalIn += itPool->second.vout[txin.prevout.n].nValue;
            }
            if (fMissing)
                continue;
            const double nTxSize = static_cast<double>(tx.SerializedSize());
            cand.dPriority = dPriority / nTxSize;
            cand.dFeePerKb = static_cast<double>(nTotalIn - tx.GetValueOut()) / (nTxSize / 1000.0);
            mapTx[entry.first] = &tx;
            candidates.push_back(std::move(cand));
        }

        PoolPlacement placement(*pblock, txdb, pindexPrev, mapTx, fProofOfStake, nBlockMaxSize);
        const auto vPlaced = OrderTemplateTransactions(candidates, settings, 1000, placement);
        if (fPrintPriority) {
            for (const uint256& hash : vPlaced) {
                auto it = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const TemplateCandidate& c) { return c.hash == hash; });
                LogFormatted("priority %.1f feeperkb %.1f txid %s\n", it->dPriority, it->dFeePerKb,
                             hash.ToString());
            }
        }
        nLastTemplateTxCount = placement.nBlockTx;
        nLastTemplateSize = placement.nBlockSize;
        if (fPrintPriority)
            LogFormatted("CreateNewBlock(): total size %u\n", placement.nBlockSize);
        nFees = placement.nFees;

        if (!fProofOfStake)
            pblock->vtx[0].vout[0].nValue = WorkRewardForHeight(nHeight);
        if (pFees)
            *pFees = nFees;
        pblock->hashPrevBlock = pindexPrev->GetBlockHash();
        const int64_t nEarliest = static_cast<int64_t>(pindexPrev->nTime) - 16199;
        pblock->nTime = static_cast<uint32_t>(
            std::max<int64_t>(static_cast<int64_t>(pblock->MaxTxTime()), nEarliest));
        if (!fProofOfStake)
            pblock->nTime =
                std::max<uint32_t>(pblock->nTime, static_cast<uint32_t>(GetPeerAdjustedTime()));
        pblock->nNonce = 0;
    }
    return pblock;
}
