// The option layer of start-up on a fresh option map: every interaction row, the settings with
// their checks and messages, and the wallet-name check.
#include "mining/staker.h"
#include "net/netbase.h"
#include "node/init.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/uisignals.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

// Drives the option steps of start-up one at a time and compares the globals, option values, log
// lines and message boxes they leave behind. Most tests walk a table: a row resets the state,
// Start parses its arguments and points the log at the scratch folder, the step under test runs,
// and the results are read back. Options, globals, log and vBoxes all carry over between rows, so
// what a test checks has to be cleared before the next row starts.
const char* const ABSENT = "<absent>";

// Records every message box start-up raises.
class StartupOptionsTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        ResetStartupStateForTests();
        // The value the tests expect whenever no usable -timeout is given.
        nConnectTimeoutMs = 5000;
        // Without a GUI the RPC server is forced on, so the tests start with one and switch it off
        // only where that matters.
        fGuiPresent = true;
        // Keeps text and style, because a warning and an error differ in style; the caption is
        // dropped. The slot captures this, so it must be disconnected in TearDown.
        connection = uiSignals.NotifyMessageBox.connect(
            [this](const std::string& strMessage, const std::string&, uint32_t nStyle) {
                vBoxes.emplace_back(strMessage, nStyle);
            });
    }
    void TearDown() override
    {
        connection.disconnect();
        fGuiPresent = false;
        nConnectTimeoutMs = 5000;
        ResetStartupStateForTests();
        ScratchHomeTest::TearDown();
    }

    // Parses the arguments with the log in the scratch folder.
    void Start(std::vector<std::string> vArgs)
    {
        vArgs.push_back("-datadir=" + home.string());
        Parse(vArgs);
        // Has to follow the parse, since the log's place depends on the -datadir just added.
        SettleDebugLogLocation();
    }
    std::string Log() const { return ReadFile(home / "debug.log"); }

    std::vector<std::pair<std::string, uint32_t>> vBoxes;
    boost::signals2::connection connection;
};

// One command line together with the options and log text it must lead to.
struct InteractionCase
{
    std::vector<std::string> vArgs;
    // Option -> value after both interaction passes (ABSENT: not set).
    std::vector<std::pair<std::string, std::string>> vExpected;
    // Pieces of text that must occur somewhere in the log; their order is not checked.
    std::vector<std::string> vLogged;
    // Text that must not occur. Giving just P here states that no interaction was logged at all.
    std::vector<std::string> vNotLogged;
};

const std::string P = "AppInit2 : parameter interaction: ";

