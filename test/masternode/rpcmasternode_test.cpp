// The "masternode" command through the command table over a real wallet: the word check, the
// pass-phrase step of every start and stop word against each lock state of the wallet (the
// answer and the lock state afterwards), and the answers of the words that only read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/base58check.h"
#include "masternode/activemasternode.h"
#include "masternode/localmn_fake.h"
#include "masternode/masternodeconf.h"
#include "masternode/masternodeman.h"
#include "masternode/rpcmasternodelist.h"
#include "rpc/walletrpc_fixture.h"
#include "support/key_test_util.h"
#include "support/masternodetestpeer.h"

namespace {

using localmntest::FakeContext;

// Used both to encrypt the wallet and as the correct argument to the commands, so the two cannot
// drift apart; the "wrong pass" case must stay different from it.
const char* const PASSPHRASE = "right pass";

// The command works on process-wide objects (localMasternode, masternodeMan, masternodeConfFile,
// fMasternodeMode), so the fixture puts them into a known state before each test and clears them
// again afterwards. Tests then call Answer() and compare one text, whether the command returned or
// threw.
class MasternodeCommandTest : public WalletRpcTest
{
protected:
    // localMasternode holds a pointer to this member from SetUp until TearDown. Tests may assign a
    // new value to it, because its address stays the same.
    FakeContext fake;
    // The same key serves as the local masternode's key, as the secret of configured entries and
    // as the key of the listed entry, which lets the tests match one against the other.
    const CSecretKey keyMasternode = keytest::KeyFromHex(std::string(64, '3'), true);

    void SetUp() override
    {
        WalletRpcTest::SetUp();
        RegisterMasternodeRpcCommands();
        localMasternode.Reset();
        localMasternode.SetContext(&fake);
        masternodeMan.Clear();
        masternodeConfFile.Clear();
        std::string strError;
        ASSERT_TRUE(
            localMasternode.SetMasternodeKey(CBase58Secret(keyMasternode).ToString(), strError));
        localMasternode.SetMasternodeAddrText("10.0.0.1:20000");
    }
    void TearDown() override
    {
        masternodeConfFile.Clear();
        masternodeMan.Clear();
        // The context is detached here because fake dies with the fixture while localMasternode
        // lives on.
        localMasternode.SetContext(nullptr);
        localMasternode.Reset();
        fMasternodeMode = false;
        WalletRpcTest::TearDown();
    }

