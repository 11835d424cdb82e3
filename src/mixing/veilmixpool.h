// CVeilmixPool: the node's part in Veilmix sessions. On a masternode it runs one session at a
// time (admission, entries, the joint transaction, signatures, transmission, time-outs); on a
// mixing wallet it joins sessions run by others. The global veilmixPool is the node's; tests make
// their own, each with its own context (role, clocks, draws, peers).
// cs_veilmix guards every field. Each entry point holds it for its whole run and takes it before
// cs_main, cs_wallet, the masternode list's lock and cs_vNodes; the block path, which comes with
// cs_main held, only tries it. No connection is opened while it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mixing/veilmixcontext.h"
#include "mixing/veilmixqueue.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/threadsafety.h"
#include "wallet/walletmixing.h"

class CNode;
class CWallet;

// The session states (POOL_STATE_IDLE, _ERROR and _SUCCESS come with the wallet's view).
enum : int32_t
{
    POOL_STATE_QUEUE = 2,
    POOL_STATE_ACCEPTING_ENTRIES = 3,
    POOL_STATE_FINALIZE_TRANSACTION = 4,
    POOL_STATE_SIGNING = 5,
    POOL_STATE_TRANSMISSION = 6,
};

// The verdict a "vmsu" carries.
enum : int32_t
{
    MIX_STATUS_RESET = -1,
    MIX_STATUS_REJECTED = 0,
    MIX_STATUS_ACCEPTED = 1,
};

// The mixing message ids (MessageText gives their texts).
enum : int32_t
{
    MIX_ERR_INPUT_ALREADY_PRESENT = 0,
    MIX_ERR_NO_MATCHING_DENOMINATION,
    MIX_ERR_ENTRIES_FULL,
    MIX_ERR_INCOMPATIBLE_TX,
    MIX_ERR_FEES_TOO_HIGH,
    MIX_ERR_BAD_COLLATERAL,
    MIX_ERR_BAD_INPUT,
    MIX_ERR_BAD_SCRIPT,
    MIX_ERR_BAD_TX,
    MIX_ERR_OVER_MAXIMUM,
    MIX_ERR_NOT_LISTED,
    MIX_ERR_BAD_MODE,
    MIX_ERR_NONSTANDARD_KEY,
    MIX_ERR_NOT_MASTERNODE,
    MIX_ERR_QUEUE_FULL,
    MIX_ERR_TOO_RECENT,
    MIX_ERR_SESSION_INCOMPLETE,
    MIX_ERR_MISSING_INPUT_TX,
    MIX_ERR_BAD_VERSION,
    MIX_MSG_NONE,
    MIX_MSG_SUCCESS,
    MIX_MSG_ENTRIES_ADDED,
};

// Mixing messages from peers below this version are refused or ignored.
static constexpr int MIN_VEILMIX_PROTO_VERSION = 95050;
// Inputs one entry may bring at the most (9999.99 coins).
static constexpr int64_t VEILMIX_POOL_MAX = 999999000000LL;
// The least fee a collateral pays.
static constexpr int64_t VEILMIX_COLLATERAL_FEE = 1000000LL;
// Session, signing and end-of-session times, in milliseconds; a client waits 10 s longer.
static constexpr int64_t VEILMIX_SESSION_TIMEOUT_MS = 30000;
static constexpr int64_t VEILMIX_SIGNING_TIMEOUT_MS = 15000;
static constexpr int64_t VEILMIX_CLIENT_LAG_MS = 10000;
static constexpr int64_t VEILMIX_END_PAUSE_MS = 10000;
// Seconds an entry waits for the session to move on.
static constexpr int64_t VEILMIX_ENTRY_LIFETIME = 30;

class CVeilmixEntryInput : public CTxIn
{
public:
    bool fHasSig = false;
    int32_t nSpareCount = 0;

    CVeilmixEntryInput() = default;
    explicit CVeilmixEntryInput(const CTxIn& txin) : CTxIn(txin) {}
};

class CVeilmixEntryOutput : public CTxOut
{
public:
    int32_t nSpareCount = 0;

    CVeilmixEntryOutput() = default;
    explicit CVeilmixEntryOutput(const CTxOut& txout) : CTxOut(txout) {}
};

// One participant's submission.
class CVeilmixEntry
{
public:
    bool isSet = false;
    std::vector<CVeilmixEntryInput> sev;
    std::vector<CVeilmixEntryOutput> vout;
    int64_t amount = 0;
    CTransaction collateral;
    CTransaction txSpare;
    int64_t addedTime = 0;
    // Masternode: the connection the entry came on.
    int nNodeId = -1;

