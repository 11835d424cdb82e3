// CVeilmixPool: the node's part in Veilmix sessions, the entry point of the mixing messages and
// of the time-outs. On a masternode it runs one session at a time (its masternode session); on a
// mixing wallet it joins sessions run by others (its client session); both over one core of
// state, queue and entries. The global veilmixPool is the node's; tests make their own, each
// with its own context (role, clocks, draws, peers).
// cs_veilmix, the core's, guards every field of the pool and of its sessions. Each entry point
// holds it for its whole run and takes it before cs_main, cs_wallet, the masternode list's lock
// and cs_vNodes; the block path, which comes with cs_main held, only tries it. No connection is
// opened while it is held.
#pragma once

#include <cstdint>
#include <string>

#include "mixing/veilmixclientsession.h"
#include "mixing/veilmixcore.h"
#include "mixing/veilmixmasternodesession.h"
#include "util/streams.h"

class CNode;
class CVeilmixListView;
class CVeilmixPoolTestAccess;
class CVeilmixWalletView;

class CVeilmixPool : public CVeilmixClientSession, public CVeilmixMasternodeSession
{
public:
    explicit CVeilmixPool(CVeilmixContext& contextIn);

    // The one handler of "vma", "vmq", "vmi", "vmsu", "vmf", "vms" and "vmc"; others are ignored.
    void HandleMixingMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs_veilmix);
    // The mixing thread's every tick.
    void CheckTimeout() LOCKS_EXCLUDED(cs_veilmix);
    void NewBlock() LOCKS_EXCLUDED(cs_veilmix);
    // The block path's forms: cs_main is held, so they only try the pool's lock and skip when
    // it is busy (the mixing thread's next tick runs the time-outs).
    void TryCheckTimeout() LOCKS_EXCLUDED(cs_veilmix);
    void TryNewBlock() LOCKS_EXCLUDED(cs_veilmix);
    void Reset() override LOCKS_EXCLUDED(cs_veilmix);

protected:
    int64_t nLastNewBlockTime GUARDED_BY(cs_veilmix) = 0;

    void ClearSession() override EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void Check() override EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // "vmq": a masternode's announcement kept and relayed, or the client's session made ready.
    void ProcessQueue(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void CheckTimeoutLocked() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void NewBlockLocked() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ExpireQueue() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ExpireEntries() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

private:
    // The pool's views read and hand over under its lock (mixing/veilmixviews.h); the tests'
    // access reaches the node's own pool.
    friend class CVeilmixWalletView;
    friend class CVeilmixListView;
    friend class CVeilmixPoolTestAccess;
};

extern CVeilmixPool veilmixPool;
