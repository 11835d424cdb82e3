// The node information commands: getinfo, validateaddress, validatepubkey and verifymessage,
// and the block difficulty they and the mining commands report. Handlers run on RPC workers
// under cs_main, taken by the dispatch.
#pragma once

#include "rpc/jsonvalue.h"

CJsonValue RpcGetInfo(const JsonArray& params, bool fHelp);
CJsonValue RpcValidateAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcValidatePubKey(const JsonArray& params, bool fHelp);
CJsonValue RpcVerifyMessage(const JsonArray& params, bool fHelp);

// Adds the rows above to the command table; before the server starts.
void RegisterNodeInfoRpcCommands();
