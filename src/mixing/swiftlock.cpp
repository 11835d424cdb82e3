/*
 * Collects masternode votes on transactions and, once enough agree on a height, reserves the
 * transaction's inputs for it. EnterLockRequest stores the request and gives its record a height,
 * while ProcessConsensusVote checks a vote and counts it on that record; whichever comes last
 * completes the lock through LockOutpoints. The maps and queues are shared under cs_swiftlock,
 * which the private helpers that touch them expect to be held already. Chain lookups, rankings,
 * signature checks and wallet calls are made while it is free. ExpireTransactionLocks has to run
 * regularly to release records and inputs.
 */
#include "mixing/swiftlock.h"

#include <algorithm>

#include "crypto/hash.h"
#include "masternode/activemasternode.h"
#include "masternode/chainsync.h"
#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "net/protocol.h"
#include "net/relay.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/time.h"
#include "validation/anchoredtx.h"
#include "validation/mempool.h"
#include "validation/mixingservices.h"
#include "validation/sporkservices.h"
#include "validation/txadmission.h"
#include "wallet/wallet.h"

// The context is a function-local static built during this call, so it exists before this object
// whatever the order of static initialization, and is destroyed after it.
CSwiftlock swiftlock(NodeSwiftlockContext());

// ---- the node's context ----

bool CSwiftlockContext::IsLiteMode() const
{
    return fLiteMode;
}

bool CSwiftlockContext::IsMasternode() const
{
    return fMasternodeMode;
}

bool CSwiftlockContext::IsChainSynced() const
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::IsChainSynced();
}

bool CSwiftlockContext::SporkIsOn(int nSporkID) const
{
    return g_sporkServices.Get().SporkIsOn(nSporkID);
}

int64_t CSwiftlockContext::SporkValueOf(int nSporkID) const
{
    return g_sporkServices.Get().SporkValueOf(nSporkID);
}

int64_t CSwiftlockContext::Now() const
{
    return GetUnixTime();
}

bool CSwiftlockContext::BestHeight(int& nHeightRet) const
{
    LOCK(cs_main);
    // Without a best block the result is false and nHeightRet keeps its value.
    if (!pentryBest)
        return false;
    nHeightRet = pentryBest->nHeight;
    return true;
}

int CSwiftlockContext::InputDepth(const CTxIn& txin) const
{
    return InputConfirmationDepth(txin);
}

bool CSwiftlockContext::LookupTransaction(const uint256& txid, CTransaction& txRet) const
{
    uint256 hashBlock;
    return ::LookupTransaction(txid, txRet, hashBlock);
}

bool CSwiftlockContext::AcceptToMemoryPool(const CTransaction& tx)
{
    LOCK(cs_main);
    bool fMissingInputs = false;
    // The missing-inputs flag is dropped, so callers cannot tell that case from another refusal.
    return ::AcceptToMemoryPool(mempool, tx, true, &fMissingInputs, false, false);
}

void CSwiftlockContext::AnnounceInventory(const CInv& inv)
{
    BroadcastInventory(inv);
}

CTxIn CSwiftlockContext::LocalMasternodeVin() const
{
    return localMasternode.GetState().vin;
}

bool CSwiftlockContext::LocalMasternodeKey(CSecretKey& keyRet) const
{
    return localMasternode.GetMasternodeKey(keyRet);
}

int CSwiftlockContext::RankOf(const CTxIn& vin, int64_t nBlockHeight) const
{
    return masternodeMan.RankOf(vin, nBlockHeight, SWIFTLOCK_MIN_PROTOCOL, true);
}

bool CSwiftlockContext::ListedService(const CTxIn& vin, CService& serviceRet) const
{
    return masternodeMan.VisitEntry(
        vin, [&](const CMasternodeEntry& entry) { serviceRet = entry.addr; });
}

void CSwiftlockContext::AskForMasternode(CNode* pnode, const CTxIn& vin)
{
    // A vote without a peer behind it has nobody to ask.
    if (pnode)
        masternodeMan.AskForMN(pnode, vin);
}

CSwiftlockContext& NodeSwiftlockContext()
{
    static CSwiftlockContext context;
    return context;
}

// ---- votes and records ----

uint256 CConsensusVote::GetHash() const
{
    // The id covers the voter's outpoint and the transaction but neither height nor signature. A
    // second vote by one voter on the same transaction therefore has the same id, and CountVote
    // ignores it even when its height differs.
    return vinVoter.prevout.hash + uint256(static_cast<uint64_t>(vinVoter.prevout.n)) + txHash;
}

