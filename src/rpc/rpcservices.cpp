#include "rpc/rpcservices.h"

#include <atomic>

namespace {

// Until start-up fills it: no wallet, no warnings, its own stand-in for cs_main.
class CStandInNodeServices final : public CRpcNodeServices
{
public:
    CRecursiveMutex& cs_main() override { return mutex; }
    CRecursiveMutex* MainWalletLock() override { return nullptr; }
    std::string GetWarnings(const std::string&) override { return std::string(); }
    void RequestShutdown() override {}

private:
    CRecursiveMutex mutex;
};

CStandInNodeServices& StandIn()
{
    static CStandInNodeServices services;
    return services;
}

std::atomic<CRpcNodeServices*> pInstalled{nullptr};

}  // namespace

CRpcNodeServices& GetRpcNodeServices()
{
    CRpcNodeServices* p = pInstalled.load();
    return p ? *p : StandIn();
}

void SetRpcNodeServices(CRpcNodeServices* pServices)
{
    pInstalled.store(pServices);
}