    // False, changing nothing, when the entry is set already.
    bool Add(const std::vector<CTxIn>& vinIn, int64_t amountIn, const CTransaction& collateralIn,
             const std::vector<CTxOut>& voutIn, int64_t nNow);
    // The entry's outputs as plain outputs.
    [[nodiscard]] std::vector<CTxOut> Outputs() const;
};

class CVeilmixPool
{
public:
    explicit CVeilmixPool(CVeilmixContext& contextIn);
    CVeilmixPool(const CVeilmixPool&) = delete;
    CVeilmixPool& operator=(const CVeilmixPool&) = delete;

    mutable CRecursiveMutex cs_veilmix;

    std::vector<CVeilmixEntry> entries GUARDED_BY(cs_veilmix);
    CTransaction finalTransaction GUARDED_BY(cs_veilmix);
    int64_t nStateChangedMs GUARDED_BY(cs_veilmix) = 0;
    int32_t state GUARDED_BY(cs_veilmix) = POOL_STATE_IDLE;
    int32_t entriesCount GUARDED_BY(cs_veilmix) = 0;
    int32_t nLastEntryAccepted GUARDED_BY(cs_veilmix) = 0;
    int32_t nAcceptedTotal GUARDED_BY(cs_veilmix) = 0;
    std::vector<CTxIn> lockedInputs GUARDED_BY(cs_veilmix);
    std::string lastSessionMessage GUARDED_BY(cs_veilmix);
    int32_t sessionID GUARDED_BY(cs_veilmix) = 0;
    int32_t sessionUsers GUARDED_BY(cs_veilmix) = 0;
    bool fSessionJoined GUARDED_BY(cs_veilmix) = false;
    std::vector<CTransaction> sessionCollaterals GUARDED_BY(cs_veilmix);
    int32_t nLastSuccessHeight GUARDED_BY(cs_veilmix) = 0;
    int32_t nMinSuccessSpacing GUARDED_BY(cs_veilmix) = 0;
    CTransaction collateralTx GUARDED_BY(cs_veilmix);
    int64_t nLastNewBlockTime GUARDED_BY(cs_veilmix) = 0;
    std::string autoMixResult GUARDED_BY(cs_veilmix);
    CScript collateralScript GUARDED_BY(cs_veilmix);
    // Client: the masternode the wallet submitted to, by its collateral input (null when none)
    // and by the connection its "vma" went out on (-1 when none); its messages come only there.
    CTxIn vinSessionMasternode GUARDED_BY(cs_veilmix);
    int nSessionMasternodeNode GUARDED_BY(cs_veilmix) = -1;
    // The session's denomination mask (0 without a session) and the best height the GUI's
    // mixing box last refreshed at (INT_MAX asks it to refresh): atomics, since the GUI reads
    // and writes them without the pool's lock, which it must never wait for on a timer.
    std::atomic<int32_t> sessionDenom{0};
    std::atomic<int32_t> nCachedBlockCount{2147483647};
    // The queue announcements accepted, oldest first.
    std::vector<CVeilmixQueue> vecVeilmixQueue GUARDED_BY(cs_veilmix);
    // Client: inputs of the masternodes already tried.
    std::vector<CTxIn> vecMasternodesUsed GUARDED_BY(cs_veilmix);

    // Masternode: the peers admitted to the session (by node id), each with its collateral and
    // whether its entry was taken; cleared with the session.
    struct CAdmittedPeer
    {
        CTransaction collateral;
        bool fEntryTaken = false;
        bool fHasEntry = false;
    };
    std::map<int, CAdmittedPeer> mapAdmittedPeers GUARDED_BY(cs_veilmix);

    [[nodiscard]] CVeilmixContext& Context() const { return context; }

