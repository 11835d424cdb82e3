// The tests' reach into the mixing pool's state, which the pool keeps to itself: a pool a test
// makes is a CTestVeilmixPool, which opens the fields and steps the tests set up and read; the
// node's own pool is opened through CVeilmixPoolTestAccess, under its lock. Either way the
// fields stay guarded by cs_veilmix.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "mixing/veilmixpool.h"

// The using-declarations republish inherited names as public; they add no state and change no
// behaviour, so a test works on the very members the pool's own code uses. This only helps for an
// object created as this class, which is why the node's pool needs the access class below.
class CTestVeilmixPool : public CVeilmixPool
{
public:
    // The most derived class makes the shared core itself.
    explicit CTestVeilmixPool(CVeilmixContext& contextIn)
        : CVeilmixCore(contextIn), CVeilmixPool(contextIn)
    {
    }

    using CVeilmixPool::CAdmittedPeer;
    using CVeilmixPool::cs_veilmix;

    using CVeilmixPool::autoMixResult;
    using CVeilmixPool::collateralScript;
    using CVeilmixPool::collateralTx;
    using CVeilmixPool::entries;
    using CVeilmixPool::entriesCount;
    using CVeilmixPool::finalTransaction;
    using CVeilmixPool::fSessionJoined;
    using CVeilmixPool::lastSessionMessage;
    using CVeilmixPool::lockedInputs;
    using CVeilmixPool::mapAdmittedPeers;
    using CVeilmixPool::nAcceptedTotal;
    using CVeilmixPool::nCachedBlockCount;
    using CVeilmixPool::nLastEntryAccepted;
    using CVeilmixPool::nLastSuccessHeight;
    using CVeilmixPool::nMinSuccessSpacing;
    using CVeilmixPool::nSessionMasternodeNode;
    using CVeilmixPool::nStateChangedMs;
    using CVeilmixPool::sessionCollaterals;
    using CVeilmixPool::sessionDenom;
    using CVeilmixPool::sessionID;
    using CVeilmixPool::sessionUsers;
    using CVeilmixPool::state;
    using CVeilmixPool::vecVeilmixQueue;
    using CVeilmixPool::vinSessionMasternode;

    using CVeilmixPool::AddEntry;
    using CVeilmixPool::AddScriptSig;
    using CVeilmixPool::BroadcastCompletion;
    using CVeilmixPool::BroadcastFinalTransaction;
    using CVeilmixPool::BroadcastStatus;
    using CVeilmixPool::Check;
    using CVeilmixPool::ClearSession;
    using CVeilmixPool::CompletedTransaction;
    using CVeilmixPool::CreateDenominated;
    using CVeilmixPool::DenominationBits;
    using CVeilmixPool::GetDenominationsByAmount;
    using CVeilmixPool::IsCollateralValid;
    using CVeilmixPool::MakeCollateralAmounts;
    using CVeilmixPool::RandomDenominationOfAmounts;
    using CVeilmixPool::ReleaseLockedInputs;
    using CVeilmixPool::SendRandomPaymentToSelf;
    using CVeilmixPool::SendVeilmixDenominate;
    using CVeilmixPool::SignFinalTransaction;
    using CVeilmixPool::StatusUpdate;
    using CVeilmixPool::SubmitDenominate;
    using CVeilmixPool::UpdateState;
};

// Works on a plain CVeilmixPool without deriving from it, so it depends on the pool granting it
// access to its non-public members. Callers take Lock first, then use Of or ClearSession while
// holding it.
class CVeilmixPoolTestAccess
{
public:
    using CAdmittedPeer = CVeilmixPool::CAdmittedPeer;

    // The fields of the node's pool the tests set up and read.
    struct Fields
    {
        // References, not copies: writing through one changes the pool itself, and none may be
        // used after the pool is gone.
        std::vector<CVeilmixEntry>& entries;
        CTransaction& finalTransaction;
        int64_t& nStateChangedMs;
        int32_t& state;
        std::string& lastSessionMessage;
        int32_t& sessionID;
        // Keeps the atomic type, so reads and writes through it stay atomic for code that looks at
        // the field without the lock.
        std::atomic<int32_t>& sessionDenom;
        std::vector<CVeilmixQueue>& vecVeilmixQueue;
        int32_t& entriesCount;
        std::vector<CTxIn>& lockedInputs;
        bool& fSessionJoined;
        int32_t& nLastSuccessHeight;
        std::string& autoMixResult;
        CTxIn& vinSessionMasternode;
        int& nSessionMasternodeNode;
        int32_t& sessionUsers;
        std::vector<CTransaction>& sessionCollaterals;
        std::map<int, CAdmittedPeer>& mapAdmittedPeers;
    };

    // RETURN_CAPABILITY tells Clang's thread-safety analysis that locking the returned mutex is
    // the same as holding pool.cs_veilmix, which is what Of and ClearSession require.
    [[nodiscard]] static CRecursiveMutex& Lock(CVeilmixPool& pool)
        RETURN_CAPABILITY(pool.cs_veilmix)
    {
        return pool.cs_veilmix;
    }
    // The analysis checks the lock at this call, not at later uses of the references, so the
    // caller must keep holding it for as long as it touches the fields.
    [[nodiscard]] static Fields Of(CVeilmixPool& pool) EXCLUSIVE_LOCKS_REQUIRED(pool.cs_veilmix)
    {
        // Filled by position, so this list must keep the order of the members in Fields. The
        // compiler rejects a swap of different types but not of equal ones: exchanging state and
        // sessionID, or lastSessionMessage and autoMixResult, would compile and hand tests the
        // wrong field.
        return {pool.entries,       pool.finalTransaction,     pool.nStateChangedMs,
                pool.state,         pool.lastSessionMessage,   pool.sessionID,
                pool.sessionDenom,  pool.vecVeilmixQueue,      pool.entriesCount,
                pool.lockedInputs,  pool.fSessionJoined,       pool.nLastSuccessHeight,
                pool.autoMixResult, pool.vinSessionMasternode, pool.nSessionMasternodeNode,
                pool.sessionUsers,  pool.sessionCollaterals,   pool.mapAdmittedPeers};
    }
    static void ClearSession(CVeilmixPool& pool) EXCLUSIVE_LOCKS_REQUIRED(pool.cs_veilmix)
    {
        // References obtained from Of stay bound across this call, since the members remain the
        // same objects and only their contents change.
        pool.ClearSession();
    }
};
