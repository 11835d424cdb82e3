// The node services a benchmark hands the RPC commands: one wallet as the main wallet, the
// process's cs_main, no warnings, and no shutdown.
#pragma once

#include "chain/blockindex.h"
#include "rpc/rpcservices.h"
#include "wallet/wallet.h"

#include <string>

class CBenchWalletServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return ::cs_main; }
    CRecursiveMutex* MainWalletLock() override { return &pwallet->cs_wallet; }
    CWallet* MainWallet() override { return pwallet; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}
    CWallet* pwallet = nullptr;
};
