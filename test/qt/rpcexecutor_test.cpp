// The console's line splitter as one table of cases, with Python's shlex as a second opinion where
// a POSIX shell agrees, and the executor on the node's own command table: plain-text and indented
// replies (checked against Python's writer), error objects, standard errors and the rest.
#include "qt/rpcexecutor.h"

#include "chain/blockindex.h"
#include "qt/qt_harness.h"
#include "rpc/jsontext.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcregister.h"
#include "rpc/rpctable.h"
#include "support/command.h"
#include "testonly/testresets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct SplitCase
{
    std::string strLine;
    std::optional<std::vector<std::string>> args;  // none: the line does not parse
    bool fShellAgrees;  // a POSIX shell (Python's shlex) splits it the same way
};

const std::vector<SplitCase> splitCases = {
    {"", std::vector<std::string>{}, true},
    {"  \t\n ", std::vector<std::string>{}, true},
    {"getinfo", std::vector<std::string>{"getinfo"}, true},
    {"  help   getinfo  ", std::vector<std::string>{"help", "getinfo"}, true},
    {"a\tb\nc", std::vector<std::string>{"a", "b", "c"}, true},
    // Outside quotes a backslash takes the next byte as it is.
    {"a\\ b", std::vector<std::string>{"a b"}, true},
    {"a\\\"b \\'c", std::vector<std::string>{"a\"b", "'c"}, true},
    {"\\\\x", std::vector<std::string>{"\\x"}, true},
    {"a\\\nb", std::vector<std::string>{"a\nb"}, false},
    // Inside single quotes only the closing quote counts.
    {"'a b\\c\"d'", std::vector<std::string>{"a b\\c\"d"}, true},
    {"'it'\\''s'", std::vector<std::string>{"it's"}, true},
    // Inside double quotes a backslash escapes a double quote or a backslash, nothing else.
    {"\"a\\\"b\\\\c\\nd\"", std::vector<std::string>{"a\"b\\c\\nd"}, true},
    {"\"x y\" z", std::vector<std::string>{"x y", "z"}, true},
    {"\"'\"", std::vector<std::string>{"'"}, true},
    // Pieces without white space between them run together; empty quotes give an empty argument.
    {"x\"y\"'z'w", std::vector<std::string>{"xyzw"}, true},
    {"a \"\" b", std::vector<std::string>{"a", "", "b"}, true},
    {"a ''", std::vector<std::string>{"a", ""}, true},
    {"\"get\"info 1", std::vector<std::string>{"getinfo", "1"}, true},
    // A carriage return is an argument byte, not a separator.
    {"a\rb c", std::vector<std::string>{"a\rb", "c"}, false},
    {"\r", std::vector<std::string>{"\r"}, false},
    // Bytes of 0x80 and above are ordinary.
    {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
     std::vector<std::string>{"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}, true},
    // Unbalanced ends: an open quote, a trailing backslash outside or inside double quotes.
    {"a 'b", std::nullopt, true},
    {"ok \"b", std::nullopt, true},
    {"a b\\", std::nullopt, true},
    {"\"a\\", std::nullopt, true},
    {"'", std::nullopt, true},
};

TEST(ConsoleSplitTest, EveryCaseOfTheTable)
{
    for (const SplitCase& c : splitCases) {
        std::vector<std::string> args;
        const bool fParsed = SplitConsoleCommand(args, c.strLine);
        EXPECT_EQ(fParsed, c.args.has_value()) << '[' << c.strLine << ']';
        if (fParsed && c.args) {
            EXPECT_EQ(args, *c.args) << '[' << c.strLine << ']';
        }
    }
    // A refused line may leave the arguments completed before it; they are never run.
    std::vector<std::string> args;
    EXPECT_FALSE(SplitConsoleCommand(args, "ok \"b"));
    EXPECT_EQ(args, std::vector<std::string>{"ok"});
}

TEST(ConsoleSplitTest, AgreesWithShlexWhereAShellWould)
{
    std::string strInput;
    std::vector<const SplitCase*> vAsked;
    for (const SplitCase& c : splitCases) {
        if (!c.fShellAgrees)
            continue;
        strInput += WriteJson(CJsonValue(c.strLine)) + "\n";
        vAsked.push_back(&c);
    }
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommandWithInput(std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                           "/test/qt/console_split_reference.py",
                                       strInput, fOk);
    ASSERT_TRUE(fOk) << strOut;
    size_t nStart = 0;
    for (const SplitCase* pCase : vAsked) {
        const size_t nEnd = strOut.find('\n', nStart);
        ASSERT_NE(nEnd, std::string::npos);
        CJsonValue answer;
        ASSERT_TRUE(ReadJson(strOut.substr(nStart, nEnd - nStart), answer));
        nStart = nEnd + 1;
        std::vector<std::string> args;
        const bool fParsed = SplitConsoleCommand(args, pCase->strLine);
        ASSERT_EQ(fParsed, answer.type() != null_type) << '[' << pCase->strLine << ']';
        if (!fParsed)
            continue;
        std::vector<std::string> vShell;
        for (const CJsonValue& arg : answer.get_array())
            vShell.push_back(arg.get_str());
        EXPECT_EQ(args, vShell) << '[' << pCase->strLine << ']';
    }
}

// Commands of this test only, for the replies the node's own commands never give.
CJsonValue ThrowsObjectWithoutCode(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("testthrowobject");
    CJsonValue error = CJsonValue::EmptyObject();
    error.push_back("message", CJsonValue("no code here"));
    throw CRpcErrorObject(error);
}
CJsonValue ThrowsSomethingElse(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("testthrowint");
    throw 42;
}
CJsonValue ReturnsNull(const JsonArray&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("testnull");
    return CJsonValue();
}

class ExecutorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearBlockIndexForTests();
        RegisterNodeRpcCommands();
        static const CRpcCommandEntry testCommands[] = {
            {"testthrowobject", &ThrowsObjectWithoutCode, true, true, false},
            {"testthrowint", &ThrowsSomethingElse, true, true, false},
            {"testnull", &ReturnsNull, true, true, false},
        };
        rpcCommandTable.Register(testCommands, 3);
    }

    // The replies to one line, in order: (category, text).
    std::vector<std::pair<int, QString>> Run(const QString& line)
    {
        RPCExecutor executor;
        QSignalSpy replies(&executor, &RPCExecutor::reply);
        executor.request(line);
        std::vector<std::pair<int, QString>> v;
        for (const QList<QVariant>& args : replies)
            v.emplace_back(args.at(0).toInt(), args.at(1).toString());
        return v;
    }
};

