// CMasternodeMan: the node's list of known masternodes (by value, in order of arrival) and the
// bookkeeping of who asked whom for it; one object, masternodeMan. Its private lock cs guards
// every field; callers get copies, or a visit of a record run under cs. Lock order: cs_main, then
// cs_wallet, then the local masternode's lock, then cs; cs_vNodes is never taken while cs is held.
// The rankings and the winner take cs_main for the block hash before cs. A ranking is kept per
// block hash and list version: whoever changes what a ranking reads in a listed record tells
// NoteEntryChanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chain/blockindex.h"
#include "masternode/masternode.h"
#include "masternode/mnmessages.h"
#include "net/netaddress.h"
#include "util/installedservice.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"

class CNode;

// Where a lookup of the masternode list that found nothing left it: the records before nScanned
// were looked at while nErasures erasures had been made. A caller that lets go of the list's lock
// between the miss and an append looks again with LookupSince, which reads only the records
// appended since, unless an erasure moved the rest.
struct CMasternodeScanMark
{
    size_t nScanned = 0;
    uint64_t nErasures = 0;
};

class CMasternodeMan
{
public:
    CMasternodeMan();

    using CScanMark = CMasternodeScanMark;

    // Appends a copy when the record is enabled and its outpoint is not listed yet.
    bool Add(const CMasternodeEntry& entry);
    // Removes the first record whose whole input equals vin.
    void Remove(const CTxIn& vin);
    // Status check of every record.
    void CheckEach();
    // Status checks, then drops dead and too old records and expired request times.
    void CheckAndRemoveInactive();
    void Clear();
    [[nodiscard]] int Size() const;
    // Enabled records of at least that protocol (-1: the payment minimum), after status checks.
    [[nodiscard]] int EnabledCount(int nProtocolVersion = -1);
    [[nodiscard]] int CountEnabledAboveProtocol(int nProtocolVersion);
    // A copy of every record, after status checks.
    [[nodiscard]] std::vector<CMasternodeEntry> CopyEntries();

    // A copy of the first record with the input's outpoint; false when none is listed. A copy's
    // nLastPaidTime is the time of copying (see CMasternodeEntry).
    [[nodiscard]] bool GetEntry(const CTxIn& vin, CMasternodeEntry& entryRet) LOCKS_EXCLUDED(cs);
    // The same for the first record whose masternode key (pubkey2) is pubkey.
    [[nodiscard]] bool GetEntryByKey(const CPubKey& pubkey, CMasternodeEntry& entryRet)
        LOCKS_EXCLUDED(cs);
    [[nodiscard]] bool IsListed(const CTxIn& vin) LOCKS_EXCLUDED(cs);
    // Runs fn(const CMasternodeEntry&) on the first record with the input's outpoint, under cs;
    // false, without a call, when none is listed. fn takes no lock and keeps no reference.
    template <typename Fn>
    [[nodiscard]] bool VisitEntry(const CTxIn& vin, Fn&& fn) LOCKS_EXCLUDED(cs)
    {
        LOCK(cs);
        const CMasternodeEntry* pentry = Lookup(vin);
        if (!pentry)
            return false;
        fn(*pentry);
        return true;
    }

    // The listed masternode was paid at nTime; false when the input is not listed.
    [[nodiscard]] bool MarkPaid(const CTxIn& vin, int64_t nTime) LOCKS_EXCLUDED(cs);
    // SetLastSeen of the listed record; false when the input is not listed.
    [[nodiscard]] bool SetLastSeenOf(const CTxIn& vin, int64_t nLastSeen) LOCKS_EXCLUDED(cs);
    // A mixing queue announcement of the listed masternode was accepted: the count advances, the
    // record takes it as its last and may send one fee-free broadcast. False when not listed.
    [[nodiscard]] bool NoteQueueAnnounced(const CTxIn& vin) LOCKS_EXCLUDED(cs);
    // The listed record's last queue number and the count of announcements accepted, read
    // together; false when the input is not listed.
    [[nodiscard]] bool LastQueueCount(const CTxIn& vin, int64_t& nLastRet, int64_t& nCountRet)
        LOCKS_EXCLUDED(cs);
    // The listed record's fee-free broadcast allowance, used up: false when the input is not
    // listed or has none.
    [[nodiscard]] bool TakeFreeTxAllowance(const CTxIn& vin) LOCKS_EXCLUDED(cs);