    // State changes and resets.
    void UpdateState(int32_t nNewState) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ClearSession() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void Reset() LOCKS_EXCLUDED(cs_veilmix);
    void ClearLastMessage() LOCKS_EXCLUDED(cs_veilmix);
    [[nodiscard]] bool AllInputsSigned() const EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] int32_t GetState() const LOCKS_EXCLUDED(cs_veilmix);

    // The one handler of "vma", "vmq", "vmi", "vmsu", "vmf", "vms" and "vmc"; others are ignored.
    void HandleMixingMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs_veilmix);

    // To every peer past its handshake.
    void BroadcastStatus(int32_t nSessionID, int32_t nState, int32_t nEntries, int32_t nAccepted,
                         const std::string& strText) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The outcome goes as a message id: MIX_MSG_SUCCESS, or MIX_ERR_BAD_TX when refused.
    void BroadcastCompletion(int32_t nSessionID, bool fError, int32_t nMessageID)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void BroadcastFinalTransaction(int32_t nSessionID, const CTransaction& tx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

    // The masternode's side of a session.
    [[nodiscard]] bool IsCompatibleWithSession(int64_t nDenom, const CTransaction& txCollateral,
                                               std::string& strReason)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool IsCompatibleWithEntries(const std::vector<CTxOut>& vout) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool IsCollateralValid(const CTransaction& txCollateral)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool AddEntry(const std::vector<CTxIn>& vin, int64_t nAmount,
                                const CTransaction& txCollateral, const std::vector<CTxOut>& vout,
                                std::string& strReason) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void CheckQueueFilled() LOCKS_EXCLUDED(cs_veilmix);
    void Check() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool AddScriptSig(const CTxIn& txin) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    [[nodiscard]] bool SignatureValid(const CScript& scriptSig, const CTxIn& txin)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ChargeFees() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ChargeRandomFees() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The mixing thread's every tick.
    void CheckTimeout() LOCKS_EXCLUDED(cs_veilmix);
    void NewBlock() LOCKS_EXCLUDED(cs_veilmix);
    // The block path's forms: cs_main is held, so they only try the pool's lock and skip when
    // it is busy (the mixing thread's next tick runs the time-outs).
    void TryCheckTimeout() LOCKS_EXCLUDED(cs_veilmix);
    void TryNewBlock() LOCKS_EXCLUDED(cs_veilmix);

    // The client's operations (the wallet's side of a session).
    // The chain counts as synced for mixing; after more than an hour between two calls the pool
    // starts afresh.
    [[nodiscard]] bool IsChainSynced();
    // The one-line status of the GUI's overview and the "veilmix" command (translated).
    [[nodiscard]] std::string StatusText() LOCKS_EXCLUDED(cs_veilmix);
    // One decision of automatic mixing: split coins, make collateral or join a masternode; true
    // when a step was taken, autoMixResult says why not.
    bool DoAutomaticDenominating() LOCKS_EXCLUDED(cs_veilmix);
    // collateralScript from the address text; false, leaving it, when the text does not parse.
    bool SetCollateralAddress(const std::string& strAddress) LOCKS_EXCLUDED(cs_veilmix);

    // "vmsu": false when ignored (a masternode, or a session that ended).
    bool StatusUpdate(int32_t nNewState, int32_t nNewEntriesCount, int32_t nAccepted,
                      const std::string& strError, int32_t nNewSessionID)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The ready "vmq": the wallet's entry for as few rounds as it can.
    bool SubmitDenominate() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // "vmf": checks the joint transaction pays every own output, signs the own inputs and
    // answers "vms" to the peer; false, the coins released, when an output is missing.
    bool SignFinalTransaction(const CTransaction& txFinal, CNode* pnode)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void CompletedTransaction(bool fError, int32_t nMessageID) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Unlocks the session's coins in the wallet, waiting for its lock by polling.
    void ReleaseLockedInputs() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The wallet hands its entry over to the session's masternode.
    void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                               int64_t nAmount) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Sends the entry as "vmi" on the connection the session was joined on.
    void RelayIn(const std::vector<CVeilmixEntryInput>& vin, int64_t nAmount,
                 const CTransaction& txCollateral, const std::vector<CVeilmixEntryOutput>& vout)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // A refused join asked for another attempt; the mixing thread takes the request.
    [[nodiscard]] bool TakeRetryRequest() { return fRetryAutomatic.exchange(false); }

    // Preparing coins: a split into denominations (with a collateral-sized coin when none is
    // confirmed), one collateral-sized coin, a random payment to self from denominations.
    bool CreateDenominated(int64_t nTotalValue) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    bool MakeCollateralAmounts() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    bool SendRandomPaymentToSelf() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Masks: the denominations a greedy split of the amount uses (0: any denomination), one
    // denomination drawn among the amounts, and the mask of entry outputs.
    [[nodiscard]] int32_t GetDenominationsByAmount(int64_t nAmount, int32_t nDenomTarget = 0);
    [[nodiscard]] int32_t RandomDenominationOfAmounts(const std::vector<int64_t>& vAmounts);
    [[nodiscard]] int32_t DenominationBits(const std::vector<CVeilmixEntryOutput>& vout);

