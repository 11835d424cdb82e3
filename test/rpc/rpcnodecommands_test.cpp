// The node information, network and ban commands, called through the command table as the server
// calls them: their rows, usage and type errors, results checked against an independent
// computation of addresses and signatures, and their effect on the node list and the ban list.
#include "chain/chainparams.h"
#include "key/ecc.h"
#include "key/key.h"
#include "net/bans.h"
#include "net/net.h"
#include "net/netbase.h"
#include "protocol/alert.h"
#include "rpc/jsontext.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcregister.h"
#include "rpc/rpctable.h"
#include "rpctest_services.h"
#include "support/command.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/sporkservices.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

JsonArray Params(std::vector<CJsonValue> v)
{
    return JsonArray(std::move(v));
}

// The RPC error a call gives; fails the test when it succeeds.
CRpcErrorObject ErrorOf(const std::string& strMethod, const JsonArray& params)
{
    // Only the RPC error type is caught. An exception of another type leaves this function and
    // fails the running test, so a command that reports an error in the wrong type does not pass
    // unnoticed.
    try {
        (void)rpcCommandTable.Execute(strMethod, params);
    } catch (const CRpcErrorObject& e) {
        return e;
    }
    // ADD_FAILURE records the failure but does not return, so a value is still needed. Code 0 with
    // an empty text matches none of the codes expected by the callers, so their comparisons fail
    // as well.
    ADD_FAILURE() << strMethod << " succeeded";
    return MakeRpcErrorObject(0, "");
}

// Calls the actor directly with its second argument true, where the command is expected to throw
// its usage text as a std::runtime_error. The result is empty when the name is not in the table or
// the actor returns normally, and the prefix check in the rows test then fails.
std::string UsageOf(const std::string& strMethod)
{
    const CRpcCommandEntry* pEntry = rpcCommandTable.Find(strMethod);
    if (!pEntry)
        return "";
    try {
        (void)pEntry->actor(JsonArray(), true);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Keeps the members in the order the object holds them and keeps repeated names. Comparing the
// result with a list therefore checks order, missing members and surplus members in one step.
std::vector<std::string> MemberNames(const CJsonValue& obj)
{
    std::vector<std::string> v;
    for (const JsonMember& m : obj.get_obj())
        v.push_back(m.first);
    return v;
}

// Takes the prefix from the current chain parameters, so the reference script builds addresses for
// the same network as the commands under test.
std::string PrefixHex(Base58Type type)
{
    return EncodeHex(GetCurrentParams().Base58Prefix(type));
}

// A fresh key each run, and what the reference computes from it for one message.
struct Reference
{
    CJsonValue out;
    std::string strMessage;
};

// Runs the Python reference with both address prefixes, the secret and the message in hex, and
// parses what it prints as JSON. The callers read keys, addresses and signatures from the result
// by member name. Since the secret differs in each run, a test cannot compare against fixed
// strings and must take its expected values from here.
Reference ComputeReference(const std::string& strMessage)
{
    std::random_device rd;
    std::vector<unsigned char> vchSecret(32);
    for (unsigned char& c : vchSecret)
        c = static_cast<unsigned char>(rd());
    // The secret is read as a big-endian number, so a leading 0x01 also rules out zero, the other
    // value that is no valid private key.
    vchSecret[0] = 0x01;  // well below the group order
    // The hex of an empty message is empty and would leave no fourth argument in the command
    // string, so a pair of quotes stands in for it.
    const std::string strMessageHex = strMessage.empty() ? "''" : EncodeHex(strMessage);
    const std::string strCommand = std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                   "/test/rpc/msgsign_reference.py " + PrefixHex(PUBKEY_ADDRESS) +
                                   " " + PrefixHex(SCRIPT_ADDRESS) + " " + EncodeHex(vchSecret) +
                                   " " + strMessageHex;
    bool ok = false;
    const std::string text = testtools::RunCommand(strCommand, ok);
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. After a
    // failure here the caller goes on with whatever was parsed, and its own checks may fail too.
    EXPECT_TRUE(ok) << text;
    CJsonValue out;
    EXPECT_TRUE(ReadJson(text, out)) << text;
    return {out, strMessage};
}

// The commands work on process-wide state: the node list, the ban list, the added nodes, the proxy
// and the clock offset. The fixture resets it before and after each test, so that no test depends
// on the one before it. A test that changes other global state has to restore that itself.
class NodeCommandsTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        // The scratch home is set up first and taken down last, so the resets on both sides run
        // while it is in place.
        ScratchHomeTest::SetUp();
        RegisterNodeRpcCommands();
        ResetNetworkStateForTests();
        ClearBanList();
        SetBanListDirty(false);
        {
            LOCK(cs_vAddedNodes);
            vAddedNodes.clear();
        }
    }
    void TearDown() override
    {
        // The nodes are swapped out under the lock and deleted after it is released. By the time a
        // destructor runs, the node can no longer be found through vNodes.
        std::vector<CNode*> vOld;
        {
            LOCK(cs_vNodes);
            vNodes.swap(vOld);
        }
        for (CNode* pnode : vOld)
            delete pnode;
        ResetNetworkStateForTests();
        ClearBanList();
        SetBanListDirty(false);
        {
            LOCK(cs_vAddedNodes);
            vAddedNodes.clear();
        }
        // These settings are changed by single tests: name lookup by the added node test, the
        // proxy and the clock offset by the getinfo test. Restoring them here works even when such
        // a test stops early at a failed ASSERT.
        fAllowDnsLookup = true;
        (void)ConfigureProxy(NETKIND_IPV4, CService(), 0);
        SetPeerTimeOffset(0);
        ScratchHomeTest::TearDown();
    }

    // Makes a node without a socket, which exists just to be listed, counted, marked or sent to.
    // The node belongs to vNodes, and TearDown deletes what is still in there. A test that takes a
    // node out of the list must delete it itself, and the returned pointer is good only until one
    // of the two happens.
    CNode* AddPlaceholderNode(const std::string& strIp, int nPort, bool fInbound)
    {
        CNode* pnode =
            new CNode(INVALID_SOCKET, CPeerAddress(CService(strIp, nPort)), "", fInbound);
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
        return pnode;
    }

    // As members these are constructed before SetUp and destroyed after TearDown, so they are in
    // place during the whole of both.
    CScopedTestNodeServices services;
    KeyContextsHandle contexts;
};

