/*
 * Reports mining and staking figures, decodes and submits blocks, and probes a caller's outputs
 * for a stake kernel that is valid now. The handlers share the tip pentryBest and the one mining
 * key, both read under cs_main: two commands lock it themselves through or around their reads, the
 * rest assert that the caller holds it. The key is made once at start-up, lent to CreateNewBlock
 * when a kernel probe asks for a template, and given back at shutdown. Bad usage throws the help
 * text as a runtime_error, while failures of the work itself throw RPC error objects with a code.
 */
#include "rpc/rpcmining.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/kernel.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "mining/stakestatus.h"
#include "net/net.h"
#include "primitives/block.h"
#include "rpc/rpcblockchain.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "util/clientversion.h"
#include "util/options.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "validation/blockprocess.h"
#include "validation/inputs.h"
#include "validation/mempool.h"
#include "validation/warnings.h"

#include <cmath>
#include <limits>
#include <stdexcept>

CRpcMiningKey* pRpcMiningKey = nullptr;

// A second call replaces the earlier key rather than leaking it. The swap happens under cs_main,
// so a command holding that lock sees either the old key or the new one, never a deleted one.
void CreateRpcMiningKey(CWallet* pwallet)
{
    if (!pwallet)
        return;
    LOCK(cs_main);
    delete pRpcMiningKey;
    pRpcMiningKey = new CRpcMiningKey(pwallet);
}

// The key must be given back before the object is deleted, as only the object knows which pool key
// it reserved. The pointer is then set to null, so a repeated call returns early and
// RpcCheckKernel reports an error instead of using a dead key.
void ReleaseRpcMiningKey()
{
    LOCK(cs_main);
    if (!pRpcMiningKey)
        return;
    pRpcMiningKey->GiveBack();
    delete pRpcMiningKey;
    pRpcMiningKey = nullptr;
}

uint64_t MainWalletStakeWeight()
{
    // The wallet's staking weight arrives with the staking code; until a wallet can stake, none
    // of its coins count.
    return 0;
}

// RpcCheckKernel calls this with cs_main held, so cs_vNodes is taken second. Code that holds
// cs_vNodes must not go on to take cs_main, or two threads could wait for each other.
bool HasNoPeers()
{
    LOCK(cs_vNodes);
    return vNodes.empty();
}

namespace {

// For callers that run without cs_main. The lock ends with the call, so the height may be outdated
// by the time it is used; before there is a tip it is 0.
int TipHeightLocked()
{
    LOCK(cs_main);
    return pentryBest ? pentryBest->nHeight : 0;
}

uint64_t NetworkStakeWeightTruncated() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The fraction is dropped: 1234.9 becomes 1234. The negated comparison also catches a NaN,
    // which fails every comparison, and the upper literal rounds to 2^64 as a double, the first
    // value that no longer fits.
    const double dWeight = EstimateNetworkStakeWeight();
    // The estimate is never negative nor non-finite; the bound keeps the conversion defined.
    if (!(dWeight >= 0.0) || dWeight >= 18446744073709551615.0)
        return 0;
    return static_cast<uint64_t>(dWeight);
}

double StakeDifficulty() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The search starts at the tip and goes to the last block of the wanted kind, so the figure
    // does not change when a block of the other kind arrives.
    return DifficultyOfBlock(pentryBest ? LastBlockOfKind(pentryBest, true) : nullptr);
}

}  // namespace

// The optional argument is accepted but not read: the reward is worked out for a coin age of zero
// at the current tip height.
CJsonValue RpcGetSubsidy(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getsubsidy [nTarget]\n"
            "Returns proof-of-work subsidy value for the specified value of target.");
    return StakeRewardForHeight(0, 0, TipHeightLocked());
}

