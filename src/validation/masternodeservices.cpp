#include "validation/masternodeservices.h"

std::atomic<bool> fLiteMode{false};

bool CMasternodeServices::PayeeForBlock(int, CScript&, CTxIn&) const
{
    return false;
}

bool CMasternodeServices::CurrentWinnerKey(int, int64_t, int, CPubKey&) const
{
    return false;
}

bool CMasternodeServices::SetLastPaid(const CTxIn&, int64_t)
{
    return false;
}

bool CMasternodeServices::ProcessBlock(int)
{
    return false;
}

void CMasternodeServices::CheckMixingTimeout() {}

void CMasternodeServices::MixingNewBlock() {}

namespace {

CMasternodeServices defaultServices;
std::atomic<CMasternodeServices*> pInstalled{nullptr};

}  // namespace

CMasternodeServices& GetMasternodeServices()
{
    CMasternodeServices* p = pInstalled.load();
    return p ? *p : defaultServices;
}

void SetMasternodeServices(CMasternodeServices* pservices)
{
    pInstalled = pservices;
}
