// The command table as callers meet it: every registered command is one of the node's known rows
// with that row's flags, safe mode refuses exactly the rows not allowed in it, and every command
// answers parameters it does not take with an error object, never a crash. The wallet and the
// chain of the block tests are present, so no command is turned away before its handler runs.

#include <gtest/gtest.h>

#include "chainrpc_fixture.h"
#include "knownrows.h"
#include "rpc/jsontext.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const CJsonValue S("x");

// Parameter lists of the wrong count or type for the chain, raw-transaction and mining rows, with
// the error each gives: {code, start of the message}. The message of a count error is the whole
// help text, checked apart.
struct Misfit
{
    JsonArray params;
    int64_t nCode;
    std::string strMessage;
};

const std::string HASH(64, 'a');

std::map<std::string, std::vector<Misfit>> ChainMisfits()
{
    const CJsonValue obj = CJsonValue::EmptyObject();
    const CJsonValue arr = CJsonValue::EmptyArray();
    const std::string INT_NOT_STR = "value is type str, expected int";
    return {
        {"getbestblockhash", {{{S}, -1, ""}}},
        {"getblockcount", {{{0}, -1, ""}}},
        {"getdifficulty", {{{obj}, -1, ""}}},
        {"getrawmempool", {{{true}, -1, ""}}},
        {"getblock",
         {{{}, -1, ""},
          {{S, true, S}, -1, ""},
          {{1}, -1, "value is type int, expected str"},
          {{HASH}, -5, "Block not found"},
          {{obj}, -1, "value is type obj, expected str"}}},
        {"getblockbynumber",
         {{{}, -1, ""},
          {{0, true, 1}, -1, ""},
          {{"0"}, -1, INT_NOT_STR},
          {{0, "true"}, -1, "value is type str, expected bool"},
          {{-1}, -1, "Block number out of range."}}},
        {"getblockhash",
         {{{}, -1, ""},
          {{0, 0}, -1, ""},
          {{"0"}, -1, INT_NOT_STR},
          {{1.5}, -1, "value is type real, expected int"},
          {{1000000}, -1, "Block number out of range."}}},
        {"getrawtransaction",
         {{{}, -1, ""},
          {{HASH, 0, 0}, -1, ""},
          {{HASH, true}, -1, "value is type bool, expected int"},
          {{HASH}, -5, "No information available about transaction"}}},
        {"createrawtransaction",
         {{{arr}, -1, ""},
          {{arr, obj, obj}, -1, ""},
          {{obj, obj}, -3, "Expected type array, got obj"},
          {{arr, arr}, -3, "Expected type obj, got array"},
          {{JsonArray{S}, obj}, -1, "value is type str, expected obj"}}},
        {"decoderawtransaction",
         {{{}, -1, ""},
          {{S, S}, -1, ""},
          {{1}, -3, "Expected type str, got int"},
          {{"zz"}, -22, "TX decode failed"}}},
        {"decodescript",
         {{{}, -1, ""},
          {{S, S}, -1, ""},
          {{arr}, -3, "Expected type str, got array"},
          {{"xyz"}, -8, "argument must be hexadecimal string (not 'xyz')"}}},
        {"signrawtransaction",
         {{{}, -1, ""},
          {{S, arr, arr, S, S}, -1, ""},
          {{1}, -3, "Expected type str, got int"},
          {{"", 5}, -3, "Expected type array, got int"},
          {{"", CJsonValue(), obj}, -3, "Expected type array, got obj"},
          {{"", CJsonValue(), CJsonValue(), 1}, -3, "Expected type str, got int"},
          {{""}, -22, "Missing transaction"}}},
        {"sendrawtransaction",
         {{{}, -1, ""},
          {{S, S}, -1, ""},
          {{true}, -3, "Expected type str, got bool"},
          {{"00"}, -22, "TX decode failed"}}},
        {"getcheckpoint", {{{S}, -1, ""}}},
        {"searchrawtransactions",
         {{{}, -1, ""},
          {{S, 1, 0, 100, S}, -1, ""},
          {{1}, -1, "value is type int, expected str"},
          {{S}, -5, "Invalid Tavrin address"}}},
        {"getmininginfo", {{{S}, -1, ""}}},
        {"getstakinginfo", {{{arr}, -1, ""}}},
        {"getwork", {{{S, S}, -1, ""}, {{}, -9, "Pelmora is not connected!"}}},
        {"getworkex", {{{S, S, S}, -1, ""}, {{S}, -9, "Pelmora is not connected!"}}},
        {"getblocktemplate",
         {{{obj, obj}, -1, ""},
          {{1}, -1, "value is type int, expected obj"},
          {{Obj({{"mode", 1}})}, -8, "Invalid mode"},
          {{Obj({{"mode", "proposal"}})}, -8, "Invalid mode"},
          {{obj}, -9, "Pelmora is not connected!"}}},
        {"submitblock",
         {{{}, -1, ""},
          {{S, S, S}, -1, ""},
          {{1}, -1, "value is type int, expected str"},
          {{"zz"}, -22, "Block decode failed"}}},
        {"listunspent",
         {{{1, 2, arr, S}, -1, ""},
          {{"1"}, -3, "Expected type int, got str"},
          {{1, 2, obj}, -3, "Expected type array, got obj"},
          {{1, 2, JsonArray{S}}, -5, "Invalid Pelmora address: x"}}},
        {"getsubsidy", {{{S, S}, -1, ""}}},
        {"getstakesubsidy",
         {{{}, -1, ""},
          {{S, S}, -1, ""},
          {{1}, -3, "Expected type str, got int"},
          {{"zz"}, -22, "TX decode failed"}}},
        {"checkkernel",
         {{{}, -1, ""},
          {{arr, true, S}, -1, ""},
          {{obj}, -3, "Expected type array, got obj"},
          {{arr, 1}, -3, "Expected type bool, got int"},
          {{arr}, -9, "Pelmora is not connected!"}}},
    };
}

}  // namespace

