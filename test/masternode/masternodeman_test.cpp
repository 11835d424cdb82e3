// The masternode list: adding and removing, the clean-up's thresholds, counts by protocol,
// winner and rank ties, the kept ranking against a fresh one, the uniform random choice, the
// request bookkeeping and the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "mnfixture.h"
#include "net/net.h"
#include "net/node.h"
#include "net/protocol.h"
#include "support/masternodetestpeer.h"

namespace {

using Peer = CMasternodeTestPeer;

using mntest::MakeEntry;
using mntest::MasternodeTest;
using mntest::SpentCollaterals;

// Drives a CMasternodeMan through its public calls and, by way of CMasternodeTestPeer, through its
// lock, its records and its inner look-ups. The tests fill the list with MakeEntry records, then
// change the list, the clock, the chain or the set of spent collaterals and compare what the list
// answers. Ranking needs a block hash, so those tests build a chain first. Calls through Peer are
// made with ListLock held, and where cs_main is needed as well it is taken first. The last test
// replays a series of changes and compares the rankings the list keeps with ones worked out
// afresh.
class MasternodeManTest : public MasternodeTest
{
protected:
    CMasternodeMan man;

    std::vector<COutPoint> Outpoints()
    {
        // Takes the lock itself and returns the outpoints in list order, so comparing the result
        // checks the order of the records as well as which are left.
        LOCK(Peer::ListLock(man));
        std::vector<COutPoint> v;
        for (const CMasternodeEntry& entry : Peer::Entries(man))
            v.push_back(entry.vin.prevout);
        return v;
    }
};

TEST_F(MasternodeManTest, AddAndRemove)
{
    CMasternodeEntry expired = MakeEntry(uint256(9), 0);
    // Set by hand before adding: Add refuses a record that is not enabled, even though its
    // outpoint 9 is not listed yet.
    expired.nStatus = CMasternodeEntry::EXPIRED;
    // Outpoint 1:0 is already listed, and a different address does not make it a new record.
    const CMasternodeEntry sameOutpoint = MakeEntry(uint256(1), 0, 95605, "10.9.9.9:1");
    CMasternodeEntry otherScript = MakeEntry(uint256(2), 0);
    // Same outpoint as record 2 but with a script in the input. Remove compares the script too and
    // leaves record 2 listed, while a look-up goes by outpoint and would find it.
    otherScript.vin.scriptSig = CScript() << OP_TRUE;
    const struct
    {
        const char* pszCase;
        std::function<void()> fnAct;
        std::vector<COutPoint> vAfter;
    } vCases[] = {
        {"expired record",
         [&] { EXPECT_FALSE(man.Add(expired)); },
         {COutPoint(uint256(1), 0), COutPoint(uint256(2), 0), COutPoint(uint256(3), 0)}},
        {"outpoint listed under another service",
         [&] { EXPECT_FALSE(man.Add(sameOutpoint)); },
         {COutPoint(uint256(1), 0), COutPoint(uint256(2), 0), COutPoint(uint256(3), 0)}},
        {"remove an unlisted input",
         [&] { man.Remove(CTxIn(uint256(4), 0)); },
         {COutPoint(uint256(1), 0), COutPoint(uint256(2), 0), COutPoint(uint256(3), 0)}},
        {"remove compares whole inputs",
         [&] { man.Remove(otherScript.vin); },
         {COutPoint(uint256(1), 0), COutPoint(uint256(2), 0), COutPoint(uint256(3), 0)}},
        {"remove the second",
         [&] { man.Remove(CTxIn(uint256(2), 0)); },
         {COutPoint(uint256(1), 0), COutPoint(uint256(3), 0)}},
    };
    // The list is refilled with records 1 to 3 for each case, so no case depends on what the one
    // before it removed.
    for (const auto& c : vCases) {
        man.Clear();
        for (int i = 1; i <= 3; i++)
            ASSERT_TRUE(man.Add(MakeEntry(uint256(i), 0)));
        c.fnAct();
        EXPECT_EQ(Outpoints(), c.vAfter) << c.pszCase;
    }
    // The last case removed record 2, so the list now holds records 1 and 3.
    LOCK(Peer::ListLock(man));
    EXPECT_NE(Peer::Lookup(man, CTxIn(uint256(3), 0, CScript() << OP_TRUE)), nullptr)
        << "look-ups go by outpoint";
    EXPECT_EQ(Peer::LookupByKey(man, CPubKey()), &Peer::Entries(man)[0]);
}

// A lookup that missed leaves a mark; looking again from it must find the outpoint however the
// list changed in between, erasures (which move the later records forward) included.
TEST_F(MasternodeManTest, ALookAgainAfterAMissFindsTheOutpointHoweverTheListChanged)
{
    // Outpoint 9 is the one looked for; the list starts as 1, 2, 3, so the first look misses it
    // after passing three records.
    const CTxIn vin(uint256(9), 0);
    const auto AddOutpoint = [&] { ASSERT_TRUE(man.Add(MakeEntry(uint256(9), 0))); };
    // fFound says whether outpoint 9 is listed once the change is done.
    const struct
    {
        const char* pszCase;
        std::function<void()> fnChange;
        bool fFound;
    } vCases[] = {
        {"nothing changed", [] {}, false},
        {"others appended", [&] { ASSERT_TRUE(man.Add(MakeEntry(uint256(4), 0))); }, false},
        {"appended after others",
         [&] {
             ASSERT_TRUE(man.Add(MakeEntry(uint256(4), 0)));
             AddOutpoint();
         },
         true},
        {"an earlier record removed, then appended",
         [&] {
             // Removing record 1 gives 2, 3, and the append gives 2, 3, 9. The outpoint now stands
             // at index 2, a place the first look had already passed, so carrying on from index 3
             // would miss it.
             man.Remove(CTxIn(uint256(1), 0));
             AddOutpoint();
         },
         true},
        {"an earlier record cleaned up, then appended",
         [&] {
             // The clean-up drops record 2 because its collateral is spent, leaving 1, 3, 9: again
             // the outpoint is at index 2, inside the part already looked through.
             SpentCollaterals().insert(COutPoint(uint256(2), 0));
             man.CheckAndRemoveInactive();
             AddOutpoint();
         },
         true},
        {"cleared, then appended among as many records",
         [&] {
             // The list becomes 5, 9, 6, three records as before. The count alone does not show
             // the change, and outpoint 9 sits at index 1.
             man.Clear();
             ASSERT_TRUE(man.Add(MakeEntry(uint256(5), 0)));
             AddOutpoint();
             ASSERT_TRUE(man.Add(MakeEntry(uint256(6), 0)));
         },
         true},
        {"a list holding it loaded",
         [&] {
             // Loading replaces the contents with 9, 7, 8: the same count again, now with the
             // outpoint at the very front.
             CMasternodeMan other;
             for (int i : {9, 7, 8})
                 ASSERT_TRUE(other.Add(MakeEntry(uint256(i), 0)));
             CDataStream ss(SerTypeDisk, 2010500);
             ss << other;
             ss >> man;
         },
         true},
        {"appended and removed again",
         [&] {
             // The list ends as it began, so the second look must miss again although the list
             // changed twice in between.
             AddOutpoint();
             man.Remove(vin);
         },
         false},
    };
    for (const auto& c : vCases) {
        man.Clear();
        for (int i = 1; i <= 3; i++)
            ASSERT_TRUE(man.Add(MakeEntry(uint256(i), 0)));
        // A new mark for each case, filled in by the look that misses. The lock is released after
        // that look, so the mark has to stay usable across changes made before the lock is taken
        // again.
        CMasternodeMan::CScanMark mark;
        {
            LOCK(Peer::ListLock(man));
            ASSERT_EQ(Peer::Lookup(man, vin, mark), nullptr) << c.pszCase;
        }
        c.fnChange();
        // Emptied after the change, so that record 2 does not count as spent in the cases that
        // follow.
        SpentCollaterals().clear();
        LOCK(Peer::ListLock(man));
        const CMasternodeEntry* pentry = Peer::LookupSince(man, vin, mark);
        EXPECT_EQ(pentry != nullptr, c.fFound) << c.pszCase;
        if (pentry) {
            EXPECT_EQ(pentry->vin.prevout, vin.prevout) << c.pszCase;
        }
        // Compares pointers with a full look-up, so both must give the same record of the list, or
        // both null.
        EXPECT_EQ(pentry, Peer::Lookup(man, vin)) << c.pszCase;
    }
}

TEST_F(MasternodeManTest, CleanUpThresholds)
{
    // The protocol bound lies between these two: 95049 is removed by the clean-up and 95050 stays.
    ASSERT_TRUE(man.Add(MakeEntry(uint256(1), 0, 95049)));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(2), 0, 95050)));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(3), 0)));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(4), 0)));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(5), 0)));
    // Record 3 goes for its spent collateral alone; its protocol and last-seen time are left as
    // they were made.
    SpentCollaterals().insert(COutPoint(uint256(3), 0));
    {
        LOCK(Peer::ListLock(man));
        // Indexes 3 and 4 are records 4 and 5. An age of 4200 seconds is past the limit for
        // removal; 3900 is past the expiry age but short of removal.
        Peer::Entries(man)[3].nLastSeen = NOW - 4200;  // REMOVE
        Peer::Entries(man)[4].nLastSeen = NOW - 3900;  // EXPIRED stays listed
        // The stored values are the times at which a request runs out. One equal to the current
        // time is kept and one a second earlier is dropped, in all three maps.
        Peer::AskedUsForList(man)[CNetAddr("10.0.0.1")] = NOW;
        Peer::AskedUsForList(man)[CNetAddr("10.0.0.2")] = NOW - 1;
        Peer::WeAskedForList(man)[CNetAddr("10.0.0.3")] = NOW - 1;
        Peer::WeAskedForEntry(man)[COutPoint(uint256(7), 1)] = NOW;
        Peer::WeAskedForEntry(man)[COutPoint(uint256(7), 2)] = NOW - 1;
    }
    man.CheckAndRemoveInactive();
    EXPECT_EQ(Outpoints(),
              (std::vector<COutPoint>{COutPoint(uint256(2), 0), COutPoint(uint256(5), 0)}));
    LOCK(Peer::ListLock(man));
    // Record 5 has moved from index 4 to index 1, because 1, 3 and 4 are gone. The clean-up
    // brought its status up to date but kept it.
    EXPECT_EQ(Peer::Entries(man)[1].nStatus, CMasternodeEntry::EXPIRED);
    EXPECT_EQ(Peer::AskedUsForList(man).size(), 1u);
    EXPECT_EQ(Peer::AskedUsForList(man).count(CNetAddr("10.0.0.1")), 1u);
    EXPECT_TRUE(Peer::WeAskedForList(man).empty());
    EXPECT_EQ(Peer::WeAskedForEntry(man).size(), 1u);
    EXPECT_EQ(Peer::WeAskedForEntry(man).count(COutPoint(uint256(7), 1)), 1u);
}

