// The built-in seed peers as peer addresses: on this machine only, dated one to two weeks back.
#include "net/seeds.h"

#include "util/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

TEST(FixedSeeds, NeverLeaveTheMachine)
{
    SelectChainParams(NETWORK_MAIN);
    const CChainParams& main = GetCurrentParams();
    ASSERT_EQ(main.DnsSeeds().size(), 3u);
    const char* const ppszNames[] = {"net0", "net1", "net1"};
    for (size_t i = 0; i < 3; i++) {
        const CDnsSeedEntry& seed = main.DnsSeeds()[i];
        EXPECT_EQ(seed.name, ppszNames[i]);
        const CService host(seed.host, 0, false);
        // A literal in 127.0.0.0/8: resolving it asks no DNS server and reaches only this host.
        EXPECT_TRUE(host.IsValid() && host.IsIPv4Mapped() && host.ByteAt(3) == 127) << seed.host;
        EXPECT_FALSE(host.IsRoutable()) << seed.host;
    }
    std::vector<CPeerAddress> vSeeds;
    LoadFixedSeeds(main, vSeeds);
    ASSERT_EQ(vSeeds.size(), 4u);
    for (const CPeerAddress& addr : vSeeds) {
        EXPECT_TRUE(addr.IsIPv4Mapped() && addr.ByteAt(3) == 127) << addr.ToString();
        EXPECT_FALSE(addr.IsRoutable()) << addr.ToString();
    }
}

TEST(FixedSeeds, AppendWithAgeOfOneToTwoWeeks)
{
    SelectChainParams(NETWORK_MAIN);
    const int64_t nNow = 1700000000;
    OverrideClockTime(nNow);
    std::vector<CPeerAddress> vSeeds(1);
    std::set<uint32_t> setTimes;
    for (int nRound = 0; nRound < 8; nRound++) {
        LoadFixedSeeds(GetCurrentParams(), vSeeds);
        ASSERT_EQ(vSeeds.size(), 1u + 4u * (nRound + 1));
        for (size_t i = vSeeds.size() - 4; i < vSeeds.size(); i++) {
            const CPeerAddress& addr = vSeeds[i];
            const size_t nRecord = (i - 1) % 4;
            EXPECT_EQ(addr.ToString(), "127.0.8." + std::to_string(nRecord + 1) + ":12700");
            EXPECT_EQ(addr.nServiceBits, 1u);
            const int64_t nAge = nNow - addr.nTime;
            EXPECT_GE(nAge, 604800);
            EXPECT_LT(nAge, 1209600);
            setTimes.insert(addr.nTime);
        }
    }
    OverrideClockTime(0);
    // 32 draws from a week of seconds: equal times throughout would mean no random part.
    EXPECT_GT(setTimes.size(), 1u);
}

TEST(FixedSeeds, NoneOnTheTestNetwork)
{
    SelectChainParams(NETWORK_TEST);
    std::vector<CPeerAddress> vSeeds(2);
    LoadFixedSeeds(GetCurrentParams(), vSeeds);
    SelectChainParams(NETWORK_MAIN);
    EXPECT_EQ(vSeeds.size(), 2u);
}
