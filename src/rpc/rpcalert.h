// The alert sending command: signs an alert with the alert key given by the caller, hands it to
// the node's own alert processing and relays it to the peers. Runs on an RPC worker under
// cs_main (taken by the dispatch); takes cs_vNodes for the relay.
#pragma once

#include "rpc/jsonvalue.h"

CJsonValue RpcSendAlert(const JsonArray& params, bool fHelp);

// Adds the row above to the command table; before the server starts.
void RegisterAlertRpcCommands();
