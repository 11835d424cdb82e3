// The address manager: adding, bucket placement, eviction, promotion, selection and samples.
#include "net/addrman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addrman_test_util.h"
#include "net_test_sockets.h"
#include "support/command.h"
#include "util/clientversion.h"
#include "util/options.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "util/time.h"

using namespace nettest;

namespace {

void Parse(const std::vector<std::string>& vArgs)
{
    std::vector<const char*> argv{"pelmora-test"};
    for (const std::string& str : vArgs)
        argv.push_back(str.c_str());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Runs fn on a fresh thread with the "addrman" log category on, and gives what it logged.
template <typename Fn>
std::string LoggedWithAddrman(Fn fn)
{
    Parse({"-debug=addrman"});
    std::string strLog;
    {
        LogCapture log;
        fDebugLogging = true;
        std::thread(fn).join();
        strLog = log.Text();
    }
    Parse({});
    return strLog;
}

std::vector<std::string> Split(const std::string& str, char sep)
{
    std::vector<std::string> v;
    std::stringstream ss(str);
    std::string item;
    while (std::getline(ss, item, sep))
        v.push_back(item);
    return v;
}

CService Service(const std::string& strHost, int nPort)
{
    CService addr(strHost, nPort);
    EXPECT_TRUE(addr.IsValid()) << strHost;
    return addr;
}

// Addresses (one per /16, so each in its own group) whose new bucket for the source is the same
// (the first one's, given back): a new bucket that can be filled on purpose.
std::vector<CPeerAddress> AddressesForNewBucket(const CNetAddr& source, int& nBucket, size_t nCount,
                                                const std::vector<unsigned char>& vchKey,
                                                int64_t nTime)
{
    std::vector<CPeerAddress> v;
    for (int a = 1; a < 224 && v.size() < nCount; a++) {
        if (a == 10 || a == 127 || a == 169 || a == 172 || a == 192)
            continue;
        for (int b = 0; b < 256 && v.size() < nCount; b++) {
            CAddressRecord record(
                TestAddressManager::Peer(FormatString("%d.%d.1.1:20000", a, b), nTime), source);
            if (v.empty())
                nBucket = record.NewBucketIndex(vchKey, source);
            if (record.NewBucketIndex(vchKey, source) == nBucket)
                v.push_back(record);
        }
    }
    EXPECT_EQ(v.size(), nCount);
    return v;
}

}  // namespace

// Placement of every address in the new and tried tables, and the entry that each scripted
// sequence of draws selects, against an independent computation of the rules.
TEST(AddressManager, BucketsAndSelectionFollowAnIndependentComputation)
{
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommand("/usr/bin/python3 " PELMORA_TEST_DATA_DIR "/addrman_ref.py", fOk);
    ASSERT_TRUE(fOk) << strOut;

    std::unique_ptr<TestAddressManager> pman;
    std::vector<CService> vIds;  // address of each id
    std::map<int, std::set<int>> mapNewExpected;
    std::map<int, std::vector<int>> mapTriedExpected;
    std::map<CService, int> mapTriedBucket;
    int nSelections = 0;
    std::istringstream in(strOut);
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::istringstream fields(strLine);
        std::string strKind;
        fields >> strKind;
        if (strKind == "key") {
            std::string strHex;
            fields >> strHex;
            pman = std::make_unique<TestAddressManager>(DecodeHex(strHex));
        } else if (strKind == "now") {
            fields >> pman->nNow;
        } else if (strKind == "addr") {
            std::string strHost, strSource;
            int nPort = 0, nNew = 0, nTried = 0;
            int64_t nTime = 0;
            fields >> strHost >> nPort >> strSource >> nTime >> nNew >> nTried;
            CPeerAddress addr(Service(strHost, nPort));
            addr.nTime = static_cast<uint32_t>(nTime);
            const CNetAddr source(strSource);
            CAddressRecord record(addr, source);
            EXPECT_EQ(record.NewBucketIndex(pman->GetBucketKey()), nNew) << strLine;
            EXPECT_EQ(record.TriedBucketIndex(pman->GetBucketKey()), nTried) << strLine;
            ASSERT_TRUE(pman->AddOne(addr, source, 0)) << strLine;
            mapNewExpected[nNew].insert(static_cast<int>(vIds.size()));
            mapTriedBucket[addr] = nTried;
            vIds.push_back(addr);
        } else if (strKind == "good") {
            std::string strHost;
            int nPort = 0;
            int64_t nTime = 0;
            fields >> strHost >> nPort >> nTime;
            const CService addr = Service(strHost, nPort);
            pman->Script({0});  // where the search for its new bucket starts
            pman->MarkGood(addr, nTime);
            int nId = -1;
            CAddressRecord record;
            ASSERT_TRUE(pman->FindEntry(addr, record, &nId));
            EXPECT_TRUE(record.fTried);
            for (auto& [nBucket, setIds] : mapNewExpected)
                setIds.erase(nId);
            mapTriedExpected[mapTriedBucket[addr]].push_back(nId);
        } else if (strKind == "attempt") {
            std::string strHost;
            int nPort = 0;
            int64_t nTime = 0;
            fields >> strHost >> nPort >> nTime;
            pman->MarkAttempt(Service(strHost, nPort), nTime);
        } else if (strKind == "select") {
            if (nSelections == 0) {
                // Before the first selection: every bucket holds what the reference says.
                for (int n = 0; n < CAddressManager::NEW_BUCKET_COUNT; n++) {
                    const std::vector<int> vIdsIn = pman->NewBucketIds(n);
                    EXPECT_EQ(std::set<int>(vIdsIn.begin(), vIdsIn.end()), mapNewExpected[n])
                        << "new bucket " << n;
                }
                for (int n = 0; n < CAddressManager::TRIED_BUCKET_COUNT; n++)
                    EXPECT_EQ(pman->TriedBucketIds(n), mapTriedExpected[n]) << "tried bucket " << n;
                EXPECT_EQ(pman->GetTriedCount(), 12);
                EXPECT_EQ(pman->GetNewCount(), static_cast<int>(vIds.size()) - 12);
                pman->ExpectConsistent("after adding");
            }
            int nBias = 0, nPort = 0;
            std::string strDraws, strHost;
            fields >> nBias >> strDraws >> strHost >> nPort;
            std::vector<int> vDraws;
            for (const std::string& str : Split(strDraws, ','))
                vDraws.push_back(std::stoi(str));
            pman->Script(vDraws);
            const CPeerAddress selected = pman->SelectAddress(nBias);
            EXPECT_EQ(static_cast<const CService&>(selected), Service(strHost, nPort)) << strLine;
            EXPECT_EQ(pman->DrawsLeft(), 0u) << strLine;
            nSelections++;
        }
    }
    EXPECT_EQ(nSelections, 40);
    EXPECT_EQ(vIds.size(), 78u);
}

