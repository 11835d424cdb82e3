// The console's commands: the category of a row, the line splitter, the echo of lines that
// carry secrets, and the executor that runs lines on a thread of its own. The executor keeps no
// state between lines.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

// The category of a console row.
enum ConsoleEntryCategory
{
    ENTRY_REQUEST = 2,
    ENTRY_REPLY = 3,
    ENTRY_ERROR = 4,
};

// Splits a line into arguments as the command-line client's shell form does: white space (space,
// tab, line feed) separates; single quotes take everything literally; double quotes take a
// backslash before a double quote or a backslash as an escape and keep any other backslash; a
// backslash outside quotes takes the next byte literally. Appends to args; false when the line
// ends inside quotes or after a backslash (args may then hold the arguments completed before).
bool SplitConsoleCommand(std::vector<std::string>& args, const std::string& strCommand);

// The text a console line is echoed as: the line itself, or for a command that carries secrets
// (passphrases, private keys, signing keys) the method and one "(…)" per argument. fSensitive
// tells which; a sensitive line stays out of the history.
QString ConsoleEchoText(const QString& command, bool& fSensitive);

// Runs console lines on its own thread, one at a time, in the order they arrive: splits the line,
// converts the arguments and runs the command on the node's command table. Each line answers with
// one reply, or none for a blank line.
class RPCExecutor : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void request(const QString& command);

Q_SIGNALS:
    void reply(int category, const QString& command);
};
