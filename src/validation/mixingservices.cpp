/*
 * Inert answers for the mixing and lock questions: the lookups give false or 0 and leave their
 * output arguments untouched, so a caller must test the result before it reads them.
 */
#include "validation/mixingservices.h"

std::atomic<bool> fLiteMode{false};
std::atomic<bool> fEnableSwiftlock{true};
std::atomic<int32_t> nSwiftlockDepth{10};

namespace {

// Defined ahead of g_mixingServices, which is built from it: within one file such objects are
// constructed in the order of their definitions.
CMixingServices defaultServices;

}  // namespace

CInstalledService<CMixingServices> g_mixingServices{defaultServices};

bool CMixingServices::FindLockedInput(const COutPoint&, uint256&) const
{
    return false;
}

bool CMixingServices::FindTransactionLock(const uint256&, int&, int64_t&) const
{
    return false;
}

bool CMixingServices::IsMixingBroadcast(const uint256&) const
{
    return false;
}

void CMixingServices::CheckMixingTimeout() {}

void CMixingServices::MixingNewBlock() {}

int CMixingServices::CompletedLockCount() const
{
    return 0;
}

void CMixingServices::EnterLockRequest(const CTransaction&) {}