uint256 CConsensusVote::GetContentHash() const
{
    // Hashes the vote as serialized instead of just voter and transaction, so remembering a
    // refused vote does not also mark a different vote that shares its GetHash.
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << *this;
    const std::string str = ss.UnreadString();
    return DoubleSha256(str.begin(), str.end());
}

std::string CConsensusVote::SignedText() const
{
    // The hash's text followed directly by the decimal height, for example the hash and then 990.
    // Signer and verifier must build identical text, so a change here invalidates the signatures
    // of other nodes.
    return txHash.ToString() + FormatString("%d", nBlockHeight);
}

bool CConsensusVote::Sign(const CSecretKey& key)
{
    std::string strError;
    if (!key.IsValid()) {
        LogFormatted("CConsensusVote::Sign() - ERROR: Invalid masternodeprivkey: '%s'\n",
                     TranslateString("Invalid private key."));
        return false;
    }
    if (!veilmixSigner.SignMessage(SignedText(), strError, vchSig, key)) {
        LogFormatted("CConsensusVote::Sign() - Sign message failed");
        return false;
    }
    // Checks the fresh signature against the signing key's own public half, so a bad signature
    // does not leave here as success. Whether the key is the one listed for the masternode is left
    // to SignatureValid.
    if (!veilmixSigner.VerifyMessage(key.GetPubKey(), vchSig, SignedText(), strError)) {
        LogFormatted("CConsensusVote::Sign() - Verify message failed");
        return false;
    }
    return true;
}

bool CConsensusVote::SignatureValid() const
{
    CPubKey pubkey2;
    // The key is copied out during the visit, so the signature check runs after the visit has
    // ended.
    if (!masternodeMan.VisitEntry(
            vinVoter, [&](const CMasternodeEntry& entry) { pubkey2 = entry.pubkey2; })) {
        LogFormatted("Swiftlock::CConsensusVote::SignatureValid() - Unknown Masternode\n");
        return false;
    }
    std::string strError;
    if (!veilmixSigner.VerifyMessage(pubkey2, vchSig, SignedText(), strError)) {
        LogFormatted("Swiftlock::CConsensusVote::SignatureValid() - Verify message failed\n");
        return false;
    }
    return true;
}

// Counts the votes cast for the record's own height: at height 990, votes for 990, 990 and 989
// give 2. A record with height 0 has had no request yet and gives -1, which keeps it apart from a
// requested one without votes.
int CTransactionLock::VoteCount() const
{
    if (nBlockHeight == 0)
        return -1;
    return static_cast<int>(std::count_if(vVotes.begin(), vVotes.end(), [&](const auto& vote) {
        return vote.nBlockHeight == nBlockHeight;
    }));
}

bool CTransactionLock::SignaturesValid() const
{
    // Ranks each voter at the height its vote names and stops at the first failure. A record
    // without votes passes.
    for (const CConsensusVote& vote : vVotes) {
        const int nRank = NodeSwiftlockContext().RankOf(vote.vinVoter, vote.nBlockHeight);
        // Tested apart from the maximum, because -1 is not greater than SWIFTLOCK_MAX_RANK and
        // would pass as a good rank.
        if (nRank == -1) {
            LogFormatted("CTransactionLock::SignaturesValid() - Unknown Masternode\n");
            return false;
        }
        if (nRank > SWIFTLOCK_MAX_RANK) {
            LogFormatted("CTransactionLock::SignaturesValid() - Masternode not in the top %s\n",
                         SWIFTLOCK_MAX_RANK);
            return false;
        }
        if (!vote.SignatureValid()) {
            LogFormatted("CTransactionLock::SignaturesValid() - Signature not valid\n");
            return false;
        }
    }
    return true;
}

// ---- locks ----

