#include "rpc/nodestatus.h"

#include "chain/blockindex.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "net/net.h"
#include "net/netbase.h"
#include "rpc/rpcblockchain.h"
#include "util/timedata.h"
#include "validation/warnings.h"

CNodeStatus ReadNodeStatus()
{
    CNodeStatus status;
    {
        LOCK(cs_main);
        status.nBlocks = nBestHeight;
        status.nMoneySupply = pentryBest ? pentryBest->nSupplyTotal : 0;
        status.dDifficulty = DifficultyOfBlock(LastBlockOfKind(pentryBest, true));
    }
    status.nTimeOffset = GetPeerTimeOffset();
    {
        // The socket thread changes the list at any time.
        LOCK(cs_vNodes);
        status.nConnections = static_cast<int64_t>(vNodes.size());
    }
    CProxySetting proxy;
    if (LookupProxy(NETKIND_IPV4, proxy) && proxy.proxy.IsValid())
        status.strProxy = proxy.proxy.IpPortText();
    status.strLocalIp = GetLocalAddress(nullptr).IpText();
    status.fTestnet = GetCurrentParams().GetNetworkKind() == NETWORK_TEST;
    status.strWarnings = GetWarnings("statusbar");
    return status;
}
