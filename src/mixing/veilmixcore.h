// CVeilmixCore: what both roles of a Veilmix session share: the lock, the pool's context, the
// session's id, state, denominations, entries and joint transaction, and the queue
// announcements accepted. The client's and the masternode's sessions build on it, and the pool
// joins the two (mixing/veilmixpool.h).
// cs_veilmix guards every field of the core and of both sessions. Each entry point holds it for
// its whole run and takes it before cs_main, cs_wallet, the masternode list's lock and
// cs_vNodes; the block path, which comes with cs_main held, only tries it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mixing/veilmixcontext.h"
#include "mixing/veilmixentry.h"
#include "mixing/veilmixqueue.h"
#include "primitives/transaction.h"
#include "util/sync.h"
#include "util/threadsafety.h"

class CNode;

class CVeilmixCore
{
public:
    CVeilmixCore(const CVeilmixCore&) = delete;
    CVeilmixCore& operator=(const CVeilmixCore&) = delete;

    [[nodiscard]] CVeilmixContext& Context() const { return context; }
    [[nodiscard]] int32_t GetState() const LOCKS_EXCLUDED(cs_veilmix);
    // The session's denomination mask (0 without a session), read without the lock.
    [[nodiscard]] int32_t SessionDenominations() const { return sessionDenom; }
    void ClearLastMessage() LOCKS_EXCLUDED(cs_veilmix);
    // The session and the client's own records afresh, the wallet's coins unlocked.
    virtual void Reset() LOCKS_EXCLUDED(cs_veilmix) = 0;

protected:
    explicit CVeilmixCore(CVeilmixContext& contextIn) : context(contextIn) {}
    virtual ~CVeilmixCore() = default;

    mutable CRecursiveMutex cs_veilmix;
    CVeilmixContext& context;

    std::vector<CVeilmixEntry> entries GUARDED_BY(cs_veilmix);
    CTransaction finalTransaction GUARDED_BY(cs_veilmix);
    int64_t nStateChangedMs GUARDED_BY(cs_veilmix) = 0;
    int32_t state GUARDED_BY(cs_veilmix) = POOL_STATE_IDLE;
    std::string lastSessionMessage GUARDED_BY(cs_veilmix);
    int32_t sessionID GUARDED_BY(cs_veilmix) = 0;
    // The session's denomination mask (0 without a session): an atomic, since the GUI reads it
    // without the pool's lock, which it must never wait for on a timer.
    std::atomic<int32_t> sessionDenom{0};
    // The queue announcements accepted, oldest first.
    std::vector<CVeilmixQueue> vecVeilmixQueue GUARDED_BY(cs_veilmix);
    // Copies of state and of the entry count, for the checks made before the lock is tried.
    std::atomic<int32_t> nStateCopy{POOL_STATE_IDLE};
    std::atomic<size_t> nEntriesCopy{0};

    // State changes and the end of a session, whichever role runs it.
    void UpdateState(int32_t nNewState) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    virtual void ClearSession() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix) = 0;
    // The session's next step once entries, signatures or an outcome came in.
    virtual void Check() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix) = 0;
    [[nodiscard]] bool AllInputsSigned() const EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] int64_t ClientLagMs() const;
    void NoteStateCopies() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix)
    {
        nStateCopy = state;
        nEntriesCopy = entries.size();
    }

    // To every peer past its handshake.
    void BroadcastStatus(int32_t nSessionID, int32_t nState, int32_t nEntries, int32_t nAccepted,
                         const std::string& strText) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The outcome goes as a message id: MIX_MSG_SUCCESS, or MIX_ERR_BAD_TX when refused.
    void BroadcastCompletion(int32_t nSessionID, bool fError, int32_t nMessageID)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void BroadcastFinalTransaction(int32_t nSessionID, const CTransaction& tx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // A reply "vmsu" to one peer: the session's id, state and entry count with the verdict.
    void ReplyStatus(CNode* pfrom, int32_t nAccepted, const std::string& strText)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // A collateral both roles accept: key-hash outputs, fees of at least the collateral fee,
    // inputs the memory pool takes and their owners signed.
    [[nodiscard]] bool IsCollateralValid(const CTransaction& txCollateral)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The listed record's queue number and the list's count; false when the input is unlisted.
    [[nodiscard]] static bool LastQueueCount(const CTxIn& vin, int64_t& nLastRet,
                                             int64_t& nCountRet);
};

// The translated text of a message id; empty for ids without one.
[[nodiscard]] std::string MessageText(int32_t nMessageID);
// The mask of the outputs' denominations (bit k: the k-th of vecVeilmixDenominations); 0 when any
// output is not a denomination. With fSingleRandom, one found denomination drawn by coin flips
// in list order (0 when no flip comes up).
[[nodiscard]] int32_t DenominationBits(const std::vector<CTxOut>& vout, bool fSingleRandom,
                                       CVeilmixContext& context);
// "1000", "100", "10", "1" and "0.1" for the mask's bits, joined by "+".
[[nodiscard]] std::string DenominationText(int32_t nMask);