TEST(AddressManager, UnroutableAddressesAreRefused)
{
    TestAddressManager man;
    for (const char* psz : {"10.0.0.1:20000", "127.0.0.1:20000", "192.168.1.1:20000", "[::1]:20000",
                            "[fd00::1]:20000", "169.254.1.1:20000"}) {
        EXPECT_FALSE(man.AddOne(TestAddressManager::Peer(psz, man.nNow), CNetAddr("1.2.3.4")))
            << psz;
    }
    EXPECT_EQ(man.Size(), 0u);
    EXPECT_EQ(man.GetNewCount(), 0);
    const CPeerAddress none = man.SelectAddress(50);
    EXPECT_EQ(static_cast<const CService&>(none), CService());
    std::vector<CPeerAddress> vSample;
    man.GetAddrSample(vSample);
    EXPECT_TRUE(vSample.empty());
}

TEST(AddressManager, NewAddressIsLoggedAndItsTimeLoweredByThePenalty)
{
    TestAddressManager man;
    const CNetAddr source("5.6.7.8");
    bool fAdded = false;
    const std::string strLog = LoggedWithAddrman([&] {
        fAdded =
            man.AddOne(TestAddressManager::Peer("1.2.3.4:20000", man.nNow - 100), source, 7200);
    });
    EXPECT_TRUE(fAdded);
    EXPECT_EQ(strLog, "Added 1.2.3.4:20000 from 5.6.7.8: 0 tried, 1 new\n");
    CAddressRecord record;
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 7300));
    EXPECT_EQ(record.nRefCount, 1);
    EXPECT_EQ(record.addrSource, source);

    // A penalty larger than the time gives 0, not a wrapped time.
    EXPECT_TRUE(man.AddOne(TestAddressManager::Peer("2.3.4.5:20000", 100), source, 7200));
    ASSERT_TRUE(man.FindEntry(CNetAddr("2.3.4.5"), record));
    EXPECT_EQ(record.nTime, 0u);

    // Several at once are logged once.
    std::vector<CPeerAddress> vAddr = {TestAddressManager::Peer("3.4.5.6:20000", man.nNow),
                                       TestAddressManager::Peer("3.4.5.6:20000", man.nNow),
                                       TestAddressManager::Peer("10.1.1.1:20000", man.nNow),
                                       TestAddressManager::Peer("4.5.6.7:20000", man.nNow)};
    bool fAny = false;
    const std::string strManyLog = LoggedWithAddrman([&] { fAny = man.AddMany(vAddr, source, 0); });
    EXPECT_TRUE(fAny);
    EXPECT_EQ(strManyLog, "Added 2 addresses from 5.6.7.8: 0 tried, 4 new\n");
    EXPECT_FALSE(man.AddMany(vAddr, source, 0));
    man.ExpectConsistent();
}