TEST_F(MasternodeManTest, CountsByProtocol)
{
    // Five enabled records whose hashes equal their protocol numbers, which keeps the outpoints
    // apart.
    for (int nProtocol : {95049, 95050, 95604, 95605, 95700})
        ASSERT_TRUE(man.Add(MakeEntry(uint256(nProtocol), 0, nProtocol)));
    CMasternodeEntry expired = MakeEntry(uint256(1), 0);
    ASSERT_TRUE(man.Add(expired));
    {
        LOCK(Peer::ListLock(man));
        // Aged after it was added, since Add would refuse a record already marked expired. It
        // stays in Size but in none of the counts.
        Peer::Entries(man).back().nLastSeen = NOW - 3900;
    }
    // Here -1 stands for the list's default minimum, which leaves out 95049 and counts four. A
    // minimum of 0 counts all five enabled records, 95605 counts itself and 95700, and 95701 is
    // above them all.
    const std::pair<int, int> vCases[] = {{-1, 4}, {95605, 2}, {0, 5}, {95701, 0}};
    for (const auto& [nProtocol, nCount] : vCases)
        EXPECT_EQ(man.EnabledCount(nProtocol), nCount) << nProtocol;
    // This count takes -1 as a plain number, so 95049 is included and the result is 5, not 4 as
    // with EnabledCount.
    EXPECT_EQ(man.CountEnabledAboveProtocol(-1), 5);
    EXPECT_EQ(man.Size(), 6);
}

