// The UI signal hub's handlers for running without windows: message boxes go to the log and to
// standard error, every fee is accepted, progress texts go to the log. Connected once by the
// program without windows before start-up; they run on whichever thread raises the signal.
#pragma once

#include <cstdint>
#include <string>

void ConsoleMessageBox(const std::string& strMessage, const std::string& strCaption,
                       uint32_t nStyle);
bool ConsoleAskFee(int64_t nFee, const std::string& strCaption);
void ConsoleInitMessage(const std::string& strMessage);

// Connects the three handlers to the hub, in this order.
void ConnectConsoleHandlers();