TEST(AddressManager, AnAddressGainsFurtherBucketsEverLessOftenAndAtMostFour)
{
    TestAddressManager man;
    const CPeerAddress addr = TestAddressManager::Peer("50.60.70.80:20000", man.nNow - 86400 * 3);
    // Sources of distinct groups whose buckets for this address all differ.
    std::vector<CNetAddr> vSources;
    std::set<int> setBuckets;
    for (int a = 1; vSources.size() < 6; a++) {
        const CNetAddr source(FormatString("%d.9.9.9", a));
        if (!source.IsRoutable())
            continue;
        if (setBuckets.insert(CAddressRecord(addr, source).NewBucketIndex(man.GetBucketKey()))
                .second)
            vSources.push_back(source);
    }
    ASSERT_TRUE(man.AddOne(addr, vSources[0], 0));
    CAddressRecord record;
    // The same announcement again adds nothing and draws nothing.
    man.TakeAskedRanges();
    EXPECT_FALSE(man.AddOne(addr, vSources[1], 0));
    EXPECT_TRUE(man.TakeAskedRanges().empty());
    ASSERT_TRUE(man.FindEntry(addr, record));
    EXPECT_EQ(record.nRefCount, 1);

    // Later announcements from elsewhere: with n buckets held, a further one needs a draw of 0
    // from 2^n.
    struct Step
    {
        int nDraw;           // the scripted draw, or -1 when none may be asked
        int nExpectedRange;  // 2^n
        int nRefsAfter;
    };
    const Step steps[] = {
        {1, 2, 1},                         // 1 in 2 turned down
        {0, 2, 2},                         // accepted: a second bucket
        {3, 4, 2},                         // 1 in 4: turned down
        {0, 4, 3}, {0, 8, 4}, {-1, 0, 4},  // four is the most: not even a draw
    };
    int64_t nTime = addr.nTime;
    int nSource = 1;
    for (const Step& step : steps) {
        nTime += 2 * 86400;  // newer than the entry by more than the update interval
        CPeerAddress later = addr;
        later.nTime = static_cast<uint32_t>(nTime);
        if (step.nDraw >= 0)
            man.Script({step.nDraw});
        man.TakeAskedRanges();
        EXPECT_FALSE(man.AddOne(later, vSources[nSource], 3600));
        const std::vector<int> vAsked = man.TakeAskedRanges();
        if (step.nDraw >= 0) {
            EXPECT_EQ(vAsked, std::vector<int>{step.nExpectedRange});
        } else {
            EXPECT_TRUE(vAsked.empty());
        }
        ASSERT_TRUE(man.FindEntry(addr, record));
        EXPECT_EQ(record.nRefCount, step.nRefsAfter);
        // The time follows the announcement, less the penalty.
        EXPECT_EQ(record.nTime, static_cast<uint32_t>(nTime - 3600));
        if (step.nRefsAfter > 1 && step.nDraw == 0)
            nSource++;
        man.ExpectConsistent();
    }
    EXPECT_EQ(man.Size(), 1u);
    EXPECT_EQ(man.GetNewCount(), 1);
}

