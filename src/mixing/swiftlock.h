// Swiftlock, the instant locks masternodes vote on: CConsensusVote (one masternode's signed vote,
// "txlvote"), CTransactionLock (the votes gathered for one transaction) and CSwiftlock, the
// node-wide state (requests, refused requests, votes, lock records, locked outpoints, unknown-vote
// times, completed locks) with the operations that fill, read and expire it; one object, swiftlock.
// Its lock cs_swiftlock guards all of that state. It is taken after cs_main and cs_wallet and is
// never held while the memory pool, the masternode ranking, a wallet or a peer is called.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chain/blockindex.h"
#include "key/key.h"
#include "key/pubkey.h"
#include "net/netaddress.h"
#include "primitives/transaction.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CNode;
class CInv;
class CWallet;

// Masternodes ranked 1 to this may vote.
static constexpr int SWIFTLOCK_MAX_RANK = 30;
// Ranking for votes: enabled masternodes of at least this protocol.
static constexpr int SWIFTLOCK_MIN_PROTOCOL = 95050;
// A request's inputs must be deeper than this (10 confirmations).
static constexpr int SWIFTLOCK_MAX_SHALLOW_DEPTH = 8;
// The lock height is the best height plus this, less the first input's depth.
static constexpr int SWIFTLOCK_HEIGHT_OFFSET = 4;
// Seconds a lock record lives, and after which an incomplete one counts as failed.
static constexpr int64_t SWIFTLOCK_LIFETIME = 1200;
static constexpr int64_t SWIFTLOCK_TIMEOUT = 300;
// Seconds of the unknown-vote window.
static constexpr int64_t SWIFTLOCK_UNKNOWN_VOTE_WINDOW = 600;
// The smallest fee of a request, in units.
static constexpr int64_t SWIFTLOCK_MIN_REQUEST_FEE = 1000000;

// Caps of the state peers fill. Every entry also goes with the lifetime above.
// Requests the memory pool accepted (and the wallet's own); past the cap a request is not kept.
static constexpr size_t SWIFTLOCK_MAX_REQUESTS = 10000;
// Requests the memory pool refused; past the cap the oldest is forgotten.
static constexpr size_t SWIFTLOCK_MAX_REJECTED_REQUESTS = 10000;
// Votes that passed their checks; past the cap the oldest record made by votes alone (no request
// seen) goes with its votes, and when there is none the new vote is not kept.
static constexpr size_t SWIFTLOCK_MAX_VOTES = 50000;
// Lock records; past the cap as for votes.
static constexpr size_t SWIFTLOCK_MAX_LOCKS = 20000;
// Outpoints of complete locks; a lock that would pass the cap records none.
static constexpr size_t SWIFTLOCK_MAX_LOCKED_OUTPOINTS = 50000;
// Unknown-vote entries (one per voting masternode); past the cap, after past entries went, a vote
// for an unknown transaction is not announced.
static constexpr size_t SWIFTLOCK_MAX_UNKNOWN_VOTE_TIMES = 5000;
// Votes that failed their checks, by the hash of the whole vote; past the cap the oldest goes.
static constexpr size_t SWIFTLOCK_MAX_REFUSED_VOTES = 10000;

class CConsensusVote
{
public:
    CTxIn vinVoter;
    uint256 txHash;
    int32_t nBlockHeight = 0;
    std::vector<unsigned char> vchSig;

    // Collateral hash + collateral index + txHash, modulo 2^256: one masternode's votes for one
    // transaction share it, whatever their height or signature.
    [[nodiscard]] uint256 GetHash() const;
    // The double SHA-256 of the whole serialised vote, signature and height included.
    [[nodiscard]] uint256 GetContentHash() const;
    // txHash's 64 hex digits followed by the decimal height.
    [[nodiscard]] std::string SignedText() const;
    // Signs with the masternode key and checks the signature against the key's public key.
    [[nodiscard]] bool Sign(const CSecretKey& key);
    // Verifies against the listed voter's masternode key; false for an unlisted voter.
    [[nodiscard]] bool SignatureValid() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << txHash << vinVoter << vchSig << nBlockHeight;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> txHash >> vinVoter >> vchSig >> nBlockHeight;
    }
};

class CTransactionLock
{
public:
    int32_t nBlockHeight = 0;  // 0 while no request set it
    uint256 txHash;
    std::vector<CConsensusVote> vVotes;  // in arrival order
    int64_t nExpireTime = 0;
    int64_t nTimeoutTime = 0;

    // The votes at the lock's height; -1 while it has none.
    [[nodiscard]] int VoteCount() const;
    // Every vote ranks within the top and is signed by its voter. Ranks through the list.
    [[nodiscard]] bool SignaturesValid() const;
    void AddVote(const CConsensusVote& vote) { vVotes.push_back(vote); }
};

// What the Swiftlock code reaches outside itself. The node's (the default) reads the process-wide
// settings, sporks, chain, memory pool, masternode list and peers; a test replaces a few.
class CSwiftlockContext
{
public:
    virtual ~CSwiftlockContext() = default;