int32_t CSwiftlock::CreateNewLock(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    int nBest = 0;
    int nDepth = 0;
    {
        LOCK(cs_main);
        // BestHeight takes cs_main again inside this scope, so that mutex has to be recursive.
        // Holding it throughout keeps the height and the depths on the same chain.
        if (!context.BestHeight(nBest))
            return 0;
        // Walks backwards so that nDepth ends as the depth of the first input, which the height
        // below uses.
        for (auto it = tx.vin.rbegin(); it != tx.vin.rend(); ++it) {
            nDepth = context.InputDepth(*it);
            if (nDepth <= SWIFTLOCK_MAX_SHALLOW_DEPTH) {
                LogFormatted("CreateNewLock - Transaction not found / too new: %d / %s\n", nDepth,
                             hash.ToString());
                return 0;
            }
        }
    }
    // Best height and depth rise together as blocks arrive, so nodes at different tips reach the
    // same voting height: best 1000 with depth 10 and best 1001 with depth 11 both give 990 plus
    // the offset. Votes made for another height are not counted.
    const int32_t nHeight = nBest + SWIFTLOCK_HEIGHT_OFFSET - (tx.vin.empty() ? 0 : nDepth);
    const int64_t nNow = context.Now();
    LOCK(cs_swiftlock);
    const auto it = mapTransactionLocks.find(hash);
    if (it != mapTransactionLocks.end()) {
        // The record may come from votes that arrived before the request; the height makes those
        // votes countable. Its expiry and timeout stay as first set.
        it->second.nBlockHeight = nHeight;
        LogPrintWithCategory("swiftlock", "CreateNewLock - Transaction Lock Exists %s !\n",
                             hash.ToString());
        return nHeight;
    }
    // At the limit, room is made by dropping a record that has votes but no request; records with
    // a request are not given up for a new one.
    if (mapTransactionLocks.size() >= SWIFTLOCK_MAX_LOCKS && !EvictVoteOnlyRecord()) {
        LogFormatted("CreateNewLock - too many transaction locks, none made for %s\n",
                     hash.ToString());
        return 0;
    }
    LogFormatted("CreateNewLock - New Transaction Lock %s !\n", hash.ToString());
    CTransactionLock& lock = mapTransactionLocks[hash];
    lock.nBlockHeight = nHeight;
    lock.txHash = hash;
    lock.nExpireTime = nNow + SWIFTLOCK_LIFETIME;
    lock.nTimeoutTime = nNow + SWIFTLOCK_TIMEOUT;
    return nHeight;
}

void CSwiftlock::EnterLockRequest(const CTransaction& tx)
{
    {
        LOCK(cs_swiftlock);
        const uint256 hash = tx.GetHash();
        // A request already held is replaced even at the limit, since that does not grow the map.
        if (mapLockRequests.size() >= SWIFTLOCK_MAX_REQUESTS && !mapLockRequests.count(hash))
            LogFormatted("EnterLockRequest - too many lock requests, %s not kept\n",
                         hash.ToString());
        else
            mapLockRequests[hash] = CStoredTx{tx, context.Now()};
    }
    (void)CreateNewLock(tx);
    // Votes that came first complete it now; the wallet committing it shows it itself.
    LOCK(cs_swiftlock);
    // LockIfVotedComplete runs just for a request still held: EraseRequest finds the outpoints to
    // free through the stored transaction, so inputs locked without one would stay locked. The
    // request may be absent because the map was full or because it expired between the two lock
    // scopes.
    if (mapLockRequests.count(tx.GetHash()))
        (void)LockIfVotedComplete(tx);
}

// Casts this node's vote when it is a masternode ranked high enough at the given height. The rank
// is taken at that height, as CheckVote does for received votes, so peers holding the same list
// reach the same verdict.
void CSwiftlock::DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight)
{
    if (!context.IsMasternode())
        return;
    const CTxIn vinLocal = context.LocalMasternodeVin();
    const int nRank = context.RankOf(vinLocal, nBlockHeight);
    if (nRank == -1) {
        LogPrintWithCategory("swiftlock", "Swiftlock::DoConsensusVote - Unknown Masternode\n");
        return;
    }
    if (nRank > SWIFTLOCK_MAX_RANK) {
        LogPrintWithCategory("swiftlock",
                             "Swiftlock::DoConsensusVote - Masternode not in the top %d (%d)\n",
                             SWIFTLOCK_MAX_RANK, nRank);
        return;
    }
    LogPrintWithCategory("swiftlock", "Swiftlock::DoConsensusVote - In the top %d (%d)\n",
                         SWIFTLOCK_MAX_RANK, nRank);
    CConsensusVote vote;
    vote.vinVoter = vinLocal;
    vote.txHash = tx.GetHash();
    vote.nBlockHeight = static_cast<int32_t>(nBlockHeight);
    CSecretKey key;
    if (!context.LocalMasternodeKey(key))
        key = CSecretKey();
    if (!vote.Sign(key)) {
        LogFormatted("Swiftlock::DoConsensusVote - Failed to sign consensus vote\n");
        return;
    }
    // Sign compared the signature with the local key; this compares it with the key in the
    // masternode list, the test CheckVote applies to received votes. A local key that differs from
    // the listed one stops here, before anything is announced.
    if (!vote.SignatureValid()) {
        LogFormatted("Swiftlock::DoConsensusVote - Signature invalid\n");
        return;
    }
    const uint256 id = vote.GetHash();
    {
        LOCK(cs_swiftlock);
        // A vote under an id already held replaces it and needs no room. Otherwise one evicted
        // record is enough to go on, and without one the vote is neither stored nor announced.
        if (mapLockVotes.size() >= SWIFTLOCK_MAX_VOTES && !mapLockVotes.count(id) &&
            !EvictVoteOnlyRecord())
            return;
        mapLockVotes[id] = CStoredVote{vote, context.Now()};
    }
    // Announced after it is stored, so a peer that asks for the vote can be served through
    // FindLockVote.
    context.AnnounceInventory(CInv(MSG_TXLOCK_VOTE, id));
}

