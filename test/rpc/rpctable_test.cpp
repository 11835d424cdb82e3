/*
 * Runs a dispatch table of RPC commands against probe handlers and checks what a caller gets back:
 * which locks are held, how failures turn into codes and messages, what help prints, and which row
 * a name finds. The fixture builds a new table and test node services for each test, registers the
 * probe rows, and points a file-wide pointer at the services so that plain function handlers can
 * reach them. Each case sets the wallet, the warning and the options first, then calls by name and
 * compares one string. Most calls go through both the value path and the JSON text path, which
 * must agree.
 */
#include "rpc/rpctable.h"
#include "rpc/rpcprotocol.h"
#include "rpctest_services.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace {

// Handlers are plain functions and can't see the fixture, so they reach its services here. It is
// set only between SetUp and TearDown; LockProbe must not run outside that span.
CTestNodeServices* pServices = nullptr;

// Whether another thread could take the lock now: a held recursive lock refuses it.
bool HeldElsewhere(CRecursiveMutex& mutex)
{
    // The async policy forces a new thread. A deferred task would run in get() on the calling
    // thread, where a recursive lock already held can be taken again, and the answer would be
    // false. Waiting in get() also keeps the captured reference valid.
    return std::async(std::launch::async,
                      [&mutex] {
                          const bool fTaken = mutex.try_lock();
                          // A lock must be released by the thread that took it, so this happens
                          // inside the task.
                          if (fTaken)
                              mutex.unlock();
                          return !fTaken;
                      })
        .get();
}

CJsonValue LockProbe(const JsonArray& params, bool fHelp)
{
    // Help is delivered by throwing: the first line of the message is the usage line in the
    // command list, and the whole message answers help for one command. Wrong parameters throw the
    // same text, which reaches the caller with code -1.
    if (fHelp || !params.empty())
        throw std::runtime_error("lockprobe\nTells which locks the call holds.");
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("cs_main", HeldElsewhere(pServices->csMain));
    obj.push_back("cs_wallet", HeldElsewhere(pServices->csWallet));
    return obj;
}

CJsonValue Thrower(const JsonArray& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("thrower <kind>\nFails as asked.");
    // A parameter that is not a string fails in get_str() itself: 5 ends as "-1 value is type int,
    // expected str".
    const std::string& strKind = params.at(0).get_str();
    // An error object keeps its own code, here -5, while the plain exception below is given -1.
    if (strKind == "object")
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "no such thing");
    if (strKind == "plain")
        throw std::runtime_error("boom");
    return "fine";
}

// Ignores the help flag and returns instead of throwing, so the command list gets no line from it.
CJsonValue NoHelp(const JsonArray&, bool)
{
    return true;
}

CJsonValue KeptProbe(const JsonArray& params, bool fHelp)
{
    // One parameter is accepted so that a call the reader declines can still succeed here; two
    // give the usage error.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("keptprobe [x]\nAnswers from its handler.");
    return "from the handler";
}

// Answers without parameters only, with a text the handler never gives, to show which answered.
bool ReadKeptProbeText(const JsonArray& params, std::string& strResultRet)
{
    // This must come before the test for any parameters, which would otherwise decline "fail"
    // without an error. The type is checked first because get_str() throws on a number, and a call
    // with 1 has to be declined, not failed.
    if (!params.empty() && params[0].type() == str_type && params[0].get_str() == "fail")
        throw std::runtime_error("kept reader failed");
    if (!params.empty())
        return false;
    // The result is finished JSON text, so it carries its own quotes.
    strResultRet = "\"kept\"";
    return true;
}

// LockProbe stands under three names to show one handler behind different flags. The first two
// flags are equal in each row: both false where the call takes locks and safe mode stops it, both
// true where neither happens. The third marks commands that need a wallet. The two null pointers
// only fill the fields ahead of the reader.
const CRpcCommandEntry vTestCommands[] = {
    {"lockprobe", &LockProbe, false, false, false},
    {"lockprobefree", &LockProbe, true, true, false},
    {"walletprobe", &LockProbe, false, false, true},
    {"thrower", &Thrower, true, true, false},
    {"setlabel", &Thrower, true, true, false},
    {"zquiet", &NoHelp, true, true, false},
    {"keptprobe", &KeptProbe, false, false, true, nullptr, nullptr, &ReadKeptProbeText},
};

class RpcTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pServices = &services;
        table.Register(vTestCommands, sizeof(vTestCommands) / sizeof(vTestCommands[0]));
        // Options live outside the fixture, so they are parsed again with the program name alone
        // before and after each test.
        const char* argv[] = {"test"};
        ParseCommandLine(1, argv);
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the pointer never outlives the services.
        pServices = nullptr;
        const char* argv[] = {"test"};
        ParseCommandLine(1, argv);
    }

    // The error a call throws, as "code message"; "ok <result>" when it succeeds. The call
    // asked for its text gives the same, as the JSON text of the result.
    std::string Call(const std::string& strMethod, const JsonArray& params = JsonArray())
    {
        std::string strText;
        try {
            // Only errors from Execute reach the catch below, because CallToJson turns its own
            // into text. Either way the command is run a second time, so side effects count
            // double.
            const CJsonValue result = table.Execute(strMethod, params);
            strText = "ok " + WriteJsonForTest(result);
            EXPECT_EQ(CallToJson(strMethod, params), strText) << strMethod;
            // Strings are returned without quotes to keep the expected values readable: for "fine"
            // the texts compared above are "ok \"fine\"", but the caller gets "ok fine".
            return "ok " +
                   (result.type() == str_type ? result.get_str() : WriteJsonForTest(result));
        } catch (const CRpcErrorObject& e) {
            strText = std::to_string(e.Code()) + " " + e.Message();
        }
        EXPECT_EQ(CallToJson(strMethod, params), strText) << strMethod;
        return strText;
    }
    std::string CallToJson(const std::string& strMethod, const JsonArray& params = JsonArray())
    {
        try {
            return "ok " + table.ExecuteToJson(strMethod, params);
        } catch (const CRpcErrorObject& e) {
            return std::to_string(e.Code()) + " " + e.Message();
        }
    }

    static std::string WriteJsonForTest(const CJsonValue& value);

    CScopedTestNodeServices services;
    CRpcDispatchTable table;
};

}  // namespace

#include "rpc/jsontext.h"

std::string RpcTableTest::WriteJsonForTest(const CJsonValue& value)
{
    return WriteJson(value);
}

TEST_F(RpcTableTest, ExecuteGatesLocksAndMapsFailures)
{
    struct Case
    {
        bool fWallet;
        std::string strWarning;
        bool fDisableSafeMode;
        std::string strMethod;
        JsonArray params;
        std::string strResult;
    };
    // Names match by exact case, so "LockProbe" is not found. A command that takes locks holds
    // cs_wallet only when there is a wallet. With the warning "test", lockprobe stops with -2
    // unless the option lifts safe mode, while thrower still answers.
    const std::vector<Case> vCases = {
        // clang-format off
        {false, "", false, "nosuch", {}, "-32601 Method not found"},
        {false, "", false, "LockProbe", {}, "-32601 Method not found"},
        {false, "", false, "walletprobe", {}, "-32601 Method not found (disabled)"},
        {true, "", false, "walletprobe", {}, "ok {\"cs_main\":true,\"cs_wallet\":true}"},
        {false, "", false, "lockprobe", {}, "ok {\"cs_main\":true,\"cs_wallet\":false}"},
        {true, "", false, "lockprobe", {}, "ok {\"cs_main\":true,\"cs_wallet\":true}"},
        {true, "", false, "lockprobefree", {}, "ok {\"cs_main\":false,\"cs_wallet\":false}"},
        {false, "test", false, "lockprobe", {}, "-2 Safe mode: test"},
        {false, "test", true, "lockprobe", {}, "ok {\"cs_main\":true,\"cs_wallet\":false}"},
        {false, "test", false, "thrower", {CJsonValue("x")}, "ok fine"},
        {false, "", false, "thrower", {CJsonValue("object")}, "-5 no such thing"},
        {false, "", false, "thrower", {CJsonValue("plain")}, "-1 boom"},
        {false, "", false, "thrower", {CJsonValue(5)}, "-1 value is type int, expected str"},
        {false, "", false, "lockprobe", {CJsonValue(1)},
         "-1 lockprobe\nTells which locks the call holds."},
        {false, "", false, "stop", {CJsonValue(true)}, "ok Pelmora server stopping"},
        {false, "", false, "stop", {CJsonValue(1), CJsonValue(2)}, "-1 stop\nStop Pelmora server."},
        // clang-format on
    };
    for (const Case& c : vCases) {
        // Each row sets all three conditions again, so none depends on the row before it.
        services.fWallet = c.fWallet;
        services.SetWarning(c.strWarning);
        const char* argv[] = {"test", "-disablesafemode"};
        // The count decides whether the flag is seen: 1 ends the arguments after the program name.
        ParseCommandLine(c.fDisableSafeMode ? 2 : 1, argv);
        EXPECT_EQ(Call(c.strMethod, c.params), c.strResult) << c.strMethod;
    }
    // Call asks for the result and then for its text: the stop row ran twice.
    EXPECT_EQ(services.nShutdownRequests.load(), 2);
}

