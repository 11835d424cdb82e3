// The masternode messages "vmee", "vmeep", "mvote" and "vmeg" against a capturing peer, on a real
// test chain that holds a 50,000-coin collateral: payloads and signatures from the independent
// writer, the failure table of the handler (log line, misbehaviour, nothing stored), the time
// boundaries under the override clock, the refresh, relay and request rules.
#include <gtest/gtest.h>

#include <functional>

#include "chain/blockfile.h"
#include "masternode/activemasternode.h"
#include "masternode/chainsync.h"
#include "masternode/masternodeman.h"
#include "masternode/masternodepayments.h"
#include "masternode/mnmessages.h"
#include "masternode/signer.h"
#include "mnwire.h"
#include "protocol/protocol_fixture.h"
#include "script/standard.h"
#include "support/masternodetestpeer.h"
#include "testonly/testresets.h"
#include "validation/txbuild.h"
#include "wallet/wallet.h"

namespace {

using mnwire::SECRET_A;
using mnwire::SECRET_B;

class MasternodeMessagesTest : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        ResetChainSyncedForTests();
        masternodeMan.Clear();
        keyA = mnwire::MakeTestKey(SECRET_A);
        keyB = mnwire::MakeTestKey(SECRET_B);
        // A coinbase to key 1, matured, then spent into the collateral (output 0, to key A) and
        // change (output 1, to key A as well, of another value).
        CBlock first =
            WorkBlock(Tip(), {}, {CTxOut(60000 * COIN, txbuild::PayToKey(txbuild::Key(1)))});
        Seal(first);
        ASSERT_TRUE(Mine(first));
        const CTransaction coinbase = first.vtx[0];
        for (int i = 0; i < 10; i++)
            ASSERT_TRUE(Mine());
        const CPubKey pubkeyA(DecodeHex(keyA.strPubKeyHex));
        const CScript scriptA = BuildScriptForDestination(CTxDestination(pubkeyA.GetKeyId()));
        CTransaction tx = txbuild::Spend(
            {COutPoint(coinbase.GetHash(), 0)},
            {CTxOut(50000 * COIN, scriptA), CTxOut(9999 * COIN, scriptA)}, Tip()->nTime + 64);
        txbuild::SignAll(tx, {&coinbase});
        CBlock holding = WorkBlock(Tip(), {tx});
        Seal(holding);
        ASSERT_TRUE(Mine(holding));
        txidCollateral = tx.GetHash();
        nHoldingHeight = Tip()->nHeight;
        for (int i = 0; i < 14; i++)
            ASSERT_TRUE(Mine());
        pfrom = NewHandshakenPeer(true, "127.0.0.1:30001");
        pother = NewHandshakenPeer(false, "127.0.0.1:30002");
        LOCK(cs_main);
        InitNodeChainState(pfrom->id, "peer");
        InitNodeChainState(pother->id, "other");
    }
    void TearDown() override
    {
        localMasternode.Reset();
        fMasternodeMode = false;
        masternodeMan.Clear();
        ResetChainSyncedForTests();
        ProtocolTest::TearDown();
    }

    // Work block on the tip (default: pays key 1), then the clock just after it.
    bool Mine(CBlock block = CBlock())
    {
        if (block.vtx.empty()) {
            block = WorkBlock(Tip());
            Seal(block);
        }
        const bool fAccepted = Process(block);
        HoldClockAtTip();
        return fAccepted;
    }

    static int64_t Now() { return GetUnixTime(); }

    struct Announcement
    {
        std::string strIp = "1.2.3.4";
        int nPort = 20000;
        uint32_t n = 0;
        std::string strScriptSig;
        int64_t sigTime = 0;
        std::string strSigner = SECRET_A;
        std::string strPubKey;   // default: key A
        std::string strPubKey2;  // default: key B
        int nCount = -1;
        int nCurrent = -1;
        int64_t nLastSeen = 0;
        int nProtocol = 95605;
        std::string strDonation;
        std::string strDonationText;
        int nPercent = 0;
    };

    std::string Payload(const Announcement& a) const
    {
        return mnwire::Reference(
                   "{\"kind\": \"vmee\", \"secret\": \"" + a.strSigner + "\", \"ip\": \"" +
                   a.strIp + "\", \"port\": " + std::to_string(a.nPort) + ", \"prevhash\": \"" +
                   txidCollateral.ToString() + "\", \"n\": " + std::to_string(a.n) +
                   ", \"scriptsig\": \"" + a.strScriptSig +
                   "\", \"sigtime\": " + std::to_string(a.sigTime) + ", \"pubkey\": \"" +
                   (a.strPubKey.empty() ? keyA.strPubKeyHex : a.strPubKey) + "\", \"pubkey2\": \"" +
                   (a.strPubKey2.empty() ? keyB.strPubKeyHex : a.strPubKey2) + "\", \"count\": " +
                   std::to_string(a.nCount) + ", \"current\": " + std::to_string(a.nCurrent) +
                   ", \"lastseen\": " + std::to_string(a.nLastSeen) +
                   ", \"protocol\": " + std::to_string(a.nProtocol) + ", \"donation\": \"" +
                   a.strDonation + "\", \"donationtext\": \"" + a.strDonationText +
                   "\", \"percent\": " + std::to_string(a.nPercent) + "}")
            .at("payload");
    }

    std::string PingPayload(int64_t sigTime, bool fStop, const std::string& strIp = "1.2.3.4",
                            const std::string& strSecret = SECRET_B) const
    {
        return mnwire::Reference(
                   "{\"kind\": \"vmeep\", \"secret\": \"" + strSecret + "\", \"ip\": \"" + strIp +
                   "\", \"port\": 20000, \"prevhash\": \"" + txidCollateral.ToString() +
                   "\", \"n\": 0, \"sigtime\": " + std::to_string(sigTime) +
                   ", \"stop\": " + (fStop ? "true" : "false") + "}")
            .at("payload");
    }

    std::string VotePayload(int nChoice, const std::string& strSecret = SECRET_B) const
    {
        return mnwire::Reference("{\"kind\": \"mvote\", \"secret\": \"" + strSecret +
                                 "\", \"prevhash\": \"" + txidCollateral.ToString() +
                                 "\", \"n\": 0, \"choice\": " + std::to_string(nChoice) + "}")
            .at("payload");
    }

    // The handler's log while it takes the message from pfrom.
    std::string Send(const std::string& strCommand, const std::string& strPayloadHex,
                     CNode* pnode = nullptr)
    {
        CDataStream ss = mnwire::StreamOf(strPayloadHex);
        return txbuild::LoggedBy(
            [&] { masternodeMan.ProcessMessage(pnode ? pnode : pfrom, strCommand, ss); });
    }

    static void ResetScores(std::initializer_list<CNode*> vNodes)
    {
        LOCK(cs_main);
        for (CNode* pnode : vNodes)
            mapNodeChainState[pnode->id].nMisbehaviourScore = 0;
    }

    // The 15th confirmation, then the collateral's masternode announced and listed.
    void ListCollateral()
    {
        ASSERT_TRUE(Mine());
        Announcement a;
        a.sigTime = Now() - 10;
        (void)Send("vmee", Payload(a));
        ASSERT_EQ(masternodeMan.Size(), 1);
    }

    // Runs f on the listed record of the collateral.
    template <typename F>
    void WithEntry(F f)
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeEntry* pentry =
            CMasternodeTestPeer::Lookup(masternodeMan, CTxIn(txidCollateral, 0));
        ASSERT_NE(pentry, nullptr);
        f(*pentry);
    }

    mnwire::TestKey keyA;
    mnwire::TestKey keyB;
    uint256 txidCollateral;
    int nHoldingHeight = 0;
    CNode* pfrom = nullptr;
    CNode* pother = nullptr;
};