// Runs the list lookup first, then the rank and last the signature, so a later test is reached
// only by votes that passed the earlier ones. Needs no cs_swiftlock, since it reads none of the
// maps.
bool CSwiftlock::CheckVote(CNode* pnode, const CConsensusVote& vote)
{
    CService service;
    const bool fListed = context.ListedService(vote.vinVoter, service);
    // An unlisted voter ranks nowhere, and a ranking tests every listed collateral: anyone's
    // votes in made-up names are not ranked.
    const int nRank = fListed ? context.RankOf(vote.vinVoter, vote.nBlockHeight) : -1;
    if (fListed)
        LogPrintWithCategory("swiftlock",
                             "Swiftlock::ProcessConsensusVote - Masternode ADDR %s %d\n",
                             service.ToString(), nRank);
    if (nRank == -1) {
        LogPrintWithCategory("swiftlock", "Swiftlock::ProcessConsensusVote - Unknown Masternode\n");
        context.AskForMasternode(pnode, vote.vinVoter);
        return false;
    }
    if (nRank > SWIFTLOCK_MAX_RANK) {
        LogPrintWithCategory(
            "swiftlock",
            "Swiftlock::ProcessConsensusVote - Masternode not in the top %d (%d) - %s\n",
            SWIFTLOCK_MAX_RANK, nRank, vote.GetHash().ToString());
        return false;
    }
    if (!vote.SignatureValid()) {
        LogFormatted("Swiftlock::ProcessConsensusVote - Signature invalid\n");
        // The key came from the listed entry, so the peer is asked for that masternode here too.
        context.AskForMasternode(pnode, vote.vinVoter);
        return false;
    }
    return true;
}

void CSwiftlock::RememberRefused(const CConsensusVote& vote)
{
    const uint256 hash = vote.GetContentHash();
    LOCK(cs_swiftlock);
    // One queue entry per hash in the set: a repeat that were queued again would later erase the
    // hash while its newer entry remained.
    if (!setRefusedVotes.insert(hash).second)
        return;
    vRefusedOrder.emplace_back(context.Now(), hash);
    // Beyond the limit the longest-remembered hash goes first. The front is read before it is
    // popped, because the set is erased by its value.
    while (setRefusedVotes.size() > SWIFTLOCK_MAX_REFUSED_VOTES) {
        setRefusedVotes.erase(vRefusedOrder.front().second);
        vRefusedOrder.pop_front();
    }
}

// Makes a record for votes whose request has not come, or returns null when there is no room. It
// sets no height; CreateNewLock does that when the request arrives, and until then
// EvictVoteOnlyRecord may take the record. The pointer is good until the record is erased.
CTransactionLock* CSwiftlock::NewVoteRecord(const uint256& txHash, int64_t nNow)
{
    if (mapTransactionLocks.size() >= SWIFTLOCK_MAX_LOCKS && !EvictVoteOnlyRecord())
        return nullptr;
    LogFormatted("Swiftlock::ProcessConsensusVote - New Transaction Lock %s !\n",
                 txHash.ToString());
    CTransactionLock& lock = mapTransactionLocks[txHash];
    lock.txHash = txHash;
    lock.nExpireTime = nNow + SWIFTLOCK_LIFETIME;
    lock.nTimeoutTime = nNow + SWIFTLOCK_TIMEOUT;
    vVoteOnlyOrder.emplace_back(lock.nTimeoutTime, txHash);
    return &lock;
}