private:
    CVeilmixContext& context;
    // StatusText's dot animation, a multiple of 10.
    std::atomic<int> nStatusAnimation{0};
    // Unix seconds of the last IsChainSynced call; 0 before the first.
    std::atomic<int64_t> nLastSyncCallTime{0};
    // Copies of state and of the entry count, for the checks made before the lock is tried.
    std::atomic<int32_t> nStateCopy{POOL_STATE_IDLE};
    std::atomic<size_t> nEntriesCopy{0};
    // An automatic run is under way (it lets the lock go while it connects).
    std::atomic<bool> fAutoMixRunning{false};
    std::atomic<bool> fRetryAutomatic{false};

    void NoteStateCopies() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix)
    {
        nStateCopy = state;
        nEntriesCopy = entries.size();
    }

    // Automatic mixing's steps: what a step's outcome is, or that the procedure goes on.
    enum class MixStep
    {
        FAILED,
        TAKEN,
        GO_ON
    };
    MixStep PrepareToJoin(std::vector<CTxIn>& vCoinsRet, int64_t& nBalanceNeedsAnonymizedRet,
                          uint32_t& nDrawRet) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    MixStep PrepareCoins(CWallet& wallet, std::vector<CTxIn>& vCoinsRet,
                         int64_t& nBalanceNeedsAnonymizedRet) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    bool PrepareCollateral(CWallet& wallet) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Joining: from an announced queue, else a random masternode; each connect with the lock
    // let go, after which the run ends unless the pool still waits for a join.
    MixStep JoinFromQueue(int64_t nBalanceNeedsAnonymized) LOCKS_EXCLUDED(cs_veilmix);
    bool NextUsableQueue(size_t& nIndex, int64_t nBalanceNeedsAnonymized, CVeilmixQueue& queueRet,
                         CService& addrRet) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    bool JoinRandomMasternode(const std::vector<CTxIn>& vCoins) LOCKS_EXCLUDED(cs_veilmix);
    [[nodiscard]] bool StillJoining() const EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void JoinSession(const CTxIn& vinMasternode, int nNodeId, int32_t nDenom)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The joint transaction pays each of the entry's outputs; logged when not.
    [[nodiscard]] bool CheckFinalOutputs(const CVeilmixEntry& entry) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

    [[nodiscard]] int64_t ClientLagMs() const;
    void CheckTimeoutLocked() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void NewBlockLocked() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Announces the session with a signed queue item.
    void AnnounceQueue(bool fReady) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void TransmitFinalTransaction() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void BuildFinalTransaction() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // Submits a charged collateral and relays it whatever the memory pool said.
    void ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree, const char* pszError)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // A refused admitted sender gives its place and its collateral back.
    void ReleasePlace(int nNodeId) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ExpireQueue() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ExpireEntries() EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

    // The message handlers' steps.
    void ProcessJoinRequest(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ProcessQueue(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ProcessEntry(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The entry's money checks; false after the refusal was sent.
    [[nodiscard]] bool CheckEntryValues(CNode* pfrom, const std::vector<CTxIn>& vin,
                                        const std::vector<CTxOut>& vout)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ProcessSignatures(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    void ProcessClientMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The client takes session messages only from the connection its "vma" went out on.
    [[nodiscard]] bool IsSessionMasternode(const CNode* pfrom) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // A reply "vmsu" to one peer: the session's id, state and entry count with the verdict.
    void ReplyStatus(CNode* pfrom, int32_t nAccepted, const std::string& strText)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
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

// A masternode's text as it may be stored, shown or logged: control characters and line breaks
// removed, at most 255 bytes (no character cut in half).
[[nodiscard]] std::string SanitizeMasternodeText(const std::string& strText);
// The least amount worth mixing: 0.01 coin and five of the smallest denomination, 0.04 coin more
// without a confirmed collateral-sized coin.
[[nodiscard]] int64_t LowestMixingAmount(bool fOwnsConfirmedCollateral);
// The outputs of a split of the value: a collateral-sized coin first when asked, then up to 11 of
// each denomination from the smallest, each leaving at least 0.01 coin; nLeftRet stays over.
[[nodiscard]] std::vector<int64_t> PlanDenominatedSplit(int64_t nTotalValue, bool fWithCollateral,
                                                        int64_t& nLeftRet);
// A session's denomination: one drawn uniformly among those the amounts hold; 0 for none.
[[nodiscard]] int32_t UniformSessionDenomination(const std::vector<int64_t>& vAmounts,
                                                 CVeilmixContext& context);

extern CVeilmixPool veilmixPool;
