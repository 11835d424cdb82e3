// The masternode's side of a round on the harness: admission and its refusals, entries and
// theirs, the joint transaction, the participants' signatures, the transmission with its signed
// broadcast, a refused joint transaction, and the fee charges of a signing time-out.
#include <gtest/gtest.h>

#include <algorithm>

#include "masternode/signer_reference.h"
#include "mixfixture.h"
#include "mixing/swiftlock.h"
#include "mixing/veilmixpeerhooks.h"
#include "net/protocol.h"
#include "net/relay.h"
#include "support/masternodetestpeer.h"
#include "support/testveilmixpool.h"
#include "validation/mempool.h"

namespace {

using mixtest::MixingPoolTest;
using mixtest::Participant;
using mixwire::Quoted;

// Plays rounds of mixing against the masternode's pool by delivering the participants' messages
// and comparing what the peers are sent. A round goes in a fixed order: "vma" admits a
// participant, CheckQueueFilled opens a full session for entries, "vmi" brings an entry, and the
// third entry makes the pool build the joint transaction, which "vms" messages then sign.
// RoundToSigning runs the steps up to signing for the tests that start there.
class MixingRoundTest : public MixingPoolTest
{
protected:
    // The one reply the peer got.
    std::string Reply(CNode* pnode) const
    {
        // Takes the last status message, since a broadcast status may come before the reply.
        const auto v = SentOf(pnode, "vmsu");
        EXPECT_FALSE(v.empty());
        return v.empty() ? "" : v.back();
    }

    // Admitted, filled, and every entry in: the pool signs next.
    CTransaction RoundToSigning()
    {
        // The session id is the draw plus one, so 41 gives the 42 that the tests expect in the
        // messages.
        context.draws = {41};
        AdmitAll();
        // Admission leaves the pool in the queue state; this call moves it on to accepting
        // entries.
        pool->CheckQueueFilled();
        for (size_t i = 0; i < vParticipants.size(); i++)
            (void)Deliver(vParticipants[i].pnode, "vmi", EntryHex(i));
        EXPECT_EQ(State(), POOL_STATE_SIGNING);
        LOCK(pool->cs_veilmix);
        return pool->finalTransaction;
    }