// Erases the oldest record that still has votes but no request, with its votes, and returns false
// when there is none. Queue entries are not removed when a record changes or goes, so they are
// checked here and skipped when outdated.
bool CSwiftlock::EvictVoteOnlyRecord()
{
    while (!vVoteOnlyOrder.empty()) {
        // Copied, because pop_front destroys the entry and EraseRecord uses the hash throughout.
        const auto [nTimeout, txHash] = vVoteOnlyOrder.front();
        vVoteOnlyOrder.pop_front();
        const auto it = mapTransactionLocks.find(txHash);
        // Stale when the record went, was made again later, or a request gave it its height.
        if (it == mapTransactionLocks.end() || it->second.nTimeoutTime != nTimeout ||
            it->second.nBlockHeight != 0 || mapLockRequests.count(txHash) ||
            mapRejectedLockRequests.count(txHash))
            continue;
        EraseRecord(txHash);
        return true;
    }
    return false;
}

// Stores the vote and adds it to its record; false means it was a duplicate or found no room.
// fCompleteRet turns true when the votes suffice and the inputs are locked, so a kept vote may
// return true with it still false. The caller holds cs_swiftlock.
bool CSwiftlock::CountVote(const CConsensusVote& vote, bool& fCompleteRet)
{
    fCompleteRet = false;
    const uint256 id = vote.GetHash();
    const int64_t nNow = context.Now();
    if (mapLockVotes.count(id))
        return false;
    auto it = mapTransactionLocks.find(vote.txHash);
    CTransactionLock* plock = nullptr;
    if (it == mapTransactionLocks.end()) {
        plock = NewVoteRecord(vote.txHash, nNow);
        if (!plock)
            return false;
    } else {
        plock = &it->second;
        LogPrintWithCategory("swiftlock",
                             "Swiftlock::ProcessConsensusVote - Transaction Lock Exists %s !\n",
                             vote.txHash.ToString());
    }
    // The eviction for room may take this vote's own record only when it made it just now.
    if (mapLockVotes.size() >= SWIFTLOCK_MAX_VOTES) {
        bool fRoom = false;
        // An evicted record frees as many votes as it held, perhaps none, so one eviction may not
        // be enough.
        while (!fRoom && EvictVoteOnlyRecord())
            fRoom = mapLockVotes.size() < SWIFTLOCK_MAX_VOTES;
        // Looked up again, because the evictions may have erased the record plock points to.
        const auto itLock = mapTransactionLocks.find(vote.txHash);
        if (!fRoom || itLock == mapTransactionLocks.end()) {
            // Removes a record that was left without votes or height, so that a vote which is not
            // kept leaves no empty record behind.
            if (itLock != mapTransactionLocks.end() && itLock->second.vVotes.empty() &&
                itLock->second.nBlockHeight == 0)
                mapTransactionLocks.erase(itLock);
            LogFormatted("Swiftlock::ProcessConsensusVote - too many votes, %s not kept\n",
                         id.ToString());
            return false;
        }
        plock = &itLock->second;
    }
    mapLockVotes[id] = CStoredVote{vote, nNow};
    plock->AddVote(vote);
    const int nVotes = plock->VoteCount();
    LogPrintWithCategory("swiftlock",
                         "Swiftlock::ProcessConsensusVote - Transaction Lock Votes %d - %s !\n",
                         nVotes, id.ToString());
    if (nVotes < SWIFTLOCK_SIGNATURES_REQUIRED)
        return true;
    LogPrintWithCategory("swiftlock",
                         "Swiftlock::ProcessConsensusVote - Transaction Lock Is Complete %s !\n",
                         vote.txHash.ToString());
    const auto itRequest = mapLockRequests.find(vote.txHash);
    // Without a request the transaction is empty: it has no inputs, so the conflict test finds
    // nothing.
    const CTransaction tx =
        itRequest != mapLockRequests.end() ? itRequest->second.tx : CTransaction();
    if (CheckForConflictingLocksLocked(tx))
        return true;
    // Complete only with its inputs locked: a lock shown on inputs left free would let them be
    // spent in a block elsewhere while a receiver trusts it.
    if (itRequest != mapLockRequests.end())
        fCompleteRet = LockOutpoints(tx);
    else if (mapRejectedLockRequests.count(vote.txHash))
        // The memory pool refused this request, so nothing this node holds spends it; no block
        // or transaction is named that could be undone safely.
        LogFormatted("Swiftlock::ProcessConsensusVote - lock complete for a refused request %s\n",
                     vote.txHash.ToString());
    return true;
}

