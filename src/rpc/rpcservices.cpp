#include "rpc/rpcservices.h"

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

CStandInNodeServices standIn;

}  // namespace

CInstalledService<CRpcNodeServices> g_rpcNodeServices{standIn};
