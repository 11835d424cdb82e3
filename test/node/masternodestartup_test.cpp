// The masternode, mixing and lock steps of start-up on fresh option maps: each refusal's text as
// the start-up error shows it, the clamps of the settings, the liquidity provider's spacing, the
// masternode key decoded once and wiped from the options, and "-mnconflock" in file order.
#include "chain/base58check.h"
#include "key/ecc.h"
#include "masternode/activemasternode.h"
#include "masternode/masternodeconf.h"
#include "masternode/masternodepayments.h"
#include "masternode/spork.h"
#include "mixing/veilmixcontext.h"
#include "mixing/veilmixpool.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "support/key_test_util.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/uisignals.h"
#include "validation/mixingservices.h"
#include "wallet/wallet.h"
#include "wallet/walletmixing.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each test runs start-up steps in a scratch home with reset start-up state, so options, keys and
// the debug log belong to that test. A step answers only true or false; its text is caught from
// the message box signal into vBoxes, which Options empties before the step under test runs.
class MasternodeStartupTest : public ScratchHomeTest
{
protected:
    // Holds the texts of the boxes raised since the last clearing, without caption or style.
    // Warnings land here as well as refusals, so a box alone does not mean that start-up stopped.
    std::vector<std::string> vBoxes;
    boost::signals2::connection connection;
    // Held by pointer so that TearDown can release it at a chosen point, before the signing
    // context is stopped.
    std::unique_ptr<VerifyContextHandle> verify;

    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        StartKeySigningContext();
        verify = std::make_unique<VerifyContextHandle>();
        ResetStartupStateForTests();
        // The handler captures this fixture, and a plain signals2 connection does not disconnect
        // when destroyed, so TearDown has to do it or later boxes would reach a dead object.
        connection = uiSignals.NotifyMessageBox.connect(
            [this](const std::string& s, const std::string&, uint32_t) { vBoxes.push_back(s); });
    }
    void TearDown() override
    {
        connection.disconnect();
        ResetStartupStateForTests();
        verify.reset();
        StopKeySigningContext();
        ScratchHomeTest::TearDown();
    }
    // Takes the arguments by value, since it adds the data directory to its own copy; the case
    // tables keep their lists as written. The boxes are cleared last, so nothing raised while
    // parsing or settling the log counts for the step under test.
    void Options(std::vector<std::string> vArgs)
    {
        vArgs.push_back("-datadir=" + home.string());
        Parse(vArgs);
        SettleDebugLogLocation();
        vBoxes.clear();
    }
    // Runs the local masternode and the settings steps as start-up does; the first refusal's
    // text, or empty.
    std::string Start(const std::vector<std::string>& vArgs)
    {
        Options(vArgs);
        // The mixing settings run only if the masternode step accepted. The last box is taken
        // because a warning may come before the refusal, and a refusal with no box gets its own
        // text so that it cannot pass for success.
        if (!StartupLocalMasternode() || !StartupMixingSettings())
            return vBoxes.empty() ? "refused without a message" : vBoxes.back();
        // Boxes of an accepted start are not reported here: a key given on the command line leaves
        // its warning in vBoxes while this still returns empty.
        return "";
    }
    static std::string KeyText()
    {
        // A fixed key, so that a test can build the same one from the same arguments and compare
        // public keys.
        return CBase58Secret(keytest::KeyFromHex(std::string(64, '4'), false)).ToString();
    }
};

