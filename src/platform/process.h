// The running program itself: its executable's path, and running a command through the shell.
// Stateless; safe from any thread.
#pragma once

#include <string>

// The full path of the running executable (/proc/self/exe), or the empty text if unreadable.
[[nodiscard]] std::string GetExecutablePath();

// Runs the command with /bin/sh -c and waits for it. Returns the command's exit code; 128 plus
// the signal number when a signal ended it (as the shell reports it); -1 when no shell could be
// started.
int RunShellCommand(const std::string& strCommand);
// The same with one more environment variable for the command (the caller's environment is left
// alone), so a value reaches the command without being parsed by the shell.
int RunShellCommandWithVariable(const std::string& strCommand, const std::string& strName,
                                const std::string& strValue);
