/*
 * Runs the registration function of one command group after another, so that start-up makes a
 * single call and need not know the groups.
 */
#include "rpc/rpcregister.h"

#include "rpc/rpcalert.h"
#include "rpc/rpcbans.h"
#include "rpc/rpcchaincommands.h"
#include "rpc/rpcnet.h"
#include "rpc/rpcnodeinfo.h"
#include "rpc/rpcspork.h"
#include "rpc/rpcwallet.h"

void RegisterNodeRpcCommands()
{
    RegisterNodeInfoRpcCommands();
    RegisterSporkRpcCommands();
    RegisterNetRpcCommands();
    RegisterBanRpcCommands();
    RegisterAlertRpcCommands();
    RegisterChainRpcCommands();
    RegisterWalletRpcCommands();
}