TEST_F(MasternodeMessagesTest, AnnouncementFailureTable)
{
    ASSERT_TRUE(IsChainSynced());
    // At depth 14 the collateral costs 20; every other case below runs at depth 15.
    Announcement a;
    a.sigTime = Now();
    std::string strLog = Send("vmee", Payload(a));
    EXPECT_NE(strLog.find("vmee - Input must have least 15 confirmations\n"), std::string::npos)
        << strLog;
    EXPECT_EQ(Score(pfrom), 20);
    EXPECT_EQ(masternodeMan.Size(), 0);
    ASSERT_TRUE(Mine());
    int64_t nFifteenth = 0;
    {
        LOCK(cs_main);
        nFifteenth = BlockIndexAtHeight(nHoldingHeight + 14)->GetBlockTime();
    }

    struct Case
    {
        const char* pszName;
        Announcement a;
        const char* pszLog;
        int nScore;
    };
    const auto With = [&](auto f) {
        Announcement c;
        c.sigTime = Now();
        f(c);
        return c;
    };
    const Case cases[] = {
        {"signed too far ahead", With([&](Announcement& c) { c.sigTime = Now() + 3601; }),
         "vmee - Signature rejected, too far into the future CTxIn(", 0},
        {"percentage -1", With([](Announcement& c) { c.nPercent = -1; }),
         "vmee - donation percentage out of range -1\n", 0},
        {"percentage 101", With([](Announcement& c) { c.nPercent = 101; }),
         "vmee - donation percentage out of range 101\n", 0},
        {"old protocol", With([](Announcement& c) { c.nProtocol = 95049; }),
         "protocol version 95049\n", 0},
        {"script in the input", With([](Announcement& c) { c.strScriptSig = "51"; }),
         "vmee - Ignore Not Empty ScriptSig ", 0},
        {"signed by another key", With([](Announcement& c) { c.strSigner = SECRET_B; }),
         "vmee - Got bad masternode address signature\n", 100},
        {"collateral of another key", With([&](Announcement& c) {
             c.strSigner = SECRET_B;
             c.strPubKey = keyB.strPubKeyHex;
         }),
         "vmee - Got mismatched pubkey and vin\n", 100},
        {"collateral only at another index", With([](Announcement& c) { c.n = 1; }),
         "vmee - Got mismatched pubkey and vin\n", 0},
        {"signed before the 15th confirmation",
         With([&](Announcement& c) { c.sigTime = nFifteenth - 1; }), "vmee - Bad sigTime ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ResetScores({pfrom});
        (void)Sent(pother);
        strLog = Send("vmee", Payload(c.a));
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        EXPECT_EQ(Score(pfrom), c.nScore);
        EXPECT_EQ(masternodeMan.Size(), 0);
        EXPECT_TRUE(Sent(pother).empty());
    }
}

// A collateral is exactly 50,000 coins to the announced key: one unit more or less is no
// collateral (100 points, as for a key that does not own it), the exact sum passes that check and
// meets the next, the depth, in the same young block.
TEST_F(MasternodeMessagesTest, ACollateralOfOneUnitMoreOrLessIsNoCollateral)
{
    std::vector<CTransaction> vFunding;
    for (int i = 0; i < 3; i++) {
        CBlock funding =
            WorkBlock(Tip(), {}, {CTxOut(60000 * COIN, txbuild::PayToKey(txbuild::Key(1)))});
        Seal(funding);
        ASSERT_TRUE(Mine(funding));
        vFunding.push_back(funding.vtx[0]);
    }
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(Mine());
    const CScript scriptA =
        BuildScriptForDestination(CTxDestination(CPubKey(DecodeHex(keyA.strPubKeyHex)).GetKeyId()));
    struct Case
    {
        CAmount nValue;
        const char* pszLog;
        int nScore;
    };
    const Case cases[] = {
        {50000 * COIN + 1, "vmee - Got mismatched pubkey and vin\n", 100},
        {50000 * COIN - 1, "vmee - Got mismatched pubkey and vin\n", 100},
        {50000 * COIN, "vmee - Input must have least 15 confirmations\n", 20},
    };
    std::vector<CTransaction> vCollaterals;
    for (size_t i = 0; i < 3; i++) {
        CTransaction tx = txbuild::Spend({COutPoint(vFunding[i].GetHash(), 0)},
                                         {CTxOut(cases[i].nValue, scriptA),
                                          CTxOut(9999 * COIN, txbuild::PayToKey(txbuild::Key(1)))},
                                         Tip()->nTime + 64);
        txbuild::SignAll(tx, {&vFunding[i]});
        vCollaterals.push_back(tx);
    }
    CBlock holding = WorkBlock(Tip(), vCollaterals);
    Seal(holding);
    ASSERT_TRUE(Mine(holding));
    for (size_t i = 0; i < 3; i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.nValue));
        ResetScores({pfrom});
        txidCollateral = vCollaterals[i].GetHash();
        Announcement a;
        a.sigTime = Now();
        const std::string strLog = Send("vmee", Payload(a));
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        EXPECT_EQ(Score(pfrom), c.nScore);
        EXPECT_EQ(masternodeMan.Size(), 0);
    }
}

