#include "net/timedata.h"

#include "testonly/testresets.h"
#include "util/boundedfifoset.h"
#include "util/logging.h"
#include "util/sync.h"
#include "util/time.h"
#include "util/uisignals.h"

#include <limits>
#include <string>

namespace {

const size_t MAX_TIME_SAMPLES = 200;
// Each source counts once; beyond this many the oldest are forgotten, bounding the memory that
// distinct peer addresses can take.
const size_t MAX_TIME_SAMPLE_SOURCES = 5000;
// A median this far off is not used: the offset falls back to 0.
const int64_t MAX_PEER_TIME_OFFSET = 70 * 60;
// A peer this close to our clock (but not at 0) means our clock is probably fine.
const int64_t CLOSE_PEER_TIME = 5 * 60;

// Built on first use and never destroyed, so it is ready for callers during static
// initialisation and still there for any at exit.
struct PeerTimeData
{
    CRecursiveMutex csPeerTimeOffset;
    BoundedFifoSet<CNetAddr> setTimeSampleSources GUARDED_BY(csPeerTimeOffset){
        MAX_TIME_SAMPLE_SOURCES};
    CRollingMedian<int64_t> vTimeOffsets GUARDED_BY(csPeerTimeOffset){MAX_TIME_SAMPLES, 0};
    bool fClockWarningShown GUARDED_BY(csPeerTimeOffset) = false;
};

PeerTimeData& GetPeerTimeData()
{
    static PeerTimeData* const data = new PeerTimeData();
    return *data;
}

// a - b, held at the int64 limits instead of overflowing (a peer chooses a).
int64_t SaturatingSubtract(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

bool IsWithin(int64_t value, int64_t limit)
{
    return value > -limit && value < limit;
}

}  // namespace

void AddPeerTimeSample(const CNetAddr& addr, int64_t nPeerTime)
{
    const int64_t nSample = SaturatingSubtract(nPeerTime, GetUnixTime());

    // Decided under the lock, reported after it: logging and the (modal) message box must not
    // run under a leaf lock that every network thread's samples need.
    size_t nSamples;
    bool fMedianFormed = false;
    bool fShowWarning = false;
    int64_t nNewOffset = 0;
    std::vector<int64_t> vSorted;
    {
        PeerTimeData& d = GetPeerTimeData();
        LOCK(d.csPeerTimeOffset);
        if (!d.setTimeSampleSources.insert(addr).second)
            return;
        d.vTimeOffsets.Add(nSample);
        nSamples = d.vTimeOffsets.Size();
        if (nSamples >= 5 && nSamples % 2 == 1) {
            fMedianFormed = true;
            const int64_t nMedian = d.vTimeOffsets.Median();
            vSorted = d.vTimeOffsets.Sorted();
            if (IsWithin(nMedian, MAX_PEER_TIME_OFFSET)) {
                nNewOffset = nMedian;
            } else {
                nNewOffset = 0;
                if (!d.fClockWarningShown) {
                    bool fMatch = false;
                    for (int64_t n : vSorted) {
                        if (n != 0 && IsWithin(n, CLOSE_PEER_TIME))
                            fMatch = true;
                    }
                    if (!fMatch) {
                        d.fClockWarningShown = true;
                        fShowWarning = true;
                    }
                }
            }
            // Set under the lock, so that concurrent samples leave the offset of the last median.
            SetPeerTimeOffset(nNewOffset);
        }
    }

    LogFormatted("Added time data, samples %d, offset %+d (%+d minutes)\n", nSamples, nSample,
                 nSample / 60);
    if (!fMedianFormed)
        return;
    if (fShowWarning) {
        const std::string strMessage = TranslateString(
            "Warning: Please check that your computer's date and time are correct! If your clock "
            "is wrong Pelmora will not work properly.");
        strGeneralWarning = strMessage;
        LogFormatted("*** %s\n", strMessage);
        uiSignals.NotifyMessageBox(strMessage, "", CClientUISignals::StyleWarning);
    }
    if (fDebugLogging) {
        std::string strSamples;
        for (int64_t n : vSorted)
            strSamples += FormatString("%+d  ", n);
        LogFormatted("%s|  ", strSamples);
    }
    LogFormatted("nTimeOffset = %+d  (%+d minutes)\n", nNewOffset, nNewOffset / 60);
}

void ResetPeerTimeDataForTests()
{
    PeerTimeData& d = GetPeerTimeData();
    LOCK(d.csPeerTimeOffset);
    SetPeerTimeOffset(0);
    d.setTimeSampleSources = BoundedFifoSet<CNetAddr>(MAX_TIME_SAMPLE_SOURCES);
    d.vTimeOffsets = CRollingMedian<int64_t>(MAX_TIME_SAMPLES, 0);
    d.fClockWarningShown = false;
}