TEST(AddressManager, AnotherPortUpdatesTheEntryButIsNotMarked)
{
    TestAddressManager man;
    const CNetAddr source("5.6.7.8");
    CPeerAddress first = TestAddressManager::Peer("1.2.3.4:20000", man.nNow - 100000);
    first.nServiceBits = 1;
    ASSERT_TRUE(man.AddOne(first, source));
    CPeerAddress other = TestAddressManager::Peer("1.2.3.4:30000", man.nNow - 10);
    other.nServiceBits = 4;
    EXPECT_FALSE(man.AddOne(other, source));
    CAddressRecord record;
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_EQ(record.GetPort(), 20000);
    EXPECT_EQ(record.nServiceBits, 5u);
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 10));
    EXPECT_EQ(man.Size(), 1u);

    // An announcement without a time only adds its services.
    CPeerAddress timeless = TestAddressManager::Peer("1.2.3.4:20000", 0);
    timeless.nServiceBits = 8;
    EXPECT_FALSE(man.AddOne(timeless, source));
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_EQ(record.nServiceBits, 13u);
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 10));

    const CService otherPort("1.2.3.4:30000");
    man.MarkGood(otherPort, man.nNow);
    man.MarkAttempt(otherPort, man.nNow);
    man.MarkConnected(otherPort, man.nNow + 5000);
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_FALSE(record.fTried);
    EXPECT_EQ(record.nAttemptCount, 0);
    EXPECT_EQ(record.nLastAttemptTime, 0);
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 10));

    // With its own port they act.
    const CService ownPort("1.2.3.4:20000");
    man.MarkAttempt(ownPort, man.nNow - 50);
    man.MarkAttempt(ownPort, man.nNow - 40);
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_EQ(record.nAttemptCount, 2);
    EXPECT_EQ(record.nLastAttemptTime, man.nNow - 40);
    man.MarkConnected(ownPort, man.nNow - 10 + 1200);  // not more than 1200 s newer: kept
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 10));
    man.MarkConnected(ownPort, man.nNow - 10 + 1201);
    ASSERT_TRUE(man.FindEntry(CNetAddr("1.2.3.4"), record));
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 10 + 1201));
}

