// The console's indented JSON form against Python's json.dumps(indent=4, separators=(",", " : "))
// of the same values: nesting, empty containers, escapes, non-ASCII text and numbers.
#include "rpc/jsontext.h"
#include "rpc/jsonvalue.h"
#include "support/command.h"
#include "support/randomjson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each value goes to the script as one compact line, and each answer comes back as a JSON string
// on one line. The line breaks of the indented form are escaped inside that string, so a raw
// newline only separates answers.
std::vector<std::string> PythonForms(const std::vector<CJsonValue>& values)
{
    std::string strInput;
    for (const CJsonValue& value : values)
        strInput += WriteJson(value) + "\n";
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommandWithInput(std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                           "/test/rpc/console_json_reference.py",
                                       strInput, fOk);
    EXPECT_TRUE(fOk) << strOut;
    std::vector<std::string> vForms;
    size_t nStart = 0;
    while (nStart < strOut.size()) {
        const size_t nEnd = strOut.find('\n', nStart);
        CJsonValue line;
        // Without a final newline nEnd is npos; the length is then huge and substr stops at the
        // end of the text.
        EXPECT_TRUE(ReadJson(strOut.substr(nStart, nEnd - nStart), line));
        // An answer that is not a string still takes a place, so later answers stay level with
        // their values.
        vForms.push_back(line.type() == str_type ? line.get_str() : std::string());
        nStart = nEnd == std::string::npos ? strOut.size() : nEnd + 1;
    }
    return vForms;
}

TEST(JsonConsoleTest, TheIndentedFormMatchesPythonsWriter)
{
    // Python keeps one member per name, so names stay distinct.
    int nName = 0;
    // The fixed seed gives the same 300 values each run. Names such as n0 "x" hold quotes, so
    // escaping is tried in names too.
    testsupport::RandomJson random(
        271828, {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\xc3\xa9", ":"},
        [&nName](std::mt19937&) { return "n" + std::to_string(nName++) + " \"x\""; });
    std::vector<CJsonValue> values;
    for (int i = 0; i < 300; i++)
        values.push_back(random.Make());
    // The shapes that matter most, whatever the draw gave.
    CJsonValue nested = CJsonValue::EmptyObject();
    nested.push_back("empty object", CJsonValue::EmptyObject());
    nested.push_back("empty array", CJsonValue::EmptyArray());
    nested.push_back("list", JsonArray{CJsonValue(1), CJsonValue(JsonArray{CJsonValue("x")})});
    values.push_back(nested);
    const std::vector<std::string> vExpected = PythonForms(values);
    // Stops here on a short answer, before vExpected[i] could be read past its end.
    ASSERT_EQ(vExpected.size(), values.size());
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_EQ(WriteJsonConsole(values[i]), vExpected[i]) << WriteJson(values[i]);
    EXPECT_EQ(WriteJsonConsole(nested),
              "{\n    \"empty object\" : {},\n    \"empty array\" : [],\n    \"list\" : [\n"
              "        1,\n        [\n            \"x\"\n        ]\n    ]\n}");
    EXPECT_EQ(WriteJsonConsole(CJsonValue(0.5)), "0.50000000");
}

}  // namespace