TEST_F(MasternodeStartupTest, RefusalsShowTheirTexts)
{
    const std::string strKey = "-masternodeprivkey=" + KeyText();
    const struct
    {
        std::vector<std::string> vArgs;
        std::string strError;
    } vCases[] = {
        {{"-masternode", "-masternodeaddr=not an address", strKey},
         "Invalid -masternodeaddr address: not an address"},
        {{"-masternode"},
         "You must specify a masternodeprivkey in the configuration. Please see documentation "
         "for help."},
        {{"-masternode", "-masternodeprivkey="},
         "You must specify a masternodeprivkey in the configuration. Please see documentation "
         "for help."},
        {{"-masternode", "-masternodeprivkey=5notakey"},
         "Invalid masternodeprivkey. Please see documenation."},
        {{"-masternode", "-litemode", strKey}, "You can not start a masternode in litemode"},
        // Accepted: an empty address is the local masternode's to work out; lite mode alone.
        {{"-masternode", "-masternodeaddr=", strKey}, ""},
        {{"-masternode", "-masternodeaddr=127.0.0.1", strKey}, ""},
        {{"-litemode"}, ""},
    };
    for (const auto& c : vCases) {
        // An accepted case leaves masternode mode on, so every case starts from a reset state
        // instead of the previous one's.
        ResetStartupStateForTests();
        EXPECT_EQ(Start(c.vArgs), c.strError) << c.vArgs.back();
    }
}

// The payments key signs payment winners first, then sporks: each refusal stops start-up with
// its own text, the first before the second is tried.
TEST_F(MasternodeStartupTest, PaymentsKeyRefusals)
{
    const CSecretKey key = keytest::KeyFromHex(std::string(64, '6'), true);
    const CPubKey pubkey = key.GetPubKey();
    const CPubKey pubkeyOther = keytest::KeyFromHex(std::string(64, '7'), true).GetPubKey();
    const auto hex = [](const CPubKey& p) {
        return EncodeHex(std::vector<unsigned char>(p.begin(), p.end()));
    };
    const std::string strKey = "-masternodepaymentskey=" + CBase58Secret(key).ToString();
    // With the private key alone the winner check refuses. With the matching payments public key
    // that check passes and the other spork key brings the second refusal; with both matching,
    // start-up goes on.
    const struct
    {
        std::vector<std::string> vArgs;
        std::string strError;
    } vCases[] = {
        {{strKey}, "Unable to sign masternode payment winner, wrong key?"},
        {{strKey, "-masternodepaymentspubkey=" + hex(pubkey), "-sporkpubkey=" + hex(pubkeyOther)},
         "Unable to sign spork message, wrong key?"},
        {{strKey, "-masternodepaymentspubkey=" + hex(pubkey), "-sporkpubkey=" + hex(pubkey)}, ""},
    };
    for (const auto& c : vCases) {
        Options(c.vArgs);
        // The answer is kept first, because the signers, sporks and payment winners are then put
        // back after accepted and refused cases alike, so that no key carries over to the next
        // case.
        const bool fStarted = StartupMasternodeSigners();
        ShutdownMasternodeSigners();
        ResetSporksForTests();
        ResetPaymentWinnersForTests();
        EXPECT_EQ(fStarted, c.strError.empty()) << c.vArgs.size();
        // An accepted case must raise no box at all, not even a warning.
        EXPECT_EQ(vBoxes.empty() ? "" : vBoxes.back(), c.strError) << c.vArgs.size();
        // Checked for every case: the private key leaves the options even when start-up is
        // refused.
        EXPECT_FALSE(HasOption("-masternodepaymentskey"));
    }
}

// The two public key options read their value alike: empty is the invalid key (start-up goes
// on, and nothing verifies against it), a text that is no key stops start-up naming the option.
TEST_F(MasternodeStartupTest, PublicKeyOptionsReadAnEmptyOrBadValueAlike)
{
    const std::string strBad = "is not a public key in hex (66 or 130 hex digits)";
    // The bad values fail by length: "02abcd" is proper hex but only 6 digits, and 65 digits is
    // one short of the shorter accepted form of 66.
    const struct
    {
        std::string strArg;
        std::string strError;
    } vCases[] = {
        {"-sporkpubkey=", ""},
        {"-masternodepaymentspubkey=", ""},
        {"-sporkpubkey=02abcd", "Invalid -sporkpubkey '02abcd': " + strBad},
        {"-masternodepaymentspubkey=02abcd",
         "Invalid -masternodepaymentspubkey '02abcd': " + strBad},
        {"-sporkpubkey=" + std::string(65, 'a'),
         "Invalid -sporkpubkey '" + std::string(65, 'a') + "': " + strBad},
        {"-masternodepaymentspubkey=" + std::string(65, 'a'),
         "Invalid -masternodepaymentspubkey '" + std::string(65, 'a') + "': " + strBad},
    };
    for (const auto& c : vCases) {
        Options({c.strArg});
        const bool fStarted = StartupMasternodeSigners();
        ShutdownMasternodeSigners();
        ResetSporksForTests();
        ResetPaymentWinnersForTests();
        EXPECT_EQ(fStarted, c.strError.empty()) << c.strArg;
        EXPECT_EQ(vBoxes.empty() ? "" : vBoxes.back(), c.strError) << c.strArg;
    }
}