TEST_F(ExecutorTest, RepliesOnTheRealCommandTable)
{
    using Replies = std::vector<std::pair<int, QString>>;
    const QString strHelp = QString::fromStdString(rpcCommandTable.HelpText(""));
    ASSERT_TRUE(strHelp.contains('\n'));
    EXPECT_EQ(Run(QStringLiteral("help")), (Replies{{ENTRY_REPLY, strHelp}})) << "plain text";
    EXPECT_EQ(Run(QStringLiteral(" \t ")), Replies{});
    EXPECT_EQ(Run(QStringLiteral("nosuchcommand 1 2")),
              (Replies{{ENTRY_ERROR, QStringLiteral("Method not found (code -32601)")}}));
    EXPECT_EQ(Run(QStringLiteral("help 'x")),
              (Replies{{ENTRY_ERROR, QStringLiteral("Parse error: unbalanced ' or \"")}}));
    EXPECT_EQ(QStringLiteral("Parse error: unbalanced ' or \"").size(), 30);
    // A parameter that has to be JSON and is not.
    EXPECT_EQ(Run(QStringLiteral("getblockhash tip")),
              (Replies{{ENTRY_ERROR, QStringLiteral("Error: Error parsing JSON:tip")}}));
    // A command given parameters it does not take answers with its usage, code -1.
    const Replies usage = Run(QStringLiteral("getblockcount 1 2 3"));
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].first, ENTRY_ERROR);
    EXPECT_TRUE(usage[0].second.startsWith(QStringLiteral("getblockcount")))
        << usage[0].second.toStdString();
    EXPECT_TRUE(usage[0].second.endsWith(QStringLiteral(" (code -1)")))
        << usage[0].second.toStdString();
    EXPECT_EQ(Run(QStringLiteral("testthrowobject")),
              (Replies{{ENTRY_ERROR, QStringLiteral("{\"message\":\"no code here\"}")}}));
    EXPECT_EQ(Run(QStringLiteral("testthrowint")),
              (Replies{{ENTRY_ERROR, QStringLiteral("Error: unknown error")}}));
    EXPECT_EQ(Run(QStringLiteral("testnull")), (Replies{{ENTRY_REPLY, QString()}}));
}

TEST_F(ExecutorTest, AnObjectReplyIsIndentedAsPythonWritesIt)
{
    const CJsonValue info = rpcCommandTable.Execute("getinfo", JsonArray());
    ASSERT_EQ(info.type(), obj_type);
    bool fOk = false;
    const std::string strOut =
        testtools::RunCommandWithInput(std::string("/usr/bin/python3 ") + PELMORA_SOURCE_DIR +
                                           "/test/rpc/console_json_reference.py",
                                       WriteJson(info) + "\n", fOk);
    ASSERT_TRUE(fOk) << strOut;
    CJsonValue expected;
    ASSERT_TRUE(ReadJson(strOut, expected)) << strOut;
    const auto replies = Run(QStringLiteral("getinfo"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, ENTRY_REPLY);
    EXPECT_EQ(replies[0].second.toStdString(), expected.get_str());
    EXPECT_TRUE(replies[0].second.contains(QStringLiteral("\n    \"version\" : ")));
}

}  // namespace