// What one command's table entry should say, with calls it should answer with its usage text. The
// two flags are compared with fAllowedInSafeMode and fRunsWithoutLocks of the entry.
struct CommandRow
{
    std::string name;
    bool fSafeMode;
    bool fWithoutLocks;
    std::vector<JsonArray> vMisfits;  // parameter arrays the command does not take
};

// A string for places where only the type or the number of parameters matters. It must stay above
// vCommandRows: namespace-scope objects of one source file are initialized in the order they are
// defined, and the rows copy it.
const CJsonValue S("x");

// The misfits are not only wrong counts. Some have a fitting count but a word the command does not
// know, such as "ADD" or "delete" for addnode, "Add" or "ban" for setban and "SHOW" for spork,
// which also pins that these words are case-sensitive. A command that gains or loses a parameter
// needs its row changed here.
const std::vector<CommandRow> vCommandRows = {
    {"getinfo", true, false, {Params({1}), Params({S})}},
    {"validateaddress", true, false, {Params({}), Params({S, S})}},
    {"validatepubkey", true, false, {Params({}), Params({S, S, S})}},
    {"verifymessage", false, false, {Params({}), Params({S, S}), Params({S, S, S, S})}},
    {"spork", true, false, {Params({}), Params({"SHOW"}), Params({"show", 1, 2})}},
    {"getconnectioncount", true, false, {Params({1})}},
    {"getpeerinfo", true, false, {Params({S})}},
    {"ping", true, false, {Params({true})}},
    {"addnode",
     true,
     true,
     {Params({}), Params({S}), Params({S, "ADD"}), Params({S, "delete"}), Params({S, "add", S})}},
    {"getaddednodeinfo", true, true, {Params({}), Params({true, S, S})}},
    {"getnettotals", true, true, {Params({0})}},
    {"setban",
     true,
     false,
     {Params({}), Params({"1.2.3.4"}), Params({"1.2.3.4", "Add"}), Params({"1.2.3.4", "ban"})}},
    {"listbanned", true, false, {Params({S})}},
    {"clearbanned", true, false, {Params({S})}},
    {"sendalert", false, false, {Params({}), Params({S, S, 1, 2, 3})}},
};

}  // namespace

TEST_F(NodeCommandsTest, RowsUsageAndMisfittingParameterCounts)
{
    for (const CommandRow& row : vCommandRows) {
        SCOPED_TRACE(row.name);
        const CRpcCommandEntry* pEntry = rpcCommandTable.Find(row.name);
        // ASSERT, because the entry is dereferenced right below. A missing command ends the whole
        // test, and the rows after it are not checked.
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->fAllowedInSafeMode, row.fSafeMode);
        EXPECT_EQ(pEntry->fRunsWithoutLocks, row.fWithoutLocks);
        EXPECT_FALSE(pEntry->fNeedsWallet);

        const std::string strUsage = UsageOf(row.name);
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // that the usage starts with the command's name. For setban the opening quote of its first
        // parameter is expected after the name too.
        EXPECT_EQ(strUsage.rfind(row.name + (row.name == "setban" ? " \"" : ""), 0), 0u)
            << strUsage;
        // The help command must give the same text as the direct call of the actor in UsageOf.
        EXPECT_EQ(rpcCommandTable.Execute("help", Params({row.name})).get_str(), strUsage);
        for (const JsonArray& params : row.vMisfits) {
            const CRpcErrorObject e = ErrorOf(row.name, params);
            // A misfit is reported with code -1 and the usage text as its message. Type errors
            // share that code, so the message is what tells the two apart.
            EXPECT_EQ(e.Code(), -1) << WriteJson(CJsonValue(params));
            EXPECT_EQ(e.Message(), strUsage) << WriteJson(CJsonValue(params));
        }
    }
}

TEST_F(NodeCommandsTest, ParametersOfTheWrongTypeGiveTheTypeError)
{
    struct Case
    {
        std::string name;
        JsonArray params;
        std::string strMessage;
    };
    // Each call has a count and command word that the command accepts, so that the type check is
    // reached and not the usage text. The message names the type found and the type expected; for
    // example 1.5 as a node name gives "value is type real, expected str".
    const std::vector<Case> cases = {
        {"validateaddress", Params({1}), "value is type int, expected str"},
        {"validatepubkey", Params({true}), "value is type bool, expected str"},
        {"verifymessage", Params({S, 5, S}), "value is type int, expected str"},
        {"verifymessage", Params({S, S, CJsonValue()}), "value is type null, expected str"},
        {"addnode", Params({S, 2}), "value is type int, expected str"},
        {"addnode", Params({1.5, "add"}), "value is type real, expected str"},
        {"getaddednodeinfo", Params({"true"}), "value is type str, expected bool"},
        {"getaddednodeinfo", Params({false, 7}), "value is type int, expected str"},
        {"setban", Params({"1.2.3.4", 1}), "value is type int, expected str"},
        {"setban", Params({7, "add"}), "value is type int, expected str"},
        {"setban", Params({"1.2.3.4", "add", "3600"}), "value is type str, expected int"},
        {"setban", Params({"1.2.3.4", "add", 3600, "yes"}), "value is type str, expected bool"},
        {"help", Params({5}), "value is type int, expected str"},
        {"spork", Params({1}), "value is type int, expected str"},
        {"spork", Params({"SPORK_2_SWIFTLOCK", "978307200"}), "value is type str, expected int"},
        {"sendalert", Params({S, S, "1", 2, 3, 4}), "value is type str, expected int"},
        {"sendalert", Params({S, S, 1, 2, 3, 4, true}), "value is type bool, expected int"},
        {"sendalert", Params({5, S, 1, 2, 3, 4}), "value is type int, expected str"},
    };
    for (const Case& c : cases) {
        const CRpcErrorObject e = ErrorOf(c.name, c.params);
        EXPECT_EQ(e.Code(), -1) << c.name;
        EXPECT_EQ(e.Message(), c.strMessage) << c.name << " " << WriteJson(CJsonValue(c.params));
    }
    // Two of the setban cases have a valid address and "add" but a bad time or a bad absolute
    // flag. The empty map shows that these later parameters are checked before the ban is entered.
    BanMap banMap;
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty()) << "a refused setban bans nothing";
}