// 95050 is the oldest protocol an announcement may name: listed at it, dropped one below.
TEST_F(MasternodeMessagesTest, AnnouncementAtTheOldestProtocolIsListed)
{
    ASSERT_TRUE(Mine());
    struct Case
    {
        int nProtocol;
        bool fListed;
    };
    for (const Case& c : {Case{95049, false}, Case{95050, true}}) {
        SCOPED_TRACE(c.nProtocol);
        masternodeMan.Clear();
        ResetScores({pfrom});
        Announcement a;
        a.sigTime = Now();
        a.nProtocol = c.nProtocol;
        const std::string strLog = Send("vmee", Payload(a));
        EXPECT_EQ(Score(pfrom), 0);
        ASSERT_EQ(masternodeMan.Size(), c.fListed ? 1 : 0) << strLog;
        EXPECT_EQ(strLog.find("ignoring outdated masternode") == std::string::npos, c.fListed)
            << strLog;
        if (c.fListed)
            WithEntry([](CMasternodeEntry& e) { EXPECT_EQ(e.nProtocolVersion, 95050); });
    }
}

// Collaterals younger than the fixture's: the block of their 15th confirmation is not there yet.
TEST_F(MasternodeMessagesTest, AYoungCollateralCostsTwentyWhateverItsDepth)
{
    CBlock funding =
        WorkBlock(Tip(), {}, {CTxOut(60000 * COIN, txbuild::PayToKey(txbuild::Key(1)))});
    Seal(funding);
    ASSERT_TRUE(Mine(funding));
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(Mine());
    const CScript scriptA =
        BuildScriptForDestination(CTxDestination(CPubKey(DecodeHex(keyA.strPubKeyHex)).GetKeyId()));
    CTransaction tx = txbuild::Spend({COutPoint(funding.vtx[0].GetHash(), 0)},
                                     {CTxOut(50000 * COIN, scriptA)}, Tip()->nTime + 64);
    txbuild::SignAll(tx, {&funding.vtx[0]});
    CBlock holding = WorkBlock(Tip(), {tx});
    Seal(holding);
    ASSERT_TRUE(Mine(holding));
    txidCollateral = tx.GetHash();

    struct Case
    {
        int nDepth;
        bool fTipCoinbase;  // the tip block's own coinbase, which pays key 1, not key A
        const char* pszLog;
        int nScore;
    };
    // clang-format off
    const Case cases[] = {
        {0, false, "vmee - Input must have least 15 confirmations\n", 20},
        {0, true, "vmee - Got mismatched pubkey and vin\n", 100},
        {1, false, "vmee - Input must have least 15 confirmations\n", 20},
        {13, false, "vmee - Input must have least 15 confirmations\n", 20},
        {13, true, "vmee - Got mismatched pubkey and vin\n", 100},
    };
    // clang-format on
    int nDepth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nDepth) + (c.fTipCoinbase ? " tip coinbase" : ""));
        for (; nDepth < c.nDepth; nDepth++)
            ASSERT_TRUE(Mine());
        ResetScores({pfrom});
        (void)Sent(pother);
        Announcement a;
        a.sigTime = Now();
        const uint256 txidYoung = txidCollateral;
        if (c.fTipCoinbase) {
            LOCK(cs_main);
            CBlock tip;
            ASSERT_TRUE(ReadBlockFromDisk(tip, pentryBest));
            txidCollateral = tip.vtx[0].GetHash();
        }
        const std::string strLog = Send("vmee", Payload(a));
        txidCollateral = txidYoung;
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        EXPECT_EQ(Score(pfrom), c.nScore);
        EXPECT_EQ(masternodeMan.Size(), 0);
        EXPECT_TRUE(Sent(pother).empty());
    }
}

TEST_F(MasternodeMessagesTest, NewAnnouncementIsStoredAndRelayedFromAPublicServiceOnly)
{
    ASSERT_TRUE(Mine());
    struct Case
    {
        const char* pszIp;
        bool fRelayed;
    };
    for (const Case& c :
         {Case{"127.0.0.1", false}, Case{"192.168.1.5", false}, Case{"1.2.3.4", true}}) {
        SCOPED_TRACE(c.pszIp);
        masternodeMan.Clear();
        (void)Sent(pother);
        Announcement a;
        a.strIp = c.pszIp;
        // The edge of the signing window still passes.
        a.sigTime = Now() + 3600;
        const std::string strPayload = Payload(a);
        (void)Send("vmee", strPayload);
        EXPECT_EQ(Score(pfrom), 0);
        ASSERT_EQ(masternodeMan.Size(), 1);
        WithEntry([&](CMasternodeEntry& e) {
            EXPECT_EQ(e.addr.ToString(), std::string(c.pszIp) + ":20000");
            EXPECT_EQ(e.pubkey2.GetKeyId(), CPubKey(DecodeHex(keyB.strPubKeyHex)).GetKeyId());
            EXPECT_EQ(e.nLastSeen, Now());  // 0 announced: now
        });
        const auto sent = Sent(pother);
        EXPECT_EQ(sent.size(), c.fRelayed ? 1u : 0u);
        if (c.fRelayed) {
            EXPECT_EQ(EncodeHex(sent[0].second), strPayload);  // as received
        }
    }
}