// A row's kept text answers the call asked for its text, once the call is past the same gates
// as any other; when the reader declines, the handler answers as for Execute.
TEST_F(RpcTableTest, TheKeptTextAnswersPastTheGatesOnly)
{
    struct Case
    {
        bool fWallet;
        std::string strWarning;
        JsonArray params;
        std::string strResult;
    };
    // The first two rows pass no parameters, which the reader would answer with "kept"; getting
    // the gate's error instead shows that the gates come first. An exception from the reader is
    // given code -1, like one from a handler.
    const std::vector<Case> vCases = {
        {false, "", {}, "-32601 Method not found (disabled)"},
        {true, "test", {}, "-2 Safe mode: test"},
        {true, "", {}, "ok \"kept\""},
        {true, "", {CJsonValue(1)}, "ok \"from the handler\""},
        {true, "", {CJsonValue("fail")}, "-1 kept reader failed"},
        {true, "", {CJsonValue(1), CJsonValue(2)}, "-1 keptprobe [x]\nAnswers from its handler."},
    };
    for (const Case& c : vCases) {
        services.fWallet = c.fWallet;
        services.SetWarning(c.strWarning);
        // Call would not do here: it expects both paths to agree, and without parameters Execute
        // gives the handler's text, not the kept one.
        EXPECT_EQ(CallToJson("keptprobe", c.params), c.strResult);
    }
    services.SetWarning("");
}

TEST_F(RpcTableTest, HelpListsOneUsageLinePerHandler)
{
    // Shared handlers show once, under their first name; "label" names and, without a wallet,
    // wallet commands are left out; a handler that does not throw adds nothing.
    EXPECT_EQ(table.HelpText(""), "help [command]\nlockprobe\nstop\nthrower <kind>");
    // A wallet adds only keptprobe to the list, since walletprobe shares its handler with
    // lockprobe, which is already shown.
    services.fWallet = true;
    EXPECT_EQ(table.HelpText(""), "help [command]\nkeptprobe [x]\nlockprobe\nstop\nthrower <kind>");
    // Asked for by name, a shared handler still answers with its own text, which says lockprobe.
    EXPECT_EQ(table.HelpText("walletprobe"), "lockprobe\nTells which locks the call holds.");
    services.fWallet = false;
    EXPECT_EQ(table.HelpText("walletprobe"), "help: unknown command: walletprobe");
    EXPECT_EQ(table.HelpText("stop"), "stop\nStop Pelmora server.");
    EXPECT_EQ(table.HelpText("nosuch"), "help: unknown command: nosuch");
    EXPECT_EQ(table.HelpText("setlabel"), "help: unknown command: setlabel");

    // The help command reads the global table.
    EXPECT_EQ(rpcCommandTable.Execute("help", {CJsonValue("stop")}).get_str(),
              "stop\nStop Pelmora server.");
    EXPECT_EQ(rpcCommandTable.Execute("help", {CJsonValue("")}).get_str(),
              rpcCommandTable.HelpText(""));
    try {
        (void)rpcCommandTable.Execute("help", {CJsonValue("a"), CJsonValue("b")});
        // Without this, a call that throws nothing would pass unnoticed.
        ADD_FAILURE();
    } catch (const CRpcErrorObject& e) {
        EXPECT_EQ(e.Code(), -1);
        EXPECT_EQ(e.Message(), "help [command]\nList commands, or get help for a command.");
    }
}

TEST_F(RpcTableTest, LaterEntryOfTheSameNameReplaces)
{
    // Looked up first, so that what a thread remembers of a look-up is put to the test.
    EXPECT_EQ(table.Find("thrower")->actor, &Thrower);
    EXPECT_EQ(table.Find("absent"), nullptr);
    const CRpcCommandEntry replacement[] = {{"thrower", &NoHelp, true, true, false},
                                            {"absent", &KeptProbe, true, true, false}};
    table.Register(replacement, 2);
    // The old handler would have answered "-1 boom" to this parameter.
    EXPECT_EQ(Call("thrower", {CJsonValue("plain")}), "ok true");
    EXPECT_EQ(table.Find("thrower")->actor, &NoHelp);
    EXPECT_EQ(table.Find("absent")->actor, &KeptProbe);
    // Asked twice, so that a remembered answer is checked as well as the first look-up after the
    // change.
    EXPECT_EQ(table.Find("absent")->actor, &KeptProbe);
    // Another table answers with its own rows, before and after this one's.
    CRpcDispatchTable other;
    // Switching between tables on one thread shows that a remembered row, or a remembered miss, is
    // not carried from one table to the other.
    EXPECT_EQ(other.Find("absent"), nullptr);
    EXPECT_EQ(table.Find("absent")->actor, &KeptProbe);
    EXPECT_EQ(other.Find("absent"), nullptr);
    // A new table already knows stop. Both tables name the same handler, but each has its own row,
    // so the addresses differ.
    EXPECT_EQ(other.Find("stop")->actor, table.Find("stop")->actor);
    EXPECT_NE(other.Find("stop"), table.Find("stop"));
}