// Decodes the transaction, sums its coin age against the transaction index and turns that age into
// a reward at the tip height. Parsing comes before the lock, so malformed input fails without
// making cs_main wait.
CJsonValue RpcGetStakeSubsidy(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getstakesubsidy <hex string>\n"
            "Returns proof-of-stake subsidy value for the specified coinstake.");
    CheckRpcParamTypes(params, {str_type});
    CDataStream ss(DecodeHex(params[0].get_str()), SerTypeNetwork, ProtocolVersion);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::exception&) {
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "TX decode failed");
    }
    // Without the dispatch's locks: the tip and the index are read under cs_main here.
    LOCK(cs_main);
    uint64_t nCoinAge = 0;
    {
        // The inner scope closes the read-only database handle before the reward is computed. The
        // age and the height below use the same tip, because cs_main is held across both.
        CTxDB txdb("r");
        if (!ComputeCoinAge(tx, txdb, pentryBest, nCoinAge))
            throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, "GetCoinAge failed");
    }
    const int nHeight = pentryBest ? pentryBest->nHeight : 0;
    return static_cast<uint64_t>(StakeRewardForHeight(static_cast<int64_t>(nCoinAge), 0, nHeight));
}

// A block that cannot be decoded is an RPC error, but one that validation refuses is an ordinary
// result, the text "rejected". An accepted block gives a default-made value, so callers must look
// at the result and not only for an error.
CJsonValue RpcSubmitBlock(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "submitblock <hex data> [optional-params-obj]\n"
            "[optional-params-obj] parameter is currently ignored.\n"
            "Attempts to submit new block to network.\n"
            "See the block submission interface of BIP 22 for the full specification.");
    AssertLockHeld(cs_main);
    CDataStream ss(DecodeHex(params[0].get_str()), SerTypeNetwork, ProtocolVersion);
    CBlock block;
    try {
        ss >> block;
    } catch (const std::exception&) {
        throw MakeRpcErrorObject(RpcErrorCode::DecodeOrRejectFailed, "Block decode failed");
    }
    block.nDoSScore = 0;
    if (!ProcessBlock(nullptr, block))
        return "rejected";
    return CJsonValue();
}

CJsonValue RpcGetMiningInfo(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "getmininginfo\n"
            "Returns an object containing mining-related information.");
    AssertLockHeld(cs_main);
    // Read once, so "minimum" and "combined" below show the same figure.
    const uint64_t nWeight = MainWalletStakeWeight();
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("blocks", static_cast<int64_t>(nBestHeight));
    result.push_back("currentblocksize", static_cast<uint64_t>(nLastTemplateSize.load()));
    result.push_back("currentblocktx", static_cast<uint64_t>(nLastTemplateTxCount.load()));
    result.push_back("difficulty", StakeDifficulty());
    result.push_back("blockvalue",
                     StakeRewardForHeight(0, 0, pentryBest ? pentryBest->nHeight : 0));
    result.push_back("netmhashps", EstimateNetworkMegaHashRate());
    result.push_back("netstakeweight", EstimateNetworkStakeWeight());
    result.push_back("errors", GetWarnings("statusbar"));
    result.push_back("pooledtx", static_cast<uint64_t>(mempool.TransactionCount()));
    CJsonValue weight = CJsonValue::EmptyObject();
    weight.push_back("minimum", nWeight);
    weight.push_back("maximum", static_cast<uint64_t>(0));
    weight.push_back("combined", nWeight);
    result.push_back("stakeweight", std::move(weight));
    result.push_back("testnet", GetCurrentParams().GetNetworkKind() == NETWORK_TEST);
    return result;
}

CJsonValue RpcGetStakingInfo(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "getstakinginfo\n"
            "Returns an object containing staking-related information.");
    // With cs_main held throughout, the tip, the difficulty and the network weight all describe
    // one state of the chain.
    AssertLockHeld(cs_main);
    const uint64_t nWeight = MainWalletStakeWeight();
    const uint64_t nNetworkWeight = NetworkStakeWeightTruncated();
    const int64_t nSearchInterval = nLastStakeSearchInterval.load();
    // A zero weight must make this false, since it is the divisor in the next step.
    const bool fStaking =
        g_rpcNodeServices.Get().MainWallet() && nWeight != 0 && nSearchInterval != 0;
    // Multiplying first keeps the precision of the whole-number division: a network weight of 100
    // against an own weight of 64 gives 6400 / 64 = 100, while dividing first would give 1 * 64 =
    // 64.
    const uint64_t nExpected = fStaking ? (nNetworkWeight * 64) / nWeight : 0;

    CJsonValue result = CJsonValue::EmptyObject();
    // Reflects the option alone; "staking" below tells whether the conditions for it are met, so
    // the two can differ.
    result.push_back("enabled", GetOptionBool("-staking", true));
    result.push_back("staking", fStaking);
    result.push_back("errors", GetWarnings("statusbar"));
    result.push_back("currentblocksize", static_cast<uint64_t>(nLastTemplateSize.load()));
    result.push_back("currentblocktx", static_cast<uint64_t>(nLastTemplateTxCount.load()));
    result.push_back("pooledtx", static_cast<uint64_t>(mempool.TransactionCount()));
    result.push_back("difficulty", StakeDifficulty());
    // Only the low 32 bits are reported, read as signed: an interval of 4294967301 would show as
    // 5.
    result.push_back("search-interval",
                     static_cast<int64_t>(static_cast<int32_t>(nSearchInterval)));
    result.push_back("weight", nWeight);
    result.push_back("netstakeweight", nNetworkWeight);
    result.push_back("expectedtime", nExpected);
    return result;
}

