#include "node/shutdown.h"

#include "chain/blockindex.h"
#include "key/ecc.h"
#include "mining/staker.h"
#include "net/connections.h"
#include "net/netsignals.h"
#include "node/initsteps.h"
#include "node/mainwallet.h"
#include "node/nodestate.h"
#include "node/services.h"
#include "protocol/peerprotocol.h"
#include "rpc/rpcmining.h"
#include "rpc/rpcserver.h"
#include "util/datadir.h"
#include "util/logging.h"
#include "util/sync.h"
#include "util/thread.h"
#include "validation/mempool.h"
#include "wallet/db.h"

#include <boost/filesystem/operations.hpp>

void OnTerminateRequest()
{
    RequestShutdown();
}

void OnLogReopenRequest()
{
    fReopenLogFile = true;
}

void Shutdown()
{
    RequestShutdown();
    LogFormatted("Shutdown : In progress...\n");
    static CRecursiveMutex cs_shutdownRun;
    TRY_LOCK(cs_shutdownRun, lockShutdown);
    if (!lockShutdown)
        return;

    NameCurrentThread("Pelmora-shutoff");
    mempool.AddUpdateCount(1);
    StopRpcServer();
    // No command can start a miner now; none may outlive the wallet, pool or chain.
    StopBlockProduction();
    ReleaseRpcMiningKey();
    if (pwalletMain)
        dbEnvMain.Flush(false);

    // A process that never held the data directory's lock has loaded nothing of its own: writing
    // the network files or the masternode cache, or deleting the pid file, would clobber those of
    // the instance that holds it.
    const bool fOwnsDataDir = HoldsDataDirectoryLock();
    if (fOwnsDataDir)
        StopNode();
    ShutdownMasternodeSigners();
    UninstallServices();
    if (fOwnsDataDir)
        ShutdownSaveMasternodeCache();

    {
        LOCK(cs_main);
        if (pwalletMain)
            ShutdownStoreWalletLocator();
    }
    if (pwalletMain)
        dbEnvMain.Flush(true);

    if (fOwnsDataDir)
        boost::filesystem::remove(ResolvePidFilePath());
    ShutdownDeleteMainWallet();

    pVerifyContextHandle.reset();
    StopKeySigningContext();
    LogFormatted("Shutdown : done\n");
}
