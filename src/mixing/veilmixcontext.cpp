/*
 * Answers the mixing pool's questions about the node from process-wide settings and objects, and
 * passes its actions on to the peers and the memory pool. Where shared state is walked or changed,
 * the method takes the lock itself: cs_vNodes for the peer walk, cs_main for the two admission
 * calls. The wallet comes through an installed service, which returns null until another one is
 * installed.
 */
#include "mixing/veilmixcontext.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "masternode/activemasternode.h"
#include "masternode/chainsync.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/node.h"
#include "net/relay.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/anchoredtx.h"
#include "validation/bestchain.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/txadmission.h"
#include "wallet/wallet.h"

std::atomic<bool> fEnableVeilmix{false};
std::atomic<int> nLiquidityProvider{0};

namespace {

// Defined ahead of g_mixingWallet, which takes it in its constructor: objects of one file are
// built in the order of their definitions.
CMixingWallet noMixingWallet;

}  // namespace

CInstalledService<CMixingWallet> g_mixingWallet{noMixingWallet};

CWallet* CMixingWallet::Wallet() const
{
    return nullptr;
}

bool CVeilmixContext::IsMasternode() const
{
    return fMasternodeMode;
}

bool CVeilmixContext::IsMixingEnabled() const
{
    return fEnableVeilmix;
}

bool CVeilmixContext::IsLiteMode() const
{
    return fLiteMode;
}

bool CVeilmixContext::IsChainSynced() const
{
    // The leading :: picks the global function; without it the name would mean this method, which
    // would call itself without end.
    return ::IsChainSynced();
}

int CVeilmixContext::ParticipantCount() const
{
    return GetCurrentParams().MixingPoolSize();
}

int CVeilmixContext::BestHeight() const
{
    return BestHeightWithoutLock();
}

CWallet* CVeilmixContext::Wallet() const
{
    return g_mixingWallet.Get().Wallet();
}

int CVeilmixContext::LiquidityLevel() const
{
    return nLiquidityProvider;
}

bool CVeilmixContext::HasFreeDiskSpace() const
{
    return ::HasFreeDiskSpace(0);
}

void CVeilmixContext::DisableMixing()
{
    // The flag belongs to the process, so this reaches every reader of fEnableVeilmix and not just
    // the calling pool.
    fEnableVeilmix = false;
}

bool CVeilmixContext::ConnectMasternode(const CService& addr, int& nNodeIdRet)
{
    CNode* pnode = OpenPeerConnection(CPeerAddress(addr, 1), nullptr, true);
    if (!pnode)
        return false;
    // The caller gets the number and not the pointer, so it keeps no pointer to a node that may go
    // away. On failure nNodeIdRet stays untouched.
    nNodeIdRet = pnode->id;
    HandOverPeerReference(pnode);
    return true;
}

int64_t CVeilmixContext::NowMilliseconds() const
{
    return GetTimeMilliseconds();
}

int64_t CVeilmixContext::NowSeconds() const
{
    return GetUnixTime();
}

int64_t CVeilmixContext::AdjustedNow() const
{
    return GetPeerAdjustedTime();
}

uint32_t CVeilmixContext::RandomBelow(uint32_t n)
{
    return static_cast<uint32_t>(GetRandBelow(n));
}

CTxIn CVeilmixContext::LocalMasternodeVin() const
{
    return localMasternode.GetState().vin;
}

bool CVeilmixContext::LocalMasternodeKey(CSecretKey& keyRet) const
{
    return localMasternode.GetMasternodeKey(keyRet);
}

void CVeilmixContext::ForEachPeer(const std::function<void(CNode&)>& f)
{
    // Held for the whole walk, so vNodes cannot change under the loop. f runs under it too and
    // should be short.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        f(*pnode);
}

void CVeilmixContext::ForEachHandshakenPeer(const std::function<void(CNode&)>& f)
{
    // Built on the virtual ForEachPeer, so a context that replaces the peers there replaces them
    // here as well.
    ForEachPeer([&f](CNode& node) {
        if (node.fHandshakeDone)
            f(node);
    });
}

void CVeilmixContext::AnnounceInventory(const CInv& inv)
{
    BroadcastInventory(inv);
}

bool CVeilmixContext::AcceptableInputs(const CTransaction& tx, bool fLimitFree, bool fIgnoreFees)
{
    LOCK(cs_main);
    return ::AcceptableInputs(mempool, tx, fLimitFree, nullptr, false, fIgnoreFees);
}

bool CVeilmixContext::SubmitTransaction(const CTransaction& tx, bool fLimitFree,
                                        bool fRejectInsaneFee, bool fIgnoreFees)
{
    LOCK(cs_main);
    return ::AcceptToMemoryPool(mempool, tx, fLimitFree, nullptr, fRejectInsaneFee, fIgnoreFees);
}

void CVeilmixContext::RelayTransaction(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    // Nothing tells the caller that the transaction was not offered.
    if (!mempool.Contains(hash))
        return;
    LogFormatted("Relaying wtx %s\n", hash.ToString());
    BroadcastTransaction(tx, hash);
}

bool CVeilmixContext::LookupTransaction(const uint256& txid, CTransaction& txRet)
{
    // The look-up demands a place for the block's hash; it is dropped here, as callers want the
    // transaction alone.
    uint256 hashBlock;
    return ::LookupTransaction(txid, txRet, hashBlock);
}

CVeilmixContext& NodeVeilmixContext()
{
    // Built on the first call, so it is ready even for a global object whose constructor asks for
    // it before main runs.
    static CVeilmixContext context;
    return context;
}
