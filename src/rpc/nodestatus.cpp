#include "rpc/nodestatus.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "net/net.h"
#include "net/netbase.h"
#include "rpc/rpcblockchain.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "validation/warnings.h"

namespace {

// The tip's figures and our own address as last read, with the counts they were read under:
// between changes getinfo neither waits for cs_main nor parses the empty address again.
struct CKeptChainFigures
{
    uint64_t nBestBlockChanges = 0;
    int nBlocks = 0;
    CAmount nMoneySupply = 0;
    double dDifficulty = 0;
};
struct CKeptLocalIp
{
    uint64_t nLocalAddressChanges = 0;
    bool fListenDisabled = false;
    std::string strIp;
};
// Leaf locks, held only to copy in or out.
CMutex csKeptChainFigures;
CKeptChainFigures keptChainFigures GUARDED_BY(csKeptChainFigures);
CMutex csKeptLocalIp;
CKeptLocalIp keptLocalIp GUARDED_BY(csKeptLocalIp);

CKeptChainFigures ReadChainFigures()
{
    {
        const uint64_t nChanges = BestBlockChangesWithoutLock();
        LOCK(csKeptChainFigures);
        if (keptChainFigures.nBestBlockChanges == nChanges)
            return keptChainFigures;
    }
    CKeptChainFigures figures;
    {
        LOCK(cs_main);
        // Read under cs_main, which every change of the count holds.
        figures.nBestBlockChanges = BestBlockChangesWithoutLock();
        figures.nBlocks = nBestHeight;
        figures.nMoneySupply = pentryBest ? pentryBest->nSupplyTotal : 0;
        figures.dDifficulty = DifficultyOfBlock(LastBlockOfKind(pentryBest, true));
    }
    LOCK(csKeptChainFigures);
    keptChainFigures = figures;
    return figures;
}

std::string ReadLocalIp()
{
    CKeptLocalIp kept;
    // The count first: a change after it makes the next call read again.
    kept.nLocalAddressChanges = LocalAddressChanges();
    kept.fListenDisabled = fListenDisabled.load();
    {
        LOCK(csKeptLocalIp);
        if (keptLocalIp.nLocalAddressChanges == kept.nLocalAddressChanges &&
            keptLocalIp.fListenDisabled == kept.fListenDisabled)
            return keptLocalIp.strIp;
    }
    kept.strIp = GetLocalAddress(nullptr).IpText();
    LOCK(csKeptLocalIp);
    keptLocalIp = kept;
    return kept.strIp;
}

}  // namespace

CNodeStatus ReadNodeStatus()
{
    CNodeStatus status;
    const CKeptChainFigures chain = ReadChainFigures();
    status.nBlocks = chain.nBlocks;
    status.nMoneySupply = chain.nMoneySupply;
    status.dDifficulty = chain.dDifficulty;
    status.nTimeOffset = GetPeerTimeOffset();
    {
        // The socket thread changes the list at any time.
        LOCK(cs_vNodes);
        status.nConnections = static_cast<int64_t>(vNodes.size());
    }
    CProxySetting proxy;
    if (LookupProxy(NETKIND_IPV4, proxy) && proxy.proxy.IsValid())
        status.strProxy = proxy.proxy.IpPortText();
    status.strLocalIp = ReadLocalIp();
    status.fTestnet = GetCurrentParams().GetNetworkKind() == NETWORK_TEST;
    status.strWarnings = GetWarnings("statusbar");
    return status;
}
