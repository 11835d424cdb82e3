// The node information commands: getinfo, validateaddress, validatepubkey and verifymessage,
// and the block difficulty they and the mining commands report. Handlers run on RPC workers
// under cs_main, taken by the dispatch.
#pragma once

#include "rpc/jsonvalue.h"

class CBlockIndexEntry;

// The text a signed message is hashed behind, so a signature over it is never a transaction's.
extern const char* const SignedMessagePrefix;

// 65535 / the entry's target mantissa, scaled by 256 per step of the exponent from 29. Null means
// the last proof-of-work block of the best chain, 1.0 when there is no best block. A zero
// mantissa (no valid target) gives 0. Caller holds cs_main.
[[nodiscard]] double GetBlockDifficulty(const CBlockIndexEntry* pentry);

CJsonValue RpcGetInfo(const JsonArray& params, bool fHelp);
CJsonValue RpcValidateAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcValidatePubKey(const JsonArray& params, bool fHelp);
CJsonValue RpcVerifyMessage(const JsonArray& params, bool fHelp);

// Adds the rows above to the command table; before the server starts.
void RegisterNodeInfoRpcCommands();
