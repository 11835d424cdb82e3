// What peers can send the pool that they should not: entries and signatures from strangers, a
// second entry from one peer, values out of range, a flood of join requests; the queue
// announcements' checks; the pool's lock held elsewhere.
#include <gtest/gtest.h>

#include "mixfixture.h"
#include "support/busylock.h"
#include "support/masternodetestpeer.h"
#include "support/testveilmixpool.h"
#include "validation/mempool.h"

namespace {

using mixtest::MixingPoolTest;
using mixtest::Participant;
using mixwire::Quoted;

class MixingHostileTest : public MixingPoolTest
{
protected:
    CNode* Stranger(const char* pszAddr = "127.0.0.1:31000")
    {
        CNode* pnode = NewHandshakenPeer(true, pszAddr);
        pnode->nVersion = 95605;
        return pnode;
    }

    size_t Entries() const
    {
        LOCK(pool->cs_veilmix);
        return pool->entries.size();
    }

    void Full()
    {
        context.draws = {41};
        AdmitAll();
        pool->CheckQueueFilled();
    }
};

TEST_F(MixingHostileTest, EntriesAndSignaturesOnlyFromAdmittedPeers)
{
    struct Case
    {
        const char* pszName;
        std::function<void(CNode*)> send;
        size_t nEntriesAfter;
        const char* pszReply;  // the sender's last "vmsu" text; null: no reply
    };
    const Case cases[] = {
        {"an entry from a stranger",
         [this](CNode* pstranger) { (void)this->Deliver(pstranger, "vmi", this->EntryHex(0)); }, 0,
         "Incompatible mode."},
        {"a second entry from one peer",
         [this](CNode*) {
             const Participant& p0 = this->vParticipants[0];
             (void)this->Deliver(p0.pnode, "vmi", this->EntryHex(0));
             (void)Sent(p0.pnode);
             (void)this->Deliver(
                 p0.pnode, "vmi",
                 VmiHex({CTxIn(p0.vDenomCoins[1])}, ONE, p0.collateral, {EntryOutput(0)}));
         },
         1, "Incompatible mode."},
        {"a refused entry is not retried",
         [this](CNode*) {
             const Participant& p0 = this->vParticipants[0];
             (void)this->Deliver(p0.pnode, "vmi",
                                 VmiHex({CTxIn(p0.vDenomCoins[0])}, ONE, p0.collateral,
                                        {CTxOut(ONE, txbuild::Filled(24, 0x51))}));
             (void)Sent(p0.pnode);
             (void)this->Deliver(p0.pnode, "vmi", this->EntryHex(0));
         },
         0, "Incompatible mode."},
        {"signatures from a stranger",
         [this](CNode* pstranger) {
             for (size_t i = 0; i < 3; i++)
                 (void)this->Deliver(this->vParticipants[i].pnode, "vmi", this->EntryHex(i));
             CTransaction txFinal;
             {
                 LOCK(this->pool->cs_veilmix);
                 txFinal = this->pool->finalTransaction;
             }
             (void)this->Deliver(pstranger, "vms", VmsHex(this->SignedInputs(0, txFinal)));
             LOCK(this->pool->cs_veilmix);
             for (const CVeilmixEntry& entry : this->pool->entries)
                 EXPECT_FALSE(entry.sev[0].fHasSig);
         },
         3, nullptr},
        {"signatures from an admitted peer without an entry",
         [this](CNode*) {
             (void)this->Deliver(this->vParticipants[1].pnode, "vmi", this->EntryHex(1));
             (void)this->Deliver(this->vParticipants[0].pnode, "vms", VmsHex({CTxIn(COutPoint())}));
         },
         1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        pool = std::make_unique<CTestVeilmixPool>(context);
        Full();
        CNode* pstranger = Stranger();
        c.send(pstranger);
        EXPECT_EQ(Entries(), c.nEntriesAfter);
        EXPECT_EQ(Users(), 3);
        CNode* pLast = std::string(c.pszName).find("stranger") != std::string::npos
                           ? pstranger
                           : vParticipants[0].pnode;
        const auto vReplies = SentOf(pLast, "vmsu");
        if (c.pszReply) {
            ASSERT_FALSE(vReplies.empty());
            EXPECT_EQ(vReplies.back(), VmsuHex(42, POOL_STATE_ACCEPTING_ENTRIES,
                                               static_cast<int32_t>(c.nEntriesAfter),
                                               MIX_STATUS_REJECTED, c.pszReply));
        }
        ClearSent();
    }
}

TEST_F(MixingHostileTest, RefusalFromAStrangerGivesNoPlaceBack)
{
    Full();
    // A stranger's entry with a bad collateral would free a place if every refusal did.
    const CTransaction txBad = Collateral(vParticipants[0], 3000001);
    (void)Deliver(Stranger(), "vmi",
                  VmiHex({CTxIn(vParticipants[0].vDenomCoins[0])}, ONE, txBad, {EntryOutput(0)}));
    EXPECT_EQ(Users(), 3);
    // An admitted peer's refusal frees its place and its collateral, never below zero.
    (void)Deliver(vParticipants[0].pnode, "vmi",
                  VmiHex({CTxIn(vParticipants[0].vDenomCoins[0])}, -5, vParticipants[0].collateral,
                         {EntryOutput(0)}));
    EXPECT_EQ(Users(), 2);
    LOCK(pool->cs_veilmix);
    EXPECT_EQ(pool->sessionCollaterals.size(), 2u);
    EXPECT_EQ(pool->mapAdmittedPeers.count(vParticipants[0].pnode->id), 0u);
}

// A collateral must carry its owner's signatures: one naming another's coin unsigned or signed
// by the wrong key is refused like any bad collateral (same reply, no score), and the session
// it tried to enter stays open to the next client.
TEST_F(MixingHostileTest, CollateralsTheirOwnersDidNotSignAreRefusedAndTheSessionStaysOpen)
{
    const Participant& p0 = vParticipants[0];
    const Participant& p1 = vParticipants[1];
    const CScript& scriptSpent = p1.txFunding.vout[p1.collateralCoin.n].scriptPubKey;
    // p1's coin to the sender's key, less the fee: unsigned, or with pkey's signature beside
    // pubkey.
    const auto Forged = [&](const CSecretKey* pkey, const CPubKey& pubkey) {
        CTransaction tx = txbuild::Spend({p1.collateralCoin},
                                         {CTxOut(COLLATERAL_COIN - VEILMIX_COLLATERAL_FEE,
                                                 txbuild::PayToKeyHash(txbuild::Key(203)))},
                                         static_cast<uint32_t>(GetUnixTime()));
        if (pkey) {
            std::vector<unsigned char> vchSig;
            EXPECT_TRUE(pkey->Sign(SignatureHash(scriptSpent, tx, 0, SIGHASH_ALL), vchSig));
            vchSig.push_back(SIGHASH_ALL);
            tx.vin[0].scriptSig = CScript() << vchSig << pubkey;
        }
        return tx;
    };
    const CSecretKey keyStranger = txbuild::Key(203);
    CTransaction txStripped = p1.collateral;
    txStripped.vin[0].scriptSig = CScript();
    struct Case
    {
        const char* pszName;
        CTransaction collateral;
    };
    const Case cases[] = {
        {"no signature", Forged(nullptr, CPubKey())},
        {"the owner's signature taken off its collateral", txStripped},
        {"another key's signature beside the owner's key",
         Forged(&keyStranger, p1.key.GetPubKey())},
        {"another key's signature beside its own key",
         Forged(&keyStranger, keyStranger.GetPubKey())},
    };
    context.draws = {41};
    (void)Deliver(p0.pnode, "vma", VmaHex(8, p0.collateral));
    ASSERT_EQ(Users(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CNode* pstranger = Stranger();
        const std::string strLog = Deliver(pstranger, "vma", VmaHex(8, c.collateral));
        EXPECT_NE(strLog.find("CVeilmixPool::IsCollateralValid - input 0 not signed by its owner " +
                              c.collateral.GetHash().ToString()),
                  std::string::npos)
            << strLog;
        const auto vReplies = SentOf(pstranger, "vmsu");
        ASSERT_EQ(vReplies.size(), 1u);
        EXPECT_EQ(vReplies[0],
                  VmsuHex(42, POOL_STATE_QUEUE, 0, MIX_STATUS_REJECTED, "Collateral not valid."));
        EXPECT_EQ(Score(pstranger), 0);
        EXPECT_EQ(Users(), 1);
        EXPECT_EQ(State(), POOL_STATE_QUEUE);
    }
    // The owners' own collaterals still fill the session.
    for (size_t i = 1; i < 3; i++) {
        (void)Deliver(vParticipants[i].pnode, "vma", VmaHex(8, vParticipants[i].collateral));
        EXPECT_EQ(Users(), static_cast<int32_t>(i + 1));
    }
    pool->CheckQueueFilled();
    EXPECT_EQ(State(), POOL_STATE_ACCEPTING_ENTRIES);
    LOCK(pool->cs_veilmix);
    EXPECT_EQ(pool->sessionCollaterals.size(), 3u);
}

// A collateral naming many made-up inputs is refused at the first, which alone is looked up.
TEST_F(MixingHostileTest, ACollateralOfUnknownInputsIsRefusedAtTheFirst)
{
    std::vector<COutPoint> vUnknown;
    for (uint32_t n = 0; n < 1000; n++)
        vUnknown.emplace_back(uint256("ee" + std::string(62, '7')), n);
    const CTransaction tx =
        txbuild::Spend(vUnknown, {CTxOut(COIN, txbuild::PayToKeyHash(vParticipants[0].key))},
                       static_cast<uint32_t>(GetUnixTime()));
    context.nLookups = 0;
    LOCK(pool->cs_veilmix);
    EXPECT_FALSE(pool->IsCollateralValid(tx));
    EXPECT_EQ(context.nLookups, 1);
}

TEST_F(MixingHostileTest, ThousandJoinRequestsFromFiftyConnections)
{
    std::vector<CNode*> vFlood;
    for (int i = 0; i < 50; i++)
        vFlood.push_back(Stranger(("127.0.0.1:" + std::to_string(32000 + i)).c_str()));
    // Valid collaterals, a junk one and a mismatching mask, round after round.
    const std::vector<std::pair<std::string, std::string>> vPayloads = {
        {"vma", VmaHex(8, vParticipants[0].collateral)},
        {"vma", VmaHex(8, vParticipants[1].collateral)},
        {"vma", VmaHex(4, vParticipants[2].collateral)},
        {"vma", VmaHex(8, Collateral(vParticipants[2], 3500000))},
        {"vma", "08000000"},  // cut short
    };
    context.draws = {41};
    int nThrown = 0;
    for (int n = 0; n < 1000; n++) {
        CNode* pnode = vFlood[n % 50];
        const auto& payload = vPayloads[n % vPayloads.size()];
        CDataStream ss = mnwire::StreamOf(payload.second);
        try {
            pool->HandleMixingMessages(pnode, payload.first, ss);
        } catch (const std::ios_base::failure&) {
            nThrown++;
        }
        LOCK(pool->cs_veilmix);
        ASSERT_LE(pool->sessionUsers, 3) << n;
        ASSERT_LE(pool->mapAdmittedPeers.size(), 3u) << n;
        ASSERT_EQ(pool->sessionCollaterals.size(), pool->mapAdmittedPeers.size()) << n;
        (void)Sent(pnode);
    }
    EXPECT_EQ(nThrown, 200);
    EXPECT_EQ(Users(), 3);
    // Nobody is charged: no time-out charges an admission, and nothing reached the pool.
    context.nNowMs += VEILMIX_SESSION_TIMEOUT_MS;
    pool->CheckTimeout();
    EXPECT_EQ(mempool.TransactionCount(), 0u);
    LOCK(pool->cs_veilmix);
    EXPECT_EQ(pool->state, POOL_STATE_IDLE);
    EXPECT_TRUE(pool->mapAdmittedPeers.empty());
    EXPECT_TRUE(pool->sessionCollaterals.empty());
}

class MixingQueueTest : public MixingHostileTest
{
protected:
    // A queue item of the listed masternode, signed by the reference.
    std::string QueueHex(int64_t nTime, bool fReady, const std::string& strSecret,
                         const CTxIn& vin) const
    {
        return mixwire::Reference(
                   "{\"kind\": \"vmq\", \"mask\": 8, \"vin\": " + mixwire::InJson(vin) +
                   ", \"time\": " + std::to_string(nTime) + ", \"ready\": " + (fReady ? "1" : "0") +
                   ", \"secret\": " + Quoted(strSecret) + "}")
            .at("payload");
    }
    std::string QueueHex(int64_t nTime, bool fReady = false) const
    {
        return QueueHex(nTime, fReady, mixtest::MASTERNODE_SECRET, context.vinLocal);
    }

    CMasternodeEntry Record() const
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        return *CMasternodeTestPeer::Lookup(masternodeMan, context.vinLocal);
    }
    size_t Queued() const
    {
        LOCK(pool->cs_veilmix);
        return pool->vecVeilmixQueue.size();
    }
};

TEST_F(MixingQueueTest, AnnouncementsKeptRelayedOrDropped)
{
    const int64_t nNow = GetUnixTime();
    struct Case
    {
        const char* pszName;
        std::string strHex;
        bool fKept;
    };
    const std::string strOtherSecret =
        "2222222222222222222222222222222222222222222222222222222222222222";
    const Case cases[] = {
        {"31 s old", QueueHex(nNow - 31), false},
        {"bad signature", QueueHex(nNow, false, strOtherSecret, context.vinLocal), false},
        {"unlisted",
         QueueHex(nNow, false, mixtest::MASTERNODE_SECRET,
                  CTxIn(COutPoint(uint256(std::string(64, 'c')), 1))),
         false},
        {"30 s old", QueueHex(nNow - 30), true},
        {"the same input at another time", QueueHex(nNow - 5), false},
    };
    CNode* pfrom = vParticipants[0].pnode;
    size_t nQueued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        (void)Deliver(pfrom, "vmq", c.strHex);
        nQueued += c.fKept ? 1 : 0;
        EXPECT_EQ(Queued(), nQueued);
        // A kept one goes on to every peer, itself untouched.
        const auto vRelayed = SentOf(vParticipants[1].pnode, "vmq");
        EXPECT_EQ(vRelayed,
                  c.fKept ? std::vector<std::string>{c.strHex} : std::vector<std::string>{});
    }
    const CMasternodeEntry record = Record();
    EXPECT_TRUE(record.fAllowFreeTx);
    EXPECT_EQ(record.nLastQueueCount, 1);
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        EXPECT_EQ(CMasternodeTestPeer::VmqCount(masternodeMan), 1);
    }
    // A future one is kept (it never expires on its own); the old one expires on a tick.
    pool = std::make_unique<CTestVeilmixPool>(context);
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::VmqCount(masternodeMan) =
            5;  // past the rate limit of the first acceptance
    }
    (void)Deliver(pfrom, "vmq", QueueHex(nNow + 3600));
    EXPECT_EQ(Queued(), 1u);
    OverrideClockTime(nNow + 3600 + VEILMIX_QUEUE_LIFETIME + 1);
    pool->CheckTimeout();
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(MixingQueueTest, RateLimitCountsEnabledMasternodes)
{
    // Ten more enabled masternodes: a fifth of 11 is 2 accepted announcements to wait.
    for (int i = 0; i < 10; i++)
        ListMasternode(CTxIn(COutPoint(uint256(std::string(64, 'a')), static_cast<uint32_t>(i))),
                       CPubKey(), "127.0.0.2:20000");
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::Entries(masternodeMan)[0].nLastQueueCount = 7;
        CMasternodeTestPeer::VmqCount(masternodeMan) = 8;
    }
    (void)Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime()));
    EXPECT_EQ(Queued(), 0u);
    {
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        CMasternodeTestPeer::VmqCount(masternodeMan) = 9;
    }
    (void)Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime()));
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(Record().nLastQueueCount, 10);
}

