// The network settings of start-up on a fresh option map: the user agent's length limit, the
// network restriction, the proxies, and the refusals of unusable addresses. Listening stays off
// (or fails before any socket is bound), so no test opens a port.
#include "net/net.h"
#include "net/netbase.h"
#include "node/init.h"
#include "node/initsteps.h"
#include "support/scratch_home.h"
#include "testonly/testresets.h"
#include "util/clientversion.h"
#include "util/uisignals.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs ApplyNetworkSettings with chosen options and checks what it leaves in the process-wide
// network state: proxies, limited networks, the user agent and local addresses. A test hands its
// options to Apply, then reads the result back through lookups and globals, while refusals arrive
// through the message box signal and collect in vBoxes. Because that state outlives a single call,
// the table tests call Clear and ResetState before each row, or one row's proxies and limits would
// show up in the next.
class NetworkStartupTest : public ScratchHomeTest
{
protected:
    void SetUp() override
    {
        ScratchHomeTest::SetUp();
        Clear();
        // The slot captures this fixture, so TearDown has to disconnect it before the object goes
        // away.
        connection = uiSignals.NotifyMessageBox.connect(
            [this](const std::string& s, const std::string&, uint32_t) { vBoxes.push_back(s); });
    }
    void TearDown() override
    {
        connection.disconnect();
        Clear();
        ScratchHomeTest::TearDown();
    }
    // Puts the network globals back to the values the rows start from. It runs before and after
    // each test as well as between table rows.
    static void Clear()
    {
        ResetNetworkStateForTests();
        // An empty service stands for no proxy. Rows that expect "none" follow rows that set one,
        // so each kind is overwritten, and the name proxy too.
        for (int n = 0; n < NET_MAX; n++)
            (void)ConfigureProxy(static_cast<NetworkKind>(n), CService(), 0);
        (void)ConfigureNameProxy(CService(), 0);
        // The options under test change these flags: -listen=0 sets the first and -dns=0 clears
        // the last.
        fListenDisabled = false;
        fDiscoverLocal = true;
        fAllowDnsLookup = true;
    }
    // Takes the arguments by value so that -datadir can be appended without changing the caller's
    // row. It resets nothing itself.
    bool Apply(std::vector<std::string> vArgs)
    {
        vArgs.push_back("-datadir=" + home.string());
        Parse(vArgs);
        return ApplyNetworkSettings();
    }
    // Turns a failed lookup into "none", so a table row can state a missing proxy as plain text.
    static std::string ProxyOf(NetworkKind net)
    {
        CProxySetting proxy;
        return LookupProxy(net, proxy) ? proxy.proxy.ToString() : "none";
    }
    static std::string NameProxy()
    {
        CProxySetting proxy;
        return LookupNameProxy(proxy) ? proxy.proxy.ToString() : "none";
    }

    // Only the message text is kept, in the order raised; caption and style are dropped.
    std::vector<std::string> vBoxes;
    boost::signals2::connection connection;
};

TEST_F(NetworkStartupTest, ProxiesAndNetworkLimitsFollowTheOptions)
{
    struct Case
    {
        std::vector<std::string> vArgs;
        std::string strIPv4, strIPv6, strTor, strName;
        // The complete list: a network that is not named here must be unlimited.
        std::vector<NetworkKind> vLimited;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {{}, "none", "none", "none", "none", {}},
        // The general proxy serves onion addresses too, on its default port.
        {{"-proxy=127.0.0.1"}, "127.0.0.1:9050", "127.0.0.1:9050", "127.0.0.1:9050",
         "127.0.0.1:9050", {}},
        {{"-proxy=127.0.0.1:1080", "-tor=0"}, "127.0.0.1:1080", "127.0.0.1:1080", "none",
         "127.0.0.1:1080", {}},
        {{"-proxy=127.0.0.1:1080", "-notor"}, "127.0.0.1:1080", "127.0.0.1:1080", "none",
         "127.0.0.1:1080", {}},
        {{"-tor=127.0.0.1:9150"}, "none", "none", "127.0.0.1:9150", "none", {}},
        {{"-proxy=127.0.0.1:1080", "-tor=127.0.0.2"}, "127.0.0.1:1080", "127.0.0.1:1080",
         "127.0.0.2:9050", "127.0.0.1:1080", {}},
        {{"-onlynet=ipv4"}, "none", "none", "none", "none",
         {NETKIND_IPV6, NETKIND_TOR, NETKIND_I2P}},
        // A limited network gets no proxy of its own.
        {{"-onlynet=ipv4", "-proxy=127.0.0.1"}, "127.0.0.1:9050", "none", "127.0.0.1:9050",
         "127.0.0.1:9050", {NETKIND_IPV6, NETKIND_TOR, NETKIND_I2P}},
        {{"-onlynet=ipv6", "-onlynet=tor"}, "none", "none", "none", "none",
         {NETKIND_IPV4, NETKIND_I2P}},
        // clang-format on
    };
    for (const Case& c : cases) {
        std::string strArgs;
        for (const std::string& s : c.vArgs)
            strArgs += s + " ";
        SCOPED_TRACE(strArgs);
        Clear();
        ResetState();
        std::vector<std::string> vArgs = c.vArgs;
        // Added to the copy only, so the trace above shows just the row's own options.
        vArgs.push_back("-listen=0");
        ASSERT_TRUE(Apply(vArgs));
        EXPECT_TRUE(vBoxes.empty());
        EXPECT_EQ(ProxyOf(NETKIND_IPV4), c.strIPv4);
        EXPECT_EQ(ProxyOf(NETKIND_IPV6), c.strIPv6);
        EXPECT_EQ(ProxyOf(NETKIND_TOR), c.strTor);
        EXPECT_EQ(NameProxy(), c.strName);
        for (int n = NETKIND_IPV4; n < NET_MAX; n++) {
            const NetworkKind net = static_cast<NetworkKind>(n);
            const bool fLimited =
                std::find(c.vLimited.begin(), c.vLimited.end(), net) != c.vLimited.end();
            // Checked in both directions, so a limit too many fails just like a missing one.
            EXPECT_EQ(IsNetworkLimited(net), fLimited) << n;
        }
        EXPECT_TRUE(fListenDisabled.load());
    }
}