    [[nodiscard]] virtual bool IsLiteMode() const;
    [[nodiscard]] virtual bool IsMasternode() const;
    [[nodiscard]] virtual bool IsChainSynced() const;
    [[nodiscard]] virtual bool SporkIsOn(int nSporkID) const;
    [[nodiscard]] virtual int64_t SporkValueOf(int nSporkID) const;
    [[nodiscard]] virtual int64_t Now() const;
    // The best height; false before there is a best block. Takes cs_main.
    [[nodiscard]] virtual bool BestHeight(int& nHeightRet) const;
    // Blocks above the one holding the input's previous transaction. Takes cs_main.
    [[nodiscard]] virtual int InputDepth(const CTxIn& txin) const;
    [[nodiscard]] virtual bool LookupTransaction(const uint256& txid, CTransaction& txRet) const;
    // Admission to the memory pool with inputs checked and fee rules applied, under cs_main.
    [[nodiscard]] virtual bool AcceptToMemoryPool(const CTransaction& tx);
    virtual void AnnounceInventory(const CInv& inv);
    [[nodiscard]] virtual CTxIn LocalMasternodeVin() const;
    [[nodiscard]] virtual bool LocalMasternodeKey(CSecretKey& keyRet) const;
    // The voter's rank among enabled masternodes of the voting protocol for the height, -1 when
    // unlisted or the height unknown; and its listed service.
    [[nodiscard]] virtual int RankOf(const CTxIn& vin, int64_t nBlockHeight) const;
    [[nodiscard]] virtual bool ListedService(const CTxIn& vin, CService& serviceRet) const;
    virtual void AskForMasternode(CNode* pnode, const CTxIn& vin);
};

[[nodiscard]] CSwiftlockContext& NodeSwiftlockContext();

// Sizes of the state, for the caps' tests and the status of the node.
struct CSwiftlockSizes
{
    size_t nRequests = 0;
    size_t nRejectedRequests = 0;
    size_t nVotes = 0;
    size_t nLocks = 0;
    size_t nLockedOutpoints = 0;
    size_t nUnknownVoteTimes = 0;
    size_t nRefusedVotes = 0;
};

class CSwiftlock
{
public:
    mutable CRecursiveMutex cs_swiftlock ACQUIRED_AFTER(cs_main);

    explicit CSwiftlock(CSwiftlockContext& contextIn) : context(contextIn) {}

    // "txlreq" and "txlvote"; every other command is ignored. Message thread.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs_swiftlock);
    // No lock time, some outputs, each value in the money range, a total within the spork's
    // maximum and, when every input is known, a fee of at least the smallest one.
    [[nodiscard]] bool IsSLTXValid(const CTransaction& tx) const;

    // Starts or updates the record with the lock height; 0 (nothing made) when an input is too
    // shallow. Takes cs_main for the depths.
    int32_t CreateNewLock(const CTransaction& tx) LOCKS_EXCLUDED(cs_swiftlock);
    // The local masternode's vote, when it ranks within the top for the height.
    void DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight) LOCKS_EXCLUDED(cs_swiftlock);
    // Checks a vote's rank and signature, then keeps and counts it; false when it was refused
    // (it is then remembered as refused) or is known already.
    bool ProcessConsensusVote(CNode* pnode, const CConsensusVote& vote)
        LOCKS_EXCLUDED(cs_swiftlock);
    // An input of tx is locked to another transaction: both records are set to expire now.
    bool CheckForConflictingLocks(const CTransaction& tx) LOCKS_EXCLUDED(cs_swiftlock);
    // Removes expired records with their votes, requests and outpoints, and every entry older
    // than the lifetime. Mixing thread, every 60 ticks.
    void ExpireTransactionLocks() LOCKS_EXCLUDED(cs_swiftlock);

    // The wallet's own request: kept as accepted, then its lock started. Before it is sent.
    void EnterLockRequest(const CTransaction& tx) LOCKS_EXCLUDED(cs_swiftlock);

    [[nodiscard]] bool FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const
        LOCKS_EXCLUDED(cs_swiftlock);
    // The votes shown for the transaction. A lock counts as complete only while its inputs are
    // locked to it, so one whose votes are complete without that (its request not accepted, or
    // no room for its outpoints) shows one vote short of complete.
    [[nodiscard]] bool FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                                           int64_t& nTimeoutRet) const LOCKS_EXCLUDED(cs_swiftlock);
    [[nodiscard]] bool FindLockRecord(const uint256& txid, CTransactionLock& lockRet) const
        LOCKS_EXCLUDED(cs_swiftlock);
    // Accepted or refused request with that id (inventory type 4 is known).
    [[nodiscard]] bool HaveLockRequest(const uint256& txid) const LOCKS_EXCLUDED(cs_swiftlock);
    // An accepted request, for "getdata".
    [[nodiscard]] bool FindLockRequest(const uint256& txid, CTransaction& txRet) const
        LOCKS_EXCLUDED(cs_swiftlock);
    [[nodiscard]] bool FindLockVote(const uint256& id, CConsensusVote& voteRet) const
        LOCKS_EXCLUDED(cs_swiftlock);
    [[nodiscard]] int CompletedLockCount() const LOCKS_EXCLUDED(cs_swiftlock);
    [[nodiscard]] CSwiftlockSizes Sizes() const LOCKS_EXCLUDED(cs_swiftlock);

    // The wallet told of completed locks and votes; null when there is none. Start-up and
    // shutdown, while no message is handled.
    void SetWallet(CWallet* pwalletIn) LOCKS_EXCLUDED(cs_swiftlock);
    void Clear() LOCKS_EXCLUDED(cs_swiftlock);

