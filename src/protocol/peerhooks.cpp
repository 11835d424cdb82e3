#include "protocol/peerhooks.h"

#include <atomic>

namespace {

CPeerMessageHooks defaultHooks;
std::atomic<CPeerMessageHooks*> pHooks{nullptr};
CGuiShellServices defaultShell;
std::atomic<CGuiShellServices*> pShell{nullptr};

}  // namespace

void CPeerMessageHooks::HandleMixingMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandleMasternodeMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandlePaymentMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandleSwiftlockMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandleSporkMessages(CNode*, const std::string&, CDataStream&) {}
bool CPeerMessageHooks::HaveItem(const CInv&) const { return false; }
bool CPeerMessageHooks::ServeItem(CNode*, const CInv&) const { return false; }

CPeerMessageHooks& GetPeerMessageHooks()
{
    CPeerMessageHooks* p = pHooks.load();
    return p ? *p : defaultHooks;
}

void SetPeerMessageHooks(CPeerMessageHooks* phooks) { pHooks = phooks; }

void CGuiShellServices::AlertChanged(const uint256&, ChangeType) {}

CGuiShellServices& GetGuiShellServices()
{
    CGuiShellServices* p = pShell.load();
    return p ? *p : defaultShell;
}

void SetGuiShellServices(CGuiShellServices* pservices) { pShell = pservices; }
