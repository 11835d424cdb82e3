#include "protocol/peerhooks.h"

namespace {

CPeerMessageHooks defaultHooks;
CGuiShellServices defaultShell;

}  // namespace

CInstalledService<CPeerMessageHooks> g_peerMessageHooks{defaultHooks};
CInstalledService<CGuiShellServices> g_guiShellServices{defaultShell};

void CPeerMessageHooks::HandleMixingMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandleMasternodeMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandlePaymentMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandleSwiftlockMessages(CNode*, const std::string&, CDataStream&) {}
void CPeerMessageHooks::HandleSporkMessages(CNode*, const std::string&, CDataStream&) {}
bool CPeerMessageHooks::HaveItem(const CInv&) const { return false; }
bool CPeerMessageHooks::ServeItem(CNode*, const CInv&) const { return false; }

void CGuiShellServices::AlertChanged(const uint256&, ChangeType) {}
