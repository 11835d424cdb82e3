// The "masternodelist" command: every mode and filter rule in one table, checked as the raw JSON
// text (member order, the "full" padding), with addresses computed by the Python reference.
#include <gtest/gtest.h>

#include <stdexcept>

#include "chain/chainparams.h"
#include "masternode/rpcmasternodelist.h"
#include "mnfixture.h"
#include "rpc/jsontext.h"
#include "script/standard.h"
#include "signer_reference.h"
#include "support/hex.h"
#include "support/key_test_util.h"
#include "testonly/testresets.h"

namespace {

using mntest::MasternodeTest;
using mntest::RunSignerReference;
using mntest::SpentCollaterals;
using testsupport::ToHex;

// Checks the exact text the list command returns for three records that differ in status, vote
// age, protocol and donation. The set-up stores the records and prepares their outpoint and
// address texts; the tests call the command through one helper and compare raw JSON, so member
// order and padding count as much as the values. Further tests cover refused parameters and a
// block index emptied after set-up. Times and ages in the expected texts are worked out from NOW,
// so the clock must stay where the base fixture holds it.
class MasternodeListTest : public MasternodeTest
{
protected:
    std::string strA, strB, strC;    // outpoint texts
    std::string strAddrA, strAddrB;  // collateral addresses
    std::string strDonation;         // A's donation address

    void SetUp() override
    {
        MasternodeTest::SetUp();
        // Must follow the base set-up, which empties the block index. Ranking needs these blocks:
        // without them the "rank" mode returns an empty object.
        BuildChain(30);
        const CPubKey keyA = keytest::KeyFromHex(std::string(64, '1'), true).GetPubKey();
        const CPubKey keyB = keytest::KeyFromHex(std::string(64, '2'), false).GetPubKey();
        const CPubKey keyDonation = keytest::KeyFromHex(std::string(64, '3'), true).GetPubKey();
        CScript scriptDonation;
        SetPayToDestination(scriptDonation, CTxDestination(keyDonation.GetKeyId()));

        CMasternodeEntry a(CService("10.1.2.3:20000"), CTxIn(uint256(0xA1), 0), keyA, {}, NOW - 100,
                           keyA, 95605, scriptDonation, 5);
        a.nLastSeen = NOW;
        a.nVoteChoice = 1;
        // One second inside the 2,592,000 s (30 day) vote window, so A's choice of 1 still shows
        // as YAY.
        a.nLastVoteTime = NOW - 2591999;
        // B carries the same donation script as A but at 0 percent: its donation shows as an empty
        // string, yet a filter on the donation address still selects it.
        CMasternodeEntry b(CService("10.7.7.7:20001"), CTxIn(uint256(0xB2), 1), keyB, {},
                           NOW - 5000, keyB, 95050, scriptDonation, 0);
        // Old enough to read EXPIRED. Active time ends at the last sighting, not at the clock:
        // (NOW - 3950) - (NOW - 5000) = 1050 seconds.
        b.nLastSeen = NOW - 3950;
        b.nVoteChoice = -1;
        // Exactly 2,592,000 s old, one second more than A's vote, so the choice of -1 no longer
        // counts and B shows ABSTAIN rather than NAY.
        b.nLastVoteTime = NOW - 2592000;
        CMasternodeEntry c(CService("10.9.9.9:20000"), CTxIn(uint256(0xC3), 2), keyA, {}, NOW - 10,
                           keyA, 95605, CScript(), 0);
        c.nLastSeen = NOW;
        c.nVoteChoice = -1;
        c.nLastVoteTime = NOW + 50;  // a vote from the future counts as recent
        ASSERT_TRUE(masternodeMan.Add(a));
        ASSERT_TRUE(masternodeMan.Add(b));
        ASSERT_TRUE(masternodeMan.Add(c));
        // C was seen just now, so only this entry in the stub's spent set turns its status into
        // VIN_SPENT.
        SpentCollaterals().insert(COutPoint(uint256(0xC3), 2));

        strA = COutPoint(uint256(0xA1), 0).ToShortString();
        strB = COutPoint(uint256(0xB2), 1).ToShortString();
        strC = COutPoint(uint256(0xC3), 2).ToShortString();
        const std::string strPrefix = ToHex(GetCurrentParams().Base58Prefix(PUBKEY_ADDRESS));
        // Answers are used in the order of the requests: index 0 is A, 1 is B and 2 the donation
        // key, here and in the address step below.
        const auto vHashes =
            RunSignerReference({"hash160 " + ToHex(keyA.begin(), keyA.end()),
                                "hash160 " + ToHex(keyB.begin(), keyB.end()),
                                "hash160 " + ToHex(keyDonation.begin(), keyDonation.end())});
        const auto vAddresses = RunSignerReference({"wif " + strPrefix + " " + vHashes[0] + " 0",
                                                    "wif " + strPrefix + " " + vHashes[1] + " 0",
                                                    "wif " + strPrefix + " " + vHashes[2] + " 0"});
        strAddrA = vAddresses[0];
        strAddrB = vAddresses[1];
        strDonation = vAddresses[2];
    }

    static std::string Run(const JsonArray& params)
    {
        return WriteJson(RpcMasternodeList(params, false));
    }