TEST(AddressManager, AFullNewBucketGivesUpAWorthlessEntryFirstElseTheOldestOfFourPicks)
{
    const CNetAddr source("9.8.7.6");
    for (const bool fWorthless : {true, false}) {
        TestAddressManager man;
        int nBucket = -1;
        std::vector<CPeerAddress> vAddr =
            AddressesForNewBucket(source, nBucket, 65, man.GetBucketKey(), 0);
        for (size_t i = 0; i < 64; i++) {
            // Distinct ages, none worthless (all seen within the last 30 days).
            vAddr[i].nTime = static_cast<uint32_t>(man.nNow - 1000 - 100 * static_cast<int>(i));
        }
        if (fWorthless) {
            vAddr[5].nTime = static_cast<uint32_t>(man.nNow - 31 * 86400);  // too old
            vAddr[9].nTime = static_cast<uint32_t>(man.nNow + 700);         // from the future
        }
        for (size_t i = 0; i < 64; i++)
            ASSERT_TRUE(man.AddOne(vAddr[i], source)) << i;
        ASSERT_EQ(man.NewBucketIds(nBucket).size(), 64u);

        vAddr[64].nTime = static_cast<uint32_t>(man.nNow);
        size_t nGone = 0;
        if (fWorthless) {
            nGone = 5;  // the first worthless one in id order
        } else {
            // Picks at positions 3, 40, 40 and 12: of ids 3, 12, 40 the oldest is 40.
            man.Script({3, 40, 40, 12});
            nGone = 40;
        }
        ASSERT_TRUE(man.AddOne(vAddr[64], source));
        EXPECT_EQ(man.DrawsLeft(), 0u);
        CAddressRecord record;
        EXPECT_FALSE(man.FindEntry(vAddr[nGone], record)) << fWorthless;
        EXPECT_TRUE(man.FindEntry(vAddr[64], record));
        EXPECT_EQ(man.NewBucketIds(nBucket).size(), 64u);
        EXPECT_EQ(man.Size(), 64u);
        EXPECT_EQ(man.GetNewCount(), 64);
        man.ExpectConsistent(fWorthless ? "worthless" : "oldest");
    }
}

TEST(AddressManager, WorthlessAndChanceRules)
{
    const int64_t nNow = 1700000000;
    struct Case
    {
        int64_t nTimeAgo;      // nTime = now - this
        int64_t nLastTryAgo;   // -1: never tried
        int64_t nLastGoodAgo;  // -1: never good
        int nAttempts;
        bool fWorthless;
        double fChance;
    };
    const Case cases[] = {
        {0, -1, -1, 0, false, 1.0},
        {600, -1, -1, 0, false, 0.5},
        {1800, -1, -1, 0, false, 0.25},
        {-601, -1, -1, 0, true, 1.0},    // from the future
        {-601, 60, -1, 0, false, 0.01},  // ... but tried within the minute
        {30 * 86400 + 1, -1, -1, 0, true, 600.0 / (600.0 + 30 * 86400 + 1)},
        {30 * 86400, -1, -1, 0, false, 600.0 / (600.0 + 30 * 86400)},
        {0, 700, -1, 3, true, 0.66 * 0.66 * 0.66},  // three failures, never a success
        {0, 700, 100, 3, false, 0.66 * 0.66 * 0.66},
        {0, 700, 8 * 86400, 10, true, std::pow(0.66, 8)},  // capped at eight
        {0, 700, 6 * 86400, 10, false, std::pow(0.66, 8)},
        {0, 599, -1, 1, false, 0.01 * 0.66},  // tried within ten minutes
        {0, -600, -1, 0, false, 0.01},        // a last try in the future counts as recent
    };
    for (const Case& c : cases) {
        CAddressRecord record;
        record.nTime = static_cast<uint32_t>(nNow - c.nTimeAgo);
        record.nLastAttemptTime = c.nLastTryAgo == -1 ? 0 : nNow - c.nLastTryAgo;
        record.nLastGood = c.nLastGoodAgo == -1 ? 0 : nNow - c.nLastGoodAgo;
        record.nAttemptCount = c.nAttempts;
        EXPECT_EQ(record.IsWorthless(nNow), c.fWorthless) << c.nTimeAgo << " " << c.nAttempts;
        EXPECT_NEAR(record.SelectionChance(nNow), c.fChance, 1e-12)
            << c.nTimeAgo << " " << c.nAttempts;
    }
    CAddressRecord never;
    never.nTime = 0;
    EXPECT_TRUE(never.IsWorthless(nNow));
}

