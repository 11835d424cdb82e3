/*
 * Answers the UI signals with lines of text or a fixed yes, so code that raises one never waits
 * for a user.
 */
#include "node/consolehandlers.h"

#include "util/format.h"
#include "util/logging.h"
#include "util/uisignals.h"

#include <cstdio>

void ConsoleMessageBox(const std::string& strMessage, const std::string& strCaption,
                       uint32_t nStyle)
{
    // The caption is shown only when the style equals none of the three values below.
    std::string strShown = strCaption;
    if (nStyle == MessageBoxStyle::StyleWarning)
        strShown = TranslateString("Warning");
    else if (nStyle == MessageBoxStyle::StyleError)
        strShown = TranslateString("Error");
    else if (nStyle == MessageBoxStyle::StyleInformation)
        strShown = TranslateString("Information");
    const std::string strLine = FormatString("%s: %s\n", strShown, strMessage);
    // The line goes in as an argument, so a percent sign in the message is not read as a format.
    LogFormatted("%s", strLine);
    std::fputs(strLine.c_str(), stderr);
    std::fflush(stderr);
}

bool ConsoleAskFee(int64_t, const std::string&)
{
    return true;
}

void ConsoleInitMessage(const std::string& strMessage)
{
    LogFormatted("init message: %s\n", strMessage);
}

void ConnectConsoleHandlers()
{
    uiSignals.NotifyMessageBox.connect(ConsoleMessageBox);
    uiSignals.AskFee.connect(ConsoleAskFee);
    uiSignals.NotifyInitMessage.connect(ConsoleInitMessage);
}
