#include "net/seeds.h"

#include "util/random.h"
#include "util/time.h"

#include <netinet/in.h>

#include <cstring>

namespace {

constexpr int64_t ONE_WEEK = 7 * 24 * 60 * 60;

}  // namespace

void LoadFixedSeeds(const CChainParams& params, std::vector<CPeerAddress>& vSeedsOut)
{
    for (const CSeedRecord& record : params.GetFixedSeeds()) {
        struct in6_addr ip;
        std::memcpy(&ip, record.addr, sizeof(ip));
        const unsigned short port =
            static_cast<unsigned short>(record.port[0] | record.port[1] << 8);
        CPeerAddress addr(CService(ip, port), CPeerAddress::DEFAULT_SERVICES);
        // Seeds look one to two weeks old, so that any address heard from a peer is preferred.
        addr.nTime = static_cast<uint32_t>(GetUnixTime() - ONE_WEEK -
                                           static_cast<int64_t>(GetRandBelow(ONE_WEEK)));
        vSeedsOut.push_back(addr);
    }
}
