// What the mixing pool reaches outside itself: its role, its clocks, its random draws, the local
// masternode, the connected peers and the chain. The node's context (the default) reads the
// process-wide settings and objects; a test gives each pool its own (a clock it sets, a source of
// draws, a role). The pool calls it with cs_veilmix held; each call takes what it needs below
// that lock (cs_main, the memory pool's, cs_vNodes and the peers' send locks).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "key/key.h"
#include "key/pubkey.h"
#include "net/netaddress.h"
#include "net/protocol.h"
#include "primitives/transaction.h"
#include "util/installedservice.h"

class CNode;
class CWallet;

// "-enableveilmix": this wallet joins mixing sessions. Set by start-up.
extern std::atomic<bool> fEnableVeilmix;
// "-liquidityprovider": 0, or how often this wallet mixes on a continual basis (1 to 100; more
// counts as 100). Set by start-up.
extern std::atomic<int> nLiquidityProvider;

class CVeilmixContext
{
public:
    virtual ~CVeilmixContext() = default;

    // "-masternode": the pool runs sessions; else it joins them when mixing is enabled.
    [[nodiscard]] virtual bool IsMasternode() const;
    [[nodiscard]] virtual bool IsMixingEnabled() const;
    [[nodiscard]] virtual bool IsLiteMode() const;
    [[nodiscard]] virtual bool IsChainSynced() const;
    // Participants of one session (the chain's parameter, 3).
    [[nodiscard]] virtual int ParticipantCount() const;
    // The best height, read without cs_main (possibly a block old).
    [[nodiscard]] virtual int BestHeight() const;
    // The wallet the client mixes; null without one.
    [[nodiscard]] virtual CWallet* Wallet() const;
    [[nodiscard]] virtual int LiquidityLevel() const;
    // Room on the disk for the session; a full disk switches mixing off until the next start.
    [[nodiscard]] virtual bool HasFreeDiskSpace() const;
    virtual void DisableMixing();
    // Opens (or finds) the mixing connection to a masternode's service, its id in nNodeIdRet;
    // false when none results. Called with no pool lock held: it may wait on the connect.
    [[nodiscard]] virtual bool ConnectMasternode(const CService& addr, int& nNodeIdRet);

    // Milliseconds since 1970: every session time-out counts on it.
    [[nodiscard]] virtual int64_t NowMilliseconds() const;
    // Unix seconds (entries, queue items, the new-block throttle).
    [[nodiscard]] virtual int64_t NowSeconds() const;
    // The network-adjusted time (new transactions, the signature time of a joint transaction).
    [[nodiscard]] virtual int64_t AdjustedNow() const;
    // Uniform in [0, n) from the secure generator; 0 when n is 0.
    [[nodiscard]] virtual uint32_t RandomBelow(uint32_t n);

    // The local masternode's collateral input (null when it has none).
    [[nodiscard]] virtual CTxIn LocalMasternodeVin() const;
    // The local masternode's key; false when none was set at start-up.
    [[nodiscard]] virtual bool LocalMasternodeKey(CSecretKey& keyRet) const;

    // Runs f on every connected peer, under cs_vNodes.
    virtual void ForEachPeer(const std::function<void(CNode&)>& f);
    // Runs f on those of ForEachPeer's peers past their handshake, for broadcasts: a peer still
    // in it drops anything that comes before "version" and charges the sender a point.
    void ForEachHandshakenPeer(const std::function<void(CNode&)>& f);
    virtual void AnnounceInventory(const CInv& inv);

    // The memory pool's test of the transaction without storing it, under cs_main.
    [[nodiscard]] virtual bool AcceptableInputs(const CTransaction& tx, bool fLimitFree,
                                                bool fIgnoreFees);
    // Admission to the memory pool, under cs_main.
    [[nodiscard]] virtual bool SubmitTransaction(const CTransaction& tx, bool fLimitFree,
                                                 bool fRejectInsaneFee, bool fIgnoreFees);
    // Offers the transaction to the peers when the memory pool holds it.
    virtual void RelayTransaction(const CTransaction& tx);
    // The transaction from the memory pool, the index or the blocks.
    [[nodiscard]] virtual bool LookupTransaction(const uint256& txid, CTransaction& txRet);
};

// The wallet that mixes: the node installs its main wallet at start-up; until then, and in a node
// without a wallet, none.
class CMixingWallet
{
public:
    virtual ~CMixingWallet() = default;
    // Null without a wallet.
    [[nodiscard]] virtual CWallet* Wallet() const;
};
extern CInstalledService<CMixingWallet> g_mixingWallet;

// The node's own context, the one the global pool uses.
[[nodiscard]] CVeilmixContext& NodeVeilmixContext();
