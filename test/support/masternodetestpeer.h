// Tests only: the fields of the masternode code's classes that a test sets to reach a state no
// operation leads to quickly (a status in the middle of the state machine, a running masternode's
// input, a list's records and request maps), and the list's lookups that point into it. The
// local masternode's and the winners' calls take their class's own lock; the list's lock is
// handed out, and its records, maps and pointers are used under it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "masternode/activemasternode.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"

class CMasternodeTestPeer
{
public:
    static void SetStatus(CActiveMasternode& local, int32_t nStatus)
    {
        LOCK(local.cs_localMasternode);
        local.status = nStatus;
    }
    // The input and service of a masternode that is running (or was).
    static void SetRunningAs(CActiveMasternode& local, const CTxIn& vin, const CService& service)
    {
        LOCK(local.cs_localMasternode);
        local.vin = vin;
        local.service = service;
    }

    // The winners' own storing step, as a received or chosen vote takes it.
    [[nodiscard]] static bool AddWinner(CMasternodePayments& winners, CPaymentWinnerVote& vote)
    {
        LOCK2(cs_main, winners.cs_paymentWinners);
        return winners.AddWinner(vote);
    }

    static CRecursiveMutex& ListLock(CMasternodeMan& man) RETURN_CAPABILITY(man.cs)
    {
        return man.cs;
    }
    static std::vector<CMasternodeEntry>& Entries(CMasternodeMan& man)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.vEntries;
    }
    static std::map<CNetAddr, int64_t>& AskedUsForList(CMasternodeMan& man)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.mapAskedUsForList;
    }
    static std::map<CNetAddr, int64_t>& WeAskedForList(CMasternodeMan& man)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.mapWeAskedForList;
    }
    static std::map<COutPoint, int64_t>& WeAskedForEntry(CMasternodeMan& man)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.mapWeAskedForEntry;
    }
    static int64_t& VmqCount(CMasternodeMan& man) EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.nVmqCount;
    }

    static CMasternodeEntry* Lookup(CMasternodeMan& man, const CTxIn& vin)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.Lookup(vin);
    }
    static CMasternodeEntry* Lookup(CMasternodeMan& man, const CTxIn& vin,
                                    CMasternodeScanMark& markRet) EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.Lookup(vin, markRet);
    }
    static CMasternodeEntry* LookupSince(CMasternodeMan& man, const CTxIn& vin,
                                         const CMasternodeScanMark& mark)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.LookupSince(vin, mark);
    }
    static CMasternodeEntry* LookupByKey(CMasternodeMan& man, const CPubKey& pubkey)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.LookupByKey(pubkey);
    }
    static CMasternodeEntry* CurrentWinner(CMasternodeMan& man, int nMod, int64_t nBlockHeight,
                                           int nMinProtocol)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, man.cs)
    {
        return man.CurrentWinner(nMod, nBlockHeight, nMinProtocol);
    }
    static CMasternodeEntry* FindOldestNotInVec(CMasternodeMan& man,
                                                const std::vector<CTxIn>& vecToExclude,
                                                int nMinimumAge)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, man.cs)
    {
        return man.FindOldestNotInVec(vecToExclude, nMinimumAge);
    }
    static CMasternodeEntry* FindRandomNotInVec(CMasternodeMan& man,
                                                const std::vector<CTxIn>& vecToExclude,
                                                int nProtocolVersion = -1)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        return man.FindRandomNotInVec(vecToExclude, nProtocolVersion);
    }
    static void NoteEntryChanged(CMasternodeMan& man) EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        man.NoteEntryChanged();
    }
    static void SetLastSeen(CMasternodeMan& man, CMasternodeEntry& entry, int64_t nLastSeen)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        man.SetLastSeen(entry, nLastSeen);
    }
    static void CheckStatusOf(CMasternodeMan& man, CMasternodeEntry& entry)
        EXCLUSIVE_LOCKS_REQUIRED(man.cs)
    {
        man.CheckStatusOf(entry);
    }
};