TEST_F(MasternodeManTest, WinnerAndRankTiesGoToTheEarlierRecord)
{
    BuildChain(20);
    // (h, 1) and (h + 1, 0) have the same outpoint sum, hence the same score.
    ASSERT_TRUE(man.Add(MakeEntry(uint256(0x500), 1)));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(0x501), 0)));
    {
        // cs_main comes before the list's lock, the same order as wherever both are taken in these
        // tests. Keeping to one order avoids a deadlock.
        LOCK2(cs_main, Peer::ListLock(man));
        EXPECT_EQ(Peer::CurrentWinner(man, 1, 10, 0), &Peer::Entries(man)[0]);
        EXPECT_EQ(Peer::CurrentWinner(man, 1, 10, 95606), nullptr) << "none of that protocol";
        EXPECT_EQ(Peer::CurrentWinner(man, 1, 30, 0), nullptr) << "unknown block";
    }
    // Equal scores do not share a rank: the record added first gets 1 and the other 2.
    EXPECT_EQ(man.RankOf(CTxIn(uint256(0x500), 1), 10), 1);
    EXPECT_EQ(man.RankOf(CTxIn(uint256(0x501), 0), 10), 2);
    const auto vRanked = man.RankedList(10);
    ASSERT_EQ(vRanked.size(), 2u);
    EXPECT_EQ(vRanked[0].first, 1);
    EXPECT_EQ(vRanked[0].second.vin.prevout, COutPoint(uint256(0x500), 1));
}

TEST_F(MasternodeManTest, RankingOrdersByTheLowWordOfTheScore)
{
    BuildChain(20);
    // Record 8 has protocol 95000, below the minimum of 95605 asked for later, so seven of the
    // eight are ranked.
    for (int i = 1; i <= 8; i++)
        ASSERT_TRUE(man.Add(MakeEntry(uint256(i * 977), i, i == 8 ? 95000 : 95605)));
    uint256 hashBlock;
    ASSERT_TRUE(CachedBlockHashAtHeight(hashBlock, 12));
    std::vector<std::pair<uint32_t, COutPoint>> vExpected;
    {
        LOCK(Peer::ListLock(man));
        for (const CMasternodeEntry& entry : Peer::Entries(man)) {
            // The expected order is worked out here without the list's own ranking, from the
            // scores of the records that pass the minimum.
            if (entry.nProtocolVersion >= 95605)
                vExpected.emplace_back(
                    static_cast<uint32_t>(entry.ScoreForBlockHash(hashBlock).Low64()),
                    entry.vin.prevout);
        }
    }
    // Highest low word first. The words are compared unsigned, so one with its top bit set ranks
    // above those without it.
    std::sort(vExpected.begin(), vExpected.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < vExpected.size(); i++) {
        // Ranks count from 1: the record at index 0 of the expected order has rank 1. RankOf and
        // AtRank are checked as inverses of each other.
        EXPECT_EQ(man.RankOf(CTxIn(vExpected[i].second), 12, 95605), static_cast<int>(i) + 1);
        CMasternodeEntry at;
        ASSERT_TRUE(man.AtRank(static_cast<int>(i) + 1, 12, 95605, true, at));
        EXPECT_EQ(at.vin.prevout, vExpected[i].second);
    }
    CMasternodeEntry at;
    // With seven ranked records the valid ranks are 1 to 7, so 8 and 0 are both refused.
    EXPECT_FALSE(man.AtRank(8, 12, 95605, true, at));
    EXPECT_FALSE(man.AtRank(0, 12, 95605, true, at));
    EXPECT_EQ(man.RankOf(CTxIn(uint256(8 * 977), 8), 12, 95605), -1) << "below the minimum";
    EXPECT_EQ(man.RankOf(CTxIn(uint256(977), 1), 40), -1) << "unknown block";
    EXPECT_TRUE(man.RankedList(40).empty());
    LOCK2(cs_main, Peer::ListLock(man));
    // The winner is the record of rank 1, so both ways of choosing must agree.
    EXPECT_EQ(Peer::CurrentWinner(man, 1, 12, 95605)->vin.prevout, vExpected[0].second);
}

