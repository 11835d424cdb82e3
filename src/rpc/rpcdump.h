// The key import and export commands and the wallet dump writer. Handlers run under the
// dispatch's cs_main and the main wallet's cs_wallet.
#pragma once

#include "chain/blockindex.h"
#include "rpc/jsonvalue.h"
#include "util/threadsafety.h"
#include "wallet/wallet.h"

#include <string>

// The whole dump file of the wallet: header, one line per private key by creation time, footer.
[[nodiscard]] std::string WalletDumpText(CWallet& wallet)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);

CJsonValue RpcDumpPrivKey(const JsonArray& params, bool fHelp);
CJsonValue RpcImportPrivKey(const JsonArray& params, bool fHelp);
CJsonValue RpcImportAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcDumpWallet(const JsonArray& params, bool fHelp);
CJsonValue RpcImportWallet(const JsonArray& params, bool fHelp);