TEST(AddressManager, MarkGoodMovesToTriedAndAFullTriedBucketSendsAVictimBack)
{
    TestAddressManager man;
    const std::vector<unsigned char> vchKey = man.GetBucketKey();
    // 65 addresses of one /16 whose tried bucket is the same.
    std::vector<CPeerAddress> vAddr;
    int nTriedBucket = -1;
    for (int c = 0; c < 256 && vAddr.size() < 65; c++) {
        for (int d = 1; d < 255 && vAddr.size() < 65; d++) {
            const CPeerAddress addr =
                TestAddressManager::Peer(FormatString("33.44.%d.%d:20000", c, d), man.nNow);
            const int n = CAddressRecord(addr, CNetAddr()).TriedBucketIndex(vchKey);
            if (nTriedBucket < 0)
                nTriedBucket = n;
            if (n == nTriedBucket)
                vAddr.push_back(addr);
        }
    }
    ASSERT_EQ(vAddr.size(), 65u);
    // Sources spread them over many new buckets.
    for (size_t i = 0; i < vAddr.size(); i++)
        ASSERT_TRUE(man.AddOne(vAddr[i], CNetAddr(FormatString("%d.1.1.1", 1 + (i % 9)))));

    std::string strLog = LoggedWithAddrman([&] {
        man.Script({0});
        man.MarkGood(vAddr[0], man.nNow - 5000);
    });
    EXPECT_EQ(strLog, "Moving " + vAddr[0].ToString() + " to tried\n");
    CAddressRecord record;
    ASSERT_TRUE(man.FindEntry(vAddr[0], record));
    EXPECT_TRUE(record.fTried);
    EXPECT_EQ(record.nRefCount, 0);
    EXPECT_EQ(record.nLastGood, man.nNow - 5000);
    EXPECT_EQ(record.nLastAttemptTime, man.nNow - 5000);
    EXPECT_EQ(record.nTime, static_cast<uint32_t>(man.nNow - 5000));

    // Good again: only the times and the attempts change, nothing is drawn or logged.
    man.MarkAttempt(vAddr[0], man.nNow - 100);
    man.TakeAskedRanges();
    strLog = LoggedWithAddrman([&] { man.MarkGood(vAddr[0], man.nNow - 50); });
    EXPECT_EQ(strLog, "");
    EXPECT_TRUE(man.TakeAskedRanges().empty());
    ASSERT_TRUE(man.FindEntry(vAddr[0], record));
    EXPECT_EQ(record.nAttemptCount, 0);
    EXPECT_EQ(record.nLastGood, man.nNow - 50);

    // Fill the tried bucket; entry i was last good at now - 10000 + i.
    for (size_t i = 1; i < 64; i++) {
        man.Script({static_cast<int>(i % 256)});
        man.MarkGood(vAddr[i], man.nNow - 10000 + static_cast<int64_t>(i));
    }
    ASSERT_EQ(man.TriedBucketIds(nTriedBucket).size(), 64u);
    EXPECT_EQ(man.GetTriedCount(), 64);
    man.ExpectConsistent("tried bucket full");

    // The 65th: positions 0-3 swapped with 10, 5, 60 and 3, so the ids at 0-3 are those that
    // stood at 10, 5, 60 and 3; of them the longest without success (the lowest last-good time)
    // goes back to the new table and the newcomer takes its place.
    // Bucket position p holds vAddr[p] (the first was good last, the others in order), so the
    // picks are vAddr[10], [5], [60] and [3], and the victim is vAddr[3], brought to position 3.
    std::vector<int> vSwapped = man.TriedBucketIds(nTriedBucket);
    const int draws[4] = {10, 5 - 1, 60 - 2, 3 - 3};  // j = k + draw
    for (int k = 0; k < 4; k++)
        std::swap(vSwapped[k + draws[k]], vSwapped[k]);
    const int nVictimPos = 3;
    const CService victim = vAddr[3];
    man.Script({0, draws[0], draws[1], draws[2], draws[3]});
    man.MarkGood(vAddr[64], man.nNow);
    EXPECT_EQ(man.DrawsLeft(), 0u);
    int nNewId = -1;
    ASSERT_TRUE(man.FindEntry(vAddr[64], record, &nNewId));
    EXPECT_TRUE(record.fTried);
    std::vector<int> vExpected = vSwapped;
    vExpected[nVictimPos] = nNewId;
    EXPECT_EQ(man.TriedBucketIds(nTriedBucket), vExpected);
    ASSERT_TRUE(man.FindEntry(victim, record));
    EXPECT_FALSE(record.fTried);
    EXPECT_EQ(record.nRefCount, 1);
    EXPECT_EQ(man.GetTriedCount(), 64);
    EXPECT_EQ(man.GetNewCount(), 1);
    EXPECT_EQ(man.Size(), 65u);
    man.ExpectConsistent("after the victim went back");
}