// What callers outside the list get in place of pointers: copies and a visit by input or key,
// and the writes of one record (paid, seen, a queue announced, the fee-free allowance used up).
TEST_F(MasternodeManTest, OneRecordsCopiesAndWritesByInput)
{
    const CTxIn vin(uint256(1), 0);
    const CTxIn vinUnlisted(uint256(9), 0);
    CMasternodeEntry listed = MakeEntry(uint256(1), 0);
    // Gives record 1 a key of its own, so that the look-up by key can tell it from record 2.
    listed.pubkey2 = CPubKey(std::vector<unsigned char>(33, 0x03));
    ASSERT_TRUE(man.Add(listed));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(2), 0)));

    CMasternodeEntry entry;
    EXPECT_FALSE(man.GetEntry(vinUnlisted, entry));
    ASSERT_TRUE(man.GetEntry(CTxIn(uint256(1), 0, CScript() << OP_TRUE), entry)) << "by outpoint";
    // The copy carries the input as listed, without the script in the input asked with.
    EXPECT_EQ(entry.vin, vin);
    ASSERT_TRUE(man.GetEntryByKey(listed.pubkey2, entry));
    EXPECT_EQ(entry.vin, vin);
    std::vector<unsigned char> vchOther(33, 0x05);
    // A leading 0x02 marks a 33-byte compressed key, so the look-up fails because no record has
    // this key, not because of the key's form.
    vchOther[0] = 0x02;
    EXPECT_FALSE(man.GetEntryByKey(CPubKey(vchOther), entry));
    EXPECT_TRUE(man.IsListed(vin));
    EXPECT_FALSE(man.IsListed(vinUnlisted));
    // Counted by both visitors below: a total of 1 shows that the visitor for the unlisted input
    // was not called.
    int nVisits = 0;
    EXPECT_TRUE(man.VisitEntry(vin, [&](const CMasternodeEntry& e) {
        nVisits++;
        EXPECT_EQ(e.pubkey2, listed.pubkey2);
    }));
    EXPECT_FALSE(man.VisitEntry(vinUnlisted, [&](const CMasternodeEntry&) { nVisits++; }));
    EXPECT_EQ(nVisits, 1);

    // Writes: each reaches the listed record and reports an unlisted input.
    EXPECT_FALSE(man.MarkPaid(vinUnlisted, 123));
    EXPECT_TRUE(man.MarkPaid(vin, 123));
    EXPECT_FALSE(man.SetLastSeenOf(vinUnlisted, NOW + 5));
    EXPECT_TRUE(man.SetLastSeenOf(vin, NOW + 5));
    {
        LOCK(Peer::ListLock(man));
        EXPECT_EQ(Peer::Entries(man)[0].nLastPaidTime, 123);
        EXPECT_EQ(Peer::Entries(man)[0].nLastSeen, NOW + 5);
        // The second record must be untouched, so the write went to the one named by the input.
        EXPECT_NE(Peer::Entries(man)[1].nLastPaidTime, 123);
    }

    // A new record may send one fee-free broadcast; a queue announcement advances the count and
    // grants the next one.
    int64_t nLast = -1;
    int64_t nCount = -1;
    EXPECT_FALSE(man.LastQueueCount(vinUnlisted, nLast, nCount));
    ASSERT_TRUE(man.LastQueueCount(vin, nLast, nCount));
    EXPECT_EQ(nLast, 0);
    EXPECT_EQ(nCount, 0);
    EXPECT_TRUE(man.TakeFreeTxAllowance(vin));
    EXPECT_FALSE(man.TakeFreeTxAllowance(vin)) << "used up";
    EXPECT_FALSE(man.NoteQueueAnnounced(vinUnlisted));
    // The count belongs to the list and not to a record. This announcement takes it to 1 and the
    // next one to 2, so the record of vin remembers 2 after a single announcement of its own.
    EXPECT_TRUE(man.NoteQueueAnnounced(CTxIn(uint256(2), 0)));
    EXPECT_TRUE(man.NoteQueueAnnounced(vin));
    ASSERT_TRUE(man.LastQueueCount(vin, nLast, nCount));
    EXPECT_EQ(nLast, 2);
    EXPECT_EQ(nCount, 2);
    EXPECT_TRUE(man.TakeFreeTxAllowance(vin));
    EXPECT_FALSE(man.TakeFreeTxAllowance(vin)) << "used up";
    EXPECT_FALSE(man.TakeFreeTxAllowance(vinUnlisted));

    // The random draw reports the count read with it; a record that stops being enabled is no
    // candidate after its check.
    int64_t nVmqCount = -1;
    // Record 2 is excluded, which leaves vin as the one possible draw, and the count returned is
    // the 2 reached above.
    ASSERT_TRUE(man.GetRandomNotInVec({CTxIn(uint256(2), 0)}, -1, entry, nVmqCount));
    EXPECT_EQ(entry.vin, vin);
    EXPECT_EQ(nVmqCount, 2);
    EXPECT_FALSE(man.GetRandomNotInVec({vin, CTxIn(uint256(2), 0)}, -1, entry, nVmqCount));
    ASSERT_TRUE(man.GetEnabledAfterCheck(vin, entry));
    EXPECT_EQ(entry.vin, vin);
    // The record is still listed. Its status is checked during the call, so a collateral spent a
    // moment ago already rules it out.
    SpentCollaterals().insert(vin.prevout);
    EXPECT_FALSE(man.GetEnabledAfterCheck(vin, entry));
    EXPECT_FALSE(man.GetEnabledAfterCheck(vinUnlisted, entry));
}