static bool ChainRow(const std::string& strName)
{
    size_t nChainRows = 0;
    const CRpcCommandEntry* pChainRows = ChainRpcCommands(nChainRows);
    for (size_t i = 0; i < nChainRows; i++)
        if (pChainRows[i].name == strName)
            return true;
    return false;
}

class CommandRowsTest : public ChainWalletRpcTest
{
protected:
    static std::string HelpOf(const std::string& strName)
    {
        return Call("help", {strName}).get_str();
    }
};

TEST_F(CommandRowsTest, RegisteredCommandsAreKnownRowsWithTheirFlags)
{
    std::map<std::string, KnownRow> mapKnown;
    for (const KnownRow& row : vKnownRows)
        ASSERT_TRUE(mapKnown.emplace(row.pszName, row).second) << row.pszName;

    // Every chain row is a known row, and every registered known row has its flags. (Tests
    // elsewhere in this program register commands of their own; the node program's whole list is
    // checked against the known rows where it runs.)
    size_t nChainRows = 0;
    const CRpcCommandEntry* pChainRows = ChainRpcCommands(nChainRows);
    std::set<std::string> setNames;
    for (size_t i = 0; i < nChainRows; i++) {
        EXPECT_EQ(mapKnown.count(pChainRows[i].name), 1u) << pChainRows[i].name;
        setNames.insert(pChainRows[i].name);
    }
    for (const KnownRow& row : vKnownRows)
        if (rpcCommandTable.Find(row.pszName))
            setNames.insert(row.pszName);
    std::set<std::string> setListed;  // the first word of each usage line of the help
    const std::string strHelp = Call("help").get_str();
    for (size_t nStart = 0; nStart < strHelp.size();) {
        const size_t nEnd = std::min(strHelp.find('\n', nStart), strHelp.size());
        const std::string strLine = strHelp.substr(nStart, nEnd - nStart);
        setListed.insert(strLine.substr(0, strLine.find(' ')));
        nStart = nEnd + 1;
    }
    for (const std::string& strName : setNames) {
        SCOPED_TRACE(strName);
        const auto it = mapKnown.find(strName);
        ASSERT_NE(it, mapKnown.end());
        const CRpcCommandEntry* pEntry = rpcCommandTable.Find(strName);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->fAllowedInSafeMode, it->second.fSafeMode);
        EXPECT_EQ(pEntry->fRunsWithoutLocks, it->second.fWithoutLocks);
        EXPECT_EQ(pEntry->fNeedsWallet, it->second.fNeedsWallet);
        // The chain rows always give their usage; others (the pass-phrase commands of an
        // unencrypted wallet) may have none to give.
        if (ChainRow(strName)) {
            EXPECT_EQ(setListed.count(strName), 1u) << "missing from the help";
        }
    }

    for (const char* pszName : {"getpoolinfo", "GetBlockCount", "getblockcount "})
        EXPECT_EQ(Failure(pszName),
                  std::make_pair(int64_t(-32601), std::string("Method not found")))
            << pszName;
}