TEST(AddressManager, SelectionFromOneTableAndAnEmptyManager)
{
    TestAddressManager man;
    EXPECT_EQ(static_cast<const CService&>(man.SelectAddress(0)), CService());
    for (int i = 0; i < 30; i++) {
        const CPeerAddress addr =
            TestAddressManager::Peer(FormatString("%d.2.3.4:20000", 40 + i), man.nNow);
        ASSERT_TRUE(man.AddOne(addr, CNetAddr("8.8.8.8")));
        man.MarkGood(addr, man.nNow - 3600);
    }
    ASSERT_EQ(man.GetTriedCount(), 30);
    ASSERT_EQ(man.GetNewCount(), 0);
    for (const int nBias : {0, 50, 99, 100}) {
        // Even a bias that asks only for the empty new table gets a tried entry.
        for (int n = 0; n < 20; n++) {
            CAddressRecord record;
            ASSERT_TRUE(man.FindEntry(man.SelectAddress(nBias), record));
            EXPECT_TRUE(record.fTried);
        }
    }
    // Only new entries: any bias, even 0, gives a new one.
    TestAddressManager fresh;
    ASSERT_TRUE(
        fresh.AddOne(TestAddressManager::Peer("7.7.7.7:20000", fresh.nNow), CNetAddr("8.8.8.8")));
    for (const int nBias : {0, 50, 100})
        EXPECT_EQ(static_cast<const CService&>(fresh.SelectAddress(nBias)),
                  CService("7.7.7.7:20000"));
}

TEST(AddressManager, SampleIsTwentyThreePercentAtMostTwentyFiveHundred)
{
    struct Case
    {
        int nAdd;
        size_t nMinSize;
        size_t nSample;  // 0: 23 percent of the size
    };
    const Case cases[] = {{4, 4, 0}, {100, 100, 0}, {12000, 10870, 2500}};
    for (const Case& c : cases) {
        TestAddressManager man;
        std::vector<CPeerAddress> vAddr;
        for (int i = 0; i < c.nAdd; i++) {
            const int a = 1 + (i / 65536) % 100, b = (i / 256) % 256, d = i % 256;
            vAddr.push_back(TestAddressManager::Peer(
                FormatString("%d.%d.%d.%d:20000", 11 + a, b, d, 1 + a), man.nNow - i));
        }
        for (size_t i = 0; i < vAddr.size(); i++)
            (void)man.AddOne(vAddr[i], CNetAddr(FormatString("%d.1.1.1", 1 + i % 200)));
        ASSERT_GE(man.Size(), c.nMinSize);
        std::vector<CPeerAddress> vSample;
        man.GetAddrSample(vSample);
        const size_t nExpected = c.nSample ? c.nSample : 23 * man.Size() / 100;
        EXPECT_EQ(vSample.size(), nExpected) << c.nAdd;
        std::set<CService> setSeen;
        for (const CPeerAddress& addr : vSample) {
            CAddressRecord record;
            EXPECT_TRUE(man.FindEntry(addr, record));
            EXPECT_TRUE(setSeen.insert(addr).second) << "drawn twice: " << addr.ToString();
        }
        man.ExpectConsistent("after sampling");
    }
}

