// The network commands: connection count, peer details, ping requests, the added-node list and
// the traffic totals. getconnectioncount, getpeerinfo and ping run under cs_main (the dispatch
// takes it) and take cs_vNodes themselves; addnode, getaddednodeinfo and getnettotals run
// without cs_main and never hold cs_vAddedNodes and cs_vNodes at once.
#pragma once

#include "rpc/jsonvalue.h"

CJsonValue RpcGetConnectionCount(const JsonArray& params, bool fHelp);
CJsonValue RpcGetPeerInfo(const JsonArray& params, bool fHelp);
CJsonValue RpcPing(const JsonArray& params, bool fHelp);
CJsonValue RpcAddNode(const JsonArray& params, bool fHelp);
CJsonValue RpcGetAddedNodeInfo(const JsonArray& params, bool fHelp);
CJsonValue RpcGetNetTotals(const JsonArray& params, bool fHelp);

// Adds the rows above to the command table; before the server starts.
void RegisterNetRpcCommands();
