// The console's line splitting, the echo of lines that carry secrets, and the executor.
#include "qt/rpcexecutor.h"

#include "rpc/jsontext.h"
#include "rpc/rpcclient.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include <exception>
#include <set>
#include <stdexcept>

namespace {

// The state carries everything the splitter remembers between bytes apart from the argument being
// built. BETWEEN_ARGS is the one state in which no argument is open.
enum ParseState
{
    BETWEEN_ARGS = 0,
    IN_ARG = 1,
    IN_SINGLE_QUOTES = 2,
    IN_DOUBLE_QUOTES = 3,
    AFTER_BACKSLASH = 4,
    AFTER_BACKSLASH_IN_DOUBLE_QUOTES = 5,
};

// The splitter; fKeepUnfinished also appends an argument the line left open (the echo's view of
// a line the splitter refuses).
bool SplitLine(std::vector<std::string>& args, const std::string& strCommand, bool fKeepUnfinished)
{
    ParseState state = BETWEEN_ARGS;
    std::string strArg;
    for (const char ch : strCommand) {
        switch (state) {
            case BETWEEN_ARGS:
            case IN_ARG:
                switch (ch) {
                    case ' ':
                    case '\t':
                    case '\n':
                        // An argument is stored just when one is open, so a run of spaces adds no
                        // empty arguments: "a", two spaces and "b" give two.
                        if (state == IN_ARG)
                            args.push_back(strArg);
                        strArg.clear();
                        state = BETWEEN_ARGS;
                        break;
                    case '\'':
                        state = IN_SINGLE_QUOTES;
                        break;
                    case '"':
                        state = IN_DOUBLE_QUOTES;
                        break;
                    case '\\':
                        state = AFTER_BACKSLASH;
                        break;
                    default:
                        strArg += ch;
                        state = IN_ARG;
                }
                break;
            case IN_SINGLE_QUOTES:
                // The closing quote leads back to IN_ARG and not to BETWEEN_ARGS. So '' yields an
                // empty argument, and a'b c'd yields the single argument ab cd.
                if (ch == '\'')
                    state = IN_ARG;
                else
                    strArg += ch;
                break;
            case IN_DOUBLE_QUOTES:
                if (ch == '"')
                    state = IN_ARG;
                else if (ch == '\\')
                    state = AFTER_BACKSLASH_IN_DOUBLE_QUOTES;
                else
                    strArg += ch;
                break;
            case AFTER_BACKSLASH:
                strArg += ch;
                state = IN_ARG;
                break;
            case AFTER_BACKSLASH_IN_DOUBLE_QUOTES:
                // The backslash was held back until now and is put back unless it escaped
                // something. Inside double quotes \" gives a quote alone, while \n stays as two
                // characters.
                if (ch != '"' && ch != '\\')
                    strArg += '\\';
                strArg += ch;
                state = IN_DOUBLE_QUOTES;
                break;
        }
    }
    // Stores the last argument, which has no white space after it. With fKeepUnfinished, the line
    // walletpassphrase "abc still yields two arguments, so the echo can mask a line that request
    // will refuse.
    if (state == IN_ARG || (fKeepUnfinished && state != BETWEEN_ARGS))
        args.push_back(strArg);
    return state == BETWEEN_ARGS || state == IN_ARG;
}

// Commands whose arguments carry passphrases or keys.
bool IsSensitiveCommand(const std::vector<std::string>& args)
{
    // The names are compared exactly, including case. A new command that takes a passphrase or key
    // has to be added here, or its line is echoed in full and kept in the history.
    static const std::set<std::string> setSensitive = {
        "walletpassphrase", "walletpassphrasechange", "encryptwallet",
        "importprivkey",    "importstealthaddress",   "signrawtransaction",
    };
    if (args.empty())
        return false;
    if (setSensitive.count(args[0]))
        return true;
    // Tests for a prefix, so "start" and "start-alias" both count, while "list" does not.
    return args[0] == "masternode" && args.size() > 1 && args[1].rfind("start", 0) == 0;
}

// The reply text of a thrown error object: "message (code n)", or the object's compact text
// when it lacks either member.
QString ErrorObjectText(const CJsonValue& error)
{
    if (error.type() == obj_type) {
        const CJsonValue* pCode = nullptr;
        const CJsonValue* pMessage = nullptr;
        for (const JsonMember& member : error.get_obj()) {
            // The first member of each name wins if the object repeats one.
            if (!pCode && member.first == "code")
                pCode = &member.second;
            if (!pMessage && member.first == "message")
                pMessage = &member.second;
        }
        // The types are checked before the getters are used. A code of -8 with the message "bad"
        // gives "bad (code -8)".
        if (pCode && pCode->type() == int_type && pMessage && pMessage->type() == str_type)
            return QString::fromStdString(pMessage->get_str() + " (code " +
                                          std::to_string(pCode->get_int64()) + ")");
    }
    return QString::fromStdString(WriteJson(error));
}

}  // namespace