TEST_F(MasternodeManTest, RandomChoiceEdgeCases)
{
    // The pointers compared below point into the list's own records, so the lock is held for the
    // whole test.
    LOCK(Peer::ListLock(man));
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {}), nullptr);
    ASSERT_TRUE(man.Add(MakeEntry(uint256(1), 0)));
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {}), &Peer::Entries(man)[0]);
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {CTxIn(uint256(1), 0)}), nullptr);
    ASSERT_TRUE(man.Add(MakeEntry(uint256(2), 0)));
    // The exclusion list is as long as the enabled count, even naming an unlisted input.
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {CTxIn(uint256(7), 0), CTxIn(uint256(8), 0)}), nullptr);
    // One exclusion against two enabled records, and it names neither of them. Either may be
    // drawn, so the check is just that something was.
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {CTxIn(uint256(7), 0)}) != nullptr, true);
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {CTxIn(uint256(1), 0)}), &Peer::Entries(man)[1]);
    // Both records are enabled, but neither reaches protocol 95606.
    EXPECT_EQ(Peer::FindRandomNotInVec(man, {}, 95606), nullptr);
}

TEST_F(MasternodeManTest, RandomChoiceIsUniform)
{
    constexpr int nRecords = 6;
    for (int i = 0; i < nRecords; i++)
        ASSERT_TRUE(man.Add(MakeEntry(uint256(i + 1), 0)));
    ASSERT_TRUE(man.Add(MakeEntry(uint256(99), 0)));  // excluded below
    std::map<COutPoint, int> mapCount;
    // With six eligible records, 30000 draws give 5000 expected for each.
    constexpr int nDraws = 30000;
    {
        LOCK(Peer::ListLock(man));
        for (int i = 0; i < nDraws; i++) {
            const CMasternodeEntry* p = Peer::FindRandomNotInVec(man, {CTxIn(uint256(99), 0)});
            ASSERT_NE(p, nullptr);
            mapCount[p->vin.prevout]++;
        }
    }
    // A record that was not drawn has no entry in the map and would add nothing to the sum below,
    // so it has to be caught here.
    ASSERT_EQ(mapCount.size(), static_cast<size_t>(nRecords)) << "every eligible record drawn";
    const double expected = double(nDraws) / nRecords;
    // Each record adds its squared deviation over the expected count. One drawn 5100 times adds
    // 100 * 100 / 5000 = 2; one drawn 6000 times adds 200 and fails by itself.
    double chi2 = 0;
    for (const auto& item : mapCount)
        chi2 += std::pow(item.second - expected, 2) / expected;
    // 5 degrees of freedom: 36.0 is the one-in-a-million point, so a fair draw fails about never
    // over the suite's runs, while a record drawn a fifth more or less often than the others
    // still fails.
    EXPECT_LT(chi2, 36.0);
}

TEST_F(MasternodeManTest, OldestUnpaidChoice)
{
    BuildChain(30);
    for (int i = 1; i <= 3; i++)
        ASSERT_TRUE(man.Add(MakeEntry(uint256(i), 0)));
    LOCK2(cs_main, Peer::ListLock(man));
    // Record 1 was paid last; records 2 and 3 share the older time 400.
    Peer::Entries(man)[0].nLastPaidTime = 500;
    Peer::Entries(man)[1].nLastPaidTime = 400;
    Peer::Entries(man)[2].nLastPaidTime = 400;
    for (CMasternodeEntry& entry : Peer::Entries(man)) {
        entry.nInputAge = 20;  // cached, so no depth look-up
        entry.nInputAgeHeight = 25;
    }
    // Every record has age 25 here, and the minimum of 25 accepts it, so the bound is inclusive.
    EXPECT_EQ(Peer::FindOldestNotInVec(man, {}, 25), &Peer::Entries(man)[1])
        << "ties keep the first";
    // With record 2 excluded, the other record paid at 400 comes before the one paid at 500.
    EXPECT_EQ(Peer::FindOldestNotInVec(man, {CTxIn(uint256(2), 0)}, 25), &Peer::Entries(man)[2]);
    EXPECT_EQ(Peer::FindOldestNotInVec(man, {}, 26), nullptr) << "age 20 + 30 - 25 = 25";
}

TEST_F(MasternodeManTest, AsksForAMissingEntryOncePerHalfHour)
{
    // No socket stands behind the node; the test looks at what was put in its send queue.
    CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 20000)), "", true);
    auto queued = [&] {
        LOCK(pnode->cs_vSend);
        return pnode->vSendQueue.size();
    };
    // Later checks compare with this size, so whatever was queued before the first ask does not
    // matter.
    const size_t nBefore = queued();
    man.AskForMN(pnode, CTxIn(uint256(3), 1));
    EXPECT_EQ(queued(), nBefore + 1);
    // One second short of the half hour counted from the first ask at NOW: the same outpoint is
    // not asked for again.
    OverrideClockTime(NOW + 1799);
    man.AskForMN(pnode, CTxIn(uint256(3), 1));
    EXPECT_EQ(queued(), nBefore + 1);
    // The wait is kept for each outpoint, index included, so 3:2 may be asked for while 3:1 still
    // waits.
    man.AskForMN(pnode, CTxIn(uint256(3), 2));
    EXPECT_EQ(queued(), nBefore + 2) << "another outpoint";
    // At exactly 1800 seconds the wait is over, so the end of the period is open to a new ask.
    OverrideClockTime(NOW + 1800);
    man.AskForMN(pnode, CTxIn(uint256(3), 1));
    EXPECT_EQ(queued(), nBefore + 3);
    delete pnode;
}

