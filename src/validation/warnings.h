// The warning text the node shows: in the status bar and the "errors" fields ("statusbar"), and
// the text whose presence puts the RPC server into safe mode ("rpc"). It combines the general
// warning, "-testsafemode" and the network alerts that apply to this node. Any thread may ask;
// the alert code answers for its alerts under its own lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Priority the general warning competes with.
static constexpr int GENERAL_WARNING_PRIORITY = 1000;

// One stored alert that applies to this node.
struct CAlertWarning
{
    int nPriority;
    std::string strStatusBar;
};

// The alert code installs the lister of its applying alerts, in its map's order (by alert hash).
// Until then, and after an empty function, there are none.
void SetAlertWarningSource(std::function<std::vector<CAlertWarning>()> fnSource);

// strFor is "statusbar" or "rpc"; anything else stops the program.
[[nodiscard]] std::string GetWarnings(const std::string& strFor);