// Reserves all inputs or none. The missing ones are counted first: one place below the limit, a
// transaction with two new inputs is refused whole, while one with a single new input fits. Inputs
// it already holds cost nothing, so a repeated call succeeds.
bool CSwiftlock::LockOutpoints(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    size_t nNew = 0;
    for (const CTxIn& txin : tx.vin)
        nNew += mapLockedOutpoints.count(txin.prevout) ? 0 : 1;
    if (mapLockedOutpoints.size() + nNew > SWIFTLOCK_MAX_LOCKED_OUTPOINTS) {
        LogFormatted("Swiftlock::ProcessConsensusVote - too many locked outpoints, none for %s\n",
                     hash.ToString());
        return false;
    }
    for (const CTxIn& txin : tx.vin)
        mapLockedOutpoints.emplace(txin.prevout, hash);
    return true;
}

bool CSwiftlock::LockIfVotedComplete(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    const auto it = mapTransactionLocks.find(hash);
    // The order matters: the conflict test marks both records as expired when it finds a conflict,
    // so it must not run before the votes suffice, and LockOutpoints must not run before the
    // inputs are known to be free.
    if (it == mapTransactionLocks.end() || it->second.VoteCount() < SWIFTLOCK_SIGNATURES_REQUIRED ||
        CheckForConflictingLocksLocked(tx) || !LockOutpoints(tx))
        return false;
    LogFormatted("Swiftlock - request completes the voted lock %s, inputs locked\n",
                 hash.ToString());
    return true;
}

// True when each input of the stored request is reserved for this very transaction. A request that
// is not held gives false, whatever its votes.
bool CSwiftlock::InputsLockedTo(const uint256& txHash) const
{
    const auto it = mapLockRequests.find(txHash);
    if (it == mapLockRequests.end())
        return false;
    for (const CTxIn& txin : it->second.tx.vin) {
        const auto itOut = mapLockedOutpoints.find(txin.prevout);
        if (itOut == mapLockedOutpoints.end() || itOut->second != txHash)
            return false;
    }
    return true;
}

// Raises the wallet's request count for a transaction it already tracks; others get no entry. The
// wallet pointer is copied under cs_swiftlock and that lock released before cs_wallet is taken, so
// the two are not nested here.
void CSwiftlock::TellWallet(const uint256& txHash, bool fComplete)
{
    CWallet* pwalletNow = nullptr;
    {
        LOCK(cs_swiftlock);
        pwalletNow = pwallet;
    }
    if (!pwalletNow)
        return;
    {
        LOCK(pwalletNow->cs_wallet);
        const auto it = pwalletNow->mapRequestCount.find(txHash);
        if (it != pwalletNow->mapRequestCount.end())
            it->second++;
    }
    if (fComplete)
        TellWalletComplete(txHash);
}

void CSwiftlock::TellWalletComplete(const uint256& txHash)
{
    CWallet* pwalletNow = nullptr;
    {
        LOCK(cs_swiftlock);
        pwalletNow = pwallet;
    }
    // The count rises when the wallet reports the transaction as updated, not for each completed
    // lock.
    if (pwalletNow && pwalletNow->UpdatedTransaction(txHash)) {
        LOCK(cs_swiftlock);
        nCompleteLocks++;
    }
}

// Checks first without the lock, then counts under it, then tells the wallet with it released.
// False covers both a vote that failed its checks, which is remembered as refused, and one that
// was a duplicate or found no room, which is not.
bool CSwiftlock::ProcessConsensusVote(CNode* pnode, const CConsensusVote& vote)
{
    if (!CheckVote(pnode, vote)) {
        RememberRefused(vote);
        return false;
    }
    bool fComplete = false;
    {
        LOCK(cs_swiftlock);
        if (!CountVote(vote, fComplete))
            return false;
    }
    TellWallet(vote.txHash, fComplete);
    return true;
}

bool CSwiftlock::CheckForConflictingLocks(const CTransaction& tx)
{
    LOCK(cs_swiftlock);
    return CheckForConflictingLocksLocked(tx);
}

bool CSwiftlock::CheckForConflictingLocksLocked(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    const int64_t nNow = context.Now();
    for (const CTxIn& txin : tx.vin) {
        const auto it = mapLockedOutpoints.find(txin.prevout);
        // An outpoint held by the same transaction is no conflict, so a completed lock can be
        // tested again.
        if (it == mapLockedOutpoints.end() || it->second == hash)
            continue;
        LogFormatted(
            "Swiftlock::CheckForConflictingLocks - found two complete conflicting locks - "
            "removing both. %s %s",
            hash.ToString(), it->second.ToString());
        for (const uint256& txid : {hash, it->second}) {
            const auto itLock = mapTransactionLocks.find(txid);
            // Expires both records instead of erasing them, so callers' iterators and references
            // stay valid. With the clock at 5000 they last through second 5000 and go in the first
            // expiry run after it; until then the reserved inputs stay reserved.
            if (itLock != mapTransactionLocks.end())
                itLock->second.nExpireTime = nNow;
        }
        return true;
    }
    return false;
}