TEST_F(MasternodeManTest, AsksForNoNewEntryOnceTheMapIsFull)
{
    CNode* pnode = new CNode(INVALID_SOCKET, CPeerAddress(CService("10.0.0.1", 20000)), "", true);
    auto queued = [&] {
        LOCK(pnode->cs_vSend);
        return pnode->vSendQueue.size();
    };
    {
        LOCK(Peer::ListLock(man));
        // Every entry's time has run out, yet each still takes up room. Asking does not clear them
        // away, as the unchanged size at the end shows.
        for (uint32_t n = 0; n < MAX_ASKED_FOR_ENTRIES; ++n)
            Peer::WeAskedForEntry(man)[COutPoint(uint256(4), n)] = NOW - 1;  // all expired
    }
    const size_t nBefore = queued();
    man.AskForMN(pnode, CTxIn(uint256(5), 0));
    EXPECT_EQ(queued(), nBefore) << "a new outpoint is not asked for when full";
    // Its earlier request has run out, so it is asked for again. The entry is already in the map,
    // so renewing it needs no room.
    man.AskForMN(pnode, CTxIn(uint256(4), 7));
    EXPECT_EQ(queued(), nBefore + 1) << "one already in the map is asked for again";
    LOCK(Peer::ListLock(man));
    // Still exactly full: the refused outpoint left no entry behind, and the repeated one added
    // none.
    EXPECT_EQ(Peer::WeAskedForEntry(man).size(), MAX_ASKED_FOR_ENTRIES);
    EXPECT_EQ(Peer::WeAskedForEntry(man).count(COutPoint(uint256(5), 0)), 0u);
    delete pnode;
}

TEST_F(MasternodeManTest, Summary)
{
    EXPECT_EQ(man.ToString(),
              "masternodes: 0, peers who asked us for masternode list: 0, peers we asked for "
              "masternode list: 0, entries in Masternode list we asked for: 0, nVmqCount: 0");
    ASSERT_TRUE(man.Add(MakeEntry(uint256(1), 0)));
    LOCK(Peer::ListLock(man));
    // The low 32 bits are all ones and the summary prints the count as a signed 32-bit number,
    // hence -1.
    Peer::VmqCount(man) = 0x1FFFFFFFFLL;
    EXPECT_EQ(man.ToString().substr(0, 14), "masternodes: 1");
    EXPECT_NE(man.ToString().find("nVmqCount: -1"), std::string::npos);
}

// The pool's view of the masternode it submitted to, set by the test.
class FixedPoolView : public CMixingPoolView
{
public:
    bool fSubmitted = false;
    CService service;
    bool SubmittedToService(CService& serviceRet) const override
    {
        // The caller's service is written just when there is one; on false it keeps its earlier
        // value.
        if (fSubmitted)
            serviceRet = service;
        return fSubmitted;
    }
};

TEST_F(MasternodeManTest, ClosesOnlyTheOtherMixingMasterConnections)
{
    // The address and the port both have to match for a connection to be spared, which is why the
    // third peer, on the same host, is closed.
    const struct
    {
        const char* pszAddr;
        bool fMixingMaster;
        bool fClosedWhenSubmitted;
    } vPeers[] = {
        {"10.0.0.1:20000", true, false},  // the masternode the pool submitted to
        {"10.0.0.2:20000", true, true},
        {"10.0.0.1:20001", true, true},    // same host, other port
        {"10.0.0.3:20000", false, false},  // an ordinary peer
    };
    FixedPoolView view;
    view.service = CService("10.0.0.1", 20000);
    // Installed for as long as this object lives. It needs a name: an unnamed temporary would be
    // gone at the end of the statement.
    const CScopedInstall<CMixingPoolView> install(g_mixingPoolView, view);
    // With nothing submitted no connection may be closed, whatever the table says; the second pass
    // then tries the table.
    for (const bool fSubmitted : {false, true}) {
        view.fSubmitted = fSubmitted;
        std::vector<CNode*> vPeerNodes;
        {
            LOCK(cs_vNodes);
            for (const auto& peer : vPeers) {
                // New nodes for each pass, so a close requested in one does not carry over into
                // the other.
                CNode* pnode =
                    new CNode(INVALID_SOCKET, CPeerAddress(CService(peer.pszAddr)), "", false);
                pnode->fMixingMaster = peer.fMixingMaster;
                vNodes.push_back(pnode);
                // Kept in the order of vPeers, so the same index names a node and its expected
                // outcome.
                vPeerNodes.push_back(pnode);
            }
        }
        man.CloseMixingConnections();
        std::vector<CNode*> vOld;
        {
            LOCK(cs_vNodes);
            // Takes the nodes out of the global list before they are deleted, so that it is not
            // left holding dangling pointers. The flags are read in between, while the nodes still
            // exist.
            vNodes.swap(vOld);
        }
        for (size_t i = 0; i < vPeerNodes.size(); i++)
            EXPECT_EQ(vPeerNodes[i]->fCloseRequested.load(),
                      fSubmitted && vPeers[i].fClosedWhenSubmitted)
                << vPeers[i].pszAddr << (fSubmitted ? " submitted" : " nothing submitted");
        for (CNode* pnode : vOld)
            delete pnode;
    }
}

