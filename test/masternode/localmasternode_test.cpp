// The local masternode's operations against a fake of what it reaches (connections, wallet,
// clock, depths, relaying): the status step from every start, announcing and pinging with the
// wire forms of the independent writer, stopping in its three forms, and the collateral search.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "chain/base58check.h"
#include "masternode/activemasternode.h"
#include "masternode/localmn_fake.h"
#include "masternode/masternodeman.h"
#include "masternode/mnmessages.h"
#include "masternode/mnwire.h"
#include "script/standard.h"
#include "support/key_test_util.h"
#include "support/masternodetestpeer.h"
#include "util/logging.h"
#include "util/streams.h"
#include "wallet/wallet.h"

namespace {

using localmntest::CapturedPing;
using localmntest::FakeContext;
using localmntest::NOW;

// Runs the local masternode's operations end to end with FakeContext standing in for network,
// wallet and clock. SetUp builds a world in which ManageStatus succeeds at once: a key, a
// reachable address, one collateral 15 blocks deep and its wallet key. Each test then spoils or
// moves one part, calls an operation, and reads the state, the masternode list and what the fake
// captured. Expected wire bytes come from mnwire::Reference, a separate writer that is given the
// same secrets. The local masternode, the list and the mode flag are global, so SetUp and TearDown
// both clean them.
class LocalMasternodeOpsTest : public ::testing::Test
{
public:
    const uint256 txidCollateral =
        uint256(std::string("a1b2c3d4e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeeff00"));
    const CSecretKey keyCollateral = keytest::KeyFromHex(mnwire::SECRET_A, true);
    const CSecretKey keyMasternode = keytest::KeyFromHex(mnwire::SECRET_B, true);
    // The local masternode holds a pointer to this member. Assigning a new FakeContext to it
    // changes the contents but not the address, so the pointer stays good when a test replaces the
    // fake halfway.
    FakeContext fake;

    // Tests that loop call this again by hand for each case. It adds to the fake without emptying
    // it, so such callers assign a fresh FakeContext first.
    void SetUp() override
    {
        localMasternode.Reset();
        masternodeMan.Clear();
        localMasternode.SetContext(&fake);
        fMasternodeMode = true;
        std::string strError;
        ASSERT_TRUE(
            localMasternode.SetMasternodeKey(CBase58Secret(keyMasternode).ToString(), strError));
        SetAddress("10.0.0.1:20000");
        fake.setReachable.insert(CService("10.0.0.1:20000"));
        // 15 is the smallest depth that starts: the status table below gets LMN_INPUT_TOO_NEW at
        // 14.
        AddCollateral(txidCollateral, 1, 15);
        fake.mapKeys[keyCollateral.GetPubKey().GetKeyId()] = keyCollateral;
    }
    void TearDown() override
    {
        // Detached first, since the fake dies with the fixture while localMasternode lives on.
        localMasternode.SetContext(nullptr);
        localMasternode.Reset();
        masternodeMan.Clear();
        fMasternodeMode = false;
    }

    void SetAddress(const std::string& strAddr) { localMasternode.SetMasternodeAddrText(strAddr); }
    static void SetStatus(int32_t nStatus)
    {
        CMasternodeTestPeer::SetStatus(localMasternode, nStatus);
    }
    // Puts the output in the wallet and its depth in the separate depth map, which would otherwise
    // report 0 for it. The script pays keyCollateral, so the collateral is usable only while
    // mapKeys holds that key.
    void AddCollateral(const uint256& txid, uint32_t n, int32_t nDepth)
    {
        fake.vOutputs.push_back(
            {txid, n,
             BuildScriptForDestination(CTxDestination(keyCollateral.GetPubKey().GetKeyId()))});
        fake.mapDepth[COutPoint(txid, n)] = nDepth;
    }
    static CLocalMasternodeState State() { return localMasternode.GetState(); }
    static bool Listed(const CTxIn& vin)
    {
        // The lookup returns a pointer into the list, so the list lock is held until it has been
        // compared with null.
        LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
        return CMasternodeTestPeer::Lookup(masternodeMan, vin) != nullptr;
    }

