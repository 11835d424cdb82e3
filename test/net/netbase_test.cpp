// Resolution of host texts without a name service: numeric addresses, bracketed IPv6, ports and
// overlay names.
#include "net/netbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Resolution, NumericTextsAndOverlayNamesResolveWithoutDns)
{
    struct Case
    {
        const char* pszText;
        bool fResolves;
        const char* pszService;  // the single result, as a service text
    };
    const Case cases[] = {
        {"1.2.3.4", true, "1.2.3.4:7"},
        {"1.2.3.4:8333", true, "1.2.3.4:8333"},
        {"1.2.3.4:0", true, "1.2.3.4:7"},  // port 0 is cut off, the default stays
        {"[::1]:99", true, "[::1]:99"},
        {"[::1]", true, "[::1]:7"},
        {"::1", true, "[::1]:7"},
        {"aaaaaaaaaaaaaaaa.onion:5", true, "aaaaaaaaaaaaaaaa.onion:5"},
        {"localhost", false, ""},
        {"localhost:99", false, ""},
        {"", false, ""},
        {"1.2.3.4:99999", true, "1.2.3.4:7"},  // cut off, but out of range: the default stays
        {"[::1]:x", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<CService> vServ;
        EXPECT_EQ(ResolveServices(c.pszText, vServ, 7, false, 0), c.fResolves) << c.pszText;
        CService serv;
        EXPECT_EQ(ResolveService(c.pszText, serv, 7, false), c.fResolves) << c.pszText;
        if (c.fResolves) {
            ASSERT_EQ(vServ.size(), 1u) << c.pszText;
            EXPECT_EQ(vServ[0].ToString(), c.pszService) << c.pszText;
            EXPECT_EQ(serv, vServ[0]);
        }
    }

    std::vector<CNetAddr> vAddr;
    ASSERT_TRUE(LookupHostAddresses("[2001:db8::5]", vAddr, 0, false));
    ASSERT_EQ(vAddr.size(), 1u);
    EXPECT_EQ(vAddr[0], CNetAddr("2001:db8::5"));
    EXPECT_FALSE(LookupHostAddresses("", vAddr, 0, false));
    EXPECT_FALSE(LookupHostAddressesNumeric("example.invalid", vAddr, 1));
    ASSERT_TRUE(LookupHostAddressesNumeric("10.0.0.1", vAddr, 1));
    EXPECT_EQ(vAddr[0], CNetAddr("10.0.0.1"));
    // No brackets are removed a second time below the service split.
    EXPECT_FALSE(ResolveHostInternal("[::1]", vAddr, 0, false));
}