TEST_F(MixingQueueTest, ReadyAnnouncementOnlyFromTheJoinedMasternode)
{
    context.fMasternode = false;
    context.fMixing = true;
    CTxIn vinOther(COutPoint(uint256(std::string(64, 'b')), 0));
    const std::string strOtherSecret =
        "3333333333333333333333333333333333333333333333333333333333333333";
    ListMasternode(vinOther, keytest::KeyFromHex(strOtherSecret, true).GetPubKey(),
                   "127.0.0.1:20001");
    // Not joined: dropped silently.
    std::string strLog = Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime(), true));
    EXPECT_EQ(strLog, "");
    {
        LOCK(pool->cs_veilmix);
        pool->vinSessionMasternode = context.vinLocal;
        pool->nSessionMasternodeNode = vParticipants[0].pnode->id;
        pool->state = POOL_STATE_QUEUE;
    }
    // Another masternode on the same host: not the joined one.
    strLog = Deliver(vParticipants[0].pnode, "vmq",
                     QueueHex(GetUnixTime(), true, strOtherSecret, vinOther));
    EXPECT_NE(strLog.find("vmq - message doesn't match current Masternode - 127.0.0.1:20001 != "
                          "127.0.0.1:20000\n"),
              std::string::npos)
        << strLog;
    strLog = Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime(), true));
    EXPECT_NE(strLog.find("Veilmix queue is ready - 127.0.0.1:20000\n"), std::string::npos)
        << strLog;
    // Ready ones are neither kept nor relayed.
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(SentOf(vParticipants[1].pnode, "vmq").empty());
    // In another state nothing happens.
    {
        LOCK(pool->cs_veilmix);
        pool->state = POOL_STATE_SIGNING;
    }
    strLog = Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime(), true));
    EXPECT_EQ(strLog.find("Veilmix queue is ready"), std::string::npos) << strLog;
}

