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
struct CKeptProxy
{
    uint64_t nProxyChanges = 0;
    std::string strProxy;
};
// What one thread last read, so that a call between changes takes no lock and writes nothing
// that another thread reads.
struct CThreadStatus
{
    CKeptChainFigures chain;
    CKeptLocalIp localIp;
    CKeptProxy proxy;
};
CThreadStatus& ThisThreadsStatus()
{
    thread_local CThreadStatus status;
    return status;
}

// The tip's figures as the first thread after a change read them under cs_main, for the others;
// a leaf lock, held only to copy in or out.
CMutex csKeptChainFigures;
CKeptChainFigures keptChainFigures GUARDED_BY(csKeptChainFigures);

// The figures kept for the best block now, by this thread or another; false when none are.
bool ReadKeptChainFigures(CKeptChainFigures& figuresRet)
{
    CKeptChainFigures& mine = ThisThreadsStatus().chain;
    const uint64_t nChanges = BestBlockChangesWithoutLock();
    if (mine.nBestBlockChanges != nChanges) {
        LOCK(csKeptChainFigures);
        if (keptChainFigures.nBestBlockChanges != nChanges)
            return false;
        mine = keptChainFigures;
    }
    figuresRet = mine;
    return true;
}

CKeptChainFigures ReadChainFigures()
{
    CKeptChainFigures figures;
    if (ReadKeptChainFigures(figures))
        return figures;
    CKeptChainFigures& mine = ThisThreadsStatus().chain;
    {
        LOCK(cs_main);
        // Read under cs_main, which every change of the count holds.
        figures.nBestBlockChanges = BestBlockChangesWithoutLock();
        figures.nBlocks = nBestHeight;
        figures.nMoneySupply = pentryBest ? pentryBest->nSupplyTotal : 0;
        figures.dDifficulty = DifficultyOfBlock(LastBlockOfKind(pentryBest, true));
    }
    {
        LOCK(csKeptChainFigures);
        keptChainFigures = figures;
    }
    mine = figures;
    return figures;
}

const std::string& ReadLocalIp()
{
    CKeptLocalIp& mine = ThisThreadsStatus().localIp;
    // The count first: a change after it makes the next call read again.
    const uint64_t nChanges = LocalAddressChanges();
    const bool fListenOff = fListenDisabled.load();
    if (mine.nLocalAddressChanges != nChanges || mine.fListenDisabled != fListenOff) {
        mine.strIp = GetLocalAddress(nullptr).IpText();
        mine.nLocalAddressChanges = nChanges;
        mine.fListenDisabled = fListenOff;
    }
    return mine.strIp;
}

const std::string& ReadProxy()
{
    CKeptProxy& mine = ThisThreadsStatus().proxy;
    const uint64_t nChanges = ProxyChanges();
    if (mine.nProxyChanges != nChanges) {
        CProxySetting proxy;
        mine.strProxy = LookupProxy(NETKIND_IPV4, proxy) && proxy.proxy.IsValid()
                            ? proxy.proxy.IpPortText()
                            : std::string();
        mine.nProxyChanges = nChanges;
    }
    return mine.strProxy;
}

}  // namespace

namespace {

CNodeStatus StatusWithChainFigures(const CKeptChainFigures& chain)
{
    CNodeStatus status;
    status.nBlocks = chain.nBlocks;
    status.nMoneySupply = chain.nMoneySupply;
    status.dDifficulty = chain.dDifficulty;
    status.nTimeOffset = GetPeerTimeOffset();
    // The socket thread changes the list at any time; its size is mirrored for readers.
    status.nConnections = static_cast<int64_t>(NodeCountWithoutLock());
    status.strProxy = ReadProxy();
    status.strLocalIp = ReadLocalIp();
    status.fTestnet = GetCurrentParams().GetNetworkKind() == NETWORK_TEST;
    status.strWarnings = GetWarnings("statusbar");
    return status;
}

}  // namespace

CNodeStatusStamp ReadNodeStatusStamp()
{
    CNodeStatusStamp stamp;
    // The counts first, as the readers above take them: a change after them shows in the next
    // stamp.
    stamp.nBestBlockChanges = BestBlockChangesWithoutLock();
    stamp.nLocalAddressChanges = LocalAddressChanges();
    stamp.fListenDisabled = fListenDisabled.load();
    stamp.nProxyChanges = ProxyChanges();
    stamp.nWarnings = WarningsStamp();
    stamp.nTimeOffset = GetPeerTimeOffset();
    stamp.nConnections = static_cast<int64_t>(NodeCountWithoutLock());
    stamp.pParams = &GetCurrentParams();
    return stamp;
}

CNodeStatus ReadNodeStatus()
{
    return StatusWithChainFigures(ReadChainFigures());
}

bool ReadKeptNodeStatus(CNodeStatus& statusRet)
{
    CKeptChainFigures chain;
    if (!ReadKeptChainFigures(chain))
        return false;
    statusRet = StatusWithChainFigures(chain);
    return true;
}

int ReadBlockCount()
{
    return ReadChainFigures().nBlocks;
}

bool ReadKeptBlockCount(int& nBlocksRet)
{
    CKeptChainFigures chain;
    if (!ReadKeptChainFigures(chain))
        return false;
    nBlocksRet = chain.nBlocks;
    return true;
}
