// The local masternode's state: the hot/cold switch from each status, the status texts and the
// key held in locked memory.
#include <gtest/gtest.h>

#include "chain/base58check.h"
#include "masternode/activemasternode.h"
#include "masternode/signer.h"
#include "support/key_test_util.h"
#include "support/masternodetestpeer.h"
#include "wallet/wallet.h"

namespace {

// Exercises the global localMasternode object through its public calls and reads the results back
// as GetState snapshots. The object and fMasternodeMode outlive a test, so SetUp resets the object
// and TearDown resets both. Tests that need a certain starting status plant it through
// CMasternodeTestPeer, after a Reset, because Reset returns the status to LMN_INITIAL.
class LocalMasternodeTest : public ::testing::Test
{
protected:
    void SetUp() override { localMasternode.Reset(); }
    void TearDown() override
    {
        localMasternode.Reset();
        fMasternodeMode = false;
    }
    static void SetStatus(int32_t nStatus)
    {
        CMasternodeTestPeer::SetStatus(localMasternode, nStatus);
    }
};

TEST_F(LocalMasternodeTest, HotColdSwitchOnlyWhileNotRunning)
{
    const CTxIn vinRemote(uint256(0x77), 1);
    const CService serviceRemote("10.3.3.3:20000");
    const struct
    {
        bool fMasternodeMode;
        int32_t nFrom;
        bool fSwitched;
    } vCases[] = {
        {false, LMN_INITIAL, false},     {true, LMN_INITIAL, true},
        {true, LMN_NOT_CAPABLE, true},   {true, LMN_STOPPED, true},
        {true, LMN_INPUT_TOO_NEW, true}, {true, LMN_SYNCING, true},
        {true, LMN_STARTED, false},      {true, LMN_STARTED_REMOTELY, false},
    };
    // Reset runs for every row because a switched row leaves vinRemote and serviceRemote behind,
    // and a following refused row would then wrongly appear to have taken them.
    for (const auto& c : vCases) {
        localMasternode.Reset();
        fMasternodeMode = c.fMasternodeMode;
        SetStatus(c.nFrom);
        EXPECT_EQ(localMasternode.EnableHotColdMasterNode(vinRemote, serviceRemote), c.fSwitched)
            << c.nFrom;
        const CLocalMasternodeState state = localMasternode.GetState();
        EXPECT_EQ(state.status, c.fSwitched ? LMN_STARTED_REMOTELY : c.nFrom) << c.nFrom;
        EXPECT_EQ(state.vin == vinRemote, c.fSwitched) << c.nFrom;
        EXPECT_EQ(state.service == serviceRemote, c.fSwitched) << c.nFrom;
    }
}

TEST_F(LocalMasternodeTest, InitialState)
{
    const CLocalMasternodeState state = localMasternode.GetState();
    EXPECT_EQ(state.status, LMN_INITIAL);
    EXPECT_TRUE(state.vin.prevout.IsNull());
    EXPECT_FALSE(state.pubKeyMasternode.IsValid());
    EXPECT_TRUE(state.notCapableReason.empty());
    CSecretKey key;
    EXPECT_FALSE(localMasternode.GetMasternodeKey(key));
}

TEST_F(LocalMasternodeTest, StatusTexts)
{
    // The collateral flag decides the text for status 0. The later rows pass false and still get
    // their own text, and among them the reason "no route" appears for status 2 alone.
    const struct
    {
        int32_t nStatus;
        bool fCollateral;
        const char* pszText;
    } vCases[] = {
        {0, true, "No problems were found"},
        {0, false,
         "Missing masternode input, please look at the documentation for instructions "
         "on masternode creation"},
        {1, false, "successfully started masternode"},
        {2, false, "not capable masternode: no route"},
        {3, false, "masternode is stopped"},
        {4, false, "masternode input must have at least 15 confirmations"},
        {8, false, "sync in process. Must wait until client is synced to start."},
        {9, false, "masternode started remotely"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(LocalMasternodeStatusText(c.nStatus, "no route", c.fCollateral), c.pszText);
}

TEST_F(LocalMasternodeTest, KeyIsDecodedOnceAndKept)
{
    const CSecretKey key = keytest::KeyFromHex(std::string(64, '5'), true);
    std::string strError;
    // A text that does not decode must leave the held key untouched, so the public key in the
    // state is still invalid afterwards.
    EXPECT_FALSE(localMasternode.SetMasternodeKey("not a key", strError));
    EXPECT_EQ(strError, "Invalid private key.");
    EXPECT_FALSE(localMasternode.GetState().pubKeyMasternode.IsValid());
    ASSERT_TRUE(localMasternode.SetMasternodeKey(CBase58Secret(key).ToString(), strError));
    EXPECT_EQ(localMasternode.GetState().pubKeyMasternode, key.GetPubKey());
    CSecretKey keyHeld;
    ASSERT_TRUE(localMasternode.GetMasternodeKey(keyHeld));
    std::vector<unsigned char> vchSig;
    // Signing with the key handed back and verifying against the original public key shows that
    // the secret survived encoding, decoding and storage, not just that the public halves match.
    ASSERT_TRUE(veilmixSigner.SignMessage("ping", strError, vchSig, keyHeld));
    EXPECT_TRUE(veilmixSigner.VerifyMessage(key.GetPubKey(), vchSig, "ping", strError));
}

}  // namespace