TEST_F(CommandRowsTest, SafeModeRefusesTheRowsNotAllowedInIt)
{
    servicesWallet.strWarning = "the chain looks forked";
    const JsonArray vTooMany(12, S);
    for (const KnownRow& row : vKnownRows) {
        if (!rpcCommandTable.Find(row.pszName))
            continue;
        SCOPED_TRACE(row.pszName);
        // Too many parameters: a row let through fails in its handler, touching nothing.
        const auto failure = Failure(row.pszName, vTooMany);
        if (row.fSafeMode)
            EXPECT_TRUE(failure.first != 0 && failure.first != -2) << failure.first;
        else
            EXPECT_EQ(failure, std::make_pair(int64_t(-2),
                                              std::string("Safe mode: the chain looks forked")));
    }
    EXPECT_EQ(Call("getblockcount"), CJsonValue(0));
}

TEST_F(CommandRowsTest, WrongParametersGiveTheirErrorObjects)
{
    const std::map<std::string, std::vector<Misfit>> mapMisfits = ChainMisfits();
    size_t nChainRows = 0;
    const CRpcCommandEntry* pChainRows = ChainRpcCommands(nChainRows);
    for (size_t i = 0; i < nChainRows; i++) {
        const std::string& strName = pChainRows[i].name;
        SCOPED_TRACE(strName);
        const auto it = mapMisfits.find(strName);
        ASSERT_NE(it, mapMisfits.end()) << "a chain row without misfitting parameters";
        const std::string strHelp = HelpOf(strName);
        EXPECT_EQ(strHelp.rfind(strName, 0), 0u) << strHelp;
        for (const Misfit& misfit : it->second) {
            const auto failure = Failure(strName, misfit.params);
            const std::string strParams = WriteJson(CJsonValue(misfit.params));
            EXPECT_EQ(failure.first, misfit.nCode) << strParams << " " << failure.second;
            EXPECT_EQ(failure.second, misfit.strMessage.empty() ? strHelp : misfit.strMessage)
                << strParams;
        }
    }

    // Every registered command, whatever its group, answers too many parameters with an error
    // object or a result, never a crash; the chain rows also parameters of each wrong kind (other
    // groups' commands could act on a kind they take, such as a fee, and change what later tests
    // see).
    const std::vector<CJsonValue> vKinds = {CJsonValue::EmptyObject(), CJsonValue::EmptyArray(),
                                            CJsonValue(true), CJsonValue(1.5), CJsonValue()};
    for (const KnownRow& row : vKnownRows) {
        if (!rpcCommandTable.Find(row.pszName))
            continue;
        SCOPED_TRACE(row.pszName);
        // (listaddressgroupings takes any number and sendalert ignores the surplus.)
        const auto failure = Failure(row.pszName, JsonArray(12, S));
        if (failure.first != 0) {
            EXPECT_FALSE(failure.second.empty());
        }
        if (!ChainRow(row.pszName))
            continue;
        for (const CJsonValue& kind : vKinds) {
            for (size_t n = 1; n <= 4; n++) {
                try {
                    (void)Call(row.pszName, JsonArray(n, kind));
                } catch (const CRpcErrorObject& e) {
                    EXPECT_NE(e.Code(), 0);
                    EXPECT_FALSE(e.Message().empty());
                }
            }
        }
    }
}