TEST_F(NodeCommandsTest, GetInfoWithoutWalletHasItsMembersInOrder)
{
    // One inbound and one outbound node, since getinfo's connection count covers both directions.
    AddPlaceholderNode("10.0.0.1", 20000, true);
    AddPlaceholderNode("10.0.0.2", 20000, false);
    const CJsonValue info = rpcCommandTable.Execute("getinfo", JsonArray());
    const std::vector<std::string> vExpected = {
        "version",     "protocolversion", "blocks", "timeoffset", "moneysupply",
        "connections", "proxy",           "ip",     "difficulty", "testnet",
        "paytxfee",    "mininput",        "errors"};
    EXPECT_EQ(MemberNames(info), vExpected);
    EXPECT_EQ(FindJsonMember(info, "protocolversion").get_int(), 95605);
    EXPECT_EQ(FindJsonMember(info, "connections").get_int(), 2);
    EXPECT_EQ(FindJsonMember(info, "proxy").get_str(), "");
    EXPECT_EQ(FindJsonMember(info, "ip").get_str(), "0.0.0.0");
    EXPECT_FALSE(FindJsonMember(info, "testnet").get_bool());
    EXPECT_EQ(FindJsonMember(info, "difficulty").type(), real_type);
    // The amounts are compared as text, because the eight decimals are visible only in the written
    // form: a parsed 0.001 would not show whether 0.00100000 was printed. The comma in each
    // pattern makes sure that no further digits follow.
    const std::string text = WriteJson(info);
    EXPECT_NE(text.find("\"moneysupply\":0.00000000,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"paytxfee\":0.00100000,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"mininput\":0.00000000,"), std::string::npos) << text;
}