private:
    struct CStoredTx
    {
        CTransaction tx;
        int64_t nTime;
    };
    struct CStoredVote
    {
        CConsensusVote vote;
        int64_t nTime;
    };
    // Entries in the order they came, for the oldest-first eviction and expiry.
    using TimeOrder = std::deque<std::pair<int64_t, uint256>>;

    void ProcessLockRequest(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_swiftlock);
    void ProcessLockVote(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs_swiftlock);
    // The unknown-vote limit for a vote of a transaction this node does not know: true when it
    // may be announced.
    bool UnknownVoteAllowed(const CConsensusVote& vote) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    [[nodiscard]] int64_t AverageUnknownVoteTime() const EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);

    // The rank and signature checks; false (logged, the voter asked for when unknown or badly
    // signed) when the vote may not count.
    bool CheckVote(CNode* pnode, const CConsensusVote& vote);
    void RememberRefused(const CConsensusVote& vote) LOCKS_EXCLUDED(cs_swiftlock);
    // Keeps the checked vote and adds it to its record; false when it is known or finds no room.
    // fCompleteRet: the record holds a complete lock that conflicts with no other.
    bool CountVote(const CConsensusVote& vote, bool& fCompleteRet)
        EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    void TellWallet(const uint256& txHash, bool fComplete) LOCKS_EXCLUDED(cs_swiftlock);
    // The wallet told of a lock that completed; counted when it holds the transaction.
    void TellWalletComplete(const uint256& txHash) LOCKS_EXCLUDED(cs_swiftlock);

    bool CheckForConflictingLocksLocked(const CTransaction& tx)
        EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    // A new record made by a vote (height 0), room made first; null when there is none.
    CTransactionLock* NewVoteRecord(const uint256& txHash, int64_t nNow)
        EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    // Removes the oldest record made by votes alone with its votes; false when there is none.
    bool EvictVoteOnlyRecord() EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    void EraseRecord(const uint256& txHash) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    void EraseRequest(const uint256& txHash) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    void KeepRejected(const CTransaction& tx, int64_t nNow) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    // Records the inputs as locked to tx; false (none recorded) when they would pass the cap.
    bool LockOutpoints(const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    // For a request just kept: when its record's votes are complete already and conflict with
    // no other lock, its inputs are locked; true when they were.
    bool LockIfVotedComplete(const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    // The accepted request is kept and each of its inputs is locked to it.
    [[nodiscard]] bool InputsLockedTo(const uint256& txHash) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);
    void ExpireOldEntries(int64_t nNow) EXCLUSIVE_LOCKS_REQUIRED(cs_swiftlock);

    CSwiftlockContext& context;
    CWallet* pwallet GUARDED_BY(cs_swiftlock) = nullptr;

public:
    std::map<uint256, CStoredTx> mapLockRequests GUARDED_BY(cs_swiftlock);
    // Refused requests by hash, with the time they came: only whether one was seen is asked.
    std::map<uint256, int64_t> mapRejectedLockRequests GUARDED_BY(cs_swiftlock);
    std::map<uint256, CStoredVote> mapLockVotes GUARDED_BY(cs_swiftlock);
    std::map<uint256, CTransactionLock> mapTransactionLocks GUARDED_BY(cs_swiftlock);
    std::map<COutPoint, uint256> mapLockedOutpoints GUARDED_BY(cs_swiftlock);
    std::map<uint256, int64_t> mapUnknownVoteTimes GUARDED_BY(cs_swiftlock);
    int nCompleteLocks GUARDED_BY(cs_swiftlock) = 0;

private:
    TimeOrder vRejectedOrder GUARDED_BY(cs_swiftlock);
    TimeOrder vVoteOnlyOrder GUARDED_BY(cs_swiftlock);
    TimeOrder vRefusedOrder GUARDED_BY(cs_swiftlock);
    std::set<uint256> setRefusedVotes GUARDED_BY(cs_swiftlock);
};

extern CSwiftlock swiftlock;

// The node's entries, on the one object.
void ProcessMessageSwiftlock(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
[[nodiscard]] bool IsSLTXValid(const CTransaction& tx);
int32_t CreateNewLock(const CTransaction& tx);
void ExpireTransactionLocks();
