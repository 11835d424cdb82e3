/*
 * Table-driven checks of the helpers that turn JSON-RPC parameters into amounts, bytes and hashes,
 * check parameter types and format help examples. FailureOf runs one call and folds its outcome
 * into a string, so the tables can hold error code and message together, with an empty string for
 * success. The tests share no state and can run in any order.
 */
#include "rpc/rpchelpers.h"
#include "rpc/jsontext.h"
#include "rpc/rpcprotocol.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// "code message" of a thrown error object, "plain <text>" of a plain failure, "" without one.
template <typename Fn>
std::string FailureOf(const Fn& fn)
{
    try {
        fn();
    } catch (const CRpcErrorObject& e) {
        return std::to_string(e.Code()) + " " + e.Message();
    } catch (const std::exception& e) {
        return std::string("plain ") + e.what();
    }
    // Reached only when fn returned normally, so an empty result means that nothing was thrown.
    return "";
}

}  // namespace

TEST(RpcHelpersTest, AmountsBothWays)
{
    // Amounts are rounded to the nearest unit of 0.00000001: 0.000000004 is 0.4 units and gives 0,
    // 0.000000005 is half a unit and gives 1. The first of these is accepted although it ends as
    // 0, while a literal 0 is refused below, so the sign check looks at the real number and not at
    // the rounded amount.
    const std::vector<std::pair<CJsonValue, CAmount>> vGood = {
        {CJsonValue(1), 100000000},
        {CJsonValue(0.1), 10000000},
        {CJsonValue(84000000), 8400000000000000},
        {CJsonValue(0.000000004), 0},
        {CJsonValue(0.000000005), 1},
        {CJsonValue(1.23456789), 123456789},
        {CJsonValue(20999999.9999999), 2099999999999990},
    };
    for (const auto& [value, nAmount] : vGood)
        EXPECT_EQ(ParseRpcAmount(value), nAmount) << WriteJson(value);
    // Doubles near 84000000 lie about 0.000000015 apart, so the first literal becomes the next
    // double above the limit. NaN compares false with everything, so a check for "too small or too
    // large" alone would let it through. A value of the wrong type fails as a plain exception,
    // without an RPC code.
    const std::vector<std::pair<CJsonValue, std::string>> vBad = {
        {CJsonValue(84000000.00000001), "-3 Invalid amount"},
        {CJsonValue(0), "-3 Invalid amount"},
        {CJsonValue(-1), "-3 Invalid amount"},
        {CJsonValue(1e300), "-3 Invalid amount"},
        {CJsonValue(std::numeric_limits<double>::quiet_NaN()), "-3 Invalid amount"},
        {CJsonValue("1"), "plain value is type str, expected real"},
        {CJsonValue(), "plain value is type null, expected real"},
    };
    // The init-capture is needed because C++17 lambdas cannot capture a structured binding by its
    // name.
    for (const auto& [value, strFailure] : vBad)
        EXPECT_EQ(FailureOf([&value = value] { (void)ParseRpcAmount(value); }), strFailure);

    const std::vector<std::pair<CAmount, std::string>> vShown = {
        {1, "0.00000001"},
        {-150000000, "-1.50000000"},
        {123456789, "1.23456789"},
        {100000000, "1.00000000"},
        {8400000000000000, "84000000.00000000"},
    };
    for (const auto& [nAmount, strText] : vShown)
        EXPECT_EQ(WriteJson(AmountToRpcValue(nAmount)), strText);
}