    // The independent writer's "vmee" for this test's keys and collateral.
    std::string ReferenceAnnouncement(const std::string& strIp, int nPort, uint32_t n,
                                      int64_t sigTime) const
    {
        const CPubKey pubkey = keyCollateral.GetPubKey();
        const CPubKey pubkey2 = keyMasternode.GetPubKey();
        // The request is JSON and the answer's payload is hex text. The announcement is signed
        // with the collateral's secret, SECRET_A, and names the masternode key as pubkey2. One
        // time serves as both sigtime and lastseen, so it matches an announcement whose two times
        // are equal.
        return mnwire::Reference(
                   "{\"kind\": \"vmee\", \"secret\": \"" + mnwire::SECRET_A + "\", \"ip\": \"" +
                   strIp + "\", \"port\": " + std::to_string(nPort) + ", \"prevhash\": \"" +
                   txidCollateral.ToString() + "\", \"n\": " + std::to_string(n) +
                   ", \"sigtime\": " + std::to_string(sigTime) + ", \"pubkey\": \"" +
                   EncodeHex(std::vector<unsigned char>(pubkey.begin(), pubkey.end())) +
                   "\", \"pubkey2\": \"" +
                   EncodeHex(std::vector<unsigned char>(pubkey2.begin(), pubkey2.end())) +
                   "\", \"count\": -1, \"current\": -1, \"lastseen\": " + std::to_string(sigTime) +
                   ", \"protocol\": 95605, \"donation\": \"\", \"donationtext\": \"\", "
                   "\"percent\": 0}")
            .at("payload");
    }
    std::string ReferencePing(const std::string& strIp, uint32_t n, int64_t sigTime,
                              bool fStop) const
    {
        // A ping is signed with the masternode key's secret, SECRET_B, not with the collateral's
        // as an announcement is. The port is fixed at 20000, the one SetUp configures.
        return mnwire::Reference(
                   "{\"kind\": \"vmeep\", \"secret\": \"" + mnwire::SECRET_B + "\", \"ip\": \"" +
                   strIp + "\", \"port\": 20000, \"prevhash\": \"" + txidCollateral.ToString() +
                   "\", \"n\": " + std::to_string(n) + ", \"sigtime\": " + std::to_string(sigTime) +
                   ", \"stop\": " + (fStop ? "true" : "false") + "}")
            .at("payload");
    }
    static std::string PingHex(const CapturedPing& p)
    {
        CDataStream ss(SerTypeNetwork, ProtocolVersion);
        // The fields go out in the order of the reference payload; reordering them breaks the
        // comparison. The signature is compared byte for byte as well, so both writers must
        // produce the same one for the same message.
        ss << p.vin << p.vchSig << p.sigTime << p.fStop;
        return mnwire::HexOf(ss);
    }
};

TEST_F(LocalMasternodeOpsTest, StatusStepFromTheInitialState)
{
    const std::string strTooNew = "Input must have least 15 confirmations - 14 confirmations";
    // Each setup changes the ready world SetUp built, and the "depth 15" row leaves it as it is.
    // The connect count tells how far the step got: 0 means it ended before connecting, as with no
    // address or while catching up, and 1 with a refusal means the connection was tried before the
    // wallet, the coins or the key were found wanting.
    const struct
    {
        const char* pszCase;
        std::function<void(LocalMasternodeOpsTest&)> setup;
        int32_t nStatus;
        std::string strReason;
        size_t nConnects;
        size_t nAnnouncements;
    } vCases[] = {
        {"no address",
         [](LocalMasternodeOpsTest& t) {
             t.SetAddress("");
             t.fake.fHasBestLocal = false;
         },
         LMN_NOT_CAPABLE,
         "Can't detect external address. Please use the masternodeaddr configuration option.", 0,
         0},
        {"best local address used",
         [](LocalMasternodeOpsTest& t) {
             t.SetAddress("");
             t.fake.setReachable.insert(t.fake.serviceBestLocal);
         },
         LMN_STARTED, "", 1, 1},
        {"unreachable", [](LocalMasternodeOpsTest& t) { t.fake.setReachable.clear(); },
         LMN_NOT_CAPABLE, "Could not connect to 10.0.0.1:20000", 1, 0},
        {"no port given: port 0 tried", [](LocalMasternodeOpsTest& t) { t.SetAddress("10.0.0.1"); },
         LMN_NOT_CAPABLE, "Could not connect to 10.0.0.1:0", 1, 0},
        {"locked wallet", [](LocalMasternodeOpsTest& t) { t.fake.fWalletLocked = true; },
         LMN_NOT_CAPABLE, "Wallet is locked.", 1, 0},
        {"no coins", [](LocalMasternodeOpsTest& t) { t.fake.vOutputs.clear(); }, LMN_NOT_CAPABLE,
         "Could not find suitable coins!", 1, 0},
        {"no wallet", [](LocalMasternodeOpsTest& t) { t.fake.fHasWallet = false; }, LMN_NOT_CAPABLE,
         "Could not find suitable coins!", 1, 0},
        {"collateral key unknown", [](LocalMasternodeOpsTest& t) { t.fake.mapKeys.clear(); },
         LMN_NOT_CAPABLE, "Could not find suitable coins!", 1, 0},
        {"depth 14",
         [](LocalMasternodeOpsTest& t) { t.fake.mapDepth[COutPoint(t.txidCollateral, 1)] = 14; },
         LMN_INPUT_TOO_NEW, strTooNew, 1, 0},
        {"depth 15", [](LocalMasternodeOpsTest&) {}, LMN_STARTED, "", 1, 1},
        {"catching up", [](LocalMasternodeOpsTest& t) { t.fake.fCatchingUp = true; }, LMN_SYNCING,
         "", 0, 0},
        {"no key held: refused, never reported started",
         [](LocalMasternodeOpsTest&) {
             // Reset drops the key SetUp stored but keeps the context, as the single recorded
             // connection shows. The address is then given again so that the missing key is the
             // one thing wrong.
             localMasternode.Reset();
             SetStatus(LMN_INITIAL);
             localMasternode.SetMasternodeAddrText("10.0.0.1:20000");
         },
         LMN_NOT_CAPABLE, "Invalid private key.", 1, 0},
    };
    for (const auto& c : vCases) {
        // The fresh fake must come before SetUp. Otherwise the outputs of earlier rows would pile
        // up, and a collateral locked by a started row would be hidden from the search in the next
        // one.
        fake = FakeContext();
        SetUp();
        c.setup(*this);
        localMasternode.ManageStatus();
        const CLocalMasternodeState state = State();
        EXPECT_EQ(state.status, c.nStatus) << c.pszCase;
        EXPECT_EQ(state.notCapableReason, c.strReason) << c.pszCase;
        EXPECT_EQ(fake.vConnects.size(), c.nConnects) << c.pszCase;
        EXPECT_EQ(fake.vAnnouncements.size(), c.nAnnouncements) << c.pszCase;
        // Only an announced masternode locks its collateral and is listed.
        const bool fStarted = c.nStatus == LMN_STARTED;
        EXPECT_EQ(fake.setLocked.size(), fStarted ? 1u : 0u) << c.pszCase;
        EXPECT_EQ(masternodeMan.Size(), fStarted ? 1 : 0) << c.pszCase;
        // Even a step that starts the masternode sends no ping; pinging begins with the next run.
        EXPECT_TRUE(fake.vPings.empty()) << c.pszCase;
    }
}

TEST_F(LocalMasternodeOpsTest, AnnouncementMatchesTheIndependentWriter)
{
    localMasternode.ManageStatus();
    ASSERT_EQ(fake.vAnnouncements.size(), 1u);
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << fake.vAnnouncements[0];
    // The bytes cover every announced field and the signature, with NOW as both signing time and
    // last-seen time.
    EXPECT_EQ(mnwire::HexOf(ss), ReferenceAnnouncement("10.0.0.1", 20000, 1, NOW));
    const CLocalMasternodeState state = State();
    EXPECT_EQ(state.vin, CTxIn(txidCollateral, 1));
    EXPECT_EQ(state.service.ToString(), "10.0.0.1:20000");
    EXPECT_TRUE(Listed(state.vin));
}

TEST_F(LocalMasternodeOpsTest, RunningMasternodePingsOncePerRunAndIsNotAnnouncedAgain)
{
    localMasternode.ManageStatus();
    ASSERT_EQ(State().status, LMN_STARTED);
    for (int nRun = 1; nRun <= 3; nRun++) {
        // Moving the clock 60 seconds per run gives each ping its own time, so the third carries
        // NOW + 180.
        fake.nNow = NOW + 60 * nRun;
        localMasternode.ManageStatus();
        ASSERT_EQ(fake.vPings.size(), static_cast<size_t>(nRun));
        EXPECT_EQ(fake.vAnnouncements.size(), 1u);
        // Once started, a run goes straight to the ping and does not test the connection again.
        EXPECT_EQ(fake.vConnects.size(), 1u);
    }
    EXPECT_EQ(PingHex(fake.vPings.back()), ReferencePing("10.0.0.1", 1, NOW + 180, false));
    // Held to the end of the test, because pentry points into the list and is read below.
    LOCK(CMasternodeTestPeer::ListLock(masternodeMan));
    const CMasternodeEntry* pentry =
        CMasternodeTestPeer::Lookup(masternodeMan, CTxIn(txidCollateral, 1));
    ASSERT_NE(pentry, nullptr);
    // Sending a ping also refreshes the masternode's own entry in the local list, here to the time
    // of the third run.
    EXPECT_EQ(pentry->nLastSeen, NOW + 180);
}

TEST_F(LocalMasternodeOpsTest, NotRunningStatusesFallBackAndStartOnceTheCauseIsGone)
{
    for (const int32_t nFrom : {LMN_NOT_CAPABLE, LMN_INPUT_TOO_NEW, LMN_SYNCING}) {
        fake = FakeContext();
        SetUp();
        // Planted after SetUp, whose Reset would put the status back to LMN_INITIAL. Nothing in
        // the fake stands in the way, so one step is enough to leave each of these statuses.
        SetStatus(nFrom);
        localMasternode.ManageStatus();
        EXPECT_EQ(State().status, LMN_STARTED) << nFrom;
        EXPECT_EQ(fake.vAnnouncements.size(), 1u) << nFrom;
    }
    // A stopped masternode stays stopped: its ping attempt fails and nothing is announced.
    fake = FakeContext();
    SetUp();
    SetStatus(LMN_STOPPED);
    localMasternode.ManageStatus();
    EXPECT_EQ(State().status, LMN_STOPPED);
    EXPECT_TRUE(fake.vAnnouncements.empty());
    EXPECT_TRUE(fake.vPings.empty());
}

TEST_F(LocalMasternodeOpsTest, OffWithoutMasternodeMode)
{
    // Everything else is ready to start, so the flag alone holds the step back, and the empty
    // connect list shows that it returned before reaching out.
    fMasternodeMode = false;
    localMasternode.ManageStatus();
    EXPECT_EQ(State().status, LMN_INITIAL);
    EXPECT_TRUE(fake.vConnects.empty());
}

TEST_F(LocalMasternodeOpsTest, PingForAnUnlistedInputShutsThePingingDown)
{
    localMasternode.ManageStatus();
    ASSERT_EQ(State().status, LMN_STARTED);
    // Cleared after the start, so the local state still holds its input while the list no longer
    // has it. Clearing before the first step would prove nothing, as starting adds the entry.
    masternodeMan.Clear();
    localMasternode.ManageStatus();
    const CLocalMasternodeState state = State();
    EXPECT_EQ(state.status, LMN_NOT_CAPABLE);
    // The input's own text ends the reason, so the message tells which collateral was not found.
    EXPECT_EQ(state.notCapableReason,
              "Veilmix Masternode List doesn't include our masternode, Shutting down masternode "
              "pinging service! " +
                  CTxIn(txidCollateral, 1).ToString());
    EXPECT_TRUE(fake.vPings.empty());
}

TEST_F(LocalMasternodeOpsTest, LocalStop)
{
    std::string strError;
    // Not running: refused, status kept.
    SetStatus(LMN_NOT_CAPABLE);
    EXPECT_FALSE(localMasternode.StopMasterNode(strError));
    EXPECT_EQ(strError, "masternode is not in a running status");
    EXPECT_EQ(State().status, LMN_NOT_CAPABLE);

    // Back to the initial status so that the next step performs a real start, which locks the
    // collateral and lists the entry; the stop has to undo both.
    SetStatus(LMN_INITIAL);
    localMasternode.ManageStatus();
    ASSERT_EQ(State().status, LMN_STARTED);
    ASSERT_EQ(fake.setLocked.size(), 1u);
    // A later clock shows that the stop ping takes its time when it is sent and does not reuse the
    // announcement's NOW.
    fake.nNow = NOW + 30;
    ASSERT_TRUE(localMasternode.StopMasterNode(strError)) << strError;
    EXPECT_EQ(State().status, LMN_STOPPED);
    EXPECT_TRUE(fake.setLocked.empty());
    EXPECT_FALSE(Listed(CTxIn(txidCollateral, 1)));
    // The stop itself is the one ping sent, and it differs from an ordinary ping by its stop flag
    // being true.
    ASSERT_EQ(fake.vPings.size(), 1u);
    EXPECT_EQ(PingHex(fake.vPings[0]), ReferencePing("10.0.0.1", 1, NOW + 30, true));

    // Stopped again: the status was 3, so it is refused.
    EXPECT_FALSE(localMasternode.StopMasterNode(strError));
    EXPECT_EQ(State().status, LMN_STOPPED);
}

TEST_F(LocalMasternodeOpsTest, RegisterTextForm)
{
    const std::string strMnKey = CBase58Secret(keyMasternode).ToString();
    const std::string strHash = txidCollateral.ToString();
    CBase58Address addrDonation(CTxDestination(keyCollateral.GetPubKey().GetKeyId()));
    // A pay-to-key-hash address of the other network: it decodes but is not valid here.
    std::vector<unsigned char> vchForeign = {0x6f};
    const CKeyID idForeign = keyCollateral.GetPubKey().GetKeyId();
    vchForeign.insert(vchForeign.end(), idForeign.begin(), idForeign.end());
    const std::string strForeign = EncodeBase58WithChecksum(vchForeign);
    // The rows fail at successive checks: the key, then the collateral, then the donation address,
    // then the percentage. The index must be a number as a whole, so "1x" fails, and "0" fails
    // because the wallet's output has index 1. The percentage is read only when an address is
    // given, which is why "abc" passes with an empty one. 100 is accepted, while 101 and -1 are
    // out of range. The accepted 100 must stay last, as the checks after the loop read its
    // announcement.
    const struct
    {
        const char* pszCase;
        std::string strKey, strHash, strIndex, strDonation, strPercent;
        bool fOk;
        std::string strError;
    } vCases[] = {
        {"bad key", "xyz", strHash, "1", "", "", false, "Invalid private key."},
        {"index not a number", strMnKey, strHash, "1x", "", "", false, "could not allocate vin"},
        {"empty index", strMnKey, strHash, "", "", "", false, "could not allocate vin"},
        {"other index", strMnKey, strHash, "0", "", "", false, "could not allocate vin"},
        {"empty address ignores the percentage", strMnKey, strHash, "1", "", "abc", true, ""},
        {"address of another network", strMnKey, strHash, "1", strForeign, "5", false,
         "Invalid Donation Address"},
        {"address that does not decode", strMnKey, strHash, "1", "notanaddress", "5", false,
         "Invalid Donation Address"},
        {"percentage not a number", strMnKey, strHash, "1", addrDonation.ToString(), "", false,
         "Invalid Donation Percentage (Couldn't cast)"},
        {"percentage 101", strMnKey, strHash, "1", addrDonation.ToString(), "101", false,
         "Donation Percentage Out Of Range"},
        {"percentage -1", strMnKey, strHash, "1", addrDonation.ToString(), "-1", false,
         "Donation Percentage Out Of Range"},
        {"percentage 100", strMnKey, strHash, "1", addrDonation.ToString(), "100", true, ""},
    };
    for (const auto& c : vCases) {
        // Accepted rows register the same collateral, so the list and the captured announcements
        // are emptied to let each row be judged alone.
        masternodeMan.Clear();
        fake.vAnnouncements.clear();
        // Declared inside the loop so that an accepted row is compared with a text no earlier row
        // has filled.
        std::string strError;
        EXPECT_EQ(localMasternode.Register("10.0.0.9:20000", c.strKey, c.strHash, c.strIndex,
                                           c.strDonation, c.strPercent, strError),
                  c.fOk)
            << c.pszCase;
        EXPECT_EQ(strError, c.strError) << c.pszCase;
        EXPECT_EQ(fake.vAnnouncements.size(), c.fOk ? 1u : 0u) << c.pszCase;
    }
    ASSERT_EQ(fake.vAnnouncements.size(), 1u);
    EXPECT_EQ(fake.vAnnouncements[0].nDonationPercent, 100);
    EXPECT_EQ(fake.vAnnouncements[0].scriptDonation,
              BuildScriptForDestination(addrDonation.GetDestination()));
    // Registering others leaves the local masternode alone.
    EXPECT_EQ(State().status, LMN_INITIAL);
}

TEST_F(LocalMasternodeOpsTest, NamedCollateralIsFoundEvenWhenLocked)
{
    // A lock is how a running masternode's collateral looks to the wallet. The search without a
    // name asks for unlocked outputs, while naming the output must still reach it.
    fake.setLocked.insert(COutPoint(txidCollateral, 1));
    CTxIn vin;
    CPubKey pubkey;
    CSecretKey key;
    // The short form skips it; the named form finds it.
    EXPECT_FALSE(localMasternode.GetMasterNodeVin(vin, pubkey, key));
    ASSERT_TRUE(localMasternode.GetMasterNodeVin(vin, pubkey, key, txidCollateral.ToString(), "1"));
    EXPECT_EQ(vin, CTxIn(txidCollateral, 1));
    EXPECT_EQ(pubkey, keyCollateral.GetPubKey());
    // Of two collaterals the first in the wallet's order is taken.
    fake.setLocked.clear();
    // This second output is deeper, 20 against 15, and still loses, so the choice follows the
    // wallet's order and not the depth.
    AddCollateral(uint256(7), 0, 20);
    ASSERT_TRUE(localMasternode.GetMasterNodeVin(vin, pubkey, key));
    EXPECT_EQ(vin, CTxIn(txidCollateral, 1));
    // An output that pays no key is refused.
    fake.vOutputs[0].scriptPubKey = CScript() << OP_TRUE;
    EXPECT_FALSE(
        localMasternode.GetMasterNodeVin(vin, pubkey, key, txidCollateral.ToString(), "1"));
}

TEST_F(LocalMasternodeOpsTest, RemoteStopFindsTheInputByTheMasternodeKey)
{
    const std::string strMnKey = CBase58Secret(keyMasternode).ToString();
    std::string strError;
    // The key is good but the list is empty, so the search for its public key fails. The next call
    // meets the same empty list and reports the key instead, which shows that the key is decoded
    // before the search.
    EXPECT_FALSE(localMasternode.StopMasterNode("10.0.0.9:20000", strMnKey, strError));
    EXPECT_EQ(strError, "Can't find masternode by pubkey");
    EXPECT_FALSE(localMasternode.StopMasterNode("10.0.0.9:20000", "bad", strError));
    EXPECT_EQ(strError, "Invalid private key.");

    // Register lists an entry that carries this key's public half; the stop is given no input and
    // has to get it from that entry.
    ASSERT_TRUE(localMasternode.Register("10.0.0.9:20000", strMnKey, txidCollateral.ToString(), "1",
                                         "", "", strError));
    // Locked by hand so that the empty set checked below is the work of the stop.
    fake.setLocked.insert(COutPoint(txidCollateral, 1));
    // A running status is planted to show that this form neither needs nor changes the local
    // status, whereas the local stop would leave LMN_STOPPED.
    SetStatus(LMN_STARTED_REMOTELY);
    ASSERT_TRUE(localMasternode.StopMasterNode("10.0.0.9:20000", strMnKey, strError)) << strError;
    EXPECT_FALSE(Listed(CTxIn(txidCollateral, 1)));
    EXPECT_TRUE(fake.setLocked.empty());
    ASSERT_EQ(fake.vPings.size(), 1u);
    EXPECT_TRUE(fake.vPings[0].fStop);
    EXPECT_EQ(State().status, LMN_STARTED_REMOTELY);
}

}  // namespace