TEST_F(MasternodeMessagesTest, ListedMasternodeIsRefreshedOnlyByAFreshBroadcastOfItsKey)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    Announcement a;
    a.sigTime = Now() - 10;
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 299; });
    const int64_t nSeen = Now() - 299;
    // Within 300 s nothing changes; a list answer (count 5) never changes anything.
    Announcement newer = a;
    newer.sigTime = Now();
    newer.nPort = 20001;
    (void)Send("vmee", Payload(newer));
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.nLastSeen, nSeen);
        EXPECT_EQ(e.addr.GetPort(), 20000);
    });
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 300; });
    Announcement answer = newer;
    answer.nCount = 5;
    (void)Send("vmee", Payload(answer));
    WithEntry([&](CMasternodeEntry& e) { EXPECT_EQ(e.nLastSeen, Now() - 300); });
    // 300 s on, a newer broadcast updates the record and is relayed unchanged.
    (void)Sent(pother);
    const std::string strLog = Send("vmee", Payload(newer));
    EXPECT_NE(strLog.find("vmee - Got updated entry for 1.2.3.4:20001\n"), std::string::npos);
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.nLastSeen, Now());
        EXPECT_EQ(e.addr.GetPort(), 20001);
        EXPECT_EQ(e.sigTime, newer.sigTime);
    });
    EXPECT_TRUE(SentCommand(Sent(pother), "vmee"));
    EXPECT_EQ(masternodeMan.Size(), 1);
}

TEST_F(MasternodeMessagesTest, PingWindowStopAndMissingEntry)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    // Signing-time window: now - 3,599 passes, now - 3,600 and now + 3,601 do not.
    std::string strLog = Send("vmeep", PingPayload(Now() - 3600, false));
    EXPECT_NE(strLog.find("vmeep - Signature rejected, too far into the past"), std::string::npos);
    strLog = Send("vmeep", PingPayload(Now() + 3601, false));
    EXPECT_NE(strLog.find("vmeep - Signature rejected, too far into the future"),
              std::string::npos);
    (void)Send("vmeep", PingPayload(Now() - 3599, false));
    WithEntry([&](CMasternodeEntry& e) { EXPECT_EQ(e.nLastPing, Now() - 3599); });
    // Not newer than the last ping: ignored; a bad signature costs nothing.
    strLog = Send("vmeep", PingPayload(Now() - 3599, false));
    EXPECT_EQ(strLog.find("vmeep - "), std::string::npos) << strLog;
    strLog = Send("vmeep", PingPayload(Now() - 10, false, "1.2.3.4", SECRET_A));
    EXPECT_NE(strLog.find("vmeep - Got bad masternode address signature"), std::string::npos);
    EXPECT_EQ(Score(pfrom), 0);
    // A stop ping for a masternode seen 100 s ago only records the ping; 2,000 s ago it clears
    // the last-seen time and is relayed.
    (void)Sent(pother);
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 100; });
    (void)Send("vmeep", PingPayload(Now() - 5, true));
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.nLastPing, Now() - 5);
        EXPECT_EQ(e.nLastSeen, Now() - 100);
    });
    EXPECT_TRUE(Sent(pother).empty());
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 2000; });
    (void)Send("vmeep", PingPayload(Now() - 4, true));
    WithEntry([&](CMasternodeEntry& e) { EXPECT_EQ(e.nLastSeen, 0); });
    EXPECT_TRUE(SentCommand(Sent(pother), "vmeep"));

    // A ping for an unknown masternode asks its sender once per 1,800 s.
    masternodeMan.Clear();
    (void)Sent(pfrom);
    strLog = Send("vmeep", PingPayload(Now() - 3, false));
    EXPECT_NE(strLog.find("vmeep - Asking source node for missing entry"), std::string::npos);
    auto sent = Sent(pfrom);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "vmeg");
    (void)Send("vmeep", PingPayload(Now() - 2, false));
    EXPECT_TRUE(Sent(pfrom).empty());
}

// A masternode's stop ping (the local masternode sends these very bytes) is followed by a peer
// that last saw it 1,800 s before or earlier, and only recorded by one that saw it 1,799 s ago.
TEST_F(MasternodeMessagesTest, StopPingIsFollowedFrom1800SecondsUnseen)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 1799; });
    (void)Sent(pother);
    (void)Send("vmeep", PingPayload(Now() - 5, true));
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.nLastPing, Now() - 5);
        EXPECT_EQ(e.nLastSeen, Now() - 1799);
    });
    EXPECT_TRUE(Sent(pother).empty());
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 1800; });
    (void)Send("vmeep", PingPayload(Now() - 4, true));
    WithEntry([&](CMasternodeEntry& e) { EXPECT_EQ(e.nLastSeen, 0); });
    EXPECT_TRUE(SentCommand(Sent(pother), "vmeep"));
}

