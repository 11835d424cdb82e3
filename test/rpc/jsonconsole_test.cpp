// The console's indented JSON form against Python's json.dumps(indent=4, separators=(",", " : "))
// of the same values: nesting, empty containers, escapes, non-ASCII text and numbers.
#include "rpc/jsontext.h"
#include "rpc/jsonvalue.h"
#include "support/command.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> PythonForms(const std::vector<CJsonValue>& values)
{
    std::string strInput;
    for (const CJsonValue& value : values)
        strInput += WriteJson(value) + "\n";
    bool fOk = false;
    const std::string strOut = testtools::RunCommandWithInput(
        std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR + "/test/rpc/console_json_reference.py",
        strInput, fOk);
    EXPECT_TRUE(fOk) << strOut;
    std::vector<std::string> vForms;
    size_t nStart = 0;
    while (nStart < strOut.size()) {
        const size_t nEnd = strOut.find('\n', nStart);
        CJsonValue line;
        EXPECT_TRUE(ReadJson(strOut.substr(nStart, nEnd - nStart), line));
        vForms.push_back(line.type() == str_type ? line.get_str() : std::string());
        nStart = nEnd == std::string::npos ? strOut.size() : nEnd + 1;
    }
    return vForms;
}

TEST(JsonConsoleTest, TheIndentedFormMatchesPythonsWriter)
{
    std::mt19937 rng(271828);
    int nName = 0;
    std::function<CJsonValue(int)> Make = [&](int nDepth) -> CJsonValue {
        switch (rng() % (nDepth > 3 ? 5 : 7)) {
            case 0:
                return CJsonValue(static_cast<int64_t>(rng()) - (int64_t(1) << 31));
            case 1:
                return CJsonValue(static_cast<double>(static_cast<int64_t>(rng() % 2000000000) -
                                                      1000000000) /
                                  1e8);
            case 2: {
                std::string str;
                for (int i = 0, n = static_cast<int>(rng() % 6); i < n; i++)
                    str += std::vector<std::string>{"a", "Z", " ", "\"", "\\", "/", "\n", "\t",
                                                    "\x01", "\xc3\xa9", ":"}[rng() % 11];
                return CJsonValue(str);
            }
            case 3:
                return CJsonValue(rng() % 2 == 0);
            case 4:
                return CJsonValue();
            case 5: {
                CJsonValue arr = CJsonValue::EmptyArray();
                for (int i = 0, n = static_cast<int>(rng() % 4); i < n; i++)
                    arr.push_back(Make(nDepth + 1));
                return arr;
            }
            default: {
                // Python keeps one member per name, so names stay distinct.
                CJsonValue obj = CJsonValue::EmptyObject();
                for (int i = 0, n = static_cast<int>(rng() % 4); i < n; i++)
                    obj.push_back("n" + std::to_string(nName++) + " \"x\"", Make(nDepth + 1));
                return obj;
            }
        }
    };
    std::vector<CJsonValue> values;
    for (int i = 0; i < 300; i++)
        values.push_back(Make(0));
    // The shapes that matter most, whatever the draw gave.
    CJsonValue nested = CJsonValue::EmptyObject();
    nested.push_back("empty object", CJsonValue::EmptyObject());
    nested.push_back("empty array", CJsonValue::EmptyArray());
    nested.push_back("list", JsonArray{CJsonValue(1), CJsonValue(JsonArray{CJsonValue("x")})});
    values.push_back(nested);
    const std::vector<std::string> vExpected = PythonForms(values);
    ASSERT_EQ(vExpected.size(), values.size());
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_EQ(WriteJsonConsole(values[i]), vExpected[i]) << WriteJson(values[i]);
    EXPECT_EQ(WriteJsonConsole(nested),
              "{\n    \"empty object\" : {},\n    \"empty array\" : [],\n    \"list\" : [\n"
              "        1,\n        [\n            \"x\"\n        ]\n    ]\n}");
    EXPECT_EQ(WriteJsonConsole(CJsonValue(0.5)), "0.50000000");
}

}  // namespace
