#include "validation/sporkservices.h"

#include <iterator>

namespace {

struct SporkName
{
    int nSporkID;
    const char* pszName;
};

constexpr SporkName vSporkNames[] = {
    {SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT, "SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT"},
    {SPORK_2_SWIFTLOCK, "SPORK_2_SWIFTLOCK"},
    {SPORK_3_SWIFTLOCK_BLOCK_FILTERING, "SPORK_3_SWIFTLOCK_BLOCK_FILTERING"},
    {SPORK_5_MAX_VALUE, "SPORK_5_MAX_VALUE"},
    {SPORK_6_REPLAY_BLOCKS, "SPORK_6_REPLAY_BLOCKS"},
    {SPORK_7_MASTERNODE_SCANNING, "SPORK_7_MASTERNODE_SCANNING"},
    {SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"},
    {SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT"},
    {SPORK_10_MASTERNODE_PAY_UPDATED_NODES, "SPORK_10_MASTERNODE_PAY_UPDATED_NODES"},
    {SPORK_11_RESET_BUDGET, "SPORK_11_RESET_BUDGET"},
    {SPORK_12_RECONSIDER_BLOCKS, "SPORK_12_RECONSIDER_BLOCKS"},
    {SPORK_13_ENABLE_SUPERBLOCKS, "SPORK_13_ENABLE_SUPERBLOCKS"},
};

CSporkServices defaultServices;

}  // namespace

CInstalledService<CSporkServices> g_sporkServices{defaultServices};

bool CSporkServices::SporkIsOn(int nSporkID) const
{
    return nSporkID == SPORK_2_SWIFTLOCK || nSporkID == SPORK_3_SWIFTLOCK_BLOCK_FILTERING;
}

std::map<int, CSignedSpork> CSporkServices::ActiveSporks() const
{
    return {};
}

bool CSporkServices::BroadcastSpork(int, int64_t)
{
    return false;
}

int SporkIdFromName(const std::string& strName)
{
    for (const SporkName& entry : vSporkNames)
        if (strName == entry.pszName)
            return entry.nSporkID;
    return -1;
}

std::string SporkNameFromId(int nSporkID)
{
    for (const SporkName& entry : vSporkNames)
        if (entry.nSporkID == nSporkID)
            return entry.pszName;
    return "Unknown";
}