// ---- expiry ----

void CSwiftlock::EraseRequest(const uint256& txHash)
{
    const auto it = mapLockRequests.find(txHash);
    if (it == mapLockRequests.end())
        return;
    for (const CTxIn& txin : it->second.tx.vin) {
        const auto itOut = mapLockedOutpoints.find(txin.prevout);
        // Frees just the outpoints this transaction holds; one reserved for another transaction
        // stays.
        if (itOut != mapLockedOutpoints.end() && itOut->second == txHash)
            mapLockedOutpoints.erase(itOut);
    }
    mapLockRequests.erase(it);
}

// Removes a record with everything that hangs on it: request, locked inputs, rejection mark and
// votes. The votes go before the record, since their ids are computed from its list. The hash must
// not refer to a key inside these maps, as those entries are destroyed on the way.
void CSwiftlock::EraseRecord(const uint256& txHash)
{
    const auto it = mapTransactionLocks.find(txHash);
    if (it == mapTransactionLocks.end())
        return;
    EraseRequest(txHash);
    mapRejectedLockRequests.erase(txHash);
    for (const CConsensusVote& vote : it->second.vVotes)
        mapLockVotes.erase(vote.GetHash());
    mapTransactionLocks.erase(it);
}

// Clears what outlived SWIFTLOCK_LIFETIME on its own, such as requests and votes that have no
// record. It runs after the records were expired, with cs_swiftlock held.
void CSwiftlock::ExpireOldEntries(int64_t nNow)
{
    const int64_t nOldest = nNow - SWIFTLOCK_LIFETIME;
    for (auto it = mapLockRequests.begin(); it != mapLockRequests.end();) {
        const uint256 txHash = it->first;
        const bool fOld = it->second.nTime < nOldest;
        // Stepped on before the erasure, which destroys the entry the iterator stood on.
        ++it;
        if (fOld)
            EraseRequest(txHash);
    }
    for (auto it = mapLockVotes.begin(); it != mapLockVotes.end();)
        it = it->second.nTime < nOldest ? mapLockVotes.erase(it) : std::next(it);
    while (!vRejectedOrder.empty() && vRejectedOrder.front().first < nOldest) {
        const auto itRejected = mapRejectedLockRequests.find(vRejectedOrder.front().second);
        // The times must match: a transaction rejected again later has a newer time in the map,
        // and the old queue entry must not remove that.
        if (itRejected != mapRejectedLockRequests.end() &&
            itRejected->second == vRejectedOrder.front().first)
            mapRejectedLockRequests.erase(itRejected);
        vRejectedOrder.pop_front();
    }
    while (!vRefusedOrder.empty() && vRefusedOrder.front().first < nOldest) {
        setRefusedVotes.erase(vRefusedOrder.front().second);
        vRefusedOrder.pop_front();
    }
    // These entries carry the timeout, not the creation time, so they leave later than the records
    // they name, which have passed their own expiry by then.
    while (!vVoteOnlyOrder.empty() && vVoteOnlyOrder.front().first < nOldest)
        vVoteOnlyOrder.pop_front();
    // Compared with the present instead of nOldest, as the stored value is itself the time after
    // which the entry may go.
    for (auto it = mapUnknownVoteTimes.begin(); it != mapUnknownVoteTimes.end();)
        it = it->second < nNow ? mapUnknownVoteTimes.erase(it) : std::next(it);
}

void CSwiftlock::ExpireTransactionLocks()
{
    int nBest = 0;
    // Does nothing until there is a best block; the height itself is not used. The call takes
    // cs_main and so comes before cs_swiftlock.
    if (!context.BestHeight(nBest))
        return;
    const int64_t nNow = context.Now();
    LOCK(cs_swiftlock);
    for (auto it = mapTransactionLocks.begin(); it != mapTransactionLocks.end();) {
        if (nNow <= it->second.nExpireTime) {
            ++it;
            continue;
        }
        // Copied, because EraseRecord destroys the entry that holds the key while still using the
        // hash.
        const uint256 txHash = it->first;
        ++it;
        LogFormatted("Removing old transaction lock %s\n", txHash.ToString());
        EraseRecord(txHash);
    }
    ExpireOldEntries(nNow);
}

