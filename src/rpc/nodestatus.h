// A snapshot of the node as its status displays show it: the chain's height, supply and
// difficulty, the peers, the clock offset, the network settings and the status-bar warning.
// Taken in one call so that getinfo and the GUI's client model read the same figures. Each
// thread keeps the tip's figures, our own address and the proxy between changes of the best
// block, of our addresses and of the proxy settings, and the peers are counted from the list's
// mirrored size: between changes a call takes no lock. It takes cs_main only to read the tip
// again, so the caller may hold cs_main.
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

    bool operator==(const CNodeStatus& o) const
    {
        return nBlocks == o.nBlocks && nTimeOffset == o.nTimeOffset &&
               nMoneySupply == o.nMoneySupply && nConnections == o.nConnections &&
               strProxy == o.strProxy && strLocalIp == o.strLocalIp &&
               dDifficulty == o.dDifficulty && fTestnet == o.fTestnet &&
               strWarnings == o.strWarnings;
    }
};

// What a thread's snapshot is read from: its sources' change counts and the two figures read
// as they stand. While the stamp stays the same, so does the snapshot that thread reads, so a
// reader may compare stamps instead of snapshots; taken without a lock and without a text.
struct CNodeStatusStamp
{
    uint64_t nBestBlockChanges = 0;
    int64_t nTimeOffset = 0;
    int64_t nConnections = 0;
    uint64_t nLocalAddressChanges = 0;
    bool fListenDisabled = false;
    uint64_t nProxyChanges = 0;
    uint64_t nWarnings = 0;
    const void* pParams = nullptr;

    bool operator==(const CNodeStatusStamp& o) const
    {
        return nBestBlockChanges == o.nBestBlockChanges && nTimeOffset == o.nTimeOffset &&
               nConnections == o.nConnections && nLocalAddressChanges == o.nLocalAddressChanges &&
               fListenDisabled == o.fListenDisabled && nProxyChanges == o.nProxyChanges &&
               nWarnings == o.nWarnings && pParams == o.pParams;
    }
};

[[nodiscard]] CNodeStatusStamp ReadNodeStatusStamp();

[[nodiscard]] CNodeStatus ReadNodeStatus();
// The same snapshot without cs_main: false when the tip's figures are not kept yet for the best
// block now (the first read after a change needs cs_main).
[[nodiscard]] bool ReadKeptNodeStatus(CNodeStatus& statusRet);

// The best chain's height, read as ReadNodeStatus reads it (and kept for the readers below);
// under cs_main.
[[nodiscard]] int ReadBlockCount();
// The same without cs_main: false when the tip's figures are not kept for the best block now.
[[nodiscard]] bool ReadKeptBlockCount(int& nBlocksRet);