TEST_F(MasternodeMessagesTest, MissingEntriesAskedForAreCapped)
{
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        for (size_t i = 0; i < MAX_ASKED_FOR_ENTRIES; i++)
            CMasternodeTestPeer::WeAskedForEntry(
                masternodeMan)[COutPoint(uint256(uint64_t(i + 1)), 0)] = Now() + 1800;
    }
    (void)Send("vmeep", PingPayload(Now() - 3, false));
    EXPECT_TRUE(Sent(pfrom).empty());
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    EXPECT_EQ(CMasternodeTestPeer::WeAskedForEntry(masternodeMan).size(), MAX_ASKED_FOR_ENTRIES);
}

TEST_F(MasternodeMessagesTest, VotesCountOnlyMoreThanAnHourApart)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    WithEntry([&](CMasternodeEntry& e) { e.nLastVoteTime = Now() - 3600; });
    (void)Sent(pother);
    (void)Send("mvote", VotePayload(1));
    WithEntry([&](CMasternodeEntry& e) { EXPECT_NE(e.nVoteChoice, 1); });
    EXPECT_TRUE(Sent(pother).empty());
    WithEntry([&](CMasternodeEntry& e) { e.nLastVoteTime = Now() - 3601; });
    const std::string strLog = Send("mvote", VotePayload(1, SECRET_A));
    EXPECT_NE(strLog.find("mvote - Got bad Masternode address signature"), std::string::npos);
    EXPECT_EQ(Score(pfrom), 0);
    (void)Send("mvote", VotePayload(-1));
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.nVoteChoice, -1);
        EXPECT_EQ(e.nLastVoteTime, Now());
    });
    const auto sent = Sent(pother);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(EncodeHex(sent[0].second), VotePayload(-1));
}

TEST_F(MasternodeMessagesTest, ListRequestsAnswerEnabledPublicEntries)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    const std::string strWhole = mnwire::Reference("{\"kind\": \"vmeg\"}").at("payload");
    (void)Sent(pfrom);
    std::string strLog = Send("vmeg", strWhole);
    EXPECT_NE(strLog.find("vmeg - Sent 1 masternode entries to 127.0.0.1:30001\n"),
              std::string::npos)
        << strLog;
    auto sent = Sent(pfrom);
    ASSERT_EQ(sent.size(), 1u);
    CMasternodeAnnouncement answer;
    CDataStream ss = mnwire::StreamOf(EncodeHex(sent[0].second));
    ss >> answer;
    EXPECT_EQ(answer.nCount, 1);
    EXPECT_EQ(answer.nCurrent, 0);
    EXPECT_EQ(answer.vin, CTxIn(txidCollateral, 0));
    // The test network answers a whole-list request again at once, without a score.
    (void)Send("vmeg", strWhole);
    EXPECT_EQ(Sent(pfrom).size(), 1u);
    EXPECT_EQ(Score(pfrom), 0);
    // A single-entry request for a listed record that is not enabled gets nothing.
    WithEntry([&](CMasternodeEntry& e) { e.nStatus = CMasternodeEntry::EXPIRED; });
    const std::string strOne = mnwire::Reference("{\"kind\": \"vmeg\", \"prevhash\": \"" +
                                                 txidCollateral.ToString() + "\", \"n\": 0}")
                                   .at("payload");
    strLog = Send("vmeg", strOne);
    EXPECT_TRUE(Sent(pfrom).empty());
    EXPECT_NE(strLog.find("vmeg - Sent 0 masternode entries to"), std::string::npos) << strLog;
}

TEST_F(MasternodeMessagesTest, UnknownCollateralPaysNobody)
{
    const CPubKey pubkeyA(DecodeHex(keyA.strPubKeyHex));
    EXPECT_TRUE(veilmixSigner.IsVinPaidToPubKey(CTxIn(txidCollateral, 0), pubkeyA));
    EXPECT_FALSE(veilmixSigner.IsVinPaidToPubKey(CTxIn(uint256(8), 0), pubkeyA))
        << "a transaction neither in the pool nor on the chain";
}

TEST_F(MasternodeMessagesTest, SpentCollateralIsRefusedWithoutAScore)
{
    ASSERT_TRUE(Mine());
    // The collateral spent by a transaction in the pool: no longer spendable.
    CTransaction spend;
    spend.vin.emplace_back(txidCollateral, 0);
    spend.vout.emplace_back(49999 * COIN, txbuild::PayToKey(txbuild::Key(1)));
    ASSERT_TRUE(mempool.Insert(spend.GetHash(), spend));
    Announcement a;
    a.sigTime = Now();
    (void)Sent(pother);
    const std::string strLog = Send("vmee", Payload(a));
    mempool.Clear();
    EXPECT_NE(strLog.find("vmee - Rejected masternode entry 1.2.3.4:20000\n"), std::string::npos)
        << strLog;
    EXPECT_EQ(Score(pfrom), 0);
    EXPECT_EQ(masternodeMan.Size(), 0);
    EXPECT_TRUE(Sent(pother).empty());
}

TEST_F(MasternodeMessagesTest, CollateralOnlyInThePoolHasNoConfirmations)
{
    ASSERT_TRUE(Mine());
    // A pool transaction paying the collateral on to key A: found, spendable, unconfirmed.
    const CPubKey pubkeyA(DecodeHex(keyA.strPubKeyHex));
    CTransaction moved;
    moved.vin.emplace_back(txidCollateral, 0);
    moved.vout.emplace_back(50000 * COIN,
                            BuildScriptForDestination(CTxDestination(pubkeyA.GetKeyId())));
    ASSERT_TRUE(mempool.Insert(moved.GetHash(), moved));
    txidCollateral = moved.GetHash();
    Announcement a;
    a.sigTime = Now();
    const std::string strLog = Send("vmee", Payload(a));
    mempool.Clear();
    EXPECT_NE(strLog.find("vmee - Input must have least 15 confirmations\n"), std::string::npos)
        << strLog;
    EXPECT_EQ(strLog.find("vmee - Got mismatched pubkey and vin"), std::string::npos) << strLog;
    EXPECT_EQ(Score(pfrom), 20);
    EXPECT_EQ(masternodeMan.Size(), 0);
}

