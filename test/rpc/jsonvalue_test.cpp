/*
 * Pins down the JSON value type, its reader and its compact and indented writers. Most tests build
 * a value or parse a text and compare what WriteJson makes of it, so the written text stands as
 * the measure of equality. Failures are checked as well: accessors must throw an exact message,
 * and a refused text must leave the target value as it was. The last test sends random values
 * through Python and then back through the reader, using temporary files; the other tests need
 * nothing outside the process.
 */
#include "rpc/jsonvalue.h"
#include "rpc/jsontext.h"

#include "support/command.h"
#include "support/randomjson.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Gives the message fn throws, or an empty string when it throws nothing. The expected messages
// all have text, so a missing throw shows up as a mismatch. An exception that is not a
// runtime_error passes through and fails the test.
std::string TypeErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(JsonValueTest, TypesAreNumberedAndNamedInOrder)
{
    // The place in this list is the expected number: obj_type is 0, array_type 1, and so on to
    // null_type at 6. Reordering the enum fails here.
    const std::vector<std::pair<JsonType, std::string>> vCases = {
        {obj_type, "obj"}, {array_type, "array"}, {str_type, "str"},   {bool_type, "bool"},
        {int_type, "int"}, {real_type, "real"},   {null_type, "null"},
    };
    for (size_t i = 0; i < vCases.size(); i++) {
        EXPECT_EQ(static_cast<int>(vCases[i].first), static_cast<int>(i));
        EXPECT_EQ(JsonTypeName(vCases[i].first), vCases[i].second);
    }
    EXPECT_EQ(CJsonValue().type(), null_type);
    EXPECT_EQ(CJsonValue("x").type(), str_type);
    EXPECT_EQ(CJsonValue(true).type(), bool_type);
    EXPECT_EQ(CJsonValue(int64_t(-5)).type(), int_type);
    EXPECT_EQ(CJsonValue(1.5).type(), real_type);
    // No integer form above the signed 64-bit range.
    EXPECT_EQ(CJsonValue(std::numeric_limits<uint64_t>::max()).type(), real_type);
    // The largest signed value, 9223372036854775807, still stays an integer although it arrives
    // unsigned.
    EXPECT_EQ(CJsonValue(uint64_t(std::numeric_limits<int64_t>::max())).type(), int_type);
}

TEST(JsonValueTest, AccessorsNameBothTypesWhenTheyDiffer)
{
    const CJsonValue str("text");
    const CJsonValue obj = CJsonValue::EmptyObject();
    const CJsonValue null;
    // 2 to the 40th is 1099511627776, too large for a 32-bit int but well within 64 bits. get_int
    // must therefore fail on range and not on type, while get_int64 returns it whole.
    const CJsonValue big(int64_t(1) << 40);
    const std::vector<std::pair<std::function<void()>, std::string>> vCases = {
        {[&] { (void)str.get_real(); }, "value is type str, expected real"},
        {[&] { (void)str.get_int64(); }, "value is type str, expected int"},
        {[&] { (void)obj.get_array(); }, "value is type obj, expected array"},
        {[&] { (void)null.get_str(); }, "value is type null, expected str"},
        {[&] { (void)CJsonValue(1.0).get_int(); }, "value is type real, expected int"},
        {[&] { (void)CJsonValue(1).get_bool(); }, "value is type int, expected bool"},
        {[&] { (void)CJsonValue(false).get_obj(); }, "value is type bool, expected obj"},
        {[&] { (void)big.get_int(); }, "value out of range for int"},
    };
    for (const auto& [fn, strExpected] : vCases)
        EXPECT_EQ(TypeErrorOf(fn), strExpected);
    // A real may be read from an integer, not the other way round.
    EXPECT_EQ(CJsonValue(3).get_real(), 3.0);
    EXPECT_EQ(big.get_int64(), int64_t(1) << 40);
}

TEST(JsonValueTest, ObjectsKeepOrderAndRepeatedNames)
{
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("z", 1);
    obj.push_back("a", 2);
    obj.push_back("z", 3);
    EXPECT_EQ(WriteJson(obj), R"({"z":1,"a":2,"z":3})");
    // Of the two members named z, with 1 and 3, the first one wins.
    EXPECT_EQ(FindJsonMember(obj, "z").get_int(), 1);
    EXPECT_TRUE(FindJsonMember(obj, "missing").is_null());
    // A lookup in something that is not an object gives null as well and does not throw, so a null
    // result does not tell a missing member from one that holds null.
    EXPECT_TRUE(FindJsonMember(CJsonValue(5), "z").is_null());

    CJsonValue parsed;
    ASSERT_TRUE(ReadJson(R"( {"b":true,"a":null,"b":[1,"x"]} )", parsed));
    EXPECT_EQ(WriteJson(parsed), R"({"b":true,"a":null,"b":[1,"x"]})");
    EXPECT_TRUE(FindJsonMember(parsed, "b").get_bool());
}

