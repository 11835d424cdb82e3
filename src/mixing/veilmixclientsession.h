// CVeilmixClientSession: the wallet's side of Veilmix sessions: automatic mixing (preparing
// coins, joining a masternode from a queue or at random), the submission of the wallet's entry,
// the status answers, the check and signing of the joint transaction and its outcome, and the
// one-line status of the GUI and the "veilmix" command.
// cs_veilmix (the core's) guards its fields but the atomics; see mixing/veilmixcore.h for the
// order.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "mixing/veilmixcore.h"
#include "primitives/script.h"
#include "util/streams.h"

class CWallet;

class CVeilmixClientSession : public virtual CVeilmixCore
{
public:
    // The chain counts as synced for mixing; after more than an hour between two calls the pool
    // starts afresh.
    [[nodiscard]] bool IsChainSynced();
    // The one-line status of the GUI's overview and the "veilmix" command (translated).
    [[nodiscard]] std::string StatusText() LOCKS_EXCLUDED(cs_veilmix);
    // One decision of automatic mixing: split coins, make collateral or join a masternode; true
    // when a step was taken, the status text says why not.
    bool DoAutomaticDenominating() LOCKS_EXCLUDED(cs_veilmix);
    // The collateral script from the address text; false, leaving it, when the text does not
    // parse.
    bool SetCollateralAddress(const std::string& strAddress) LOCKS_EXCLUDED(cs_veilmix);
    // Blocks automatic mixing waits after a successful session before it starts another.
    void SetMinSuccessSpacing(int32_t nBlocks) LOCKS_EXCLUDED(cs_veilmix);
    [[nodiscard]] int32_t MinSuccessSpacing() const LOCKS_EXCLUDED(cs_veilmix);
    // The session's coins unlocked in the wallet, under the pool's lock.
    void UnlockSessionCoins() LOCKS_EXCLUDED(cs_veilmix);
    // A refused join asked for another attempt; the mixing thread takes the request.
    [[nodiscard]] bool TakeRetryRequest() { return fRetryAutomatic.exchange(false); }
    // The best height the GUI's mixing box last refreshed at (INT_MAX asks it to refresh): the
    // GUI reads and writes it without the pool's lock.
    [[nodiscard]] int32_t CachedBlockCount() const { return nCachedBlockCount; }
    void SetCachedBlockCount(int32_t nHeight) { nCachedBlockCount = nHeight; }

protected:
    explicit CVeilmixClientSession(CVeilmixContext& contextIn) : CVeilmixCore(contextIn) {}

    int32_t entriesCount GUARDED_BY(cs_veilmix) = 0;
    int32_t nLastEntryAccepted GUARDED_BY(cs_veilmix) = 0;
    int32_t nAcceptedTotal GUARDED_BY(cs_veilmix) = 0;
    std::vector<CTxIn> lockedInputs GUARDED_BY(cs_veilmix);
    bool fSessionJoined GUARDED_BY(cs_veilmix) = false;
    int32_t nLastSuccessHeight GUARDED_BY(cs_veilmix) = 0;
    int32_t nMinSuccessSpacing GUARDED_BY(cs_veilmix) = 0;
    CTransaction collateralTx GUARDED_BY(cs_veilmix);
    std::string autoMixResult GUARDED_BY(cs_veilmix);
    CScript collateralScript GUARDED_BY(cs_veilmix);
    // The masternode the wallet submitted to, by its collateral input (null when none) and by
    // the connection its "vma" went out on (-1 when none); its messages come only there.
    CTxIn vinSessionMasternode GUARDED_BY(cs_veilmix);
    int nSessionMasternodeNode GUARDED_BY(cs_veilmix) = -1;
    std::atomic<int32_t> nCachedBlockCount{INT_MAX};
    // Inputs of the masternodes already tried.
    std::vector<CTxIn> vecMasternodesUsed GUARDED_BY(cs_veilmix);
    // StatusText's dot animation, a multiple of 10.
    std::atomic<int> nStatusAnimation{0};
    // Unix seconds of the last IsChainSynced call; 0 before the first.
    std::atomic<int64_t> nLastSyncCallTime{0};
    // An automatic run is under way (it lets the lock go while it connects).
    std::atomic<bool> fAutoMixRunning{false};
    std::atomic<bool> fRetryAutomatic{false};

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

    // The session masternode's "vmsu", "vmf" and "vmc".
    void ProcessClientMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);
    // The client takes session messages only from the connection its "vma" went out on.
    [[nodiscard]] bool IsSessionMasternode(const CNode* pfrom) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_veilmix);

private:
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
};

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
