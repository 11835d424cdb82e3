// A stand-in for the node behind the RPC dispatch: a cs_main and a wallet lock of its own, a
// switchable wallet and warning, and a count of shutdown requests.
#pragma once

#include "rpc/rpcservices.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CTestNodeServices : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return csMain; }
    CRecursiveMutex* MainWalletLock() override { return fWallet ? &csWallet : nullptr; }
    std::string GetWarnings(const std::string& strFor) override
    {
        std::lock_guard<std::mutex> lock(cs);
        return strFor == "rpc" ? strWarning : std::string();
    }
    void RequestShutdown() override
    {
        nShutdownRequests++;
        if (onShutdown)
            onShutdown();
    }

    void SetWarning(const std::string& str)
    {
        std::lock_guard<std::mutex> lock(cs);
        strWarning = str;
    }

    CRecursiveMutex csMain;
    CRecursiveMutex csWallet;
    std::atomic<bool> fWallet{false};
    std::atomic<int> nShutdownRequests{0};
    // Set before the server starts: what a shutdown request does beyond being counted.
    std::function<void()> onShutdown;

private:
    std::mutex cs;
    std::string strWarning;
};

// Installs the stand-in for one test.
class CScopedTestNodeServices : public CTestNodeServices
{
public:
    CScopedTestNodeServices() { g_rpcNodeServices.Install(this); }
    ~CScopedTestNodeServices() override { g_rpcNodeServices.Install(nullptr); }
};
