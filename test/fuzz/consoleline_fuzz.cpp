// Console command lines: the splitting into arguments (blanks, single and double quotes,
// backslash escapes), the echo that hides the arguments of commands carrying secrets, and the
// conversion of the arguments into the call's parameters, on arbitrary text. A split line writes
// back, each argument single-quoted, into a line that splits to the same arguments; a sensitive
// line echoes its method and one mark per argument.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "fuzz_check.h"
#include "qt/rpcconsole.h"
#include "rpc/rpcclient.h"

namespace {

// The argument inside single quotes, each of its own single quotes closed, escaped and reopened.
std::string SingleQuoted(const std::string& strArg)
{
    std::string str = "'";
    for (const char ch : strArg) {
        if (ch == '\'')
            str += "'\\''";
        else
            str += ch;
    }
    return str + "'";
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strLine(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    const bool fSplit = SplitConsoleCommand(args, strLine);

    bool fSensitive = false;
    const QString echo = ConsoleEchoText(QString::fromStdString(strLine), fSensitive);
    if (!fSensitive)
        FUZZ_CHECK(echo == QString::fromStdString(strLine));
    if (!fSplit)
        return 0;

    std::string strBack;
    for (const std::string& strArg : args)
        strBack += SingleQuoted(strArg) + " ";
    std::vector<std::string> argsBack;
    FUZZ_CHECK(SplitConsoleCommand(argsBack, strBack));
    FUZZ_CHECK(argsBack == args);
    // A line the text form keeps as it is gives the echo the same arguments: the method is
    // shown and every argument after it is one mark.
    if (fSensitive && QString::fromStdString(strLine).toStdString() == strLine) {
        QString strExpected = QString::fromStdString(args[0]);
        for (size_t i = 1; i < args.size(); i++)
            strExpected += QStringLiteral(" (\u2026)");
        FUZZ_CHECK(echo == strExpected);
    }
    if (args.empty())
        return 0;
    try {
        const std::vector<std::string> vParams(args.begin() + 1, args.end());
        const JsonArray params = ConvertRpcCommandLineParams(args[0], vParams);
        FUZZ_CHECK(params.size() == vParams.size());
    } catch (const std::runtime_error&) {
    }
    return 0;
}
