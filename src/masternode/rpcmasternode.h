// The "masternode" command: its nineteen sub-command words, the pass-phrase step of the start
// and stop words, and the sub-commands that look at the masternode network (count, current,
// list, winners, enforce, connect, vote, vote-many). Runs on an RPC worker (or the GUI console)
// with cs_main and the main wallet's cs_wallet held by the dispatcher; relaying takes cs_vNodes
// after them, never while the list's cs is held.
#pragma once

#include <string>

#include "rpc/jsonvalue.h"

CJsonValue RpcMasternode(const JsonArray& params, bool fHelp);

// The network sub-commands; the word is one of the eight they answer.
CJsonValue RpcMasternodeNetworkWord(const std::string& strCommand, const JsonArray& params);

// The payment enforcement time "enforce" answers.
static constexpr unsigned long long MASTERNODE_PAYMENT_ENFORCEMENT_TIME = 4085657524ULL;
