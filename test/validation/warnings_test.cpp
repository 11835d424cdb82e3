// The warning texts: the general warning, "-testsafemode" and applying alerts by priority, for
// the status bar and for the RPC safe mode.
#include "validation/warnings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_home.h"
#include "util/options.h"
#include "util/time.h"
#include "util/timedata.h"

namespace {

// Resets the process-wide state that the warning texts depend on, so that one test's alerts, clock
// or general warning cannot show up in the next.
class WarningsTest : public ScratchHomeTest
{
protected:
    void TearDown() override
    {
        SetAlertWarningSource(nullptr);
        strGeneralWarning = "";
        SetPeerTimeOffset(0);
        OverrideClockTime(0);
        ScratchHomeTest::TearDown();
    }
};

// Threshold 1000 separates the alerts. Above it an alert replaces the general warning and also
// reaches the RPC text; at or below it an alert shows only in the status bar, and only without a
// general warning. The safe-mode test text appears in the RPC answer alone.
TEST_F(WarningsTest, GeneralWarningAlertsAndSafeMode)
{
    struct Case
    {
        const char* name;
        bool fTestSafeMode;
        std::string strGeneral;
        std::vector<CAlertWarning> vAlerts;
        std::string strStatusBar;
        std::string strRPC;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"nothing", false, "", {}, "", ""},
        {"general warning only", false, "clock", {}, "clock", ""},
        {"safe-mode test only", true, "", {}, "", "test"},
        {"alert of 1000 does not beat the general warning", false, "clock", {{1000, "alert"}},
         "clock", ""},
        {"alert of 1001 beats it and reaches the RPC text", false, "clock", {{1001, "alert"}},
         "alert", "alert"},
        {"low alert without a general warning", false, "", {{5, "low"}}, "low", ""},
        {"the highest of several, in map order", false, "",
         {{1500, "first"}, {3000, "second"}, {2000, "third"}}, "second", "second"},
        {"an alert above 1000 replaces the test text", true, "", {{5000, "urgent"}}, "urgent",
         "urgent"},
        {"equal priority keeps the earlier", false, "", {{1200, "one"}, {1200, "two"}}, "one",
         "one"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Parsing an empty list must drop the switch again: the case after the safe-mode one
        // expects an empty RPC text.
        Parse(c.fTestSafeMode ? std::vector<std::string>{"-testsafemode"}
                              : std::vector<std::string>{});
        strGeneralWarning = c.strGeneral;
        // The source stays installed after this pass of the loop, so it captures its own copy of
        // the alerts and not a reference into the case.
        const std::vector<CAlertWarning> vAlerts = c.vAlerts;
        SetAlertWarningSource([vAlerts] { return vAlerts; });
        EXPECT_EQ(GetWarnings("statusbar"), c.strStatusBar) << c.name;
        EXPECT_EQ(GetWarnings("rpc"), c.strRPC) << c.name;
    }
}

// Each thread keeps the texts between changes: every change of a source, and the clock crossing
// an alert's expiry either way, shows in the very next call.
TEST_F(WarningsTest, EachChangeOfASourceShowsInTheNextCall)
{
    const int64_t T = 1700000000;
    OverrideClockTime(T);
    // What the alert code lists; changed only with its note, as the alert store changes.
    auto pAlerts = std::make_shared<std::vector<CAlertWarning>>();
    SetAlertWarningSource([pAlerts] { return *pAlerts; });
    const auto listAlerts = [pAlerts](std::vector<CAlertWarning> v) {
        *pAlerts = std::move(v);
        NoteAlertWarningsChanged();
    };
    struct Event
    {
        const char* name;
        std::function<void()> apply;
        std::string strStatusBar;
        std::string strRPC;
    };
    const std::vector<Event> events = {
        {"nothing", [] {}, "", ""},
        {"general warning set", [] { strGeneralWarning = "clock"; }, "clock", ""},
        {"safe-mode test set at run time", [] { SetOption("-testsafemode", "1"); }, "clock",
         "test"},
        {"an urgent alert stored",
         [&] {
             listAlerts({{2000, "urgent", T + 100}});
         },
         "urgent", "urgent"},
        {"a lower alert stored beside it",
         [&] {
             listAlerts({{2000, "urgent", T + 100}, {1500, "later", T + 200}});
         },
         "urgent", "urgent"},
        {"the clock reaches the first expiry", [&] { OverrideClockTime(T + 100); }, "later",
         "later"},
        {"the peers' offset takes the time back before it", [] { SetPeerTimeOffset(-1); }, "urgent",
         "urgent"},
        {"the offset gone again", [] { SetPeerTimeOffset(0); }, "later", "later"},
        {"the clock past both", [&] { OverrideClockTime(T + 500); }, "clock", "test"},
        {"general warning cleared", [] { strGeneralWarning = ""; }, "", "test"},
        {"safe-mode test cleared", [] { SetOption("-testsafemode", "0"); }, "", ""},
        {"an alert cancelled before it expired", [&] { listAlerts({}); }, "", ""},
        {"another source installed",
         [] { SetAlertWarningSource([] {
                  return std::vector<CAlertWarning>{{5, "low"}};
              }); },
         "low", ""},
    };
    for (const Event& e : events) {
        SCOPED_TRACE(e.name);
        // Composed before the change, were it kept past it.
        const std::string strBefore = GetWarnings("statusbar") + "|" + GetWarnings("rpc");
        const uint64_t nStampBefore = WarningsStamp();
        e.apply();
        const uint64_t nStamp = WarningsStamp();
        EXPECT_EQ(GetWarnings("statusbar"), e.strStatusBar);
        EXPECT_EQ(GetWarnings("rpc"), e.strRPC);
        // Texts that changed changed the stamp; calls with nothing changed leave it.
        if (strBefore != e.strStatusBar + "|" + e.strRPC) {
            EXPECT_NE(nStamp, nStampBefore);
        }
        EXPECT_EQ(WarningsStamp(), nStamp);
    }
    // Without an alert the texts stand whatever the clock says.
    SetAlertWarningSource(nullptr);
    const uint64_t nTimeless = WarningsStamp();
    OverrideClockTime(T + 1000000);
    EXPECT_EQ(WarningsStamp(), nTimeless);
    EXPECT_EQ(GetWarnings("statusbar"), "");
    SetPeerTimeOffset(0);
    OverrideClockTime(0);
}

TEST_F(WarningsTest, AnotherPurposeStopsTheProgram)
{
    // The call ends the process, so it runs in a child process whose error output is matched. The
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}

}  // namespace
