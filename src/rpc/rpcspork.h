// The "spork" command: lists the signed sporks the node holds, or signs and broadcasts a new
// value through the spork services. Runs on an RPC worker under cs_main (the dispatch takes
// it); the spork store is read as a copy taken under its own lock.
#pragma once

#include "rpc/jsonvalue.h"

CJsonValue RpcSpork(const JsonArray& params, bool fHelp);

// Adds the row above to the command table; before the server starts.
void RegisterSporkRpcCommands();
