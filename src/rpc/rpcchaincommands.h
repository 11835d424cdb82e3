// The rows of the command table for the chain, raw-transaction and mining commands, with their
// flags, in table order. Start-up registers them once, before the server starts or a console
// opens; afterwards the table is only read.
#pragma once

#include "rpc/rpctable.h"

#include <cstddef>

// The rows, for tests that walk every command.
[[nodiscard]] const CRpcCommandEntry* ChainRpcCommands(size_t& nCount);

// Adds the rows to rpcCommandTable.
void RegisterChainRpcCommands();
