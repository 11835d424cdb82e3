#include "rpc/rpcregister.h"

#include "rpc/rpcalert.h"
#include "rpc/rpcbans.h"
#include "rpc/rpcchaincommands.h"
#include "rpc/rpcnet.h"
#include "rpc/rpcnodeinfo.h"

void RegisterNodeRpcCommands()
{
    RegisterNodeInfoRpcCommands();
    RegisterNetRpcCommands();
    RegisterBanRpcCommands();
    RegisterAlertRpcCommands();
    RegisterChainRpcCommands();
}
