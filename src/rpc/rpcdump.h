// The key import and export commands and the wallet dump writer. Handlers run under the
// dispatch's cs_main and the main wallet's cs_wallet.
#pragma once

#include "rpc/jsonvalue.h"

#include <string>

class CWallet;

// The whole dump file of the wallet: header, one line per private key by creation time, footer.
[[nodiscard]] std::string WalletDumpText(CWallet& wallet);

CJsonValue RpcDumpPrivKey(const JsonArray& params, bool fHelp);
CJsonValue RpcImportPrivKey(const JsonArray& params, bool fHelp);
CJsonValue RpcImportAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcDumpWallet(const JsonArray& params, bool fHelp);
CJsonValue RpcImportWallet(const JsonArray& params, bool fHelp);
