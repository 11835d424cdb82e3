#include "validation/sporkservices.h"

#include <atomic>
#include <iterator>

namespace {

struct SporkName
{
    int nSporkID;
    const char* pszName;
};

// There is no identifier 10003.
constexpr SporkName vSporkNames[] = {
    {10000, "SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT"},
    {10001, "SPORK_2_SWIFTLOCK"},
    {10002, "SPORK_3_SWIFTLOCK_BLOCK_FILTERING"},
    {10004, "SPORK_5_MAX_VALUE"},
    {10005, "SPORK_6_REPLAY_BLOCKS"},
    {10006, "SPORK_7_MASTERNODE_SCANNING"},
    {10007, "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT"},
    {10008, "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT"},
    {10009, "SPORK_10_MASTERNODE_PAY_UPDATED_NODES"},
    {10010, "SPORK_11_RESET_BUDGET"},
    {10011, "SPORK_12_RECONSIDER_BLOCKS"},
    {10012, "SPORK_13_ENABLE_SUPERBLOCKS"},
};

CSporkServices defaultServices;
std::atomic<CSporkServices*> pInstalled{nullptr};

}  // namespace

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

CSporkServices& GetSporkServices()
{
    CSporkServices* p = pInstalled.load();
    return p ? *p : defaultServices;
}

void SetSporkServices(CSporkServices* pservices)
{
    pInstalled = pservices;
}
