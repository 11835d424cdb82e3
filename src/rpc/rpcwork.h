// The commands that serve outside proof-of-work miners: getwork, getworkex and getblocktemplate,
// with the caches of the blocks handed out. The caches have no lock of their own: only these
// handlers touch them, and the dispatch runs them under cs_main.
#pragma once

#include "rpc/jsonvalue.h"

#include <cstddef>

// At most this many handed-out versions stay submittable per cache, and at most this many
// built blocks are kept; beyond either, the oldest go (a request for work may come at any rate).
constexpr size_t MAX_WORK_VERSIONS = 4096;
constexpr size_t MAX_WORK_BLOCKS = 16;

CJsonValue RpcGetWork(const JsonArray& params, bool fHelp);
CJsonValue RpcGetWorkEx(const JsonArray& params, bool fHelp);
CJsonValue RpcGetBlockTemplate(const JsonArray& params, bool fHelp);