TEST_F(MasternodeStartupTest, KeyIsDecodedOnceAndWipedFromTheOptions)
{
    const CSecretKey key = keytest::KeyFromHex(std::string(64, '4'), false);
    EXPECT_EQ(Start({"-masternode", "-masternodeaddr=127.0.0.1:20000",
                     "-masternodeprivkey=" + KeyText()}),
              "");
    EXPECT_TRUE(fMasternodeMode);
    EXPECT_FALSE(HasOption("-masternodeprivkey"));
    // The list of values is looked up separately from the single value; the key must be gone from
    // both.
    EXPECT_TRUE(GetOptionValues("-masternodeprivkey").empty());
    const CLocalMasternodeState state = localMasternode.GetState();
    EXPECT_EQ(state.pubKeyMasternode, key.GetPubKey());
    // The one status step ran: no chain here, so it waits for the sync.
    EXPECT_EQ(state.status, LMN_SYNCING);
    // The option is already wiped here, so this key can only come from what the local masternode
    // kept after decoding.
    CSecretKey keyHeld;
    ASSERT_TRUE(localMasternode.GetMasternodeKey(keyHeld));
    EXPECT_EQ(keyHeld.GetPubKey(), key.GetPubKey());
    // Given on the command line: the warning names where other users can read it.
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_NE(vBoxes[0].find("-masternodeprivkey was given on the command line"),
              std::string::npos);
}

TEST_F(MasternodeStartupTest, KeyFromTheConfigurationFileGivesNoWarning)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is loaded.
    boost::filesystem::ofstream(home / "Pelmora.conf")
        << "masternode=1\nmasternodeprivkey=" << KeyText() << "\n";
    Options({});
    LoadConfigFile(false);
    // Called directly, because Start would parse a new argument list after the file has been read.
    ASSERT_TRUE(StartupLocalMasternode());
    EXPECT_TRUE(vBoxes.empty());
    EXPECT_FALSE(HasOption("-masternodeprivkey"));
}

TEST_F(MasternodeStartupTest, SettingsAreClamped)
{
    const struct
    {
        std::vector<std::string> vArgs;
        // Kept within 1 to 16, with 2 as the default: 0 becomes 1 and 20 becomes 16. A liquidity
        // provider gets 99999 whatever -veilmixrounds says, as the row with 3 shows.
        int nRounds;
        // Kept within 2 to 999999, so 1 becomes 2 and 5000000 becomes 999999.
        int nAnonymize;
        // Kept within 0 to 60, with 10 as the default: 100 becomes 60 and -3 becomes 0.
        int nLockDepth;
        // Fifteen for each unit of -liquidityprovider, which counts up to 100: 1 gives 15, and 250
        // gives 100 * 15 = 1500. Without a provider it is 0.
        int nSpacing;
        // A liquidity provider mixes even without -enableveilmix.
        bool fMixing;
    } vCases[] = {
        {{}, 2, 2, 10, 0, false},
        {{"-veilmixrounds=0"}, 1, 2, 10, 0, false},
        {{"-veilmixrounds=20"}, 16, 2, 10, 0, false},
        {{"-enableveilmix", "-veilmixrounds=5"}, 5, 2, 10, 0, true},
        {{"-liquidityprovider=1"}, 99999, 2, 10, 15, true},
        {{"-liquidityprovider=250", "-veilmixrounds=3"}, 99999, 2, 10, 1500, true},
        {{"-anonymizepelmoraamount=5000000"}, 2, 999999, 10, 0, false},
        {{"-anonymizepelmoraamount=1"}, 2, 2, 10, 0, false},
        {{"-swiftlockdepth=100"}, 2, 2, 60, 0, false},
        {{"-swiftlockdepth=-3"}, 2, 2, 0, 0, false},
    };
    for (const auto& c : vCases) {
        // The row after the provider with 250 expects spacing 0 and no mixing, so nothing may
        // remain from the row before.
        ResetStartupStateForTests();
        const std::string strCase = c.vArgs.empty() ? "none" : c.vArgs.back();
        ASSERT_EQ(Start(c.vArgs), "") << strCase;
        EXPECT_EQ(nVeilmixRounds, c.nRounds) << strCase;
        EXPECT_EQ(nAnonymizePelmoraAmount, c.nAnonymize) << strCase;
        EXPECT_EQ(nSwiftlockDepth, c.nLockDepth) << strCase;
        EXPECT_EQ(fEnableVeilmix, c.fMixing) << strCase;
        EXPECT_EQ(veilmixPool.MinSuccessSpacing(), c.nSpacing) << strCase;
    }
    const std::string strLog = ReadFile(home / "debug.log");
    // These lines fit the last row, whose depth of -3 was clamped to 0. The closing newline makes
    // the whole number match, not just its first digits.
    for (const char* psz : {"fLiteMode 0\n", "nSwiftlockDepth 0\n", "Veilmix rounds 2\n",
                            "Anonymize Pelmora Amount 2\n"})
        EXPECT_NE(strLog.find(psz), std::string::npos) << psz;
}