    // Writes the status directly through the test peer, so a test can begin in any state without
    // running the start sequence that would lead there.
    static void SetStatus(int32_t nStatus)
    {
        CMasternodeTestPeer::SetStatus(localMasternode, nStatus);
    }
    static std::string Text(const CJsonValue& value) { return WriteJson(value); }
    // The answer as JSON text, or the plain error's text.
    static std::string Answer(const JsonArray& params)
    {
        // A returned string keeps its JSON quotes and a number has none, so expected texts show
        // the result type as well. Only CRpcErrorObject becomes "error <code>: <message>"; another
        // exception type leaves the function and fails the test.
        try {
            return WriteJson(rpcCommandTable.Execute("masternode", params));
        } catch (const CRpcErrorObject& e) {
            return "error " + std::to_string(e.Code()) + ": " + e.Message();
        }
    }
};

TEST_F(MasternodeCommandTest, OnlyTheNineteenWordsAreTaken)
{
    // No word at all, an unknown word, a wrong capital and a trailing blank: the word is matched
    // exactly, with no trimming or case folding.
    for (const JsonArray& params :
         {JsonArray{}, JsonArray{"create"}, JsonArray{"Start"}, JsonArray{"start "}}) {
        const std::string strAnswer = Answer(params);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the rest of the help text free to change.
        EXPECT_EQ(strAnswer.rfind("error -1: masternode \"command\"... ( \"passphrase\" )\n", 0),
                  0u)
            << strAnswer;
    }
    EXPECT_EQ(Answer({1}), "error -1: value is type int, expected str") << Answer({1});
    // The number is above 2147483647, so it also shows that the value is not squeezed through a
    // signed 32-bit integer, which would print -209309772.
    EXPECT_EQ(Answer({"enforce"}), "4085657524");
}

// Each start and stop word, on each state of the wallet: the answer and whether the wallet is
// locked afterwards. The one configured entry has no collateral, so its start fails; its stop
// finds no listed masternode.
TEST_F(MasternodeCommandTest, PassphraseStepOfEveryStartAndStopWord)
{
    // Without this flag start and stop answer before they reach the pass-phrase step, and the
    // table below would test nothing of it.
    fMasternodeMode = true;
    masternodeConfFile.AddEntry("mn1", "10.0.0.9:20000",
                                SecretString(CBase58Secret(keyMasternode).ToString().c_str()),
                                std::string(64, 'a'), "0");
    ASSERT_TRUE(wallet->EncryptWithPassphrase(PASSPHRASE));

    // The first three states begin with a locked wallet and differ in the pass phrase sent: none,
    // a wrong one, the right one. The last begins unlocked and sends none. The number printed in a
    // failure message is the position in this list.
    enum WalletState
    {
        LOCKED_NONE,
        LOCKED_WRONG,
        LOCKED_RIGHT,
        UNLOCKED_BEFORE
    };
    const std::string strLockedError = "error -1: Your wallet is locked, passphrase is required\n";
    const std::string strStartNotCapable =
        "\"not capable masternode: Could not connect to 10.0.0.1:20000\"";
    const std::string strStopFailed = "\"stop failed: masternode is not in a running status\"";
    const std::string strAliasStart =
        "{\"alias\":\"mn1\",\"result\":\"failed\",\"errorMessage\":\"could not allocate vin\"}";
    const std::string strAliasStop =
        "{\"alias\":\"mn1\",\"result\":\"failed\",\"errorMessage\":"
        "\"Can't find masternode by pubkey\"}";
    const std::string strManyStart =
        "{\"overall\":\"Successfully started 0 masternodes, failed to start 1, total 1\","
        "\"detail\":{\"status\":{\"alias\":\"mn1\",\"result\":\"failed\",\"errorMessage\":"
        "\"could not allocate vin\"}}}";
    const std::string strManyStop =
        "{\"overall\":\"Successfully stopped 0 masternodes, failed to stop 1, total 1\","
        "\"detail\":{\"status\":{\"alias\":\"mn1\",\"result\":\"failed\",\"errorMessage\":"
        "\"Can't find masternode by pubkey\"}}}";
    // Nine rows, each run in four wallet states, give 36 cases. A row holds only what differs by
    // word and status; the answers for a missing or wrong pass phrase are the same for all rows
    // and are filled in below.
    const struct
    {
        const char* pszWord;
        int32_t nStatusBefore;  // -1: none listed, status 0
        bool fAlias;
        // The answer once the pass-phrase step is passed, so it is expected for both LOCKED_RIGHT
        // and UNLOCKED_BEFORE.
        std::string strAnswer;
        // Locked afterwards when the wallet was unlocked before the call by walletpassphrase.
        bool fLockedAfterUnlockedBefore;
    } vWords[] = {
        {"start", LMN_INITIAL, false, strStartNotCapable, true},
        {"start", LMN_STARTED, false, "\"successfully started masternode\"", false},
        {"start", LMN_STARTED_REMOTELY, false, "\"masternode started remotely\"", false},
        {"stop", LMN_NOT_CAPABLE, false, strStopFailed, false},
        {"stop", LMN_STARTED, false, "\"successfully stopped masternode\"", true},
        {"start-alias", LMN_INITIAL, true, strAliasStart, true},
        {"stop-alias", LMN_INITIAL, true, strAliasStop, true},
        {"start-many", LMN_INITIAL, false, strManyStart, true},
        {"stop-many", LMN_INITIAL, false, strManyStop, true},
    };
    for (const auto& w : vWords) {
        for (const WalletState state : {LOCKED_NONE, LOCKED_WRONG, LOCKED_RIGHT, UNLOCKED_BEFORE}) {
            const std::string strCase = std::string(w.pszWord) + " from " +
                                        std::to_string(w.nStatusBefore) + " wallet state " +
                                        std::to_string(state);
            // The command may change the status, the list and the lock state, so each case
            // rebuilds them all instead of relying on the one before.
            masternodeMan.Clear();
            fake = FakeContext();
            SetStatus(w.nStatusBefore);
            // A running masternode needs matching data on both sides: the local object and the
            // listed entry share the outpoint (99, 0), the address and the key.
            if (w.nStatusBefore == LMN_STARTED) {
                CMasternodeTestPeer::SetRunningAs(localMasternode, CTxIn(uint256(99), 0),
                                                  CService("10.0.0.1:20000"));
                CMasternodeEntry entry(CService("10.0.0.1:20000"), CTxIn(uint256(99), 0), CPubKey(),
                                       {}, localmntest::NOW, keyMasternode.GetPubKey(), 95605,
                                       CScript(), 0);
                (void)masternodeMan.Add(entry);
            }
            {
                // A previous case can leave 1999999999 here, which would spoil the check for 0
                // below. The braces release the mutex before the wallet is locked.
                LOCK(cs_nUnlockedUntil);
                nUnlockedUntil = 0;
            }
            (void)wallet->Lock();
            // Imitates an earlier walletpassphrase: the wallet is open and carries a deadline. The
            // value is a marker that must come back unchanged if the command leaves the wallet
            // alone. The lock ends with this block, before the command runs.
            if (state == UNLOCKED_BEFORE) {
                ASSERT_TRUE(wallet->Unlock(SecretString(PASSPHRASE)));
                LOCK(cs_nUnlockedUntil);
                nUnlockedUntil = 1999999999;
            }
            // The pass phrase comes last, after the alias if there is one: {"start-alias", "mn1",
            // "right pass"} but {"start-many", "right pass"}.
            JsonArray params{w.pszWord};
            if (w.fAlias)
                params.push_back("mn1");
            if (state == LOCKED_WRONG)
                params.push_back("wrong pass");
            if (state == LOCKED_RIGHT)
                params.push_back(PASSPHRASE);

            std::string strExpected = w.strAnswer;
            // A wallet that was locked before the call is locked after it, even when the right
            // pass phrase opened it for the command. Only UNLOCKED_BEFORE depends on the row:
            // "stop" from LMN_STARTED locks it, while "start" from LMN_STARTED leaves it open.
            bool fLockedAfter = true;
            if (state == LOCKED_NONE)
                strExpected = strLockedError;
            else if (state == LOCKED_WRONG)
                strExpected = "\"incorrect passphrase\"";
            else if (state == UNLOCKED_BEFORE)
                fLockedAfter = w.fLockedAfterUnlockedBefore;
            EXPECT_EQ(Answer(params), strExpected) << strCase;
            EXPECT_EQ(wallet->IsLocked(), fLockedAfter) << strCase;
            // Lock state and deadline must change together: 0 with a locked wallet, the marker
            // with one left open.
            if (fLockedAfter)
                EXPECT_EQ(WalletUnlockedUntil(), 0) << strCase;
            else
                EXPECT_EQ(WalletUnlockedUntil(), 1999999999) << strCase;
        }
    }
}

TEST_F(MasternodeCommandTest, UnencryptedWalletReadsNoPassphraseAndStaysUnencrypted)
{
    fMasternodeMode = true;
    EXPECT_EQ(Answer({"start-alias", "nobody", "ignored"}),
              "{\"alias\":\"nobody\",\"result\":\"failed\",\"errorMessage\":\"could not find "
              "alias in config. Verify with list-conf.\"}");
    // With no configured entries the totals are all 0 and the detail is an empty object, not an
    // error.
    EXPECT_EQ(Answer({"stop-many", "ignored", "ignored too"}),
              "{\"overall\":\"Successfully stopped 0 masternodes, failed to stop 0, total 0\","
              "\"detail\":{}}");
    EXPECT_EQ(Answer({"start-alias"}), "error -1: command needs at least 2 parameters\n");
    EXPECT_FALSE(wallet->IsEncrypted());
    EXPECT_FALSE(wallet->IsLocked());
    // Without "-masternode" the pass phrase is not looked at.
    fMasternodeMode = false;
    EXPECT_EQ(Answer({"start"}), "\"you must set masternode=1 in the configuration\"");
    EXPECT_EQ(Answer({"stop", "x", "y"}), "\"you must set masternode=1 in the configuration\"");
}

// The number of parameters decides whether a pass phrase was given. In {"start-alias", "mn1"} the
// second one is the alias, and {"start-many", PASSPHRASE, "extra"} is refused although the right
// phrase is in its place.
TEST_F(MasternodeCommandTest, LockedWalletCountsThePassphrasePosition)
{
    fMasternodeMode = true;
    ASSERT_TRUE(wallet->EncryptWithPassphrase(PASSPHRASE));
    const std::string strLocked = "error -1: Your wallet is locked, passphrase is required\n";
    EXPECT_EQ(Answer({"start-alias", "mn1"}), strLocked);
    EXPECT_EQ(Answer({"start-many", PASSPHRASE, "extra"}), strLocked);
    EXPECT_EQ(Answer({"start-many", PASSPHRASE}).rfind("{\"overall\":", 0), 0u);
    EXPECT_TRUE(wallet->IsLocked());
}

TEST_F(MasternodeCommandTest, ReadingWords)
{
    masternodeConfFile.AddEntry("mn1", "10.0.0.9:20000",
                                SecretString(CBase58Secret(keyMasternode).ToString().c_str()),
                                std::string(64, 'a'), "0");
    // Repeats the alias and has a secret that is plain text, yet list-conf still shows it as a
    // second "masternode" member. Comparing the whole text keeps both members visible.
    masternodeConfFile.AddEntry("mn1", "10.0.0.8:20000", SecretString("secret text"),
                                std::string(64, 'b'), "2");
    const std::string strListConf = Answer({"list-conf"});
    EXPECT_EQ(strListConf,
              "{\"masternode\":{\"alias\":\"mn1\",\"address\":\"10.0.0.9:20000\",\"txHash\":\"" +
                  std::string(64, 'a') +
                  "\",\"outputIndex\":\"0\"},\"masternode\":{\"alias\":\"mn1\",\"address\":"
                  "\"10.0.0.8:20000\",\"txHash\":\"" +
                  std::string(64, 'b') + "\",\"outputIndex\":\"2\"}}");
    // The exact comparison already implies this; the separate check states the rule that list-conf
    // must not show a configured secret.
    EXPECT_EQ(strListConf.find(CBase58Secret(keyMasternode).ToString()), std::string::npos);

    // Two collaterals in one transaction give two members of the same key.
    const uint256 txid(std::string(64, 'c'));
    fake.vOutputs.push_back({txid, 1, CScript()});
    fake.vOutputs.push_back({txid, 3, CScript()});
    EXPECT_EQ(Answer({"outputs"}),
              "{\"" + txid.ToString() + "\":\"1\",\"" + txid.ToString() + "\":\"3\"}");

    EXPECT_EQ(Answer({"status"}),
              "{\"vin\":\"" + CTxIn().ToString() + "\",\"service\":\"" + CService().ToString() +
                  "\",\"status\":0,\"pubKeyMasternode\":\"" +
                  CBase58Address(CTxDestination(keyMasternode.GetPubKey().GetKeyId())).ToString() +
                  "\",\"notCapableReason\":\"\"}");
    // Status 0 with no usable collateral (the outputs above pay no key).
    EXPECT_EQ(Answer({"debug"}),
              "\"Missing masternode input, please look at the documentation "
              "for instructions on masternode creation\"");
    SetStatus(LMN_INPUT_TOO_NEW);
    EXPECT_EQ(Answer({"debug"}), "\"masternode input must have at least 15 confirmations\"");

    // Nothing is listed, so these lines pin the form of the answer: a bare number for a single
    // count, a quoted pair for "both".
    EXPECT_EQ(Answer({"count"}), "0");
    EXPECT_EQ(Answer({"count", "both"}), "\"0 / 0\"");
    EXPECT_EQ(Answer({"count", "ENABLED"}), "0");
    EXPECT_EQ(Answer({"count", "enabled", "x"}), "error -1: too many parameters\n");
    EXPECT_EQ(Answer({"current"}), "\"unknown\"");
    EXPECT_EQ(Answer({"connect"}), "error -1: Masternode address required\n");
    EXPECT_EQ(Answer({"connect", "not an address"}), "\"error connecting\"");
    // A missing vote is thrown as an error, while a vote in the wrong case is returned as an
    // ordinary string with the same wording.
    EXPECT_EQ(Answer({"vote"}), "error -1: You can only vote 'yay' or 'nay'");
    EXPECT_EQ(Answer({"vote", "YAY"}), "\"You can only vote 'yay' or 'nay'\"");
    // The two failures are the two configured entries; sharing an alias does not merge them.
    EXPECT_EQ(Answer({"vote-many", "nay"}),
              "\"Voted successfully 0 time(s) and failed 2 time(s).\"");
    // Drops the key set in SetUp, so a valid vote now fails at the key step. It has to come after
    // the "status" check, which prints that key's address.
    localMasternode.Reset();
    EXPECT_EQ(Answer({"vote", "yay"}), "\" Error upon calling SetKey\"");

    // A new uncompressed key in the secret-key form of this network.
    const std::string strKey = rpcCommandTable.Execute("masternode", {"genkey"}).get_str();
    CBase58Secret secret;
    // Must be fatal, since the key is taken from this secret on the next line.
    ASSERT_TRUE(secret.ParseText(strKey));
    EXPECT_FALSE(secret.ToKey().IsCompressed());
}

}  // namespace