TEST_F(MasternodeMessagesTest, PayToScriptHashDonationIsDroppedFromTheRecord)
{
    ASSERT_TRUE(Mine());
    const std::string strHash(40, 'c');
    Announcement a;
    a.sigTime = Now();
    a.strDonation = "a914" + strHash + "87";
    a.strDonationText = "OP_HASH160 " + strHash + " OP_EQUAL";
    a.nPercent = 50;
    (void)Sent(pother);
    const std::string strPayload = Payload(a);
    (void)Send("vmee", strPayload);
    EXPECT_EQ(Score(pfrom), 0);
    ASSERT_EQ(masternodeMan.Size(), 1);
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_TRUE(e.scriptDonation.empty());
        EXPECT_EQ(e.nDonationPercent, 0);
    });
    // Relayed as signed, so peers can check the signature over the donation they were sent.
    const auto sent = Sent(pother);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(EncodeHex(sent[0].second), strPayload);
}

TEST_F(MasternodeMessagesTest, FreshBroadcastMovesTheMasternodeKeyButNotTheCollateralKey)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 300; });
    // Another collateral key for a listed input changes nothing and costs nothing, even though
    // the same announcement for an unlisted input would cost 100.
    Announcement other;
    other.sigTime = Now();
    other.strSigner = SECRET_B;
    other.strPubKey = keyB.strPubKeyHex;
    (void)Sent(pother);
    (void)Send("vmee", Payload(other));
    EXPECT_EQ(Score(pfrom), 0);
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.pubkey.GetKeyId(), CPubKey(DecodeHex(keyA.strPubKeyHex)).GetKeyId());
        EXPECT_EQ(e.pubkey2.GetKeyId(), CPubKey(DecodeHex(keyB.strPubKeyHex)).GetKeyId());
    });
    EXPECT_TRUE(Sent(pother).empty());
    // The owner's fresh broadcast with a new masternode key takes effect: pings now verify
    // against the new key only.
    WithEntry([&](CMasternodeEntry& e) { e.nLastSeen = Now() - 300; });
    Announcement moved;
    moved.sigTime = Now();
    moved.strPubKey2 = keyA.strPubKeyHex;
    (void)Send("vmee", Payload(moved));
    WithEntry([&](CMasternodeEntry& e) {
        EXPECT_EQ(e.pubkey2.GetKeyId(), CPubKey(DecodeHex(keyA.strPubKeyHex)).GetKeyId());
    });
    std::string strLog = Send("vmeep", PingPayload(Now() - 2, false, "1.2.3.4", SECRET_B));
    EXPECT_NE(strLog.find("vmeep - Got bad masternode address signature"), std::string::npos);
    (void)Send("vmeep", PingPayload(Now() - 1, false, "1.2.3.4", SECRET_A));
    WithEntry([&](CMasternodeEntry& e) { EXPECT_EQ(e.nLastPing, Now() - 1); });
}

TEST_F(MasternodeMessagesTest, MainNetworkAnswersAWholeListRequestOncePerThreeHours)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    const std::string strWhole = mnwire::Reference("{\"kind\": \"vmeg\"}").at("payload");
    // Message framing follows the network, so each send runs on the main network and the
    // queue is read back on the test network.
    const auto SendOnMain = [&](CNode* pnode) {
        SelectChainParams(NETWORK_MAIN);
        const std::string strLog = Send("vmeg", strWhole, pnode);
        SelectChainParams(NETWORK_TEST);
        return strLog;
    };
    const int64_t nStart = Now();
    (void)Sent(pfrom);
    (void)Sent(pother);
    EXPECT_NE(SendOnMain(pfrom).find("vmeg - Sent 1 masternode entries"), std::string::npos);
    EXPECT_EQ(Sent(pfrom).size(), 1u);
    OverrideClockTime(nStart + 10799);
    EXPECT_NE(SendOnMain(pfrom).find("vmeg - peer already asked me for the list\n"),
              std::string::npos);
    EXPECT_TRUE(Sent(pfrom).empty());
    EXPECT_EQ(Score(pfrom), 34);
    // The limit is the host's: another connection from it is refused as well.
    EXPECT_NE(SendOnMain(pother).find("vmeg - peer already asked me for the list\n"),
              std::string::npos);
    EXPECT_TRUE(Sent(pother).empty());
    EXPECT_EQ(Score(pother), 34);
    // Three hours on, the host is answered again.
    OverrideClockTime(nStart + 10800);
    EXPECT_NE(SendOnMain(pfrom).find("vmeg - Sent 1 masternode entries"), std::string::npos);
    EXPECT_EQ(Sent(pfrom).size(), 1u);
    EXPECT_EQ(Score(pfrom), 34);
}

TEST_F(MasternodeMessagesTest, NothingIsHandledBeforeSyncOrInLiteModeAndCutPayloadsThrow)
{
    ASSERT_TRUE(Mine());
    Announcement a;
    a.sigTime = Now();
    const std::string strPayload = Payload(a);
    fLiteMode = true;
    (void)Send("vmee", strPayload);
    fLiteMode = false;
    ResetChainSyncedForTests();
    OverrideClockTime(Tip()->GetBlockTime() + 3601);
    (void)Send("vmee", strPayload);
    EXPECT_EQ(masternodeMan.Size(), 0);
    HoldClockAtTip();
    for (const std::string strCommand : {"vmee", "vmeep", "mvote", "vmeg"}) {
        CDataStream ss = mnwire::StreamOf(strPayload.substr(0, 20));
        EXPECT_THROW(masternodeMan.ProcessMessage(pfrom, strCommand, ss), std::ios_base::failure)
            << strCommand;
    }
    EXPECT_EQ(masternodeMan.Size(), 0);
}