TEST_F(MasternodeStartupTest, ConfiguredCollateralsAreLockedInFileOrder)
{
    const std::string strA(64, 'a'), strB(64, 'b');
    // Only the transaction id and the index matter to the lock: "k" is no real private key, and
    // the step still succeeds.
    masternodeConfFile.AddEntry("one", "10.0.0.1:20000", SecretString("k"), strA, "1");
    masternodeConfFile.AddEntry("two", "10.0.0.2:20000", SecretString("k"), strB, "0");
    CWallet wallet;

    Options({});
    // Without -mnconflock the step succeeds and locks nothing, so the two locks found later come
    // from the second call.
    ASSERT_TRUE(StartupLockConfiguredCollaterals(&wallet));
    std::vector<COutPoint> vLocked;
    wallet.LockedOutputs(vLocked);
    EXPECT_TRUE(vLocked.empty());

    Options({"-mnconflock"});
    ASSERT_TRUE(StartupLockConfiguredCollaterals(&wallet));
    wallet.LockedOutputs(vLocked);
    EXPECT_EQ(vLocked.size(), 2u);
    EXPECT_TRUE(wallet.IsOutputLocked(uint256(strA), 1));
    EXPECT_TRUE(wallet.IsOutputLocked(uint256(strB), 0));
    const std::string strLog = ReadFile(home / "debug.log");
    const size_t nA = strLog.find("  " + strA + " 1\n");
    const size_t nB = strLog.find("  " + strB + " 0\n");
    // A failed find gives npos, the largest size_t, which would let the next comparison pass; so
    // the first entry's line must be found before its position is used as a bound.
    ASSERT_NE(nA, std::string::npos);
    EXPECT_LT(strLog.find("Locking Masternodes:\n"), nA);
    EXPECT_LT(nA, nB);

    // Without a wallet nothing is locked and start-up goes on.
    EXPECT_TRUE(StartupLockConfiguredCollaterals(nullptr));
    EXPECT_NE(ReadFile(home / "debug.log").find("the wallet is disabled"), std::string::npos);

    // An index that is not a number stops start-up through its error, naming the entry.
    masternodeConfFile.AddEntry("three", "10.0.0.3:20000", SecretString("k"), strA, "x1");
    // Cleared by hand, since no Options call comes between. The new entry repeats a valid
    // transaction id, which leaves the index "x1" as its only fault.
    vBoxes.clear();
    EXPECT_FALSE(StartupLockConfiguredCollaterals(&wallet));
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_NE(vBoxes[0].find("three"), std::string::npos) << vBoxes[0];
}

}  // namespace
