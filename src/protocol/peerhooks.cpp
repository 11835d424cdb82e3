/*
 * Defines the two service slots and their do-nothing defaults; the defaults stand first because
 * the slots take them at construction.
 */
#include "protocol/peerhooks.h"

namespace {

CPeerMessageHooks defaultHooks;
CGuiShellServices defaultShell;

}  // namespace

CInstalledService<CPeerMessageHooks> g_peerMessageHooks{defaultHooks};
CInstalledService<CGuiShellServices> g_guiShellServices{defaultShell};

bool CPeerMessageHooks::HaveItem(const CInv&) const
{
    return false;
}
bool CPeerMessageHooks::ServeItem(CNode*, const CInv&) const
{
    return false;
}

void CGuiShellServices::AlertChanged(const uint256&, ChangeType) {}
