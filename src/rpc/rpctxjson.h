// The JSON forms of a transaction and of an output script that every RPC command shows: members
// appended in a fixed order to an object the caller owns. Reads the block index for a
// transaction's block, so callers hold cs_main (the dispatch takes it for them).
#pragma once

#include "chain/blockindex.h"
#include "rpc/jsonvalue.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CScript;
class CTransaction;

// "asm", "hex" (only with fIncludeHex), then "reqSigs", "type", "addresses" for a script whose
// destinations can be told, else "type" alone.
void OutputScriptToJson(const CScript& scriptPubKey, CJsonValue& out, bool fIncludeHex);

// "txid", "version", "time", "locktime", "vin", "vout"; with a non-zero block hash "blockhash",
// then, for a block the index knows, "confirmations" (and, on the main chain, the block's "time"
// a second time and "blocktime").
void TransactionToJson(const CTransaction& tx, const uint256& hashBlock, CJsonValue& entry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
