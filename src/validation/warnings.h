// The warning text the node shows: in the status bar and the "errors" fields ("statusbar"), and
// the text whose presence puts the RPC server into safe mode ("rpc"). It combines the general
// warning, "-testsafemode" and the network alerts that apply to this node. Any thread may ask;
// the alert code answers for its alerts under its own lock. Each thread keeps the texts it last
// composed until a source changes (or the clock crosses an alert's expiry), so a call between
// changes takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// Priority the general warning competes with.
static constexpr int GENERAL_WARNING_PRIORITY = 1000;

// One stored alert that applies to this node's version; it applies while the peer-adjusted time
// is before nExpiration.
struct CAlertWarning
{
    int nPriority;
    std::string strStatusBar;
    int64_t nExpiration = std::numeric_limits<int64_t>::max();
};

// The alert code installs the lister of its alerts for this version, in its map's order (by alert
// hash). Until then, and after an empty function, there are none.
void SetAlertWarningSource(std::function<std::vector<CAlertWarning>()> fnSource);
// The alert code calls this after every change of what its source lists.
void NoteAlertWarningsChanged();

// strFor is "statusbar" or "rpc"; anything else stops the program.
[[nodiscard]] std::string GetWarnings(const std::string& strFor);
// Changes, on the calling thread, whenever what GetWarnings gives that thread may have changed:
// between two equal stamps its texts stayed the same.
[[nodiscard]] uint64_t WarningsStamp();