    std::string Q(const std::string& str) const { return "\"" + str + "\""; }
    // The value goes in as raw JSON: texts must be wrapped with Q first, while numbers such as 100
    // are passed bare.
    std::string M(const std::string& strKey, const std::string& strValue) const
    {
        return Q(strKey) + ":" + strValue;
    }
};

TEST_F(MasternodeListTest, ModesAndFilters)
{
    const std::string strAll3 = "{" + M(strA, Q("ENABLED")) + "," + M(strB, Q("EXPIRED")) + "," +
                                M(strC, Q("VIN_SPENT")) + "}";
    // The status is right-aligned to ten characters and the active seconds to eight after their
    // separating space. The last column is the last-paid time, which reads NOW although the set-up
    // gives no record one.
    const std::string strFullA = "   ENABLED 95605 " + strAddrA + " 10.1.2.3:20000 " +
                                 std::to_string(NOW) + "      100 " + std::to_string(NOW);
    const std::string strFullB = "   EXPIRED 95050 " + strAddrB + " 10.7.7.7:20001 " +
                                 std::to_string(NOW - 3950) + "     1050 " + std::to_string(NOW);
    const std::string strFullC = " VIN_SPENT 95605 " + strAddrA + " 10.9.9.9:20000 " +
                                 std::to_string(NOW) + "       10 " + std::to_string(NOW);
    // A filter matches any part of the outpoint, so "-1" finds B by its output index and is not
    // read as a number. Depending on the mode it can also match the shown text, as "EXP" does, but
    // a protocol must match whole: "9560" finds nothing although 95605 is listed.
    const struct
    {
        JsonArray params;
        std::string strExpected;
    } vCases[] = {
        {{}, strAll3},
        {{"status"}, strAll3},
        {{"status", "EXP"}, "{" + M(strB, Q("EXPIRED")) + "}"},
        {{"status", "VIN_SPENT", "ignored"}, strAll3},  // three parameters: no filter
        {{"status", strA.substr(50)}, "{" + M(strA, Q("ENABLED")) + "}"},
        {{"activeseconds"},
         "{" + M(strA, "100") + "," + M(strB, "1050") + "," + M(strC, "10") + "}"},
        {{"lastseen", "-1"}, "{" + M(strB, std::to_string(NOW - 3950)) + "}"},
        {{"lastpaid"},
         "{" + M(strA, std::to_string(NOW)) + "," + M(strB, std::to_string(NOW)) + "," +
             M(strC, std::to_string(NOW)) + "}"},
        {{"protocol"},
         "{" + M(strA, "95605") + "," + M(strB, "95050") + "," + M(strC, "95605") + "}"},
        {{"protocol", "95605"}, "{" + M(strA, "95605") + "," + M(strC, "95605") + "}"},
        {{"protocol", "9560"}, "{}"},
        {{"pubkey"},
         "{" + M(strA, Q(strAddrA)) + "," + M(strB, Q(strAddrB)) + "," + M(strC, Q(strAddrA)) +
             "}"},
        {{"pubkey", strAddrB.substr(3, 8)}, "{" + M(strB, Q(strAddrB)) + "}"},
        {{"addr"},
         "{" + M(strA, Q("10.1.2.3:20000")) + "," + M(strB, Q("10.7.7.7:20001")) + "," +
             M(strC, Q("10.9.9.9:20000")) + "}"},
        {{"addr", "10.1.2"}, "{}"},  // the filter looks only at the outpoint
        {{"full", "10.1.2"}, "{" + M(strA, Q(strFullA)) + "}"},
        {{"full"},
         "{" + M(strA, Q(strFullA)) + "," + M(strB, Q(strFullB)) + "," + M(strC, Q(strFullC)) +
             "}"},
        {{"full", strC.substr(60)}, "{" + M(strC, Q(strFullC)) + "}"},
        {{"votes"},
         "{" + M(strA, Q("YAY")) + "," + M(strB, Q("ABSTAIN")) + "," + M(strC, Q("NAY")) + "}"},
        {{"votes", "NAY"}, "{" + M(strC, Q("NAY")) + "}"},
        {{"donation"},
         "{" + M(strA, Q(strDonation + ":5")) + "," + M(strB, Q("")) + "," + M(strC, Q("")) + "}"},
        {{"donation", strDonation},
         "{" + M(strA, Q(strDonation + ":5")) + "," + M(strB, Q("")) + "}"},
        {{"rank"}, "{" + M(strA, "1") + "}"},  // enabled records only
        {{"rank", strB}, "{}"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Run(c.params), c.strExpected) << WriteJson(CJsonValue(c.params));
}

TEST_F(MasternodeListTest, RefusalsGiveTheHelpText)
{
    // Mode names are case-sensitive, so "STATUS" is refused although "status" works.
    for (const JsonArray& params : {JsonArray{"STATUS"}, JsonArray{"vin"}, JsonArray{""}}) {
        try {
            (void)RpcMasternodeList(params, false);
            ADD_FAILURE() << "accepted " << WriteJson(CJsonValue(params));
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can only match at the start, so this requires
            // the message to begin with the usage line.
            EXPECT_EQ(std::string(e.what()).rfind("masternodelist ( \"mode\" \"filter\" )\n", 0),
                      0u);
        }
    }
    EXPECT_THROW((void)RpcMasternodeList({}, true), std::runtime_error);
    // A mode that is no string fails on its type before the help flag is looked at.
    try {
        (void)RpcMasternodeList({CJsonValue(1)}, true);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("value is type", 0), 0u) << e.what();
    }
    // The mode is valid here, so the type error comes from the filter, which must be a string too.
    try {
        (void)RpcMasternodeList({"status", CJsonValue(true)}, false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("value is type", 0), 0u) << e.what();
    }
}

TEST_F(MasternodeListTest, RankWithoutABlockIsEmpty)
{
    // A is still enabled and would rank 1, so the empty result comes from the missing blocks
    // alone. The hash cache is cleared as well, so that no hash of the removed chain can answer
    // for a height.
    ClearBlockIndexForTests();
    ClearBlockHashCacheForTests();
    EXPECT_EQ(Run({"rank"}), "{}");
}

}  // namespace
