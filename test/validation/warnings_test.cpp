// The warning texts: the general warning, "-testsafemode" and applying alerts by priority, for
// the status bar and for the RPC safe mode.
#include "validation/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_home.h"

namespace {

class WarningsTest : public ScratchHomeTest
{
protected:
    void TearDown() override
    {
        SetAlertWarningSource(nullptr);
        strGeneralWarning = "";
        ScratchHomeTest::TearDown();
    }
};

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
        Parse(c.fTestSafeMode ? std::vector<std::string>{"-testsafemode"}
                              : std::vector<std::string>{});
        strGeneralWarning = c.strGeneral;
        const std::vector<CAlertWarning> vAlerts = c.vAlerts;
        SetAlertWarningSource([vAlerts] { return vAlerts; });
        EXPECT_EQ(GetWarnings("statusbar"), c.strStatusBar) << c.name;
        EXPECT_EQ(GetWarnings("rpc"), c.strRPC) << c.name;
    }
}

TEST_F(WarningsTest, AnotherPurposeStopsTheProgram)
{
    EXPECT_DEATH((void)GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}

}  // namespace