TEST_F(NetworkStartupTest, UnusableValuesStopStartUpWithTheirTexts)
{
    // Formatting with one empty comment already counts the characters that surround a comment, so
    // the filler only has to supply the rest up to 256.
    const std::string strBase = FormatUserAgent(strClientName, CLIENT_VERSION, {""});
    // One comment filling the user agent to exactly 256 characters is accepted; 257 is not.
    const std::string strFits(256 - strBase.size(), 'a');
    struct Case
    {
        std::vector<std::string> vArgs;
        std::string strMessage;  // empty: accepted
    };
    // In the two-comment row the filler loses 2 characters and "x" adds 1, which makes 255; the
    // separator between the comments brings the total to the expected 257.
    const std::vector<Case> cases = {
        {{"-uacomment=" + strFits}, ""},
        {{"-uacomment=" + strFits + "b"},
         "Total length of network version string 257 exceeds maximum of 256 characters. Reduce "
         "the number and/or size of uacomments."},
        {{"-uacomment=" + strFits.substr(2), "-uacomment=x"},
         "Total length of network version string 257 exceeds maximum of 256 characters. Reduce "
         "the number and/or size of uacomments."},
        {{"-onlynet=ipv5"}, "Unknown network specified in -onlynet: 'ipv5'"},
        {{"-proxy=not an address"}, "Invalid -proxy address: 'not an address'"},
        {{"-tor=nowhere"}, "Invalid -tor address: 'nowhere'"},
        // No name lookup for -bind: a host name cannot be resolved.
        {{"-listen=1", "-bind=localhost"}, "Cannot resolve -bind address: 'localhost'"},
        {{"-externalip=300.1.1.1", "-dns=0"}, "Cannot resolve -externalip address: '300.1.1.1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vArgs.back());
        Clear();
        ResetState();
        vBoxes.clear();
        std::vector<std::string> vArgs = c.vArgs;
        // The -bind row needs listening on to reach its check, so it alone does without -listen=0.
        if (c.vArgs[0] != "-listen=1")
            vArgs.push_back("-listen=0");
        // Acceptance and message go together: a row succeeds exactly when it expects no text.
        EXPECT_EQ(Apply(vArgs), c.strMessage.empty());
        if (c.strMessage.empty()) {
            EXPECT_TRUE(vBoxes.empty());
            EXPECT_EQ(strOwnSubVersion.size(), 256u);
        } else {
            // Stops here if no box was raised, since the next line indexes the first one.
            ASSERT_EQ(vBoxes.size(), 1u);
            EXPECT_EQ(vBoxes[0], c.strMessage);
        }
    }
}

TEST_F(NetworkStartupTest, ExternalAddressIsAddedWithTheManualScore)
{
    ASSERT_TRUE(Apply({"-listen=0", "-externalip=203.0.113.9:4567", "-dns=0"}));
    EXPECT_FALSE(fAllowDnsLookup.load());
    // mapLocalHost is read under its own lock, held until the test ends.
    LOCK(cs_mapLocalHost);
    // The map is keyed by the address alone; the port from the option is kept in the entry's
    // value.
    const auto it = mapLocalHost.find(CNetAddr("203.0.113.9"));
    ASSERT_NE(it, mapLocalHost.end());
    EXPECT_EQ(it->second.nScore, LOCALSCORE_MANUAL);
    EXPECT_EQ(it->second.nPort, 4567);
}

}  // namespace