// ---- lookups ----

bool CSwiftlock::FindLockedInput(const COutPoint& outpoint, uint256& txidRet) const
{
    LOCK(cs_swiftlock);
    const auto it = mapLockedOutpoints.find(outpoint);
    if (it == mapLockedOutpoints.end())
        return false;
    txidRet = it->second;
    return true;
}

bool CSwiftlock::FindTransactionLock(const uint256& txid, int& nVoteCountRet,
                                     int64_t& nTimeoutRet) const
{
    LOCK(cs_swiftlock);
    const auto it = mapTransactionLocks.find(txid);
    if (it == mapTransactionLocks.end())
        return false;
    nVoteCountRet = it->second.VoteCount();
    // Enough votes without reserved inputs are reported as one short, so a caller that compares
    // the count with SWIFTLOCK_SIGNATURES_REQUIRED does not take the transaction as locked. A
    // record without a height reports -1.
    if (nVoteCountRet >= SWIFTLOCK_SIGNATURES_REQUIRED && !InputsLockedTo(txid))
        nVoteCountRet = SWIFTLOCK_SIGNATURES_REQUIRED - 1;
    nTimeoutRet = it->second.nTimeoutTime;
    return true;
}

bool CSwiftlock::FindLockRecord(const uint256& txid, CTransactionLock& lockRet) const
{
    LOCK(cs_swiftlock);
    const auto it = mapTransactionLocks.find(txid);
    if (it == mapTransactionLocks.end())
        return false;
    lockRet = it->second;
    return true;
}

// Also true for a rejected request, whose transaction FindLockRequest does not return; a true
// result here is no promise that the lookup succeeds.
bool CSwiftlock::HaveLockRequest(const uint256& txid) const
{
    LOCK(cs_swiftlock);
    return mapLockRequests.count(txid) || mapRejectedLockRequests.count(txid);
}

bool CSwiftlock::FindLockRequest(const uint256& txid, CTransaction& txRet) const
{
    LOCK(cs_swiftlock);
    const auto it = mapLockRequests.find(txid);
    if (it == mapLockRequests.end())
        return false;
    txRet = it->second.tx;
    return true;
}

bool CSwiftlock::FindLockVote(const uint256& id, CConsensusVote& voteRet) const
{
    LOCK(cs_swiftlock);
    const auto it = mapLockVotes.find(id);
    if (it == mapLockVotes.end())
        return false;
    voteRet = it->second.vote;
    return true;
}

int CSwiftlock::CompletedLockCount() const
{
    LOCK(cs_swiftlock);
    return nCompleteLocks;
}

CSwiftlockSizes CSwiftlock::Sizes() const
{
    // One lock for all the sizes, so they describe the same moment.
    LOCK(cs_swiftlock);
    CSwiftlockSizes sizes;
    sizes.nRequests = mapLockRequests.size();
    sizes.nRejectedRequests = mapRejectedLockRequests.size();
    sizes.nVotes = mapLockVotes.size();
    sizes.nLocks = mapTransactionLocks.size();
    sizes.nLockedOutpoints = mapLockedOutpoints.size();
    sizes.nUnknownVoteTimes = mapUnknownVoteTimes.size();
    sizes.nRefusedVotes = setRefusedVotes.size();
    return sizes;
}

// A call that already copied the former pointer may still be using it, so that wallet must outlive
// such calls.
void CSwiftlock::SetWallet(CWallet* pwalletIn)
{
    LOCK(cs_swiftlock);
    pwallet = pwalletIn;
}

// Empties the maps together with the queues that order them, so no queue entry refers to an
// earlier state. The wallet pointer is kept.
void CSwiftlock::Clear()
{
    LOCK(cs_swiftlock);
    mapLockRequests.clear();
    mapRejectedLockRequests.clear();
    mapLockVotes.clear();
    mapTransactionLocks.clear();
    mapLockedOutpoints.clear();
    mapUnknownVoteTimes.clear();
    nCompleteLocks = 0;
    vRejectedOrder.clear();
    vVoteOnlyOrder.clear();
    vRefusedOrder.clear();
    setRefusedVotes.clear();
}

int32_t CreateNewLock(const CTransaction& tx)
{
    return swiftlock.CreateNewLock(tx);
}

void ExpireTransactionLocks()
{
    swiftlock.ExpireTransactionLocks();
}