    // Copies of CurrentWinner's, FindOldestNotInVec's and FindRandomNotInVec's record; false
    // where they find none. The random draw also reads the count of queue announcements
    // accepted, under the same hold of cs.
    [[nodiscard]] bool GetCurrentWinner(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                        CMasternodeEntry& entryRet) LOCKS_EXCLUDED(cs);
    [[nodiscard]] bool GetOldestNotInVec(const std::vector<CTxIn>& vecToExclude, int nMinimumAge,
                                         CMasternodeEntry& entryRet)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main) LOCKS_EXCLUDED(cs);
    [[nodiscard]] bool GetRandomNotInVec(const std::vector<CTxIn>& vecToExclude,
                                         int nProtocolVersion, CMasternodeEntry& entryRet,
                                         int64_t& nVmqCountRet) LOCKS_EXCLUDED(cs);
    // A copy of the listed record after its status check, when that leaves it enabled.
    [[nodiscard]] bool GetEnabledAfterCheck(const CTxIn& vin, CMasternodeEntry& entryRet)
        LOCKS_EXCLUDED(cs);

    // The 1-based rank of the input by score for the height, or -1.
    [[nodiscard]] int RankOf(const CTxIn& vin, int64_t nBlockHeight, int nMinProtocol = 0,
                             bool fOnlyActive = true);
    // The record at that 1-based rank by the ranking of RankOf; false beyond the last.
    [[nodiscard]] bool AtRank(int nRank, int64_t nBlockHeight, int nMinProtocol, bool fOnlyActive,
                              CMasternodeEntry& entryRet);
    // Enabled records of at least that protocol with their ranks, best first.
    [[nodiscard]] std::vector<std::pair<int, CMasternodeEntry>> RankedList(int64_t nBlockHeight,
                                                                           int nMinProtocol = 0);

    // Closes mixing connections to every masternode but the one the pool submitted to.
    void CloseMixingConnections();
    // Asks the peer for one missing masternode, at most once per 1,800 seconds per outpoint.
    void AskForMN(CNode* pnode, const CTxIn& vin);

    [[nodiscard]] std::string ToString() const;

    // "vmee", "vmeep", "mvote" and "vmeg" (masternodemanmessages.cpp); every other command is
    // ignored.
    void ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
        LOCKS_EXCLUDED(cs);
    // One "vmee" or "vmeep" with exactly these fields to every connected peer. Without cs.
    void RelayEntry(const CMasternodeAnnouncement& announcement) LOCKS_EXCLUDED(cs);
    void RelayPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig, int64_t sigTime,
                   bool fStop) LOCKS_EXCLUDED(cs);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        LOCK(cs);
        WriteLittleEndian(s, uint8_t(0));
        s << vEntries << mapAskedUsForList << mapWeAskedForList << mapWeAskedForEntry << nVmqCount;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        LOCK(cs);
        (void)ReadLittleEndian<uint8_t>(s);
        s >> vEntries >> mapAskedUsForList >> mapWeAskedForList >> mapWeAskedForEntry >> nVmqCount;
        nErasures++;
        nListVersion++;
    }