TEST(AddressManager, ManyOperationsKeepEveryInvariant)
{
    // A long mixed run with a seeded random source: the tables stay consistent throughout.
    TestAddressManager man;
    std::mt19937 rng(7);
    std::vector<CService> vKnown;
    for (int step = 0; step < 20000; step++) {
        const int nOp = static_cast<int>(rng() % 10);
        if (nOp < 6 || vKnown.empty()) {
            // Few groups and sources, so buckets fill and evict.
            const std::string strAddr =
                FormatString("%d.%d.%d.%d:%d", 20 + rng() % 8, rng() % 4, rng() % 256,
                             1 + rng() % 250, 20000 + rng() % 3);
            CPeerAddress addr = TestAddressManager::Peer(strAddr, man.nNow - rng() % 4000000);
            if (man.AddOne(addr, CNetAddr(FormatString("%d.0.0.1", 1 + rng() % 3)),
                           rng() % 2 ? 0 : 7200))
                vKnown.push_back(addr);
        } else if (nOp < 8) {
            man.MarkGood(vKnown[rng() % vKnown.size()], man.nNow - rng() % 100000);
        } else if (nOp < 9) {
            man.MarkAttempt(vKnown[rng() % vKnown.size()], man.nNow - rng() % 1000);
        } else {
            (void)man.SelectAddress(static_cast<int>(rng() % 100));
        }
        if (step % 2000 == 0)
            man.ExpectConsistent("during the run");
    }
    man.ExpectConsistent("after the run");
    EXPECT_GT(man.GetTriedCount(), 0);
    EXPECT_GT(man.GetNewCount(), 0);
}

TEST(AddressManager, ThreadsAddingSelectingAndSavingAtOnceLeaveItConsistent)
{
    // The message thread adds and marks, the connection thread selects and tries, the dump
    // thread writes the payload, and log lines read the size without the lock.
    CAddressManager man(TestAddressManager::DefaultKey());
    std::atomic<bool> fStop{false};
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 2; t++) {
        vThreads.emplace_back([&man, t] {
            for (int i = 0; i < 3000; i++) {
                const CPeerAddress addr = TestAddressManager::Peer(
                    FormatString("%d.%d.%d.1:20000", 30 + t, i / 200, i % 200), GetUnixTime());
                (void)man.AddOne(addr, CNetAddr(FormatString("%d.1.1.1", 1 + i % 20)), 600);
                if (i % 5 == 0)
                    man.MarkGood(addr, GetUnixTime());
            }
        });
    }
    vThreads.emplace_back([&man, &fStop] {
        while (!fStop) {
            const CPeerAddress addr = man.SelectAddress(50);
            man.MarkAttempt(addr, GetUnixTime());
            std::vector<CPeerAddress> vSample;
            man.GetAddrSample(vSample);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    vThreads.emplace_back([&man, &fStop] {
        while (!fStop) {
            CDataStream ss(SerTypeDisk, CLIENT_VERSION);
            ss << man;
            EXPECT_GE(ss.size(), 1u + 33 + 12 + 256 * 4);
            (void)man.Size();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    vThreads[0].join();
    vThreads[1].join();
    fStop = true;
    vThreads[2].join();
    vThreads[3].join();
    std::string strProblem;
    EXPECT_TRUE(man.CheckConsistency(strProblem)) << strProblem;
    EXPECT_GT(man.Size(), 3000u);
    EXPECT_GT(man.GetTriedCount(), 500);
}