bool SplitConsoleCommand(std::vector<std::string>& args, const std::string& strCommand)
{
    return SplitLine(args, strCommand, false);
}

QString ConsoleEchoText(const QString& command, bool& fSensitive)
{
    std::vector<std::string> args;
    // The result is ignored on purpose of the lenient split: a line with an open quote must be
    // judged and echoed too.
    SplitLine(args, command.toStdString(), true);
    fSensitive = IsSensitiveCommand(args);
    if (!fSensitive)
        return command;
    // The first argument exists here, because an empty list is never sensitive.
    QString strEcho = QString::fromStdString(args[0]);
    // Each argument is replaced whole, so not even its length shows: walletpassphrase abc 60
    // becomes the method followed by two placeholders.
    for (size_t i = 1; i < args.size(); ++i)
        strEcho += QStringLiteral(" (\u2026)");
    return strEcho;
}

void RPCExecutor::request(const QString& command)
{
    std::vector<std::string> args;
    if (!SplitConsoleCommand(args, command.toStdString())) {
        Q_EMIT reply(ENTRY_ERROR, QStringLiteral("Parse error: unbalanced ' or \""));
        // Nothing is run from a refused line, even if some of its arguments were complete.
        return;
    }
    if (args.empty())
        return;
    try {
        // The first argument is the method name; the rest remain strings until the conversion on
        // the next line. Both steps are inside the try block, so an exception from converting is
        // answered like one from the command.
        const std::vector<std::string> vParams(args.begin() + 1, args.end());
        const JsonArray params = ConvertRpcCommandLineParams(args[0], vParams);
        const CJsonValue result = rpcCommandTable.Execute(args[0], params);
        std::string strPrint;
        // A string result is printed bare, without JSON quotes, so it can be copied directly. A
        // null result leaves the text empty but still sends a reply, which shows that the command
        // finished.
        if (result.type() == str_type)
            strPrint = result.get_str();
        else if (result.type() != null_type)
            strPrint = WriteJsonConsole(result);
        Q_EMIT reply(ENTRY_REPLY, QString::fromStdString(strPrint));
    } catch (const CRpcErrorObject& error) {
        Q_EMIT reply(ENTRY_ERROR, ErrorObjectText(error.Get()));
    } catch (const CJsonValue& error) {
        Q_EMIT reply(ENTRY_ERROR, ErrorObjectText(error));
    } catch (const std::exception& e) {
        Q_EMIT reply(ENTRY_ERROR, QStringLiteral("Error: ") + QString::fromStdString(e.what()));
    } catch (...) {
        // The last resort for a throw of some other type. An exception leaving this slot would
        // pass into the worker's event loop and end the program.
        Q_EMIT reply(ENTRY_ERROR, QStringLiteral("Error: unknown error"));
    }
}