// Each byte flipped in turn: the message must then change nothing, except where it lands on a
// field no signature covers (an input's sequence number, whose collateral is found by the outpoint
// alone, and the announcement's count, index and last-seen time).
TEST_F(MasternodeMessagesTest, EachFlippedByteOfASignedMessageChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    Announcement a;
    a.sigTime = Now() - 5;
    const std::vector<unsigned char> vAnnouncement = DecodeHex(Payload(a));
    CMasternodeAnnouncement decoded;
    {
        CDataStream ss = mnwire::StreamOf(Payload(a));
        ss >> decoded;
    }
    CDataStream ssHead(SerTypeNetwork, ProtocolVersion);
    ssHead << decoded.vin << decoded.addr << decoded.vchSig << decoded.sigTime << decoded.pubkey
           << decoded.pubkey2;
    // The input's sequence number closes its 41 bytes at the start of every payload here.
    const size_t nSequence = 37;
    const size_t nCounts = ssHead.size();
    const auto InSequence = [&](size_t i) { return i >= nSequence && i < nSequence + 4; };

    struct Case
    {
        const char* pszCommand;
        std::vector<unsigned char> vPayload;
        std::function<void()> reset;
        std::function<bool()> taken;
        std::function<bool(size_t)> uncovered;
    };
    const Case cases[] = {
        {"vmeep", DecodeHex(PingPayload(Now() - 5, false)),
         [&] { WithEntry([](CMasternodeEntry& e) { e.nLastPing = 0; }); },
         [&] {
             bool fTaken = false;
             WithEntry([&](CMasternodeEntry& e) { fTaken = e.nLastPing != 0; });
             return fTaken;
         },
         InSequence},
        {"mvote", DecodeHex(VotePayload(1)),
         [&] {
             WithEntry([&](CMasternodeEntry& e) {
                 e.nVoteChoice = 0;
                 e.nLastVoteTime = Now() - 3601;
             });
         },
         [&] {
             bool fTaken = false;
             WithEntry([&](CMasternodeEntry& e) { fTaken = e.nVoteChoice != 0; });
             return fTaken;
         },
         [](size_t) { return false; }},
        // Last: it takes the listed record away.
        {"vmee", vAnnouncement, [] { masternodeMan.Clear(); },
         [] { return masternodeMan.Size() == 1; },
         [&](size_t i) { return InSequence(i) || (i >= nCounts && i < nCounts + 16); }},
    };
    const auto Take = [&](const Case& c, const std::vector<unsigned char>& v) {
        ResetScores({pfrom});
        c.reset();
        CDataStream ss(v.begin(), v.end(), SerTypeNetwork, ProtocolVersion);
        try {
            masternodeMan.ProcessMessage(pfrom, c.pszCommand, ss);
        } catch (const std::ios_base::failure&) {
            // A flip in a length leaves a payload that does not read: refused as well.
        }
        return c.taken();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCommand);
        ASSERT_TRUE(Take(c, c.vPayload)) << "the message as signed";
        for (size_t i = 0; i < c.vPayload.size(); i++) {
            std::vector<unsigned char> v = c.vPayload;
            v[i] ^= 0x01;
            EXPECT_EQ(Take(c, v), c.uncovered(i)) << "byte " << i;
        }
    }
}

// A peer still in its handshake drops whatever comes before "version" and charges a point for
// it, so the relays leave it out until its "version" has been taken.
TEST_F(MasternodeMessagesTest, RelaysReachAPeerOnlyOnceItsHandshakeIsDone)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    CNode* pnew = NewPeer(true, "127.0.0.1:30003");
    Announcement a;
    a.sigTime = Now();
    CMasternodeAnnouncement announcement;
    {
        CDataStream ss = mnwire::StreamOf(Payload(a));
        ss >> announcement;
    }
    ExpectRelaysAwaitTheHandshake(
        pnew, pother,
        {
            {"vmee", [&] { masternodeMan.RelayEntry(announcement); }},
            {"vmeep",
             [&] {
                 masternodeMan.RelayPing(CTxIn(txidCollateral, 0), {0x30, 0x01}, Now(), false);
             }},
            {"mvote",
             [&] {
                 WithEntry([&](CMasternodeEntry& e) { e.nLastVoteTime = Now() - 3601; });
                 (void)Send("mvote", VotePayload(1));
             }},
            {"inv", [&] { paymentWinners.Relay(CPaymentWinnerVote()); }},
        });
}