TEST_F(MixingQueueTest, ClientTakesSessionMessagesOnlyFromItsConnection)
{
    context.fMasternode = false;
    context.fMixing = true;
    {
        LOCK(pool->cs_veilmix);
        pool->vinSessionMasternode = context.vinLocal;
        pool->nSessionMasternodeNode = vParticipants[0].pnode->id;
        pool->sessionID = 42;
    }
    // Another connection from the same address (another port) is not the session's masternode.
    CNode* pSameHost = Stranger("127.0.0.1:20000");
    const std::string strStatus = VmsuHex(7, POOL_STATE_QUEUE, 1, MIX_STATUS_RESET, "");
    EXPECT_EQ(Deliver(pSameHost, "vmsu", strStatus), "");
    EXPECT_NE(Deliver(vParticipants[0].pnode, "vmsu", strStatus)
                  .find("vmsu - message doesn't match current Veilmix session 42 7\n"),
              std::string::npos);
    // A verdict is passed on whatever its session id.
    EXPECT_NE(Deliver(vParticipants[0].pnode, "vmsu",
                      VmsuHex(7, POOL_STATE_QUEUE, 1, MIX_STATUS_ACCEPTED, ""))
                  .find("CVeilmixPool::StatusUpdate - set sessionID to 7\n"),
              std::string::npos);
}

TEST_F(MixingQueueTest, BusyPoolDropsTheAnnouncement)
{
    {
        testsupport::BusyLock busy(pool->cs_veilmix);
        (void)Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime()));
        EXPECT_TRUE(busy.stillHeld());
    }
    EXPECT_EQ(Queued(), 0u);
    (void)Deliver(vParticipants[0].pnode, "vmq", QueueHex(GetUnixTime()));
    EXPECT_EQ(Queued(), 1u);
}

}  // namespace