TEST(RpcHelpersTest, HexAndHashParameters)
{
    EXPECT_EQ(ParseRpcHexParam(CJsonValue("0a1B"), "data"),
              (std::vector<unsigned char>{0x0a, 0x1b}));
    // A value that is not a string is reported like an empty one: the number 5 shows up as '' in
    // the message.
    for (const auto& [value, strFailure] : std::vector<std::pair<CJsonValue, std::string>>{
             {CJsonValue("abc"), "-8 data must be hexadecimal string (not 'abc')"},
             {CJsonValue(""), "-8 data must be hexadecimal string (not '')"},
             {CJsonValue(5), "-8 data must be hexadecimal string (not '')"},
             {CJsonValue("0g"), "-8 data must be hexadecimal string (not '0g')"},
         })
        EXPECT_EQ(FailureOf([&value = value] { (void)ParseRpcHexParam(value, "data"); }),
                  strFailure);

    CJsonValue obj = CJsonValue::EmptyObject();
    // Both entries named txid stay in the object and the lookup takes the first; reading the
    // second would fail on "zz".
    obj.push_back("txid", "01");
    obj.push_back("txid", "zz");
    EXPECT_EQ(ParseRpcHexField(obj, "txid"), std::vector<unsigned char>{1});
    EXPECT_EQ(FailureOf([&] { (void)ParseRpcHexField(obj, "vout"); }),
              "-8 vout must be hexadecimal string (not '')");
    // Hash text need not have 64 digits: a short one is filled with zeros on the left.
    EXPECT_EQ(ParseRpcHashParam(CJsonValue("ff"), "h").GetHexString(), std::string(62, '0') + "ff");
    // 66 digits, two too many: the leading "ab" is dropped and the last 64 digits count.
    const std::string strLong = "ab" + std::string(63, '0') + "1";
    EXPECT_EQ(ParseRpcHashParam(CJsonValue(strLong), "h").GetHexString(),
              std::string(63, '0') + "1");
    EXPECT_EQ(ParseRpcHashField(obj, "txid").GetHexString(), std::string(62, '0') + "01");
}

TEST(RpcHelpersTest, TypeChecks)
{
    struct Case
    {
        JsonArray params;
        bool fAllowNull;
        std::string strFailure;
    };
    // The expected types are str, then int. Fewer parameters than types pass, and so do extra
    // ones, like the trailing true. 1.0 is a real and does not pass as an int.
    const std::vector<Case> vCases = {
        {{CJsonValue("x")}, false, ""},
        {{}, false, ""},
        {{CJsonValue(5)}, false, "-3 Expected type str, got int"},
        {{CJsonValue("x"), CJsonValue(1.0)}, false, "-3 Expected type int, got real"},
        {{CJsonValue(), CJsonValue(3)}, true, ""},
        {{CJsonValue(), CJsonValue(3)}, false, "-3 Expected type str, got null"},
        {{CJsonValue("x"), CJsonValue(3), CJsonValue(true)}, false, ""},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(FailureOf([&] {
                      CheckRpcParamTypes(c.params, {str_type, int_type}, c.fAllowNull);
                  }),
                  c.strFailure);

    const std::map<std::string, JsonType> mapExpected = {{"vout", int_type}, {"txid", str_type}};
    CJsonValue noVout = CJsonValue::EmptyObject();
    noVout.push_back("txid", "ab");
    // Both members have the wrong type, so the one named in the message shows which was checked
    // first.
    CJsonValue wrong = CJsonValue::EmptyObject();
    wrong.push_back("vout", "1");
    wrong.push_back("txid", 5);
    CJsonValue good = CJsonValue::EmptyObject();
    good.push_back("vout", 1);
    good.push_back("txid", "ab");
    good.push_back("extra", JsonArray());
    EXPECT_EQ(FailureOf([&] { CheckRpcObjectTypes(noVout, mapExpected); }), "-3 Missing vout");
    EXPECT_EQ(FailureOf([&] { CheckRpcObjectTypes(noVout, mapExpected, true); }), "");
    // Visited by name: txid before vout.
    EXPECT_EQ(FailureOf([&] { CheckRpcObjectTypes(wrong, mapExpected); }),
              "-3 Expected type str for txid, got int");
    EXPECT_EQ(FailureOf([&] { CheckRpcObjectTypes(good, mapExpected); }), "");
    // A null value is treated as an object without members, so the error names the first expected
    // member instead of the wrong type.
    EXPECT_EQ(FailureOf([&] { CheckRpcObjectTypes(CJsonValue(), mapExpected); }),
              "-3 Missing txid");
}

TEST(RpcHelpersTest, HelpExampleLines)
{
    EXPECT_EQ(FormatCliHelpExample("setban", "\"1.2.3.4\" add"),
              "> Ruriveze setban \"1.2.3.4\" add\n");
    EXPECT_EQ(FormatJsonRpcHelpExample("getinfo", "1, \"x\""),
              "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", "
              "\"method\": \"getinfo\", \"params\": [1, \"x\"] }' -H 'content-type: text/plain;' "
              "http://127.0.0.1:20001/\n");
}
