// What the mixing message fuzz targets share: the masternode fuzz set-up on the coin chain of
// mixingchain_fuzz.h with this node's own record listed, and the sessions each input is handed to
// in turn, each from a fresh peer: on the masternode's side no session, a queue the peer may join,
// a full one, a session accepting the peer's entry and one signing its entry; on a mixing wallet's
// side a session joined at the peer, waiting in its queue, with the wallet's entry handed in, and
// signing. So "vma", "vmi" and "vms" reach admission, entries and signatures (with seeds spending
// the chain's coins, past their checks to the joint transaction and its transmission), "vmq" the
// queue of a listed masternode, and "vmsu", "vmf" and "vmc" the client's handling. After each input
// the session stays within its participants and nothing leaks to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "../support/masternodetestpeer.h"
#include "../support/testveilmixpool.h"
#include "masternode/masternodeman.h"
#include "masternodemessage_fuzz.h"
#include "mixing/veilmixbroadcast.h"
#include "mixing/veilmixpool.h"
#include "mixingchain_fuzz.h"
#include "script/standard.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"

namespace mixingfuzz {

// The session id of every fixture; the seeds carry it.
constexpr int32_t SESSION_ID = 42;
// The entries' inputs: on the masternode's side the chain's coins (the peer's COIN_PEER_ENTRY,
// the others' the two after it); on the wallet's side its own spends 0xab..ab:1, the others
// 0xcd..cd:n. Their outputs are the fourth denomination to one address, 0x11 * 20.
inline uint256 FilledHash(uint8_t b)
{
    uint256 hash;
    std::fill(hash.begin(), hash.end(), b);
    return hash;
}

inline CScript EntryScript()
{
    CKeyID keyId;
    std::fill(keyId.begin(), keyId.end(), 0x11);
    return BuildScriptForDestination(CTxDestination(keyId));
}

inline CVeilmixEntry MakeEntry(const CTxIn& txin, int nNodeId)
{
    CVeilmixEntry entry;
    CTransaction collateral;
    collateral.vin.push_back(CTxIn(COutPoint(FilledHash(0xef), txin.prevout.n)));
    collateral.vout.push_back(CTxOut(3000000, EntryScript()));
    (void)entry.Add({txin}, vecVeilmixDenominations[3], collateral,
                    {CTxOut(vecVeilmixDenominations[3], EntryScript())}, GetUnixTime());
    entry.nNodeId = nNodeId;
    return entry;
}

inline CVeilmixEntry MakeEntry(const COutPoint& prevout, int nNodeId)
{
    CTxIn txin(prevout);
    txin.spentScriptPubKey = EntryScript();
    return MakeEntry(txin, nNodeId);
}

enum class Session
{
    NONE,
    QUEUE,
    QUEUE_FULL,
    ACCEPTING_ENTRIES,
    SIGNING,
    CLIENT_QUEUE,
    CLIENT_ENTRY,
    CLIENT_SIGNING,
};
constexpr Session SESSIONS[] = {
    Session::NONE,    Session::QUEUE,        Session::QUEUE_FULL,   Session::ACCEPTING_ENTRIES,
    Session::SIGNING, Session::CLIENT_QUEUE, Session::CLIENT_ENTRY, Session::CLIENT_SIGNING};

inline bool IsClient(Session session)
{
    return session == Session::CLIENT_QUEUE || session == Session::CLIENT_ENTRY ||
           session == Session::CLIENT_SIGNING;
}

// The pool's session as it stands when the peer nNodeId sends its message. Ids below the fuzz
// peers' are the other participants.
inline void OpenSession(Session session, int nNodeId)
    EXCLUSIVE_LOCKS_REQUIRED(CVeilmixPoolTestAccess::Lock(veilmixPool))
{
    const int nParticipants = GetCurrentParams().MixingPoolSize();
    const int nFirstOther = -100;
    fMasternodeMode = !IsClient(session);
    if (session == Session::NONE)
        return;
    const CVeilmixPoolTestAccess::Fields pool = CVeilmixPoolTestAccess::Of(veilmixPool);
    pool.sessionID = SESSION_ID;
    pool.sessionDenom = 1 << 3;
    pool.nStateChangedMs = GetTimeMilliseconds();
    switch (session) {
        case Session::NONE:
            break;
        case Session::QUEUE:
        case Session::QUEUE_FULL: {
            // A full queue has every place taken, none of them by the peer.
            const int nOthers = session == Session::QUEUE ? 1 : nParticipants;
            pool.state = POOL_STATE_QUEUE;
            pool.sessionUsers = nOthers;
            for (int i = 0; i < nOthers; i++) {
                CTransaction& collateral = pool.mapAdmittedPeers[nFirstOther + i].collateral;
                collateral = MakeEntry(COutPoint(FilledHash(0xcd), i), nFirstOther + i).collateral;
                pool.sessionCollaterals.push_back(collateral);
            }
            break;
        }
        case Session::ACCEPTING_ENTRIES:
        case Session::SIGNING: {
            const bool fSigning = session == Session::SIGNING;
            pool.state = fSigning ? POOL_STATE_SIGNING : POOL_STATE_ACCEPTING_ENTRIES;
            pool.sessionUsers = nParticipants;
            for (int i = 0; i < nParticipants; i++) {
                const bool fPeer = i == nParticipants - 1;
                const int nId = fPeer ? nNodeId : nFirstOther + i;
                // The entries spend the chain's coins, so a signature over one verifies.
                const CVeilmixEntry entry = MakeEntry(
                    coinchainfuzz::CoinInput(fPeer ? coinchainfuzz::COIN_PEER_ENTRY
                                                   : coinchainfuzz::COIN_SECOND_ENTRY + i),
                    nId);
                CVeilmixPoolTestAccess::CAdmittedPeer& admitted = pool.mapAdmittedPeers[nId];
                admitted.collateral = entry.collateral;
                pool.sessionCollaterals.push_back(entry.collateral);
                // Accepting: the others have handed in their entries, the peer has yet to.
                if (fSigning || !fPeer) {
                    admitted.fEntryTaken = admitted.fHasEntry = true;
                    pool.entries.push_back(entry);
                }
            }
            if (fSigning) {
                pool.finalTransaction = CTransaction();
                pool.finalTransaction.nVersion = 1;
                pool.finalTransaction.nTime = mixingchainfuzz::FinalTransactionTime();
                for (const CVeilmixEntry& entry : pool.entries) {
                    for (const CVeilmixEntryInput& txin : entry.sev)
                        pool.finalTransaction.vin.push_back(txin);
                    for (const CVeilmixEntryOutput& txout : entry.vout)
                        pool.finalTransaction.vout.push_back(txout);
                }
            }
            break;
        }
        case Session::CLIENT_QUEUE:
        case Session::CLIENT_ENTRY:
        case Session::CLIENT_SIGNING:
            pool.nSessionMasternodeNode = nNodeId;
            pool.vinSessionMasternode = CTxIn(COutPoint(FilledHash(0x99), 0));
            pool.fSessionJoined = session != Session::CLIENT_QUEUE;
            pool.state = session == Session::CLIENT_QUEUE   ? POOL_STATE_QUEUE
                         : session == Session::CLIENT_ENTRY ? POOL_STATE_ACCEPTING_ENTRIES
                                                            : POOL_STATE_SIGNING;
            if (session != Session::CLIENT_QUEUE) {
                pool.entries.push_back(MakeEntry(COutPoint(FilledHash(0xab), 1), -1));
                pool.lockedInputs.push_back(CTxIn(COutPoint(FilledHash(0xab), 1)));
            }
            break;
    }
    pool.entriesCount = static_cast<int32_t>(pool.entries.size());
}

inline void SetUp()
{
    masternodefuzz::SetUp();
    mixingchainfuzz::SetUp();
    fMasternodeMode = true;
    // The local masternode's input is null until it starts: list a record under it.
    CMasternodeEntry entry(CService("127.0.0.1:20000"), CTxIn(), CPubKey(), {}, GetUnixTime(),
                           CPubKey(), 95605, CScript(), 0);
    entry.nLastSeen = GetUnixTime();
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    CMasternodeTestPeer::Entries(masternodeMan).push_back(entry);
}

inline void Run(const char* pszCommand, const uint8_t* data, size_t size)
{
    const int nParticipants = GetCurrentParams().MixingPoolSize();
    for (const Session session : SESSIONS) {
        masternodefuzz::Run(pszCommand, data, size, [session](CNode& node) {
            LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
            OpenSession(session, node.id);
        });
        LOCK(CVeilmixPoolTestAccess::Lock(veilmixPool));
        const CVeilmixPoolTestAccess::Fields pool = CVeilmixPoolTestAccess::Of(veilmixPool);
        FUZZ_CHECK(pool.sessionUsers >= 0 && pool.sessionUsers <= nParticipants);
        FUZZ_CHECK(pool.mapAdmittedPeers.size() <= static_cast<size_t>(nParticipants));
        FUZZ_CHECK(pool.entries.size() <= static_cast<size_t>(nParticipants));
        // Each input comes from a fresh peer: the next one starts from a clear session.
        CVeilmixPoolTestAccess::ClearSession(veilmixPool);
        pool.lockedInputs.clear();
        pool.nSessionMasternodeNode = -1;
        pool.vinSessionMasternode = CTxIn();
        pool.finalTransaction = CTransaction();
        pool.lastSessionMessage.clear();
        pool.autoMixResult.clear();
        pool.vecVeilmixQueue.clear();
        mapVeilmixBroadcastTxes.Clear();
        mixingchainfuzz::ForgetInput();
    }
    fMasternodeMode = true;
}

}  // namespace mixingfuzz
