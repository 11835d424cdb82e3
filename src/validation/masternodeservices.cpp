/*
 * Every call answers false and leaves its output arguments untouched; the default object is
 * defined ahead of the global holder built from it, so it exists first.
 */
#include "validation/masternodeservices.h"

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

namespace {

CMasternodeServices defaultServices;

}  // namespace

CInstalledService<CMasternodeServices> g_masternodeServices{defaultServices};