TEST(JsonValueTest, RealsAreWrittenWithEightDecimals)
{
    // Digits past the eighth are rounded away, so 1e-9 is written as zero. JSON has no form for
    // infinity or NaN, so they become null.
    const std::vector<std::pair<double, std::string>> vCases = {
        {1.5, "1.50000000"},
        {0.1, "0.10000000"},
        {-1.5, "-1.50000000"},
        {0.0, "0.00000000"},
        {1e-9, "0.00000000"},
        {123456789 / 1e8, "1.23456789"},
        {84000000.0, "84000000.00000000"},
        {1e20, "100000000000000000000.00000000"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [d, str] : vCases) {
        EXPECT_EQ(WriteJson(CJsonValue(d)), str) << d;
        EXPECT_EQ(WriteJson(JsonArray{CJsonValue(d)}), "[" + str + "]");
    }
    // The largest double still fits.
    EXPECT_EQ(WriteJson(CJsonValue(std::numeric_limits<double>::max())).size(), 309u + 9u);
}

TEST(JsonValueTest, ReaderTellsIntegersFromRealsAndRefusesWhatIsNotOneValue)
{
    struct Case
    {
        // A std::string can hold a zero byte: the case built with length 3 reaches the reader as
        // "{}" and one more byte, and is refused for that byte.
        std::string strText;
        bool fOk;
        std::string strWritten;
    };
    // A point or an exponent makes a real even of a whole number, so 1e2 is written as
    // 100.00000000. An integer past 64 signed bits also turns real: 9223372036854775808 is one too
    // many. The raw byte cases refused below are malformed UTF-8: a stray byte, an encoded
    // surrogate, an overlong form and a code point above U+10FFFF.
    const std::vector<Case> vCases = {
        {"5", true, "5"},
        {"-9223372036854775808", true, "-9223372036854775808"},
        {"9223372036854775807", true, "9223372036854775807"},
        {"9223372036854775808", true, "9223372036854775808.00000000"},
        {"1.0", true, "1.00000000"},
        {"1e2", true, "100.00000000"},
        {"0.1", true, "0.10000000"},
        {" \"a\\u0000b\\n\" ", true, "\"a\\u0000b\\n\""},
        {"\"\xc3\xa9\"", true, "\"\xc3\xa9\""},
        {"[]", true, "[]"},
        {"{}", true, "{}"},
        {"", false, ""},
        {"   ", false, ""},
        {"{} x", false, ""},
        {"{}{}", false, ""},
        {"[1,]", false, ""},
        {"{'a':1}", false, ""},
        {"NaN", false, ""},
        {"01", false, ""},
        {"\"\xff\"", false, ""},
        {std::string("{}\0", 3), false, ""},
        {"\"tab\there\"", false, ""},
        // Escapes must make well-formed text: a pair is one character, a lone half is refused.
        {"\"\\ud83d\\ude00\"", true, "\"\xf0\x9f\x98\x80\""},
        {"\"\\ude00\"", false, ""},
        {"\"\\ud83d\"", false, ""},
        {"{\"\\udfff\":1}", false, ""},
        {"\"\xed\xa0\x80\"", false, ""},
        {"\"\xc0\xaf\"", false, ""},
        {"\"\xf4\x90\x80\x80\"", false, ""},
        // Extreme numbers: exact where they fit, refused where no double holds them.
        {"1e-400", false, ""},
        {"1e400", false, ""},
        // The exact decimal of the nearest double, as Python's "%.8f" also writes it.
        {"-1e308", true,
         "-100000000000000001097906362944045541740492309677311846336810682903157585404911491537"
         "163328978494688899061249669721172515611590283743140088328307009198146046031271664502"
         "933027185697489699588559043338384466165001178426897626212945177628091195786707458122"
         "783970171784415105291802893207873272974885715430223118336.00000000"},
        {"123456789012345678901234567890", true, "123456789012345677877719597056.00000000"},
        {"-9223372036854775809", true, "-9223372036854775808.00000000"},
        {"0.1e1", true, "1.00000000"},
        {"-0", true, "0"},
        {"1E2", true, "100.00000000"},
        {"1e-1758977741", false, ""},
    };
    for (const Case& c : vCases) {
        CJsonValue value("untouched");
        EXPECT_EQ(ReadJson(c.strText, value), c.fOk) << c.strText;
        // On refusal the value must still hold the text it began with: the reader may not leave a
        // half-read result behind.
        EXPECT_EQ(c.fOk ? WriteJson(value) : value.get_str(), c.fOk ? c.strWritten : "untouched");
    }
}

TEST(JsonValueTest, ReaderIsBoundedInDepthAndSize)
{
    JsonReadLimits limits;
    limits.nMaxDepth = 4;
    limits.nMaxBytes = 20;
    CJsonValue value;
    // Only arrays and objects count as levels; the number inside the fourth array adds none.
    EXPECT_TRUE(ReadJson("[[[[1]]]]", value, limits));
    EXPECT_FALSE(ReadJson("[[[[[1]]]]]", value, limits));
    // Objects and arrays share one count: two objects, two arrays and the inner object make five.
    // The text is 18 bytes long, so it is the depth that refuses it.
    EXPECT_FALSE(ReadJson("{\"a\":{\"b\":[[{}]]}}", value, limits));
    // Spaces around the value count towards the size: 16 characters, two quotes and two spaces
    // make exactly 20, and the third space below makes 21.
    EXPECT_TRUE(ReadJson("\"0123456789abcdef\"  ", value, limits));
    EXPECT_FALSE(ReadJson("\"0123456789abcdef\"   ", value, limits));
    // The default depth bound holds against a deep text without exhausting the stack.
    const std::string strDeep(1000000, '[');
    EXPECT_FALSE(ReadJson(strDeep + std::string(1000000, ']'), value));
    // The default depth limit is inclusive: 128 levels pass and 129 do not.
    EXPECT_TRUE(ReadJson(std::string(128, '[') + std::string(128, ']'), value));
    EXPECT_FALSE(ReadJson(std::string(129, '[') + std::string(129, ']'), value));
}

TEST(JsonValueTest, PrettyFormIndentsByFourSpaces)
{
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("a", JsonArray{CJsonValue(1), CJsonValue(0.5)});
    obj.push_back("b", CJsonValue::EmptyObject());
    // Here the colon follows the name directly, unlike in the console form, and an empty object
    // stays on one line.
    EXPECT_EQ(WriteJsonPretty(obj),
              "{\n    \"a\": [\n        1,\n        0.50000000\n    ],\n    \"b\": {}\n}");
}

// A second reader and writer, Python's, agrees on random values: text, order, repeated names.
TEST(JsonValueTest, TextMatchesAnIndependentReaderAndWriter)
{
    // Names repeat on purpose: both sides keep every member in order.
    testsupport::RandomJson random(
        20261227,
        {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x7f", std::string(1, '\0')},
        [](std::mt19937& rng) { return std::string(1, "abc"[rng() % 3]); });
    // The process id keeps test programs that run side by side from writing over each other's
    // files.
    const std::string strPath =
        testing::TempDir() + "pelmora-json-vectors-" + std::to_string(getpid()) + ".txt";
    std::vector<std::string> vTexts;
    {
        // The stream lives only in this block, so the file is flushed and closed before Python
        // opens it.
        std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 300; i++) {
            // The writer escapes newlines inside strings, so each value is exactly one line and
            // the script can read line by line.
            vTexts.push_back(WriteJson(random.Make()));
            file << vTexts.back() << "\n";
        }
    }
    // Python keeps repeated names with object_pairs_hook and writes reals with "%.8f".
    const std::string strScript = R"PY(
import json, sys
class Pairs(list): pass
def enc(v):
    if isinstance(v, Pairs): return "{" + ",".join(json.dumps(k) + ":" + enc(x) for k, x in v) + "}"
    if isinstance(v, list): return "[" + ",".join(enc(x) for x in v) + "]"
    if isinstance(v, bool): return "true" if v else "false"
    if isinstance(v, float): return "%.8f" % v
    if v is None: return "null"
    if isinstance(v, int): return str(v)
    s = json.dumps(v)
    return s.replace("\\u007f", "\x7f")
for line in open(sys.argv[1], encoding="utf-8"):
    print(enc(json.loads(line, object_pairs_hook=Pairs)))
)PY";
    const std::string strScriptPath =
        testing::TempDir() + "pelmora-json-check-" + std::to_string(getpid()) + ".py";
    {
        std::ofstream file(strScriptPath, std::ios::trunc);
        // The order of the script's type tests matters: Pairs is a kind of list and Python's bool
        // a kind of int, so the narrower type is asked first. json.dumps escapes the 0x7f
        // character, which WriteJson leaves raw, hence the replacement at its end.
        file << strScript;
    }
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommand("/usr/bin/python3 " + strScriptPath + " " + strPath, fOk);
    ASSERT_TRUE(fOk) << strOut;
    std::string strExpected;
    for (const std::string& str : vTexts)
        strExpected += str + "\n";
    // One comparison of the whole output also catches missing, extra or reordered lines.
    EXPECT_EQ(strOut, strExpected);
    // And the reader takes back what the writer wrote.
    for (const std::string& str : vTexts) {
        CJsonValue value;
        ASSERT_TRUE(ReadJson(str, value)) << str;
        // Texts are compared and not values: a real loses its digits past the eighth when first
        // written, but that text must then come back unchanged.
        EXPECT_EQ(WriteJson(value), str);
    }
    // A failed ASSERT above returns before this point, so both files then stay on disk.
    std::remove(strPath.c_str());
    std::remove(strScriptPath.c_str());
}