TEST_F(StartupOptionsTest, EachInteractionRowSetsOnlyAbsentOptionsAndLogsWhatItSet)
{
    const std::vector<InteractionCase> cases = {
        // clang-format off
        {{},
         {{"-rescan", ABSENT}, {"-listen", ABSENT}, {"-dnsseed", ABSENT}, {"-upnp", ABSENT},
          {"-discover", ABSENT}}, {}, {P}},
        {{"-zapwallettxes"}, {{"-rescan", "1"}}, {P + "-zapwallettxes=1 -> setting -rescan=1\n"},
         {}},
        {{"-zapwallettxes", "-rescan=0"}, {{"-rescan", "0"}}, {}, {"-zapwallettxes=1 -> setting"}},
        {{"-zapwallettxes=0"}, {{"-rescan", ABSENT}}, {}, {P}},
        {{"-bind=127.0.0.1"}, {{"-listen", "1"}, {"-upnp", ABSENT}, {"-discover", ABSENT}},
         {P + "-bind set -> setting -listen=1\n"}, {}},
        // An explicit -listen=0 wins over -bind; row 5 then switches upnp and discovery off.
        {{"-bind=127.0.0.1", "-listen=0"}, {{"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}},
         {P + "-listen=0 -> setting -upnp=0\n", P + "-listen=0 -> setting -discover=0\n"},
         {"-bind set"}},
        // Row 2 runs before row 3: -bind with -connect keeps listening on.
        {{"-bind=127.0.0.1", "-connect=127.0.0.2"}, {{"-listen", "1"}, {"-dnsseed", "0"}},
         {P + "-connect set -> setting -dnsseed=0\n"}, {"-connect set -> setting -listen=0"}},
        {{"-connect=127.0.0.2"},
         {{"-dnsseed", "0"}, {"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}},
         {P + "-connect set -> setting -dnsseed=0\n", P + "-connect set -> setting -listen=0\n",
          P + "-listen=0 -> setting -upnp=0\n", P + "-listen=0 -> setting -discover=0\n"}, {}},
        {{"-connect=127.0.0.2", "-listen=1"},
         {{"-listen", "1"}, {"-dnsseed", "0"}, {"-upnp", ABSENT}},
         {P + "-connect set -> setting -dnsseed=0\n"}, {"setting -listen", "-upnp"}},
        // Row 4 sets upnp and discovery itself; row 5 finds them set and logs nothing.
        {{"-proxy=127.0.0.1:9050"}, {{"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}},
         {P + "-proxy set -> setting -listen=0\n", P + "-proxy set -> setting -upnp=0\n",
          P + "-proxy set -> setting -discover=0\n"}, {"-listen=0 -> setting"}},
        {{"-listen=0"}, {{"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}},
         {P + "-listen=0 -> setting -upnp=0\n", P + "-listen=0 -> setting -discover=0\n"}, {}},
        {{"-externalip=127.0.0.3"}, {{"-discover", "0"}},
         {P + "-externalip set -> setting -discover=0\n"}, {}},
        {{"-externalip=127.0.0.3", "-discover=1"}, {{"-discover", "1"}}, {}, {"-externalip set"}},
        {{"-salvagewallet"}, {{"-rescan", "1"}}, {P + "-salvagewallet=1 -> setting -rescan=1\n"},
         {}},
        {{"-salvagewallet", "-zapwallettxes"}, {{"-rescan", "1"}},
         {P + "-zapwallettxes=1 -> setting -rescan=1\n"}, {"-salvagewallet=1 -> setting"}},
        // clang-format on
    };
    for (const InteractionCase& c : cases) {
        std::string strArgs;
        for (const std::string& s : c.vArgs)
            strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        ResetState();
        // Lines from earlier rows would satisfy vLogged or break vNotLogged, so each row starts
        // with no log file.
        boost::filesystem::remove(home / "debug.log");
        Start(c.vArgs);
        // Both passes run before anything is checked, in start-up order, because the second works
        // on the options the first has set.
        ApplyOptionInteractionsBeforeMasternodeConf();
        ApplyOptionInteractionsAfterMasternodeConf();
        // Gives the log at least one line, so there is a file to read even in rows where no
        // interaction applies.
        LogFormatted("end\n");
        // ABSENT is passed as the fallback, which tells an option that was never set from one set
        // to "0".
        for (const auto& [name, value] : c.vExpected)
            EXPECT_EQ(GetOptionString(name, ABSENT), value) << name;
        const std::string strLog = Log();
        for (const std::string& s : c.vLogged)
            EXPECT_NE(strLog.find(s), std::string::npos) << s;
        for (const std::string& s : c.vNotLogged)
            EXPECT_EQ(strLog.find(s), std::string::npos) << s;
    }
}

// One command line with the verdict and the single message box it should cause.
struct SettingCase
{
    std::vector<std::string> vArgs;
    bool fAccepted;
    // Text of the one message box expected (empty: none), and its style.
    std::string strBox;
    uint32_t nStyle;
};

TEST_F(StartupOptionsTest, ValueChecksRefuseOrWarnWithTheirTexts)
{
    // In this table an error box goes with a refusal, while a warning box leaves start-up running.
    const uint32_t ERR = MessageBoxStyle::StyleError, WARN = MessageBoxStyle::StyleWarning;
    // The fee rows sit on both sides of the limit: 0.25 passes silently, and 0.25000001, one
    // smallest unit more, is accepted with a warning. For -socks only the value 5 is tolerated;
    // the bare option is refused like 4.
    const std::vector<SettingCase> cases = {
        // clang-format off
        {{}, true, "", 0},
        {{"-debugnet"}, true, "Warning: Deprecated argument -debugnet ignored, use -debug=net",
         WARN},
        // The GUI's proxy setting writes -socks=5.
        {{"-socks=5"}, true, "", 0},
        {{"-socks=4"}, false,
         "Error: Unsupported argument -socks found. Setting SOCKS version isn't possible anymore, "
         "only SOCKS5 proxies are supported.", ERR},
        {{"-socks"}, false,
         "Error: Unsupported argument -socks found. Setting SOCKS version isn't possible anymore, "
         "only SOCKS5 proxies are supported.", ERR},
        {{"-paytxfee=0.25"}, true, "", 0},
        {{"-paytxfee=0.25000001"}, true,
         "Warning: -paytxfee is set very high! This is the transaction fee you will pay if you "
         "send a transaction.", WARN},
        {{"-paytxfee=abc"}, false, "Invalid amount for -paytxfee=<amount>: 'abc'", ERR},
        {{"-mininput=0.001"}, true, "", 0},
        {{"-mininput=1x"}, false, "Invalid amount for -mininput=<amount>: '1x'", ERR},
        // clang-format on
    };
    for (const SettingCase& c : cases) {
        // The first row has no arguments, so indexing it would read past the end of the vector.
        SCOPED_TRACE(c.vArgs.empty() ? "(none)" : c.vArgs[0]);
        ResetState();
        vBoxes.clear();
        Start(c.vArgs);
        // Starts as true so that the check for false below shows the call really wrote it.
        bool fWalletDisabled = true;
        EXPECT_EQ(ApplyLoggingRpcAndMoneySettings(fWalletDisabled), c.fAccepted);
        if (c.strBox.empty()) {
            EXPECT_TRUE(vBoxes.empty());
        } else {
            // Exactly one box is required, and the lines below index it.
            ASSERT_EQ(vBoxes.size(), 1u);
            EXPECT_EQ(vBoxes[0].first, c.strBox);
            EXPECT_EQ(vBoxes[0].second, c.nStyle);
        }
        // The flag is checked only after success; nothing is expected of it when the call refuses.
        if (c.fAccepted) {
            EXPECT_FALSE(fWalletDisabled);
        }
    }
}

TEST_F(StartupOptionsTest, SettingsTakeTheirValuesFromTheOptions)
{
    // Each row lists all four results, so it also shows that one option leaves the other settings
    // at their defaults.
    struct Case
    {
        std::vector<std::string> vArgs;
        bool fDebug;
        int nTimeoutMs;
        CAmount nPayTxFee;
        CAmount nMinInput;
    };
    // Timeouts from 1 to 599999 are taken; 0, -5 and 600000 end up at 5000. A -debug=0 or -nodebug
    // after another -debug turns logging off. Amounts are stored in units of 1/100000000 coin, so
    // 0.0002 becomes 20000 and 0.5 becomes 50000000.
    const std::vector<Case> cases = {
        {{}, false, 5000, 100000, 0},
        {{"-debug"}, true, 5000, 100000, 0},
        {{"-debug=net"}, true, 5000, 100000, 0},
        {{"-debug=0"}, false, 5000, 100000, 0},
        {{"-debug=net", "-debug=0"}, false, 5000, 100000, 0},
        {{"-debug", "-nodebug"}, false, 5000, 100000, 0},
        {{"-timeout=0"}, false, 5000, 100000, 0},
        {{"-timeout=600000"}, false, 5000, 100000, 0},
        {{"-timeout=-5"}, false, 5000, 100000, 0},
        {{"-timeout=599999"}, false, 599999, 100000, 0},
        {{"-timeout=1"}, false, 1, 100000, 0},
        {{"-paytxfee=0.001"}, false, 5000, 100000, 0},  // 0.001 coin: the default itself
        {{"-paytxfee=0.0002"}, false, 5000, 20000, 0},
        {{"-mininput=0.5"}, false, 5000, 100000, 50000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vArgs.empty() ? "(none)" : c.vArgs.back());
        ResetState();
        // The -paytxfee=0.0002 row is followed by one that expects the default 100000, so the
        // globals are reset along with the options.
        ResetStartupStateForTests();
        // Needed for the same reason: the row after -timeout=1 expects 5000 again.
        nConnectTimeoutMs = 5000;
        Start(c.vArgs);
        bool fWalletDisabled = false;
        ASSERT_TRUE(ApplyLoggingRpcAndMoneySettings(fWalletDisabled));
        EXPECT_EQ(fDebugLogging.load(), c.fDebug);
        EXPECT_EQ(nConnectTimeoutMs.load(), c.nTimeoutMs);
        EXPECT_EQ(nPayTxFee.load(), c.nPayTxFee);
        EXPECT_EQ(nMinInputValue.load(), c.nMinInput);
    }
}

TEST_F(StartupOptionsTest, RpcServerForcedOnWithoutGuiAndFlagsRead)
{
    struct Case
    {
        bool fGui;
        std::vector<std::string> vArgs;
        bool fServer, fConsole, fStamp, fWalletDisabled, fChangeConfirm;
    };
    // In the third row -server=0 is given without a GUI and the server is still on; the first row
    // shows it off by default when a GUI is present.
    const std::vector<Case> cases = {
        // clang-format off
        {true, {}, false, false, true, false, false},
        {true, {"-server"}, true, false, true, false, false},
        {false, {"-server=0"}, true, false, true, false, false},
        {true, {"-printtoconsole", "-logtimestamps=0", "-disablewallet", "-confchange"}, false,
         true, false, true, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        ResetState();
        // Set before the settings are applied, since it decides whether the server is forced on.
        // TearDown puts it back to false.
        fGuiPresent = c.fGui;
        Start(c.vArgs);
        bool fWalletDisabled = false;
        ASSERT_TRUE(ApplyLoggingRpcAndMoneySettings(fWalletDisabled));
        EXPECT_EQ(fRpcServerEnabled.load(), c.fServer);
        EXPECT_EQ(fLogToConsole.load(), c.fConsole);
        EXPECT_EQ(fStampLogLines.load(), c.fStamp);
        EXPECT_EQ(fWalletDisabled, c.fWalletDisabled);
        EXPECT_EQ(fRequireChangeConfirm.load(), c.fChangeConfirm);
    }
    // The last row switched console logging on; left that way, later tests would print their log.
    fLogToConsole = false;
}

TEST_F(StartupOptionsTest, ReserveBalanceAndEarlySettings)
{
    Start({"-reservebalance=12.5", "-addrlifespan=3", "-minersleep=0", "-maxconnections=40"});
    EXPECT_TRUE(ApplyReserveBalance());
    // 12.5 coins at 100000000 units each.
    EXPECT_EQ(nReserveBalance.load(), 1250000000);
    ApplyEarlySettings();
    EXPECT_EQ(nAddrLifespanDays.load(), 3);
    // Zero is a valid sleep time and is not replaced by the default of 500.
    EXPECT_EQ(nStakeSleepMs.load(), 0);

    // The second round gives neither option, so the 3 and 0 from the first must give way to the
    // defaults 7 and 500.
    ResetState();
    Start({});
    ApplyEarlySettings();
    EXPECT_EQ(nAddrLifespanDays.load(), 7);
    EXPECT_EQ(nStakeSleepMs.load(), 500);

    ResetState();
    // Emptied so that the count below covers only the refused amount.
    vBoxes.clear();
    Start({"-reservebalance=lots"});
    EXPECT_FALSE(ApplyReserveBalance());
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].first, "Invalid amount for -reservebalance=<amount>");
}

TEST_F(StartupOptionsTest, WalletNameMustBeABareFileName)
{
    // A plain name passes with or without an extension. A name with a folder in it is refused,
    // even sub/wallet.dat, which would lie below the data directory.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"wallet.dat", true},      {"other.dat", true},        {"wallet", true},
        {"sub/wallet.dat", false}, {"/tmp/wallet.dat", false}, {"../wallet.dat", false},
    };
    for (const auto& [name, fOk] : cases) {
        SCOPED_TRACE(name);
        vBoxes.clear();
        // The directory is handed in directly, so no options are parsed here; it appears again in
        // the refusal text.
        EXPECT_EQ(CheckWalletFileName(name, home), fOk);
        if (!fOk) {
            ASSERT_EQ(vBoxes.size(), 1u);
            EXPECT_EQ(vBoxes[0].first,
                      "Wallet " + name + " resides outside data directory " + home.string() + ".");
        }
    }
}

}  // namespace
