// The "masternodelist" command: one member per known masternode, keyed by its collateral
// outpoint, valued by the property the mode names, optionally filtered by a text. Runs on an RPC
// worker with cs_main (and cs_wallet) held by the dispatcher; the list is read as a copy taken
// under its own cs.
#pragma once

#include "rpc/jsonvalue.h"

CJsonValue RpcMasternodeList(const JsonArray& params, bool fHelp);

// Adds the masternode commands to the command table; before the server starts.
void RegisterMasternodeRpcCommands();
