#include "validation/mixingservices.h"

std::atomic<bool> fEnableSwiftlock{true};
std::atomic<int32_t> nSwiftlockDepth{10};

namespace {

CMixingServices defaultServices;
std::atomic<CMixingServices*> pinstalled{&defaultServices};

}  // namespace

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

bool CMixingServices::SporkIsOn(int nSporkId) const
{
    return nSporkId == SPORK_2_SWIFTLOCK || nSporkId == SPORK_3_SWIFTLOCK_BLOCK_FILTERING;
}

int CMixingServices::CompletedLockCount() const
{
    return 0;
}

CMixingServices& GetMixingServices()
{
    return *pinstalled.load();
}

void SetMixingServices(CMixingServices* pservices)
{
    pinstalled.store(pservices ? pservices : &defaultServices);
}
