// The raw-transaction commands: build, decode, fetch, search, sign and send transactions in their
// serialized form, and decode scripts. Handlers run under cs_main (and the main wallet's lock),
// taken by the dispatch; the look-ups they call take cs_main again, the pool its own lock.
#pragma once

#include "rpc/jsonvalue.h"
#include "rpc/rpctable.h"

CJsonValue RpcGetRawTransaction(const JsonArray& params, bool fHelp);
CJsonValue RpcSearchRawTransactions(const JsonArray& params, bool fHelp);
CJsonValue RpcCreateRawTransaction(const JsonArray& params, bool fHelp);
CJsonValue RpcDecodeRawTransaction(const JsonArray& params, bool fHelp);
CJsonValue RpcDecodeScript(const JsonArray& params, bool fHelp);
CJsonValue RpcSignRawTransaction(const JsonArray& params, bool fHelp);
CJsonValue RpcSendRawTransaction(const JsonArray& params, bool fHelp);
// Needs the main wallet.
CJsonValue RpcListUnspent(const JsonArray& params, bool fHelp);

// The parameters read before the dispatch's locks: addresses, whole new transactions and the
// texts a transaction is signed with.
RpcLockedWork PrepareSearchRawTransactions(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareCreateRawTransaction(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareListUnspent(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareSignRawTransaction(const JsonArray& params, bool fHelp);
