// A snapshot of the node as its status displays show it: the chain's height, supply and
// difficulty, the peers, the clock offset, the network settings and the status-bar warning.
// Taken in one call so that getinfo and the GUI's client model read the same figures. The tip's
// figures and our own address are kept between changes of the best block and of our addresses;
// it takes cs_main only to read them again, and cs_vNodes for the moment it counts the peers,
// so the caller may hold cs_main.
#pragma once

#include <cstdint>
#include <string>

#include "util/amount.h"

struct CNodeStatus
{
    int nBlocks = 0;
    int64_t nTimeOffset = 0;
    CAmount nMoneySupply = 0;
    int64_t nConnections = 0;
    // "ip:port" of the IPv4 proxy, empty without one.
    std::string strProxy;
    std::string strLocalIp;
    // Of the last proof-of-work block.
    double dDifficulty = 0;
    bool fTestnet = false;
    // GetWarnings("statusbar").
    std::string strWarnings;
};

[[nodiscard]] CNodeStatus ReadNodeStatus();