// The ranking as the list ranks afresh: each record's status checked on a copy, so a kept
// ranking that missed a change shows.
std::vector<COutPoint> FreshRanking(CMasternodeMan& man, int64_t nHeight, int nMinProtocol,
                                    bool fOnlyActive)
{
    uint256 hashBlock;
    // An unknown height gives an empty ranking, matching AtRank, which refuses even rank 1 there.
    if (!CachedBlockHashAtHeight(hashBlock, nHeight))
        return {};
    std::vector<std::pair<uint32_t, COutPoint>> vScores;
    LOCK(Peer::ListLock(man));
    for (const CMasternodeEntry& listed : Peer::Entries(man)) {
        CMasternodeEntry entry = listed;
        if (entry.nProtocolVersion < nMinProtocol)
            continue;
        // Without this flag a record is ranked whatever its status, expired or spent ones
        // included, and no status check is made.
        if (fOnlyActive) {
            entry.CheckStatus();
            if (!entry.IsEnabled())
                continue;
        }
        vScores.emplace_back(static_cast<uint32_t>(entry.ScoreForBlockHash(hashBlock).Low64()),
                             entry.vin.prevout);
    }
    // Stable, so records with equal scores stay in list order as the list's own ranking has them;
    // a plain sort could swap them.
    std::stable_sort(vScores.begin(), vScores.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<COutPoint> vRanked;
    for (const auto& score : vScores)
        vRanked.push_back(score.second);
    return vRanked;
}

TEST_F(MasternodeManTest, AKeptRankingEqualsAFreshOneAfterEveryKindOfChange)
{
    // The block entries are kept because later events extend the chain from its last block and
    // fork it from an earlier one.
    std::vector<CBlockIndexEntry*> vChain = BuildChain(20);
    // Records 5 and 10 get the old protocol 95050, so asks with a minimum of 95605 leave them out
    // while a minimum of 0 takes them in.
    for (uint32_t i = 1; i <= 12; i++)
        ASSERT_TRUE(man.Add(MakeEntry(uint256(i * 131), i, i % 5 == 0 ? 95050 : 95605)));
    // Changes the record at the index in place, as every in-place change but that of the last-seen
    // time is made. The events below leave the list as 1, 4, 5, ...
    // 12 (times 131): record 4 is stopped, 5 (of the old protocol) raised, 8 lowered, 11 and 6
    // lose their collaterals.
    const auto InPlace = [&](size_t nIndex, auto fnChange) {
        LOCK(Peer::ListLock(man));
        fnChange(Peer::Entries(man)[nIndex]);
        // Tells the list that a record was changed behind its back. Without it a ranking kept from
        // before could still be served.
        Peer::NoteEntryChanged(man);
    };
    struct Event
    {
        const char* pszName;
        std::function<void()> fnApply;
    };
    // The events run in this order and are not undone. Indexes used in later ones rely on the adds
    // and removals before them: after the first three, index 1 is record 4, index 2 is record 5
    // and index 5 is record 8.
    const Event vEvents[] = {
        {"a record added", [&] { ASSERT_TRUE(man.Add(MakeEntry(uint256(7777), 3))); }},
        {"a record removed", [&] { man.Remove(CTxIn(uint256(2 * 131), 2)); }},
        {"removed and added: the same count",
         [&] {
             // One out and one in leaves the size as it was, so a kept ranking cannot be judged by
             // the number of records.
             man.Remove(CTxIn(uint256(3 * 131), 3));
             ASSERT_TRUE(man.Add(MakeEntry(uint256(8888), 8)));
         }},
        {"the clock runs on to one record's expiry age", [&] { OverrideClockTime(NOW + 900); }},
        {"the clock steps back", [&] { OverrideClockTime(NOW - 50); }},
        {"the clock runs on to the expiry age again", [&] { OverrideClockTime(NOW + 900); }},
        {"the expired record seen again",
         [&] {
             // This record was last seen at NOW - 3000, so at NOW + 900 it is 3900 seconds old and
             // expired. Being seen now makes it enabled again, and it must return to the active
             // rankings.
             LOCK(Peer::ListLock(man));
             Peer::SetLastSeen(man, Peer::Entries(man)[0], NOW + 900);
         }},
        {"an enabled record seen again",
         [&] {
             LOCK(Peer::ListLock(man));
             Peer::SetLastSeen(man, Peer::Entries(man)[2], NOW + 900);
         }},
        {"a record stopped", [&] { InPlace(1, [](CMasternodeEntry& e) { e.nLastSeen = 0; }); }},
        {"a new block spends a collateral",
         [&] {
             // The collateral is spent before the new tip is set. No record is touched, so the new
             // block is what must lead to a fresh status check.
             SpentCollaterals().insert(COutPoint(uint256(11 * 131), 11));
             vChain.push_back(AddBlock(vChain.back(), "main21"));
             SetTip(vChain.back());
         }},
        {"the list's own check finds a collateral spent",
         [&] {
             // No new block this time: the change of status is found by CheckEach, which must
             // itself make the kept rankings stale.
             SpentCollaterals().insert(COutPoint(uint256(6 * 131), 6));
             man.CheckEach();
         }},
        {"a record's protocol raised",
         [&] { InPlace(2, [](CMasternodeEntry& e) { e.nProtocolVersion = 95605; }); }},
        {"a record's protocol lowered",
         [&] { InPlace(5, [](CMasternodeEntry& e) { e.nProtocolVersion = 95050; }); }},
        {"a reorganisation: new hashes at the heights asked",
         [&] {
             // Thirteen blocks, labelled 10 to 22, grow from vChain[9]. That covers both heights
             // asked about, 12 and 21, so scores change although the list does not.
             CBlockIndexEntry* pFork = vChain[9];
             for (int h = 10; h <= 22; h++)
                 pFork = AddBlock(pFork, "fork" + std::to_string(h));
             SetTip(pFork);
         }},
        {"the inactive records cleaned up", [&] { man.CheckAndRemoveInactive(); }},
        {"the list loaded from its file",
         [&] {
             // The list is cleared before it is read back, so the same records return in new
             // places in memory. Pointers must be to the new ones, which the look-up check
             // compares.
             CDataStream ss(SerTypeDisk, ProtocolVersion);
             ss << man;
             man.Clear();
             ss >> man;
         }},
        {"the list cleared and refilled",
         [&] {
             // Refilled to the same size with other outpoints, all of one hash and told apart by
             // their index, so again the size gives no hint of the change.
             const int nSize = man.Size();
             man.Clear();
             for (int i = 0; i < nSize; i++)
                 ASSERT_TRUE(man.Add(MakeEntry(uint256(5555), static_cast<uint32_t>(i))));
         }},
    };
    struct Ask
    {
        int64_t nHeight;
        int nMinProtocol;
        bool fOnlyActive;
    };
    // No more asks than the list keeps rankings, so that each pass after an event reads the
    // rankings the pass before it left.
    const Ask vAsks[] = {{12, 95605, true}, {12, 0, true}, {12, 95605, false}, {21, 95605, true}};
    // The first record of each outpoint, as a walk of the list finds it, for every listed one and
    // for outpoints of records removed, never listed, or listed under another index.
    const auto CheckLookup = [&](const char* pszWhen) {
        std::vector<CTxIn> vAsked{CTxIn(uint256(2 * 131), 2), CTxIn(uint256(3 * 131), 3),
                                  CTxIn(uint256(4242), 1), CTxIn(uint256(131), 2)};
        LOCK(Peer::ListLock(man));
        for (const CMasternodeEntry& entry : Peer::Entries(man))
            vAsked.push_back(entry.vin);
        for (const CTxIn& vin : vAsked) {
            CMasternodeEntry* pWalked = nullptr;
            // Stops at the first match and keeps its address, so the look-up has to return that
            // very record of the list and not just an equal outpoint.
            for (CMasternodeEntry& entry : Peer::Entries(man)) {
                if (entry.vin.prevout == vin.prevout) {
                    pWalked = &entry;
                    break;
                }
            }
            EXPECT_EQ(Peer::Lookup(man, vin), pWalked) << pszWhen << ": " << vin.prevout.ToString();
        }
    };
    const auto Check = [&](const char* pszWhen) {
        CheckLookup(pszWhen);
        for (const Ask& f : vAsks) {
            const int64_t nHeight = f.nHeight;
            {
                SCOPED_TRACE(std::string(pszWhen) + ", height " + std::to_string(nHeight) +
                             ", min " + std::to_string(f.nMinProtocol) +
                             (f.fOnlyActive ? ", active" : ", all"));
                // Worked out before the list is asked. The status checks in it are made on copies,
                // so they do not bring the list's own records up to date and hide a stale ranking.
                const std::vector<COutPoint> vFresh =
                    FreshRanking(man, nHeight, f.nMinProtocol, f.fOnlyActive);
                std::vector<COutPoint> vKept;
                CMasternodeEntry at;
                // Ranks 1, 2, 3 and so on are asked for until one is refused, so a record too many
                // or too few shows as well as a wrong order.
                while (man.AtRank(static_cast<int>(vKept.size()) + 1, nHeight, f.nMinProtocol,
                                  f.fOnlyActive, at))
                    vKept.push_back(at.vin.prevout);
                EXPECT_EQ(vKept, vFresh);
                std::vector<CTxIn> vListed;
                {
                    LOCK(Peer::ListLock(man));
                    for (const CMasternodeEntry& entry : Peer::Entries(man))
                        vListed.push_back(entry.vin);
                }
                // Goes through the listed records, not just the ranked ones, so those the ask
                // leaves out are checked to give -1.
                for (const CTxIn& vin : vListed) {
                    const auto it = std::find(vFresh.begin(), vFresh.end(), vin.prevout);
                    // The position counts from 0 and the rank from 1: the front of the fresh
                    // ranking is rank 1.
                    const int nExpected =
                        it == vFresh.end() ? -1 : static_cast<int>(it - vFresh.begin()) + 1;
                    EXPECT_EQ(man.RankOf(vin, nHeight, f.nMinProtocol, f.fOnlyActive), nExpected)
                        << vin.prevout.ToString();
                }
                // The winner is chosen among enabled records, so it is comparable with the active
                // rankings alone.
                if (f.fOnlyActive) {
                    LOCK2(cs_main, Peer::ListLock(man));
                    const CMasternodeEntry* pWinner =
                        Peer::CurrentWinner(man, 1, nHeight, f.nMinProtocol);
                    // An empty ranking, as for an unknown height, must give no winner. Otherwise
                    // the pointer is tested before it is read, so a missing winner fails the check
                    // and does not crash.
                    if (vFresh.empty())
                        EXPECT_EQ(pWinner, nullptr);
                    else
                        EXPECT_TRUE(pWinner && pWinner->vin.prevout == vFresh.front());
                }
            }
        }
    };
    // The first record reaches its expiry age 900 seconds on, with nothing done to it.
    InPlace(0, [](CMasternodeEntry& e) { e.nLastSeen = NOW - 3000; });
    Check("at the start");
    // Every status brought up to date and every ask kept before an event, so that the first ask
    // after it meets a kept ranking, not one a status check of another ask made stale.
    const auto Prime = [&] {
        // Done before the asks, because a status change found later would make the rankings just
        // kept stale.
        man.CheckEach();
        CMasternodeEntry at;
        for (const Ask& f : vAsks)
            (void)man.AtRank(1, f.nHeight, f.nMinProtocol, f.fOnlyActive, at);
    };
    // Each event starts from the list, clock and chain the earlier ones left, so a failure may
    // depend on those before it; the event's name in the trace tells which one showed it.
    for (const Event& event : vEvents) {
        Prime();
        event.fnApply();
        Check(event.pszName);
    }
}

}  // namespace