private:
    // Tests reach the records and maps through it (test/support/masternodetestpeer.h).
    friend class CMasternodeTestPeer;

    mutable CRecursiveMutex cs;
    // Records are erased only by the members here, which count it in nErasures.
    std::vector<CMasternodeEntry> vEntries GUARDED_BY(cs);
    // Per peer address: the time before which it may not ask for the whole list again.
    std::map<CNetAddr, int64_t> mapAskedUsForList GUARDED_BY(cs);
    // Per peer address: the time before which we do not ask it for the whole list again.
    std::map<CNetAddr, int64_t> mapWeAskedForList GUARDED_BY(cs);
    // Per collateral outpoint: the time before which we do not ask again for that masternode.
    std::map<COutPoint, int64_t> mapWeAskedForEntry GUARDED_BY(cs);
    // Mixing queue announcements accepted; advanced by NoteQueueAnnounced.
    int64_t nVmqCount GUARDED_BY(cs);

    // Pointers into the list, valid only while cs is held.
    // The first record with the input's outpoint, or null.
    [[nodiscard]] CMasternodeEntry* Lookup(const CTxIn& vin) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The same; a miss leaves its mark in markRet.
    [[nodiscard]] CMasternodeEntry* Lookup(const CTxIn& vin, CScanMark& markRet)
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The record with the input's outpoint that the missed lookup of the mark did not see, or
    // null. A default mark looks at every record.
    [[nodiscard]] CMasternodeEntry* LookupSince(const CTxIn& vin, const CScanMark& mark)
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The first record whose masternode key (pubkey2) is pubkey, or null.
    [[nodiscard]] CMasternodeEntry* LookupByKey(const CPubKey& pubkey) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // A listed record's status, protocol, input, input check or last-seen time was changed in
    // place: the kept rankings are stale. Added and removed records need no call.
    void NoteEntryChanged() EXCLUSIVE_LOCKS_REQUIRED(cs) { nListVersion++; }
    // CheckStatus of a listed record, noting a change of its status.
    void CheckStatusOf(CMasternodeEntry& entry) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Sets a listed record's last-seen time, noting it unless the record is enabled and the time
    // moves on: a kept ranking ends at the earlier expiry, and a ping a minute must not make
    // every vote rank the list again.
    void SetLastSeen(CMasternodeEntry& entry, int64_t nLastSeen) EXCLUSIVE_LOCKS_REQUIRED(cs);

    // The enabled record with the highest score for the height (ties: the earlier), or null.
    [[nodiscard]] CMasternodeEntry* CurrentWinner(int nMod, int64_t nBlockHeight, int nMinProtocol)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs);
    // The enabled, old enough, not excluded record with the oldest nLastPaidTime, or null.
    [[nodiscard]] CMasternodeEntry* FindOldestNotInVec(const std::vector<CTxIn>& vecToExclude,
                                                       int nMinimumAge)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs);
    // A uniformly drawn eligible record, or null.
    [[nodiscard]] CMasternodeEntry* FindRandomNotInVec(const std::vector<CTxIn>& vecToExclude,
                                                       int nProtocolVersion = -1)
        EXCLUSIVE_LOCKS_REQUIRED(cs);

    enum class PingOutcome
    {
        NOTHING,
        RELAY,
        ASK
    };
    // The message handlers' steps; the announcement and list request return the misbehaviour
    // they charge the sender.
    int ProcessAnnouncement(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    // The record's refresh from the announcement of a listed masternode; false, with the mark of
    // the miss, when unlisted.
    bool UpdateFromAnnouncement(const CMasternodeAnnouncement& a, int64_t nNow, bool& fRelayRet,
                                CScanMark& markRet) LOCKS_EXCLUDED(cs);
    // Add for a new record built from the announcement, in place rather than copied in.
    // mark: that of the lookup that missed it, if any.
    bool AddAnnounced(const CMasternodeAnnouncement& a, int64_t nNow, const CScanMark& mark)
        LOCKS_EXCLUDED(cs);
    // False when vin is listed (among the records the mark's lookup did not see); else logs the
    // addition of the record at addr about to be made.
    bool MayAppend(const CTxIn& vin, const CService& addr, const CScanMark& mark = CScanMark())
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    void ProcessPing(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    PingOutcome ApplyPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig,
                          int64_t sigTime, bool fStop, int64_t nNow) LOCKS_EXCLUDED(cs);
    void ProcessVote(CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    int ProcessListRequest(CNode* pfrom, CDataStream& vRecv) LOCKS_EXCLUDED(cs);
    // Records that the entry of a missing masternode is being asked for; false when it was asked
    // for within the half hour, or when the map is full and it is not in it (a peer's made-up
    // outpoints must not grow it without bound).
    bool NoteEntryAsked(const COutPoint& outpoint, const char* pszWho) EXCLUSIVE_LOCKS_REQUIRED(cs);

    // The ranking for a block hash as the list stood at one version, the tip one and a time span
    // (in which no record's last-seen time reaches its expiry or removal age).
    struct CKeptRanking
    {
        uint256 hashBlock;
        uint256 hashTip;
        int nMinProtocol = 0;
        bool fOnlyActive = false;
        uint64_t nVersion = 0;
        size_t nEntries = 0;
        int64_t nFrom = 0;
        int64_t nUntil = 0;
        // (score's low 32 bits, index) of the records that qualify, best first.
        std::vector<std::pair<uint32_t, size_t>> vScores;
        // (outpoint, position in vScores), sorted: the rank of an input without a walk.
        std::vector<std::pair<COutPoint, uint32_t>> vByOutpoint;
    };
    // The ranking for the block hash: the kept one while it is current, else built (with status
    // checks when fOnlyActive) and kept. hashTip: the best block now, which the collateral test
    // reads.
    [[nodiscard]] const CKeptRanking& Ranking(const uint256& hashBlock, const uint256& hashTip,
                                              int nMinProtocol, bool fOnlyActive)
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    void BuildRanking(CKeptRanking& ranking) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The 0-based position of the input in the ranking, or -1.
    [[nodiscard]] int PositionOf(const CKeptRanking& ranking, const CTxIn& vin) const
        EXCLUSIVE_LOCKS_REQUIRED(cs);

    // Erasures from vEntries so far (Remove, the clean-up, Clear, a load): see CScanMark.
    uint64_t nErasures GUARDED_BY(cs) = 0;
    // The position of the first record of each collateral outpoint, for the records before
    // nIndexed as they stood at nIndexedErasures erasures: appends are read in on the next
    // lookup, an erasure has it built again.
    std::map<COutPoint, size_t> mapFirstOfOutpoint GUARDED_BY(cs);
    size_t nIndexed GUARDED_BY(cs) = 0;
    uint64_t nIndexedErasures GUARDED_BY(cs) = 0;
    // mapFirstOfOutpoint brought up to the list as it is.
    void SyncOutpointIndex() EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Every change a ranking reads advances it.
    uint64_t nListVersion GUARDED_BY(cs) = 0;
    // The last rankings built, the most recent last; a few heights and filters are asked at once.
    std::vector<CKeptRanking> vKeptRankings GUARDED_BY(cs);
    // A ranking built while the status checks could not run (cs_main busy), not kept.
    CKeptRanking unkeptRanking GUARDED_BY(cs);
};

extern CMasternodeMan masternodeMan;

// "-masternodeminprotocol": the clean-up drops records announcing less. Set by start-up.
extern std::atomic<int> nMinMasternodeProtocol;

// The masternode the mixing pool last submitted to, as the mixing code shows it; until it
// installs its view the pool has none.
class CMixingPoolView
{
public:
    virtual ~CMixingPoolView() = default;
    // The service of the masternode the pool submitted to; false when there is none.
    [[nodiscard]] virtual bool SubmittedToService(CService& serviceRet) const;
};
// The mixing code installs its view at start-up; until then the view above answers.
extern CInstalledService<CMixingPoolView> g_mixingPoolView;
