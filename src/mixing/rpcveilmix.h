// The "veilmix" command: one pass of automatic mixing, a reset of the pool, or a plain payment
// from the main wallet. "auto" and "reset" run before the dispatch takes cs_main and cs_wallet,
// since the pool's lock comes first; the payment runs under them.
#pragma once

#include "script/destination.h"
#include "util/amount.h"

class CWalletTx;

// Pays the amount from the main wallet to the destination, relayed as "tx"; throws the JSON
// error object of the failure. Under cs_main and the wallet's cs_wallet.
void SendMoneyForRpc(const CTxDestination& address, CAmount nValue, CWalletTx& wtxNew);

// Adds "veilmix" to the command table (before the server starts).
void RegisterMixingRpcCommands();
