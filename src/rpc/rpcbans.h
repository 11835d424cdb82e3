// The ban list commands: setban, listbanned and clearbanned. They run on RPC workers under
// cs_main (taken by the dispatch); the ban map is touched only through its own functions under
// cs_setBanned, and the disconnects take cs_vNodes.
#pragma once

#include "rpc/jsonvalue.h"

CJsonValue RpcSetBan(const JsonArray& params, bool fHelp);
CJsonValue RpcListBanned(const JsonArray& params, bool fHelp);
CJsonValue RpcClearBanned(const JsonArray& params, bool fHelp);

// Adds the rows above to the command table; before the server starts.
void RegisterBanRpcCommands();