// getinfo's "ip" is our best-scored address, kept between changes: each change of our addresses
// or of listening shows in the next call.
TEST_F(NodeCommandsTest, GetInfoShowsEachChangeOfOurAddress)
{
    struct Step
    {
        const char* name;
        std::function<void()> change;
        const char* pszIp;
    };
    const CService first("203.0.113.9", 9999);
    const CService second("198.51.100.7", 9999);
    const std::vector<Step> steps = {
        {"no address of ours", [] {}, "0.0.0.0"},
        {"an address given by hand", [&] { ASSERT_TRUE(AddLocal(first, LOCALSCORE_MANUAL)); },
         "203.0.113.9"},
        // Equal scores: the lower address, found first, stays.
        {"a second one as good", [&] { ASSERT_TRUE(AddLocal(second, LOCALSCORE_MANUAL)); },
         "198.51.100.7"},
        {"the first seen by a peer", [&] { ASSERT_TRUE(MarkLocalAddressSeen(first)); },
         "203.0.113.9"},
        {"listening off", [] { fListenDisabled = true; }, "0.0.0.0"},
        {"listening on", [] { fListenDisabled = false; }, "203.0.113.9"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Kept from before the change, were it not dropped.
        (void)rpcCommandTable.Execute("getinfo", JsonArray());
        (void)rpcCommandTable.ExecuteToJson("getinfo", JsonArray());
        step.change();
        const CJsonValue info = rpcCommandTable.Execute("getinfo", JsonArray());
        EXPECT_EQ(FindJsonMember(info, "ip").get_str(), step.pszIp);
        EXPECT_EQ(rpcCommandTable.ExecuteToJson("getinfo", JsonArray()), WriteJson(info));
    }
}

// getinfo's node members are kept between changes of their sources, by every thread for
// itself: after each change the next call shows what the sources hold then.
TEST_F(NodeCommandsTest, GetInfoShowsEachChangeOfItsNodeMembers)
{
    // The values getinfo should show at the moment. A step updates just the field it affects, so
    // the comparisons after it also check that the other members did not change along with it.
    struct Expected
    {
        int64_t nConnections = 0;
        int64_t nTimeOffset = 0;
        std::string strProxy;
        std::string strErrors;
    };
    Expected expected;
    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    // Set by the step that adds the first peer and used by the later step that removes it, which
    // ties the order of the two.
    CNode* pFirst = nullptr;
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"a peer connected",
         [&] {
             pFirst = AddPlaceholderNode("10.0.0.1", 20000, true);
             expected.nConnections = 1;
         }},
        {"another peer connected",
         [&] {
             (void)AddPlaceholderNode("10.0.0.2", 20000, false);
             expected.nConnections = 2;
         }},
        {"the first one gone",
         [&] {
             {
                 LOCK(cs_vNodes);
                 // The erase relies on pFirst being in the list, as the earlier step guarantees;
                 // erasing the end iterator would be undefined behaviour.
                 vNodes.erase(std::find(vNodes.begin(), vNodes.end(), pFirst));
             }
             // Once out of vNodes the node is no longer reached by TearDown, so it is deleted
             // here, after the lock is released.
             delete pFirst;
             expected.nConnections = 1;
         }},
        {"a proxy set",
         [&] {
             ASSERT_TRUE(ConfigureProxy(NETKIND_IPV4, CService("127.0.0.1", 9050), 5));
             expected.strProxy = "127.0.0.1:9050";
         }},
        {"the proxy moved",
         [&] {
             // Moving from port 9050 to 9150 while a proxy is already set shows that a change from
             // one value to another is noticed, not only setting and clearing.
             ASSERT_TRUE(ConfigureProxy(NETKIND_IPV4, CService("127.0.0.1", 9150), 4));
             expected.strProxy = "127.0.0.1:9150";
         }},
        {"the proxy cleared",
         [&] {
             ASSERT_TRUE(ConfigureProxy(NETKIND_IPV4, CService(), 0));
             expected.strProxy = "";
         }},
        {"a general warning",
         [&] {
             strGeneralWarning = "Warning: disk space is low!";
             expected.strErrors = "Warning: disk space is low!";
         }},
        {"the peers' clock offset",
         [&] {
             // The warning from the step before is still set here, so "errors" must keep its text
             // while "timeoffset" changes to 7.
             SetPeerTimeOffset(7);
             expected.nTimeOffset = 7;
         }},
        {"the warning cleared",
         [&] {
             // This also puts the global back for later tests. TearDown resets the proxy and the
             // offset but does not name this string.
             strGeneralWarning = "";
             expected.strErrors = "";
         }},
        {"all peers gone",
         [&] {
             std::vector<CNode*> vOld;
             {
                 // The same pattern as in TearDown: swap under the lock, delete outside it. It
                 // takes the count from 1 to 0, since one of the two peers was removed earlier.
                 LOCK(cs_vNodes);
                 vNodes.swap(vOld);
             }
             for (CNode* pnode : vOld)
                 delete pnode;
             expected.nConnections = 0;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Kept from before the change, were it not dropped.
        (void)rpcCommandTable.Execute("getinfo", JsonArray());
        (void)rpcCommandTable.ExecuteToJson("getinfo", JsonArray());
        step.change();
        const CJsonValue info = rpcCommandTable.Execute("getinfo", JsonArray());
        // The value path and the text path must agree after each change. Both were called before
        // the change, so a result kept by either one would show up here as a difference.
        EXPECT_EQ(rpcCommandTable.ExecuteToJson("getinfo", JsonArray()), WriteJson(info));
        {
            LOCK(cs_vNodes);
            // Checks the step itself before getinfo is judged: if the list does not have the
            // expected size, the test stops here and not at a misleading "connections" mismatch.
            ASSERT_EQ(static_cast<int64_t>(vNodes.size()), expected.nConnections);
        }
        EXPECT_EQ(FindJsonMember(info, "connections").get_int64(), expected.nConnections);
        EXPECT_EQ(FindJsonMember(info, "timeoffset").get_int64(), expected.nTimeOffset);
        EXPECT_EQ(FindJsonMember(info, "proxy").get_str(), expected.strProxy);
        EXPECT_EQ(FindJsonMember(info, "errors").get_str(), expected.strErrors);
    }
    SetPeerTimeOffset(0);
}

TEST_F(NodeCommandsTest, ValidateAgreesWithIndependentAddresses)
{
    // The message is left empty because this test uses only the keys and addresses of the
    // reference, not its signatures.
    const Reference ref = ComputeReference("");
    const CJsonValue& out = ref.out;
    for (const char* pszForm : {"compressed", "uncompressed"}) {
        SCOPED_TRACE(pszForm);
        const std::string strKey = FindJsonMember(out, pszForm).get_str();
        const std::string strAddress =
            FindJsonMember(out, std::string("address_") + pszForm).get_str();
        // The address derived from the public key must be the one the reference computed. The two
        // forms of the same key have different addresses, so both are run through the loop.
        const CJsonValue byKey = rpcCommandTable.Execute("validatepubkey", Params({strKey}));
        EXPECT_EQ(MemberNames(byKey),
                  (std::vector<std::string>{"isvalid", "address", "iscompressed", "ismine"}));
        EXPECT_TRUE(FindJsonMember(byKey, "isvalid").get_bool());
        EXPECT_EQ(FindJsonMember(byKey, "address").get_str(), strAddress);
        EXPECT_EQ(FindJsonMember(byKey, "iscompressed").get_bool(),
                  std::string(pszForm) == "compressed");
        // No wallet is involved in this test, so a key or an address is never reported as ours.
        EXPECT_FALSE(FindJsonMember(byKey, "ismine").get_bool());
        // The optional second parameter is ignored.
        EXPECT_EQ(rpcCommandTable.Execute("validatepubkey", Params({strKey, 9})), byKey);

        const CJsonValue byAddress =
            rpcCommandTable.Execute("validateaddress", Params({strAddress}));
        EXPECT_EQ(MemberNames(byAddress),
                  (std::vector<std::string>{"isvalid", "address", "ismine"}));
        EXPECT_EQ(FindJsonMember(byAddress, "address").get_str(), strAddress);
    }
    const std::string strScript = FindJsonMember(out, "scriptaddress").get_str();
    const CJsonValue byScript = rpcCommandTable.Execute("validateaddress", Params({strScript}));
    EXPECT_TRUE(FindJsonMember(byScript, "isvalid").get_bool());
    EXPECT_EQ(FindJsonMember(byScript, "address").get_str(), strScript);

    std::string strBroken = FindJsonMember(out, "address_compressed").get_str();
    // The sixth character is replaced by a different one in either case: a 'z' becomes 'y',
    // anything else becomes 'z'. Both are valid base58 characters, so the text still decodes and
    // it is the checksum that has to refuse it.
    strBroken[5] = strBroken[5] == 'z' ? 'y' : 'z';
    for (const std::string& strText : {std::string(), std::string("junk"), strBroken}) {
        const CJsonValue ret = rpcCommandTable.Execute("validateaddress", Params({strText}));
        // Comparing the whole text shows that an invalid address yields the single member
        // "isvalid", without an "address" beside it.
        EXPECT_EQ(WriteJson(ret), "{\"isvalid\":false}") << strText;
    }

    // Dropping the first two hex digits removes the header byte. This leaves 32 bytes of X here
    // and 64 bytes of X and Y in the next line, to which the cases below attach other headers.
    const std::string strX = FindJsonMember(out, "compressed").get_str().substr(2);
    const std::string strXY = FindJsonMember(out, "uncompressed").get_str().substr(2);
    struct KeyCase
    {
        std::string strHex;
        bool fValid;
        bool fCompressed;
    };
    // A key counts as valid when its header byte fits its length: 02 and 03 go with 33 bytes, 04,
    // 06 and 07 with 65. The last row decodes to 33 bytes, because "zz" ends the decoding after a
    // complete key, while "zz" alone decodes to nothing and is invalid.
    const std::vector<KeyCase> keyCases = {
        {"", false, false},
        {"zz", false, false},
        {"04" + strX, false, false},   // 33 bytes under an uncompressed header
        {"02" + strXY, false, false},  // 65 bytes under a compressed header
        {"06" + strXY, true, false},   // the hybrid headers count as uncompressed
        {"07" + strXY, true, false},
        {"03" + strX, true, true},  // on the curve or not, the header decides
        {"05" + strX, false, false},
        {"02" + strX + "zz", true, true},  // decoding stops at the first non-hex pair
    };
    for (const KeyCase& c : keyCases) {
        const CJsonValue ret = rpcCommandTable.Execute("validatepubkey", Params({c.strHex}));
        EXPECT_EQ(FindJsonMember(ret, "isvalid").get_bool(), c.fValid) << c.strHex;
        // A valid key must also report its form; an invalid one must have "isvalid" as its only
        // member.
        if (c.fValid)
            EXPECT_EQ(FindJsonMember(ret, "iscompressed").get_bool(), c.fCompressed) << c.strHex;
        else
            EXPECT_EQ(ret.get_obj().size(), 1u) << c.strHex;
    }
}

TEST_F(NodeCommandsTest, VerifyMessageAcceptsIndependentSignaturesOnly)
{
    const std::string strMessage = "pay Alice 5 coins";
    const Reference ref = ComputeReference(strMessage);
    const CJsonValue& out = ref.out;
    const std::string strAddrC = FindJsonMember(out, "address_compressed").get_str();
    const std::string strAddrU = FindJsonMember(out, "address_uncompressed").get_str();
    const std::string strSigC = FindJsonMember(out, "signature_compressed").get_str();
    const std::string strSigU = FindJsonMember(out, "signature_uncompressed").get_str();
    // Well-formed base64, but of 64 bytes, one short of the 65 that a compact signature with its
    // recovery byte takes. It tests that a wrong length gives false and not the error for
    // malformed base64.
    const std::string strSig64 = EncodeBase64(std::string(64, '\x1f'));

    struct Case
    {
        std::string strAddress, strSig, strMessage;
        bool fResult;
    };
    // Every mismatch here is an ordinary false result, not an error. Both key forms come from one
    // secret, yet a signature made for one form must not pass for the address of the other, as the
    // fourth and fifth rows check.
    const std::vector<Case> cases = {
        {strAddrC, strSigC, strMessage, true},
        {strAddrU, strSigU, strMessage, true},
        {strAddrC, strSigC, strMessage + ".", false},  // tampered message
        {strAddrC, strSigU, strMessage, false},        // the other key form's address
        {strAddrU, strSigC, strMessage, false},
        {strAddrC, strSig64, strMessage, false},  // 64 bytes: nothing to recover
        {strAddrC, "", strMessage, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rpcCommandTable.Execute("verifymessage",
                                          Params({c.strAddress, c.strSig, c.strMessage})),
                  CJsonValue(c.fResult))
            << c.strAddress << " " << c.strSig << " " << c.strMessage;

    struct ErrorCase
    {
        std::string strAddress, strSig;
        int nCode;
        std::string strText;
    };
    // The rows also fix the order of the checks. The script address comes with "!!", which is no
    // base64 either, but the error is about the address, so the address is judged first. The
    // base64 error needs an address that refers to a key.
    const std::vector<ErrorCase> errors = {
        {"junk", strSigC, -3, "Invalid address"},
        {FindJsonMember(out, "scriptaddress").get_str(), "!!", -3, "Address does not refer to key"},
        {strAddrC, "not*base64", -5, "Malformed base64 encoding"},
    };
    for (const ErrorCase& c : errors) {
        const CRpcErrorObject e =
            ErrorOf("verifymessage", Params({c.strAddress, c.strSig, strMessage}));
        EXPECT_EQ(e.Code(), c.nCode) << c.strAddress;
        EXPECT_EQ(e.Message(), c.strText) << c.strAddress;
    }
}

TEST_F(NodeCommandsTest, PeerInfoPingAndCount)
{
    EXPECT_EQ(rpcCommandTable.Execute("getconnectioncount", JsonArray()), CJsonValue(0));
    EXPECT_EQ(WriteJson(rpcCommandTable.Execute("getpeerinfo", JsonArray())), "[]");

    CNode* pIn = AddPlaceholderNode("10.0.0.1", 20001, true);
    CNode* pOut = AddPlaceholderNode("10.0.0.2", 20002, false);
    // The services are written as at least eight hex digits: 1 becomes "00000001". The second
    // value needs nine digits, so it would come out shortened if it passed through 32 bits.
    pIn->nServiceBits = 1;
    pOut->nServiceBits = 0x123456789ULL;
    EXPECT_EQ(rpcCommandTable.Execute("getconnectioncount", JsonArray()), CJsonValue(2));

    // The command returns null and marks the peers. These nodes have no socket, so the flags are
    // what the test can see of it.
    EXPECT_TRUE(rpcCommandTable.Execute("ping", JsonArray()).is_null());
    EXPECT_TRUE(pIn->fPingRequested);
    EXPECT_TRUE(pOut->fPingRequested);

    const CJsonValue peers = rpcCommandTable.Execute("getpeerinfo", JsonArray());
    // ASSERT, since the elements are accessed by index below. The references taken from the array
    // stay valid because peers is a named object that lives to the end of the test.
    ASSERT_EQ(peers.get_array().size(), 2u);
    const std::vector<std::string> vExpected = {
        "addr",       "services", "lastsend",       "lastrecv", "bytessent",
        "bytesrecv",  "conntime", "timeoffset",     "pingtime", "version",
        "subversion", "inbound",  "startingheight", "syncnode"};
    const CJsonValue& first = peers.get_array()[0];
    EXPECT_EQ(MemberNames(first), vExpected) << "no local address, ping or chain state: left out";
    EXPECT_EQ(FindJsonMember(first, "addr").get_str(), "10.0.0.1:20001");
    EXPECT_EQ(FindJsonMember(first, "services").get_str(), "00000001");
    EXPECT_TRUE(FindJsonMember(first, "inbound").get_bool());
    const CJsonValue& second = peers.get_array()[1];
    EXPECT_EQ(FindJsonMember(second, "services").get_str(), "123456789");
    EXPECT_FALSE(FindJsonMember(second, "inbound").get_bool());
    // "pingtime" is present as a real number even though no ping has been answered, whereas
    // "pingwait" is missing until one is outstanding.
    EXPECT_EQ(FindJsonMember(second, "pingtime").type(), real_type);

    // An outstanding ping shows how long it waits.
    pOut->nPingNonce = 7;
    // The start is put 2000000 microseconds into the past, which is 2 seconds. The time that
    // passes before the call can only add to that, so the check is a lower bound, and it also
    // shows that "pingwait" is given in seconds.
    pOut->nPingStartUs = GetTimeMicroseconds() - 2000000;
    const CJsonValue again = rpcCommandTable.Execute("getpeerinfo", JsonArray());
    EXPECT_GE(FindJsonMember(again.get_array()[1], "pingwait").get_real(), 2.0);
}

TEST_F(NodeCommandsTest, AddedNodeListAndItsInfo)
{
    fAllowDnsLookup = false;  // names stay unresolved: nothing leaves this machine
    struct Step
    {
        std::string strNode, strCommand;
        int nCode;  // 0: success
        std::string strText;
    };
    // The steps run in order on one list. Adding a node twice gives -23, removing one that is not
    // listed gives -24, and neither changes the list. Node 7002 is added, removed and added again,
    // which shows that a removed entry can return. The list then holds 7001, peer.invalid and
    // 7002.
    const std::vector<Step> steps = {
        {"127.0.0.1:7001", "add", 0, ""},
        {"127.0.0.1:7001", "add", -23, "Error: Node already added"},
        {"peer.invalid", "add", 0, ""},
        {"127.0.0.1:7002", "add", 0, ""},
        {"127.0.0.1:7009", "remove", -24, "Error: Node has not been added."},
        {"127.0.0.1:7002", "remove", 0, ""},
        {"127.0.0.1:7002", "remove", -24, "Error: Node has not been added."},
        {"127.0.0.1:7002", "add", 0, ""},
        {"127.0.0.1:7001", "add", -23, "Error: Node already added"},
    };
    for (const Step& s : steps) {
        const JsonArray params = Params({s.strNode, s.strCommand});
        if (s.nCode == 0) {
            EXPECT_TRUE(rpcCommandTable.Execute("addnode", params).is_null()) << s.strNode;
        } else {
            const CRpcErrorObject e = ErrorOf("addnode", params);
            EXPECT_EQ(e.Code(), s.nCode) << s.strNode << " " << s.strCommand;
            EXPECT_EQ(e.Message(), s.strText);
        }
    }

    // Without details the result is one object that repeats the member name "addednode" for each
    // node, in list order. A JSON type that allows a name just once would lose all but one of
    // them.
    EXPECT_EQ(WriteJson(rpcCommandTable.Execute("getaddednodeinfo", Params({false}))),
              "{\"addednode\":\"127.0.0.1:7001\",\"addednode\":\"peer.invalid\","
              "\"addednode\":\"127.0.0.1:7002\"}");
    EXPECT_EQ(
        WriteJson(rpcCommandTable.Execute("getaddednodeinfo", Params({false, "peer.invalid"}))),
        "{\"addednode\":\"peer.invalid\"}");
    const CRpcErrorObject e = ErrorOf("getaddednodeinfo", Params({true, "127.0.0.1:7003"}));
    EXPECT_EQ(e.Code(), -24);
    EXPECT_EQ(e.Message(), "Error: Node has not been added.");

    // Gives 7001 an outbound connection. The inbound peer on port 7012 must not make 7001 or 7002
    // appear connected through the host alone, so the match has to include the port.
    AddPlaceholderNode("127.0.0.1", 7001, false);
    AddPlaceholderNode("127.0.0.1", 7012, true);  // the same host on another port
    // With details, the name that could not be resolved comes first and has no addresses, although
    // it was added second; the other two follow in list order. The outer "connected" is a boolean,
    // while the one inside "addresses" is a string, either the direction or "false".
    EXPECT_EQ(WriteJson(rpcCommandTable.Execute("getaddednodeinfo", Params({true}))),
              "[{\"addednode\":\"peer.invalid\",\"connected\":false,\"addresses\":[]},"
              "{\"addednode\":\"127.0.0.1:7001\",\"connected\":true,\"addresses\":"
              "[{\"address\":\"127.0.0.1:7001\",\"connected\":\"outbound\"}]},"
              "{\"addednode\":\"127.0.0.1:7002\",\"connected\":false,\"addresses\":"
              "[{\"address\":\"127.0.0.1:7002\",\"connected\":\"false\"}]}]");
}

TEST_F(NodeCommandsTest, NetTotalsFollowTheCounters)
{
    const CJsonValue before = rpcCommandTable.Execute("getnettotals", JsonArray());
    EXPECT_EQ(MemberNames(before),
              (std::vector<std::string>{"totalbytesrecv", "totalbytessent", "timemillis"}));
    // The zeros rely on the counters starting afresh in each test, which is why the network state
    // is reset in SetUp.
    EXPECT_EQ(FindJsonMember(before, "totalbytesrecv").get_int64(), 0);
    EXPECT_EQ(FindJsonMember(before, "totalbytessent").get_int64(), 0);
    // The time is compared in milliseconds, so 5000 allows five seconds between the two readings.
    EXPECT_NEAR(FindJsonMember(before, "timemillis").get_int64(), GetTimeMilliseconds(), 5000);
    RecordBytesReceived(300);
    RecordBytesSent(20);
    const CJsonValue after = rpcCommandTable.Execute("getnettotals", JsonArray());
    EXPECT_EQ(FindJsonMember(after, "totalbytesrecv").get_int64(), 300);
    EXPECT_EQ(FindJsonMember(after, "totalbytessent").get_int64(), 20);
}

TEST_F(NodeCommandsTest, SetBanListAndClear)
{
    const boost::filesystem::path pathBanList = ResolveDataDir(true) / "banlist.dat";
    CNode* pBanned = AddPlaceholderNode("192.168.0.6", 20000, true);
    CNode* pOther = AddPlaceholderNode("192.168.0.7", 20000, true);

    // Returns at once with the peer marked: no socket thread runs here to drop it.
    EXPECT_TRUE(rpcCommandTable.Execute("setban", Params({"192.168.0.6", "add"})).is_null());
    EXPECT_TRUE(pBanned->fCloseRequested);
    EXPECT_FALSE(pOther->fCloseRequested);
    // The file is expected right after the command, so the new ban does not wait for a later save.
    EXPECT_TRUE(boost::filesystem::exists(pathBanList));

    CJsonValue list = rpcCommandTable.Execute("listbanned", JsonArray());
    ASSERT_EQ(list.get_array().size(), 1u);
    // A reference into list, so list must not be assigned again while entry is in use. The later
    // checks call the command anew instead.
    const CJsonValue& entry = list.get_array()[0];
    EXPECT_EQ(MemberNames(entry),
              (std::vector<std::string>{"address", "banned_until", "ban_created", "ban_reason"}));
    // A ban on a single address is stored and listed as a subnet of one host, hence the /32.
    EXPECT_EQ(FindJsonMember(entry, "address").get_str(), "192.168.0.6/32");
    // Without a time parameter the ban lasts 86400 seconds, which is 24 hours.
    EXPECT_EQ(FindJsonMember(entry, "banned_until").get_int64(),
              FindJsonMember(entry, "ban_created").get_int64() + 86400);
    EXPECT_EQ(FindJsonMember(entry, "ban_reason").get_str(), "manually added");

    struct Step
    {
        JsonArray params;
        int nCode;  // 0: success
        std::string strText;
    };
    const std::vector<Step> steps = {
        {Params({"192.168.0.6", "add"}), -23, "Error: IP/Subnet already banned"},
        {Params({"10.0.0.0/8", "add"}), 0, ""},
        {Params({"10.1.2.3", "add"}), -23, "Error: IP/Subnet already banned"},
        {Params({"10.1.2.3", "remove"}), -1, "Error: Unban failed"},
        {Params({"localhost", "add"}), -23, "Error: Invalid IP/Subnet"},
        {Params({"10.0.0.0/99", "add"}), -23, "Error: Invalid IP/Subnet"},
        {Params({"10.0.0.0/8", "remove"}), 0, ""},
        {Params({"10.0.0.0/8", "remove"}), -1, "Error: Unban failed"},
        {Params({"192.168.0.6", "remove"}), 0, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(WriteJson(CJsonValue(s.params)));
        if (s.nCode == 0) {
            EXPECT_TRUE(rpcCommandTable.Execute("setban", s.params).is_null());
        } else {
            const CRpcErrorObject e = ErrorOf("setban", s.params);
            EXPECT_EQ(e.Code(), s.nCode);
            EXPECT_EQ(e.Message(), s.strText);
        }
    }
    EXPECT_EQ(WriteJson(rpcCommandTable.Execute("listbanned", JsonArray())), "[]");

    // Ban times: relative, absolute in the past (dropped by the save), negative, null, and a
    // fifth parameter that leaves absolute unread.
    const int64_t nNow = GetUnixTime();
    struct TimeCase
    {
        JsonArray params;
        bool fListed;
        int64_t nUntilFromNow;  // when listed
    };
    // With 3600 alone the ban ends an hour from now. With the absolute flag, 3600 is a moment in
    // January 1970, so the entry is not listed. A value of -5 or null falls back to the 86400
    // seconds of the default, even when the flag is set. Each row has its own address, because
    // banning one a second time would be refused.
    const std::vector<TimeCase> times = {
        {Params({"1.1.1.1", "add", 3600}), true, 3600},
        {Params({"1.1.1.2", "add", 3600, true}), false, 0},
        {Params({"1.1.1.3", "add", -5, true}), true, 86400},
        {Params({"1.1.1.4", "add", CJsonValue()}), true, 86400},
        {Params({"1.1.1.5", "add", 3600, true, 1}), true, 3600},
    };
    for (const TimeCase& t : times) {
        SCOPED_TRACE(WriteJson(CJsonValue(t.params)));
        EXPECT_TRUE(rpcCommandTable.Execute("setban", t.params).is_null());
        const std::string strAddress = t.params[0].get_str() + "/32";
        bool fFound = false;
        const CJsonValue listed = rpcCommandTable.Execute("listbanned", JsonArray());
        for (const CJsonValue& e : listed.get_array())
            if (FindJsonMember(e, "address").get_str() == strAddress) {
                fFound = true;
                // nNow was read once before the loop, so the five seconds must cover the time
                // taken by all rows up to this one.
                EXPECT_NEAR(FindJsonMember(e, "banned_until").get_int64(), nNow + t.nUntilFromNow,
                            5);
            }
        // Checked both ways: a ban that has run out must be missing from the list, and a valid one
        // must be there.
        EXPECT_EQ(fFound, t.fListed);
    }

    EXPECT_TRUE(rpcCommandTable.Execute("clearbanned", JsonArray()).is_null());
    EXPECT_EQ(WriteJson(rpcCommandTable.Execute("listbanned", JsonArray())), "[]");
    BanMap banMap;
    // Reads the file back after clearbanned has emptied the list in memory. Any entry found now
    // could only come from a file that was not rewritten.
    LoadBanList();
    GetBanMap(banMap);
    EXPECT_TRUE(banMap.empty()) << "banlist.dat was rewritten empty";
}

TEST_F(NodeCommandsTest, SendAlertSignsWithTheGivenKeyOnly)
{
    CSecretKey alertKey, otherKey;
    alertKey.GenerateNew(false);
    otherKey.GenerateNew(false);
    const CPubKey alertPubKey = alertKey.GetPubKey();
    // Alerts are verified against this public key. The test installs one whose private half it
    // holds, so it can sign alerts that pass and, with otherKey, alerts that do not.
    SetAlertKeyForTests(std::vector<unsigned char>(alertPubKey.begin(), alertPubKey.end()));
    ClearAlertsForTests();
    const CPrivKey der = alertKey.GetPrivKey();
    const std::string strKeyHex = EncodeHex(der);
    CNode* pPeer = AddPlaceholderNode("10.0.0.9", 20000, false);
    // Lies within the version range 95000 to 96000 that the alerts below are addressed to.
    pPeer->nVersion = 95605;

    // Signed by another key: processed, refused, and nothing goes to the peer.
    const CRpcErrorObject eOther = ErrorOf(
        "sendalert", Params({"Other", EncodeHex(otherKey.GetPrivKey()), 95000, 96000, 5, 70}));
    EXPECT_EQ(eOther.Code(), -1);
    EXPECT_EQ(eOther.Message(), "Failed to process alert.\n");
    // Nothing has been queued for the peer. This is also the starting point for the later check
    // that the accepted alert adds to it.
    EXPECT_EQ(pPeer->nSendSize.load(), 0u);
    // Three ways of not giving a key: text that is not hex, hex that is no private key, and a path
    // where no file exists. In each case the failure comes at signing, before the alert is
    // processed.
    for (const std::string& strBad :
         {std::string("zz"), std::string("00"), std::string("/no/file")}) {
        const CRpcErrorObject e = ErrorOf("sendalert", Params({"Bad", strBad, 1, 2, 3, 71}));
        EXPECT_EQ(e.Message(), "Unable to sign alert, check private key?\n") << strBad;
    }

    const CJsonValue result = rpcCommandTable.Execute(
        "sendalert", Params({"Upgrade now", strKeyHex, 95000, 96000, 5, 72}));
    // The result repeats the given values in this order and leaves out "nCancel", since no cancel
    // number was passed.
    EXPECT_EQ(WriteJson(result),
              "{\"strStatusBar\":\"Upgrade now\",\"nVersion\":95605,"
              "\"nMinVer\":95000,\"nMaxVer\":96000,\"nPriority\":5,"
              "\"nID\":72}");
    EXPECT_GT(pPeer->nSendSize.load(), 0u) << "relayed to the peer";
    CAlert stored;
    {
        LOCK(cs_mapAlerts);
        // Exactly one alert is stored, so none of the refused ones above left an entry. The copy
        // made in the next line lets the rest of the test run without the lock.
        ASSERT_EQ(mapAlerts.size(), 1u);
        stored = mapAlerts.begin()->second;
    }
    // The reference script checks the stored payload and signature independently and is given the
    // same text, version range, priority and number as the command. The public key is passed
    // without its first byte, the header.
    bool ok = false;
    const std::string strTimes = testtools::RunCommand(
        std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR + "/test/rpc/alert_reference.py " +
            EncodeHex(stored.vchPayload) + " " + EncodeHex(stored.vchSignature) + " " +
            EncodeHex(std::vector<unsigned char>(alertPubKey.begin() + 1, alertPubKey.end())) +
            " " + EncodeHex(std::string("Upgrade now")) + " 95000 96000 5 72 0",
        ok);
    EXPECT_TRUE(ok) << strTimes;
    // Starting from 0 makes the comparisons below fail when the script prints no numbers, instead
    // of comparing garbage.
    int64_t nRelayUntil = 0, nExpiration = 0;
    std::istringstream(strTimes) >> nRelayUntil >> nExpiration;
    // The relay time is expected 31536000 seconds ahead, which is 365 days of 86400 seconds. The
    // expiration may differ from it by two seconds at most.
    EXPECT_NEAR(nRelayUntil, GetUnixTime() + 31536000, 60);
    EXPECT_NEAR(nExpiration, nRelayUntil, 2);

    // The key from a file, and a cancel number that shows only when above 0.
    const boost::filesystem::path pathKey = home / "alert.key";
    {
        std::ofstream file(pathKey.string());
        // The line break at the end is deliberate: a key file written by an editor or a shell has
        // one, and it must not spoil the key.
        file << strKeyHex << "\n";
    }
    const CJsonValue cancelling = rpcCommandTable.Execute(
        "sendalert", Params({"Cancel", pathKey.string(), 95000, 96000, 5, 73, 72}));
    EXPECT_EQ(FindJsonMember(cancelling, "nCancel").get_int(), 72);
    const CJsonValue zero =
        rpcCommandTable.Execute("sendalert", Params({"Zero", strKeyHex, 95000, 96000, 5, 74, 0}));
    EXPECT_TRUE(FindJsonMember(zero, "nCancel").is_null());
    {
        LOCK(cs_mapAlerts);
        // Alert 73 took 72 out of the map when it was processed, and 74 cancels nothing, so 73 and
        // 74 remain.
        EXPECT_EQ(mapAlerts.size(), 2u) << "alert 72 was cancelled";
    }
    // The alerts and the alert key are global state that TearDown does not name, so the test
    // clears both itself.
    ClearAlertsForTests();
    SetAlertKeyForTests({});
}

namespace {

// Spork code that signs whatever it is given and keeps the last value per identifier.
class CRecordingSporks : public CSporkServices
{
public:
    // Returns a copy of the map, so a later broadcast does not alter what a caller already holds.
    std::map<int, CSignedSpork> ActiveSporks() const override { return mapSporks; }
    bool BroadcastSpork(int nSporkID, int64_t nValue) override
    {
        vBroadcasts.emplace_back(nSporkID, nValue);
        // Creates the entry on the first broadcast of an identifier and overwrites it on later
        // ones. The map thus holds the latest value, while vBroadcasts keeps one entry for each
        // call.
        CSignedSpork& spork = mapSporks[nSporkID];
        spork.nSporkID = nSporkID;
        spork.nValue = nValue;
        return true;
    }
    std::map<int, CSignedSpork> mapSporks;
    std::vector<std::pair<int, int64_t>> vBroadcasts;
};

// Installs the service for the length of a scope and replaces it with a null pointer at the end,
// also when an ASSERT leaves the test early. It does not own the service, which must therefore be
// declared before it so that it is destroyed after it.
struct ScopedSporks
{
    explicit ScopedSporks(CSporkServices* p) { g_sporkServices.Install(p); }
    ~ScopedSporks() { g_sporkServices.Install(nullptr); }
};

}  // namespace

TEST_F(NodeCommandsTest, SporkNamesEveryTableEntryAndNothingElse)
{
    // Runs from one below the first identifier to one above the last. Known are 10000 to 10002 and
    // 10004 to 10012; 10003 is a gap inside the range. Each known name must lead back to its own
    // identifier.
    for (int nId = 9999; nId <= 10013; nId++) {
        const std::string strName = SporkNameFromId(nId);
        if (nId < 10000 || nId == 10003 || nId > 10012) {
            EXPECT_EQ(strName, "Unknown") << nId;
        } else {
            EXPECT_EQ(strName.rfind("SPORK_", 0), 0u) << nId;
            EXPECT_EQ(SporkIdFromName(strName), nId);
        }
    }
    // The number in a name is one higher than the offset from 10000: 10004 is SPORK_5, and 10007
    // in the next test is SPORK_8. The gap at 10003 is where a SPORK_4 would be.
    EXPECT_EQ(SporkNameFromId(10004), "SPORK_5_MAX_VALUE");
    // Names must match exactly, including case and the absence of a trailing space. "Unknown", the
    // text given for identifiers without a name, does not lead back to one.
    for (const char* psz : {"spork_2_swiftlock", "SPORK_2_SWIFTLOCK ", "show", "Unknown", ""})
        EXPECT_EQ(SporkIdFromName(psz), -1) << psz;
}

TEST_F(NodeCommandsTest, SporkShowsOnlySignedSporksAndPassesFull64BitValues)
{
    // Returns the result as JSON text, which is why plain string results are expected with quotes
    // around them.
    const auto Call = [](std::vector<CJsonValue> v) {
        return WriteJson(rpcCommandTable.Execute("spork", Params(std::move(v))));
    };
    // The empty service: nothing received, nothing can be signed.
    EXPECT_EQ(Call({"show"}), "{}");
    // A spork that cannot be signed and a name that is not known are both reported as result text,
    // not as an RPC error.
    EXPECT_EQ(Call({"SPORK_2_SWIFTLOCK", 978307200}), "\"failure\"");
    EXPECT_EQ(Call({"SPORK_4_NOTHING", 1}), "\"Invalid spork name\"");
    // "show" is a command word only when it stands alone. With a second parameter it is looked up
    // as a spork name and not found.
    EXPECT_EQ(Call({"show", 1}), "\"Invalid spork name\"");

    CRecordingSporks sporks;
    ScopedSporks scoped(&sporks);
    // Values beyond 32 bits pass whole: 4070908800 is the table's "off".
    for (int64_t nValue : {978307200LL, 2147483648LL, 4070908800LL, -2147483649LL, -1LL}) {
        SCOPED_TRACE(nValue);
        // Emptied in each round, so the size check proves that one call makes exactly one
        // broadcast.
        sporks.vBroadcasts.clear();
        EXPECT_EQ(Call({"SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", nValue}), "\"success\"");
        ASSERT_EQ(sporks.vBroadcasts.size(), 1u);
        EXPECT_EQ(sporks.vBroadcasts[0], std::make_pair(10007, nValue));
    }
    // Broadcast after the others but with the lower identifier, so the output below is in
    // identifier order and not in the order of arrival. The -1 shown there is the last value from
    // the loop.
    EXPECT_EQ(Call({"SPORK_2_SWIFTLOCK", 5}), "\"success\"");
    // Ascending by identifier, the last value of each.
    EXPECT_EQ(Call({"show"}),
              "{\"SPORK_2_SWIFTLOCK\":5,\"SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT\":-1}");
}