CJsonValue RpcCheckKernel(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "checkkernel [{\"txid\":txid,\"vout\":n},...] "
            "[createblocktemplate=false]\n"
            "Check if one of given inputs is a kernel input at the moment.\n");
    AssertLockHeld(cs_main);
    // The second type applies only when a second parameter was given.
    CheckRpcParamTypes(params, {array_type, bool_type});
    const JsonArray& inputs = params[0].get_array();
    const bool fCreateTemplate = params.size() > 1 ? params[1].get_bool() : false;

    if (HasNoPeers())
        throw MakeRpcErrorObject(RpcErrorCode::NoPeers, "Pelmora is not connected!");
    if (IsCatchingUp())
        throw MakeRpcErrorObject(RpcErrorCode::ChainDownloading,
                                 "Pelmora is downloading blocks...");

    // Stays null unless an input passes the test, and that null is what marks "not found" below.
    COutPoint kernel;
    const CBlockIndexEntry* pentryPrev = pentryBest;
    const uint32_t nBits = NextTargetCompact(pentryPrev, true);
    // Clearing the low four bits rounds down to a multiple of 16: 1700000013 becomes 1700000000.
    // Every input is tested at this one time, which is also reported and stamped on the template.
    const int64_t nTime = GetPeerAdjustedTime() & ~int64_t(15);

    // The first match wins. Inputs are parsed as they are reached, so a malformed one throws if it
    // comes before the match and goes unnoticed after it.
    for (const CJsonValue& input : inputs) {
        const COutPoint outpoint = ParseRpcInputObject(input);
        if (TestStakeKernel(pentryPrev, nBits, nTime, outpoint)) {
            kernel = outpoint;
            break;
        }
    }

    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("found", !kernel.IsNull());
    if (kernel.IsNull())
        return result;
    CJsonValue kernelObj = CJsonValue::EmptyObject();
    kernelObj.push_back("txid", kernel.hash.GetHexString());
    kernelObj.push_back("vout", static_cast<int64_t>(kernel.n));
    kernelObj.push_back("time", nTime);
    result.push_back("kernel", std::move(kernelObj));
    if (!fCreateTemplate)
        return result;

    // The command needs a wallet, so the key exists whenever the dispatch lets it run.
    if (!pRpcMiningKey)
        throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, "GetReservedKey failed");
    int64_t nFees = 0;
    std::unique_ptr<CBlock> pblock = CreateNewBlock(*pRpcMiningKey, true, &nFees);
    if (!pblock)
        throw MakeRpcErrorObject(RpcErrorCode::MemoryExhausted, "Out of memory");
    // The kernel was found for nTime, so the block and its first transaction must both carry it,
    // whatever time the builder set. This has to precede serialization, or the hex would hold the
    // builder's time.
    pblock->nTime = static_cast<uint32_t>(nTime);
    pblock->vtx[0].nTime = static_cast<uint32_t>(nTime);
    CDataStream ss(SerTypeDisk, ProtocolVersion);
    ss << *pblock;
    result.push_back("blocktemplate", EncodeHex(ss.begin(), ss.end()));
    result.push_back("blocktemplatefees", nFees);
    CPubKey pubkey;
    // Asks the same reservation that was passed to CreateNewBlock, so the caller learns which
    // public key belongs to the template. Nothing here marks the key as kept.
    if (!pRpcMiningKey->GetReservedKey(pubkey))
        throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, "GetReservedKey failed");
    result.push_back("blocktemplatesignkey", EncodeHex(pubkey.begin(), pubkey.end()));
    return result;
}