TEST_F(MasternodeMessagesTest, PaymentsMasterChoosesSignsAndStoresTheWinner)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    ResetPaymentWinnersForTests();
    std::string strError;
    ASSERT_TRUE(paymentWinners.SetPublicKeyText(keyA.strPubKeyHex, strError));
    int nBest = 0;
    {
        LOCK(cs_main);
        nBest = nBestHeight;
    }
    // Not yet the payments master: nothing is chosen.
    EXPECT_FALSE(paymentWinners.ProcessBlock(nBest + 10));
    ASSERT_TRUE(paymentWinners.SetPrivKey(keyA.strWif));
    const CScript scriptCollateral =
        BuildScriptForDestination(CTxDestination(CPubKey(DecodeHex(keyA.strPubKeyHex)).GetKeyId()));
    const CScript scriptDonation =
        BuildScriptForDestination(CTxDestination(CPubKey(DecodeHex(keyB.strPubKeyHex)).GetKeyId()));
    struct Case
    {
        const char* pszName;
        CScript donation;
        int nPercent;
        CScript expected;
    };
    // An empty donation script is no donation, whatever the percentage.
    const Case cases[] = {
        {"no donation", CScript(), 0, scriptCollateral},
        {"empty donation script at 100%", CScript(), 100, scriptCollateral},
        {"donation at 100%", scriptDonation, 100, scriptDonation},
    };
    {
        LOCK(cs_main);
        // No block 10 below yet: nothing chosen, and the height is tried again on the next call.
        EXPECT_FALSE(paymentWinners.ProcessBlock(nBest + 12));
        // No masternode enabled: nothing chosen, no fall-back either.
        WithEntry([](CMasternodeEntry& e) { e.nLastSeen = 0; });
        const std::string strLog =
            txbuild::LoggedBy([&] { EXPECT_FALSE(paymentWinners.ProcessBlock(nBest + 9)); });
        EXPECT_NE(strLog.find(" ProcessBlock Start nHeight "), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find(" Find by reverse \n"), std::string::npos) << strLog;
        WithEntry([](CMasternodeEntry& e) {
            e.nLastSeen = Now();
            e.CheckStatus();
            ASSERT_TRUE(e.IsEnabled());
        });
    }
    // This node runs the listed masternode, started remotely: the choice names its input.
    fMasternodeMode = true;
    ASSERT_TRUE(localMasternode.EnableHotColdMasterNode(CTxIn(txidCollateral, 0),
                                                        CService("1.2.3.4:20000")));
    fMasternodeMode = false;
    // Up to the tip + 11: the donation draw reads the block 10 below.
    int nHeight = nBest + 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WithEntry([&](CMasternodeEntry& e) {
            e.scriptDonation = c.donation;
            e.nDonationPercent = c.nPercent;
            // Announced with a sequence a relayer chose: the vote's input is final all the same.
            e.vin.nSequence = 0;
        });
        (void)Sent(pother);
        {
            LOCK(cs_main);
            const std::string strLog =
                txbuild::LoggedBy([&] { ASSERT_TRUE(paymentWinners.ProcessBlock(nHeight)); });
            EXPECT_NE(strLog.find(" ProcessBlock Start nHeight " + std::to_string(nHeight) +
                                  " - vin " + CTxIn(txidCollateral, 0).ToString() + ". \n"),
                      std::string::npos)
                << strLog;
            // Done once per height: the same or a lower one is refused at once.
            EXPECT_FALSE(paymentWinners.ProcessBlock(nHeight));
            EXPECT_FALSE(paymentWinners.ProcessBlock(nHeight - 1));
        }
        CScript payee;
        CTxIn vin;
        ASSERT_TRUE(paymentWinners.PayeeForBlock(nHeight, payee, vin));
        EXPECT_EQ(payee, c.expected);
        EXPECT_EQ(vin, CTxIn(txidCollateral, 0));
        EXPECT_TRUE(SentCommand(Sent(pother), "inv"));
        // The vote verifies against the payments key like any received one.
        for (const CPaymentWinnerVote& vote : paymentWinners.CopyWinners())
            EXPECT_TRUE(paymentWinners.CheckSignature(vote));
        nHeight++;
    }
    // The height refused for want of its block 10 below, once two more blocks are there.
    ASSERT_TRUE(Mine());
    ASSERT_TRUE(Mine());
    {
        LOCK(cs_main);
        EXPECT_TRUE(paymentWinners.ProcessBlock(nBest + 12));
    }
    ResetPaymentWinnersForTests();
}

// The donation draw d is the low 16 bits of the hash the draw reads for the height: the
// donation script is paid when d mod 100 is not above the percentage, so at a percentage equal
// to the draw, and the collateral key at one below it.
TEST_F(MasternodeMessagesTest, DonationDrawAtThePercentagePaysTheDonation)
{
    ASSERT_NO_FATAL_FAILURE(ListCollateral());
    ResetPaymentWinnersForTests();
    std::string strError;
    ASSERT_TRUE(paymentWinners.SetPublicKeyText(keyA.strPubKeyHex, strError));
    ASSERT_TRUE(paymentWinners.SetPrivKey(keyA.strWif));
    const CScript scriptCollateral =
        BuildScriptForDestination(CTxDestination(CPubKey(DecodeHex(keyA.strPubKeyHex)).GetKeyId()));
    const CScript scriptDonation =
        BuildScriptForDestination(CTxDestination(CPubKey(DecodeHex(keyB.strPubKeyHex)).GetKeyId()));
    // The draw's remainder for a height, from the first two stored bytes of the hash that the
    // block-hash look-up gives for ten below it: the main-chain block one lower still.
    const auto DrawOf = [](int nHeight) {
        LOCK(cs_main);
        const uint256 hash = BlockIndexAtHeight(nHeight - 11)->GetBlockHash();
        return (hash.begin()[0] | (hash.begin()[1] << 8)) % 100;
    };
    struct Case
    {
        const char* pszName;
        int nOffset;  // the percentage less the draw's remainder
        bool fDonation;
    };
    const Case cases[] = {
        {"percentage one below the draw", -1, false},
        {"percentage equal to the draw", 0, true},
        {"percentage one above the draw", 1, true},
    };
    int nHeight = 0;
    {
        LOCK(cs_main);
        nHeight = nBestHeight;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A height whose draw leaves every percentage of the cases within 1 to 100.
        do {
            nHeight++;
            int nBest = 0;
            {
                LOCK(cs_main);
                nBest = nBestHeight;
            }
            if (nHeight - 11 > nBest) {
                ASSERT_TRUE(Mine());
            }
        } while (DrawOf(nHeight) < 2);
        const int nPercent = DrawOf(nHeight) + c.nOffset;
        WithEntry([&](CMasternodeEntry& e) {
            e.scriptDonation = scriptDonation;
            e.nDonationPercent = nPercent;
        });
        {
            LOCK(cs_main);
            ASSERT_TRUE(paymentWinners.ProcessBlock(nHeight));
        }
        CScript payee;
        CTxIn vin;
        ASSERT_TRUE(paymentWinners.PayeeForBlock(nHeight, payee, vin));
        EXPECT_EQ(payee, c.fDonation ? scriptDonation : scriptCollateral) << nPercent;
    }
    ResetPaymentWinnersForTests();
}

}  // namespace
