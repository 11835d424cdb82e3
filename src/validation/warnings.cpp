#include "validation/warnings.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>

#include "util/logging.h"
#include "util/options.h"
#include "util/sync.h"
#include "util/timedata.h"

namespace {

CMutex csAlertSource;
std::function<std::vector<CAlertWarning>()> fnAlertSource GUARDED_BY(csAlertSource);
// Raised after each change of the source or of what it lists.
std::atomic<uint64_t> nAlertChanges{1};

std::vector<CAlertWarning> StoredAlerts()
{
    std::function<std::vector<CAlertWarning>()> fn;
    {
        LOCK(csAlertSource);
        fn = fnAlertSource;
    }
    return fn ? fn() : std::vector<CAlertWarning>();
}

// What the texts were composed from: a change of any raises its count after the change.
struct CWarningSources
{
    uint64_t nGeneral = 0;
    uint64_t nAlerts = 0;
    uint64_t nOptions = 0;
    bool operator==(const CWarningSources& o) const
    {
        return nGeneral == o.nGeneral && nAlerts == o.nAlerts && nOptions == o.nOptions;
    }
};

CWarningSources SourcesNow()
{
    return {strGeneralWarning.Changes(), nAlertChanges.load(), OptionChanges()};
}

// The texts with the span of peer-adjusted time over which the same alerts apply: from the
// latest expiry passed to the next one ahead.
struct CWarningTexts
{
    CWarningSources sources;  // nAlerts 0: nothing composed yet
    int64_t nFrom = std::numeric_limits<int64_t>::min();
    int64_t nUntil = std::numeric_limits<int64_t>::max();
    std::string strStatusBar;
    std::string strRPC;
};

CWarningTexts ComposeWarnings(const CWarningSources& sources, int64_t nNow)
{
    CWarningTexts texts;
    texts.sources = sources;
    int nPriority = 0;

    if (GetOptionBool("-testsafemode", false))
        texts.strRPC = "test";

    // One copy, so a writer on another thread cannot change it between the test and the use.
    const std::string strGeneral = strGeneralWarning.Get();
    if (!strGeneral.empty()) {
        nPriority = GENERAL_WARNING_PRIORITY;
        texts.strStatusBar = strGeneral;
    }

    for (const CAlertWarning& alert : StoredAlerts()) {
        if (nNow >= alert.nExpiration) {
            texts.nFrom = std::max(texts.nFrom, alert.nExpiration);
            continue;
        }
        texts.nUntil = std::min(texts.nUntil, alert.nExpiration);
        if (alert.nPriority > nPriority) {
            nPriority = alert.nPriority;
            texts.strStatusBar = alert.strStatusBar;
            if (nPriority > GENERAL_WARNING_PRIORITY)
                texts.strRPC = texts.strStatusBar;
        }
    }
    return texts;
}

// Raised on this thread each time it composes its texts again.
thread_local uint64_t tl_nWarningsComposed = 0;

const CWarningTexts& CurrentWarnings()
{
    thread_local CWarningTexts kept;
    // The counts before the sources: a change meanwhile is composed again on the next call.
    const CWarningSources sources = SourcesNow();
    // Without an alert the texts hold for all time, and the clock need not be read.
    const bool fTimeless = kept.nFrom == std::numeric_limits<int64_t>::min() &&
                           kept.nUntil == std::numeric_limits<int64_t>::max();
    if (kept.sources == sources && fTimeless)
        return kept;
    const int64_t nNow = GetPeerAdjustedTime();
    if (!(kept.sources == sources) || nNow < kept.nFrom || nNow >= kept.nUntil) {
        kept = ComposeWarnings(sources, nNow);
        tl_nWarningsComposed++;
    }
    return kept;
}

}  // namespace

void SetAlertWarningSource(std::function<std::vector<CAlertWarning>()> fnSource)
{
    {
        LOCK(csAlertSource);
        fnAlertSource = std::move(fnSource);
    }
    NoteAlertWarningsChanged();
}

void NoteAlertWarningsChanged()
{
    nAlertChanges.fetch_add(1);
}

uint64_t WarningsStamp()
{
    (void)CurrentWarnings();
    return tl_nWarningsComposed;
}

std::string GetWarnings(const std::string& strFor)
{
    const CWarningTexts& texts = CurrentWarnings();
    if (strFor == "statusbar")
        return texts.strStatusBar;
    if (strFor == "rpc")
        return texts.strRPC;
    assert(!"GetWarnings() : invalid parameter");
    return "error";
}