    // Delivers participant i's signatures for its own inputs, made over the unsigned copy that
    // RoundToSigning returned. The log is dropped here, so tests that look at the log of the last
    // signature call Deliver themselves.
    void SignAs(size_t i, const CTransaction& txFinal)
    {
        (void)Deliver(vParticipants[i].pnode, "vms", VmsHex(SignedInputs(i, txFinal)));
    }
};

TEST_F(MixingRoundTest, AdmissionOpensAnnouncesAndFillsTheSession)
{
    context.draws = {41};
    const Participant& p0 = vParticipants[0];
    const std::string strLog = Deliver(p0.pnode, "vma", VmaHex(8, p0.collateral));
    EXPECT_NE(strLog.find("vma -- is compatible, please submit! \n"), std::string::npos) << strLog;
    EXPECT_EQ(SessionID(), 42);
    EXPECT_EQ(State(), POOL_STATE_QUEUE);
    EXPECT_EQ(Users(), 1);
    // Receives the messages of all kinds in the order they were sent, as pairs of name and
    // payload.
    mixtest::SentList vAll;
    const auto vQueues = SentOf(p0.pnode, "vmq", &vAll);
    // The announcement, the status with the state the session left, then the reply.
    ASSERT_EQ(vAll.size(), 3u);
    EXPECT_EQ(vAll[0].first, "vmq");
    // The expected message is built by the reference from its fields and the masternode's secret,
    // so comparing whole payloads covers the signature too. The time is read from the clock again
    // and has to be the one at admission.
    const auto refQueue = mixwire::Reference(
        "{\"kind\": \"vmq\", \"mask\": 8, \"vin\": " + mixwire::InJson(context.vinLocal) +
        ", \"time\": " + std::to_string(GetUnixTime()) +
        ", \"ready\": 0, \"secret\": " + Quoted(mixtest::MASTERNODE_SECRET) + "}");
    EXPECT_EQ(vQueues.at(0), refQueue.at("payload"));
    EXPECT_EQ(EncodeHex(vAll[1].second), VmsuHex(42, POOL_STATE_IDLE, 0, MIX_STATUS_RESET, ""));
    EXPECT_EQ(EncodeHex(vAll[2].second), VmsuHex(42, POOL_STATE_QUEUE, 0, MIX_STATUS_ACCEPTED, ""));

    for (size_t i = 1; i < 3; i++)
        (void)Deliver(vParticipants[i].pnode, "vma", VmaHex(8, vParticipants[i].collateral));
    EXPECT_EQ(State(), POOL_STATE_QUEUE);  // the third admission does not move it
    EXPECT_EQ(Users(), 3);
    // Cleared so that the two messages below can come from CheckQueueFilled alone.
    ClearSent();
    pool->CheckQueueFilled();
    EXPECT_EQ(State(), POOL_STATE_ACCEPTING_ENTRIES);
    (void)SentOf(p0.pnode, "", &vAll);
    ASSERT_EQ(vAll.size(), 2u);
    // As at admission the status names the state being left, here the queue, although the pool
    // already accepts entries.
    EXPECT_EQ(EncodeHex(vAll[0].second), VmsuHex(42, POOL_STATE_QUEUE, 0, MIX_STATUS_RESET, ""));
    const auto refReady = mixwire::Reference(
        "{\"kind\": \"vmq\", \"mask\": 8, \"vin\": " + mixwire::InJson(context.vinLocal) +
        ", \"time\": " + std::to_string(GetUnixTime()) +
        ", \"ready\": 1, \"secret\": " + Quoted(mixtest::MASTERNODE_SECRET) + "}");
    EXPECT_EQ(vAll[1].first, "vmq");
    EXPECT_EQ(EncodeHex(vAll[1].second), refReady.at("payload"));
}

TEST_F(MixingRoundTest, AdmissionRefusalsAnswerWithTheirTexts)
{
    const Participant& p0 = vParticipants[0];
    const Participant& p1 = vParticipants[1];
    CTransaction txLockTime = p1.collateral;
    txLockTime.nLockTime = 1;
    CTransaction txUnknown = txbuild::Spend({COutPoint(uint256(std::string(64, 'e')), 0)},
                                            {CTxOut(3000000, txbuild::PayToKeyHash(p1.key))});
    struct Case
    {
        const char* pszName;
        bool fFirstAdmitted;  // participant 0 opened the session with mask 8 before
        int32_t nMask;
        CTransaction collateral;
        // An empty string is still a refusal, one without a text, as the case with mask 0 expects.
        const char* pszText;  // null: accepted
        int nUsersAfter;
        // Runs after participant 0's admission, if there is one, and before the tested request.
        std::function<void()> prepare;
    };
    // The second argument of Collateral is the output's value, and the fee is what remains of
    // 4000000: 3000001 leaves 999,999 and is refused, 3000000 leaves the 1,000,000 that is enough.
    // 84000000 * COIN + 1 is one unit above the largest amount allowed.
    const Case cases[] = {
        {"fee 999,999", false, 8, Collateral(p1, 3000001), "Collateral not valid.", 0, {}},
        {"fee 1,000,000", false, 8, Collateral(p1, 3000000), nullptr, 1, {}},
        {"pay-to-key output",
         false,
         8,
         Collateral(p1, 3000000, txbuild::PayToKey(p1.key)),
         "Collateral not valid.",
         0,
         {}},
        {"lock time", false, 8, txLockTime, "Collateral not valid.", 0, {}},
        {"negative output", false, 8, Collateral(p1, -1), "Collateral not valid.", 0, {}},
        {"output above every amount",
         false,
         8,
         Collateral(p1, 84000000 * COIN + 1),
         "Collateral not valid.",
         0,
         {}},
        {"unknown input", false, 8, txUnknown, "Collateral not valid.", 0, {}},
        {"mask 0", false, 0, p1.collateral, "", 0, {}},
        {"other mask",
         true,
         4,
         p1.collateral,
         "No matching denominations found for mixing.",
         1,
         {}},
        {"same mask", true, 8, p1.collateral, nullptr, 2, {}},
        {"old peer", false, 8, p1.collateral, "Incompatible version.", 0,
         [&] { p1.pnode->nVersion = 95049; }},
        {"not a masternode", false, 8, p1.collateral, "This is not a Masternode.", 0,
         [&] { context.fMasternode = false; }},
        {"not listed", false, 8, p1.collateral, "Not in the Masternode list.", 0,
         [&] { masternodeMan.Clear(); }},
        {"last queue too recent", false, 8, p1.collateral, "Last Veilmix was too recent.", 0,
         [&] {
             // The entry's last queue count of 5 is above the list's counter of 4, which refuses
             // the request; the next case sets both to 5, which is enough.
             LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
             CMasternodeTestPeer::Entries(masternodeMan)[0].nLastQueueCount = 5;
             CMasternodeTestPeer::VmqCount(masternodeMan) = 4;
         }},
        {"last queue far enough", false, 8, p1.collateral, nullptr, 1,
         [&] {
             LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
             CMasternodeTestPeer::Entries(masternodeMan)[0].nLastQueueCount = 5;
             CMasternodeTestPeer::VmqCount(masternodeMan) = 5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new pool drops the session and users of the case before.
        pool = std::make_unique<CTestVeilmixPool>(context);
        context.draws = {41};
        if (c.fFirstAdmitted)
            (void)Deliver(p0.pnode, "vma", VmaHex(8, p0.collateral));
        if (c.prepare)
            c.prepare();
        (void)Sent(p1.pnode);
        (void)Deliver(p1.pnode, "vma", VmaHex(c.nMask, c.collateral));
        const int32_t nAccepted = c.pszText ? MIX_STATUS_REJECTED : MIX_STATUS_ACCEPTED;
        // The expected id and state are read after the request, because the reply reports the pool
        // as the request left it.
        EXPECT_EQ(Reply(p1.pnode),
                  VmsuHex(SessionID(), State(), 0, nAccepted, c.pszText ? c.pszText : ""));
        EXPECT_EQ(Users(), c.nUsersAfter);
        // Put back what the case changed.
        p1.pnode->nVersion = 95605;
        context.fMasternode = true;
        masternodeMan.Clear();
        ListMasternode(context.vinLocal, context.keyLocal.GetPubKey(), "127.0.0.1:20000");
    }
}

TEST_F(MixingRoundTest, EntryRefusalsAnswerWithTheirTexts)
{
    const Participant& p0 = vParticipants[0];
    const CScript scriptOut = EntryOutput(0).scriptPubKey;
    // Four coins around two limits, taken by index below: 0 and 1 for the fee limit, 2 and 3 for
    // the pool maximum.
    const CTransaction txCoins =
        Fund({CTxOut(90910000, scriptOut), CTxOut(90910001, scriptOut),
              CTxOut(999999000000LL, scriptOut), CTxOut(999999000001LL, scriptOut)});
    const auto coin = [&](uint32_t n) { return CTxIn(COutPoint(txCoins.GetHash(), n)); };
    const auto outs = [&](std::vector<std::pair<int, int64_t>> v) {
        std::vector<CTxOut> vout;
        for (const auto& item : v)
            for (int k = 0; k < item.first; k++)
                vout.emplace_back(item.second, scriptOut);
        return vout;
    };
    // Nine outputs of 10000100 make 90000900. From a coin of 90910000 that leaves a fee of 909100,
    // exactly 1 %; one unit more in the coin gives 909101, above 1 % of 90910001.
    const std::vector<CTxOut> vTenths = outs({{9, 10000100}});
    // These add up to 990009900000, so the fee from 999999000000 is 9989100000, just below 1 %
    // (9999990000). The fee limit therefore stays out of the way when the pool maximum is tested.
    const std::vector<CTxOut> vLarge = outs({{9, 100001000000LL}, {9, 10000100000LL}});
    // A key hash script is 25 bytes long, so this one passes the length check and is caught by its
    // form, while the 24 bytes of the short script fail on length.
    CScript scriptP2SHLike = txbuild::Filled(25, 0x51);
    CTransaction txBadCollateral = Collateral(p0, 3000001);
    CTransaction txUnsignedCollateral = p0.collateral;
    // The fee is still right, so the missing signature is what gets this one refused.
    txUnsignedCollateral.vin[0].scriptSig = CScript();
    struct Case
    {
        const char* pszName;
        std::string strVmi;
        const char* pszText;  // null: accepted
        // Sessions start with three admitted unless fOnlyTwoAdmitted is set. Where 2 is expected
        // after three, the refusal also takes the sender's place in the session; where 3 is
        // expected, the place is kept.
        int nUsersAfter;
        bool fOnlyTwoAdmitted = false;
        // Needed for the checks against entries already in the pool. Nine outputs of 0.100001 pass
        // as a first entry in the fee case, but a single one is refused after participant 1's
        // entry of another denomination.
        bool fFirstEntryBefore = false;  // participant 1 enters first, with its own entry
    };
    const std::vector<Case> cases = {
        {"two of three admitted", EntryHex(0), "Session not complete!", 2, true},
        {"short output script",
         VmiHex({CTxIn(p0.vDenomCoins[0])}, ONE, p0.collateral,
                {CTxOut(ONE, txbuild::Filled(24, 0x51))}),
         "Non-standard public key detected.", 3},
        {"25 bytes but no key hash",
         VmiHex({CTxIn(p0.vDenomCoins[0])}, ONE, p0.collateral, {CTxOut(ONE, scriptP2SHLike)}),
         "Invalid script detected.", 3},
        {"inputs at the pool maximum", VmiHex({coin(2)}, 999999000000LL, p0.collateral, vLarge),
         nullptr, 3},
        {"one unit over", VmiHex({coin(3)}, 999999000001LL, p0.collateral, vLarge),
         "Value more than Veilmix pool maximum allows.", 3},
        {"fee of exactly 1 %", VmiHex({coin(0)}, 90910000, p0.collateral, vTenths), nullptr, 3},
        {"fee one unit above", VmiHex({coin(1)}, 90910001, p0.collateral, vTenths),
         "Transaction fees are too high.", 3},
        {"missing input",
         VmiHex({CTxIn(COutPoint(uint256(std::string(64, 'd')), 0))}, ONE, p0.collateral,
                {EntryOutput(0)}),
         "Missing input transaction information.", 3},
        {"index past the outputs",
         VmiHex({CTxIn(COutPoint(txCoins.GetHash(), 40))}, ONE, p0.collateral, {EntryOutput(0)}),
         "Transaction not valid.", 3},
        {"negative amount", VmiHex({CTxIn(p0.vDenomCoins[0])}, -1, p0.collateral, {EntryOutput(0)}),
         "Input is not valid.", 2},
        {"amount above every amount",
         VmiHex({CTxIn(p0.vDenomCoins[0])}, 84000000 * COIN + 1, p0.collateral, {EntryOutput(0)}),
         "Input is not valid.", 2},
        {"collateral fee 999,999",
         VmiHex({CTxIn(p0.vDenomCoins[0])}, ONE, txBadCollateral, {EntryOutput(0)}),
         "Collateral is not valid.", 2},
        {"collateral without its owner's signature",
         VmiHex({CTxIn(p0.vDenomCoins[0])}, ONE, txUnsignedCollateral, {EntryOutput(0)}),
         "Collateral is not valid.", 2},
        {"input of an earlier entry",
         VmiHex({CTxIn(vParticipants[1].vDenomCoins[0])}, ONE, p0.collateral, {EntryOutput(0)}),
         "Already have that input.", 2, false, true},
        {"other denominations than the entries",
         VmiHex({CTxIn(p0.vDenomCoins[0])}, ONE, p0.collateral, {CTxOut(10000100, scriptOut)}),
         "Not compatible with existing transactions.", 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        pool = std::make_unique<CTestVeilmixPool>(context);
        context.draws = {41};
        // With two of the three places taken the queue is not full, so CheckQueueFilled is left
        // out and the entry meets a session that is still waiting.
        if (c.fOnlyTwoAdmitted) {
            for (size_t i = 0; i < 2; i++)
                (void)Deliver(vParticipants[i].pnode, "vma",
                              VmaHex(8, vParticipants[i].collateral));
        } else {
            AdmitAll();
            pool->CheckQueueFilled();
        }
        if (c.fFirstEntryBefore)
            (void)Deliver(vParticipants[1].pnode, "vmi", EntryHex(1));
        ClearSent();
        (void)Deliver(p0.pnode, "vmi", c.strVmi);
        // One for the earlier entry, if any, and one more if the tested entry is accepted; a
        // refused entry after an earlier one leaves 1.
        const size_t nEntries = (c.fFirstEntryBefore ? 1 : 0) + (c.pszText ? 0 : 1);
        const auto vReplies = SentOf(p0.pnode, "vmsu");
        ASSERT_FALSE(vReplies.empty());
        // An accepted entry is answered, then the status after Check goes to everyone.
        const std::string strReply = c.pszText ? vReplies.back() : vReplies.front();
        EXPECT_EQ(strReply, VmsuHex(42, State(), static_cast<int32_t>(nEntries),
                                    c.pszText ? MIX_STATUS_REJECTED : MIX_STATUS_ACCEPTED,
                                    c.pszText ? c.pszText : ""));
        EXPECT_EQ(Users(), c.nUsersAfter);
        LOCK(pool->cs_veilmix);
        EXPECT_EQ(pool->entries.size(), nEntries);
        // The session holds one collateral per user, so losing the place must drop the collateral
        // as well.
        EXPECT_EQ(pool->sessionCollaterals.size(), static_cast<size_t>(c.nUsersAfter));
    }
}

// No message sequence reaches the guard (a fourth entry needs a fourth place), so the entry is
// added directly: with the session's three entries in, a fourth finds the list full.
TEST_F(MixingRoundTest, AFourthEntryFindsTheEntriesFull)
{
    (void)RoundToSigning();
    const Participant& p0 = vParticipants[0];
    LOCK(pool->cs_veilmix);
    ASSERT_EQ(pool->entries.size(), 3u);
    std::string strReason;
    (void)txbuild::LoggedBy([&] {
        // The lambda is a function of its own to the lock analysis; the lock is recursive.
        LOCK(pool->cs_veilmix);
        // A coin that no entry of this round has used, so that a duplicate input cannot be the
        // reason for the refusal.
        EXPECT_FALSE(pool->AddEntry({CTxIn(p0.vDenomCoins[1])}, ONE, p0.collateral,
                                    {EntryOutput(0)}, strReason));
    });
    EXPECT_EQ(strReason, "Entries are full.");
    EXPECT_EQ(pool->entries.size(), 3u);
    EXPECT_EQ(pool->state, POOL_STATE_SIGNING);
}

TEST_F(MixingRoundTest, ThreeEntriesMakeSignAndTransmitTheJointTransaction)
{
    const CTransaction txFinal = RoundToSigning();
    // Every entry's inputs and outputs, shuffled by the draws.
    ASSERT_EQ(txFinal.vin.size(), 3u);
    ASSERT_EQ(txFinal.vout.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const COutPoint& coin = vParticipants[i].vDenomCoins[0];
        // Looks for the coin anywhere in the list because the order is shuffled; a count of 1 also
        // rules out an input added twice.
        EXPECT_EQ(std::count_if(txFinal.vin.begin(), txFinal.vin.end(),
                                [&](const CTxIn& txin) { return txin.prevout == coin; }),
                  1);
        EXPECT_EQ(std::count(txFinal.vout.begin(), txFinal.vout.end(), EntryOutput(i)), 1);
    }
    const auto vFinals = SentOf(vParticipants[2].pnode, "vmf");
    ASSERT_EQ(vFinals.size(), 1u);
    EXPECT_EQ(vFinals[0], mixwire::Reference("{\"kind\": \"vmf\", \"id\": 42, \"tx\": " +
                                             mixwire::TxJson(txFinal) + "}")
                              .at("payload"));

    // Another key's signature, then the right one twice: only the one that verifies is stored,
    // and only a stored one is followed by a status to everyone.
    const CSecretKey keyOther = txbuild::Key(7);
    ClearSent();
    (void)Deliver(vParticipants[0].pnode, "vms", VmsHex(SignedInputs(0, txFinal, &keyOther)));
    EXPECT_TRUE(SentOf(vParticipants[1].pnode, "vmsu").empty());
    {
        LOCK(pool->cs_veilmix);
        EXPECT_FALSE(pool->entries[0].sev[0].fHasSig);
    }
    // Kept to be sent a second time unchanged; the input already has its signature by then, so
    // nothing is stored and no status follows.
    const std::string strSigs = VmsHex(SignedInputs(0, txFinal));
    (void)Deliver(vParticipants[0].pnode, "vms", strSigs);
    EXPECT_EQ(SentOf(vParticipants[1].pnode, "vmsu"),
              std::vector<std::string>{VmsuHex(42, POOL_STATE_SIGNING, 3, MIX_STATUS_RESET, "")});
    {
        LOCK(pool->cs_veilmix);
        EXPECT_TRUE(pool->entries[0].sev[0].fHasSig);
    }
    (void)Deliver(vParticipants[0].pnode, "vms", strSigs);
    EXPECT_TRUE(SentOf(vParticipants[1].pnode, "vmsu").empty());

    // The last signatures: one random charge (the second collateral) after the transmission.
    SignAs(1, txFinal);
    ClearSent();
    // One draw for each collateral in turn: 5 leads to a charge, 50 does not, so participant 1's
    // collateral is the one that is sent.
    context.draws = {50, 5, 50};
    const std::string strLog =
        Deliver(vParticipants[2].pnode, "vms", VmsHex(SignedInputs(2, txFinal)));
    EXPECT_EQ(State(), POOL_STATE_IDLE);
    EXPECT_EQ(SessionID(), 0);
    CTransaction txSent;
    ASSERT_EQ(mempool.TransactionCount(), 2u) << strLog;
    // The signatures are part of a transaction's hash, so the hash of the unsigned txFinal is of
    // no use here. The sent transaction is found as the one that is not the collateral; a zero
    // hash, if there is none, fails at FindTx.
    const uint256 hash = [&] {
        std::vector<uint256> v;
        mempool.ListHashes(v);
        for (const uint256& h : v)
            if (h != vParticipants[1].collateral.GetHash())
                return h;
        return uint256();
    }();
    EXPECT_TRUE(mempool.Contains(vParticipants[1].collateral.GetHash()));
    ASSERT_TRUE(mempool.FindTx(hash, txSent));
    EXPECT_EQ(txSent.vin.size(), 3u);
    EXPECT_EQ(txSent.vout, txFinal.vout);

    // Announced as inventory type 9, answered with id 20, and served as "vmtx".
    for (const Participant& p : vParticipants) {
        LOCK(p.pnode->cs_inventory);
        EXPECT_NE(std::find(p.pnode->vInventoryQueue.begin(), p.pnode->vInventoryQueue.end(),
                            CInv(MSG_MIXING_BROADCAST_TX, hash)),
                  p.pnode->vInventoryQueue.end());
    }
    const auto vDone = SentOf(vParticipants[0].pnode, "vmc");
    ASSERT_EQ(vDone.size(), 1u);
    EXPECT_EQ(vDone[0], mixwire::Reference("{\"kind\": \"vmc\", \"id\": 42, \"error\": false, "
                                           "\"message\": 20}")
                            .at("payload"));
    CVeilmixBroadcastTx broadcast;
    // The inventory carries the hash alone; a peer that asks for the item is served from this map.
    ASSERT_TRUE(mapVeilmixBroadcastTxes.Find(hash, broadcast));
    {
        const CVeilmixPeerHooks hooks(swiftlock, mapVeilmixBroadcastTxes);
        LOCK(cs_main);
        ASSERT_TRUE(hooks.ServeItem(vParticipants[1].pnode, CInv(MSG_MIXING_BROADCAST_TX, hash)));
    }
    const auto vServed = SentOf(vParticipants[1].pnode, "vmtx");
    ASSERT_EQ(vServed.size(), 1u);
    // The signing time is taken from the stored broadcast, since the pool chose it. The signed
    // text of this reference is used again below to recover the key.
    const auto refBroadcast =
        mixwire::Reference("{\"kind\": \"vmtx\", \"tx\": " + mixwire::TxJson(txSent) +
                           ", \"vin\": " + mixwire::InJson(context.vinLocal) +
                           ", \"sigtime\": " + std::to_string(broadcast.sigTime) +
                           ", \"secret\": " + Quoted(mixtest::MASTERNODE_SECRET) + "}");
    EXPECT_EQ(vServed[0], refBroadcast.at("payload"));
    // The signature recovers to the masternode's key in the reference.
    const auto vRecovered =
        mntest::RunSignerReference({"recover " + EncodeHex(broadcast.vchSig) + " " +
                                    mntest::TextHex(refBroadcast.at("text"))});
    const CPubKey pubkey = context.keyLocal.GetPubKey();
    EXPECT_EQ(vRecovered[0], EncodeHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end())));
}

TEST_F(MixingRoundTest, SignaturesBeforeTheJointTransactionOrForOtherInputsStoreNothing)
{
    context.draws = {41};
    AdmitAll();
    // One entry of three follows, so the pool goes on accepting entries and has no joint
    // transaction to check a signature against.
    pool->CheckQueueFilled();
    (void)Deliver(vParticipants[0].pnode, "vmi", EntryHex(0));
    // Signed over a transaction the pool never built.
    CTransaction txImagined = txbuild::Spend({vParticipants[0].vDenomCoins[0]}, {EntryOutput(0)});
    (void)Deliver(vParticipants[0].pnode, "vms", VmsHex(SignedInputs(0, txImagined)));
    LOCK(pool->cs_veilmix);
    EXPECT_FALSE(pool->entries[0].sev[0].fHasSig);
    EXPECT_EQ(pool->state, POOL_STATE_ACCEPTING_ENTRIES);
}

TEST_F(MixingRoundTest, RefusedJointTransactionSendsIdEightAndReopens)
{
    const CTransaction txFinal = RoundToSigning();
    // Participant 0's coin goes elsewhere first, so the memory pool refuses the joint one.
    CTransaction txElsewhere = txbuild::Spend({vParticipants[0].vDenomCoins[0]}, {EntryOutput(1)},
                                              static_cast<uint32_t>(GetUnixTime()));
    txbuild::SignAll(txElsewhere, {&vParticipants[0].txFunding});
    {
        LOCK(cs_main);
        ASSERT_TRUE(AcceptToMemoryPool(mempool, txElsewhere, false, nullptr));
    }
    // The coin is already spent elsewhere at this point, but the conflict appears only when the
    // third participant's signature completes the transaction and it goes to the memory pool.
    SignAs(0, txFinal);
    SignAs(1, txFinal);
    ClearSent();
    const std::string strLog =
        Deliver(vParticipants[2].pnode, "vms", VmsHex(SignedInputs(2, txFinal)));
    EXPECT_NE(strLog.find("CVeilmixPool::Check() - CommitTransaction : Error: Transaction not "
                          "valid\n"),
              std::string::npos)
        << strLog;
    EXPECT_FALSE(mempool.Contains(txFinal.GetHash()));
    const auto vDone = SentOf(vParticipants[1].pnode, "vmc");
    ASSERT_EQ(vDone.size(), 1u);
    EXPECT_EQ(vDone[0], mixwire::Reference("{\"kind\": \"vmc\", \"id\": 42, \"error\": true, "
                                           "\"message\": 8}")
                            .at("payload"));
    // Back to accepting entries without users, unlike a successful round, which ends in idle with
    // session id 0.
    EXPECT_EQ(State(), POOL_STATE_ACCEPTING_ENTRIES);
    EXPECT_EQ(Users(), 0);
    EXPECT_EQ(mapVeilmixBroadcastTxes.Size(), 0u);
    // The next request opens a new session.
    context.draws = {99};
    (void)Deliver(vParticipants[0].pnode, "vma", VmaHex(8, vParticipants[0].collateral));
    // The request counts as the first of a session even though the pool was not idle, and the new
    // id is 99 + 1 = 100.
    EXPECT_EQ(State(), POOL_STATE_QUEUE);
    EXPECT_EQ(SessionID(), 100);
}

TEST_F(MixingRoundTest, SigningTimeOutChargesAtMostOneOffender)
{
    struct Case
    {
        const char* pszName;
        // The participants not listed here are the offenders: {0, 1} leaves participant 2, {0}
        // leaves 1 and 2.
        std::vector<size_t> vSigners;
        // The draws r1, r2 and r3 in the order they are used. r1 up to 33 lets the pool look for
        // offenders; r2 matters with two of them and must also be up to 33; r3 must be above 0 for
        // one offender and above 50 for two. With 10, 33 and 51, participant 1, the first of the
        // two, pays.
        std::deque<uint32_t> draws;
        int nCharged;  // the participant charged, -1 for nobody
    };
    // In the last case the draws 10, 0 and 99 would pass the limits; nobody is charged because
    // nobody signed.
    const Case cases[] = {
        {"no look (r1 above 33)", {0, 1}, {34, 0, 99}, -1},
        {"one offender, r3 above 0", {0, 1}, {33, 99, 1}, 2},
        {"one offender, r3 of 0", {0, 1}, {10, 99, 0}, -1},
        {"two offenders, r2 above 33", {0}, {10, 34, 99}, -1},
        {"two offenders, r3 above 50", {0}, {10, 33, 51}, 1},
        {"two offenders, r3 of 50", {0}, {10, 33, 50}, -1},
        {"everyone offended", {}, {10, 0, 99}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A collateral charged in an earlier case would otherwise still be counted below.
        mempool.Clear();
        pool = std::make_unique<CTestVeilmixPool>(context);
        const CTransaction txFinal = RoundToSigning();
        for (size_t i : c.vSigners)
            SignAs(i, txFinal);
        // One millisecond short of the limit nothing happens; the next millisecond reaches it and
        // ends the session, so the limit itself counts as a time-out.
        context.nNowMs += VEILMIX_SIGNING_TIMEOUT_MS - 1;
        pool->CheckTimeout();
        EXPECT_EQ(State(), POOL_STATE_SIGNING);
        context.nNowMs += 1;
        // Set after the round, whose session id took its draw from the same queue.
        context.draws = c.draws;
        pool->CheckTimeout();
        EXPECT_EQ(State(), POOL_STATE_IDLE);
        EXPECT_EQ(mempool.TransactionCount(), c.nCharged < 0 ? 0u : 1u);
        if (c.nCharged >= 0) {
            EXPECT_TRUE(mempool.Contains(vParticipants[c.nCharged].collateral.GetHash()));
        }
    }
}

// A peer still in its handshake drops whatever comes before "version" and charges a point for
// it, so the pool's broadcasts and the lock requests leave it out until its "version" is taken.
TEST_F(MixingRoundTest, BroadcastsReachAPeerOnlyOnceItsHandshakeIsDone)
{
    CNode* pnew = NewPeer(true, "127.0.0.1:31001");
    CNode* pknown = vParticipants[0].pnode;
    const CTransaction tx = vParticipants[0].collateral;
    const CVeilmixQueue queue(8, context.vinLocal, GetUnixTime(), false);
    // Each pair holds a message name and the call that should send it, so the same expectation
    // runs over the queue announcement, the pool's broadcasts and the lock request.
    ExpectRelaysAwaitTheHandshake(pnew, pknown,
                                  {
                                      {"vmq", [&] { (void)queue.Relay(context); }},
                                      {"vmsu",
                                       [&] {
                                           LOCK(pool->cs_veilmix);
                                           pool->BroadcastStatus(42, POOL_STATE_QUEUE, 0,
                                                                 MIX_STATUS_RESET, "");
                                       }},
                                      {"vmc",
                                       [&] {
                                           LOCK(pool->cs_veilmix);
                                           pool->BroadcastCompletion(42, false, MIX_MSG_SUCCESS);
                                       }},
                                      {"vmf",
                                       [&] {
                                           LOCK(pool->cs_veilmix);
                                           pool->BroadcastFinalTransaction(42, tx);
                                       }},
                                      {"txlreq", [&] { BroadcastLockRequest(tx, true); }},
                                  });
}

}  // namespace
