/*
 * Answers spork questions from two sources in turn: the signed spork that StoredSpork finds, then
 * the default in the built-in table. SporkIsOn and SporkValueOf reach StoredSpork by a virtual
 * call, so an installed class that overrides just that lookup changes both answers. The name
 * lookups read the table alone, while the free SporkIsOn and SporkValueOf go to whatever
 * g_sporkServices holds at the time of the call.
 */
#include "validation/sporkservices.h"

#include "crypto/hash.h"
#include "util/amount.h"
#include "util/clientversion.h"
#include "util/logging.h"
#include "util/streams.h"
#include "util/time.h"

#include <limits>

namespace {

// An identifier without a row has the name "Unknown" and, with nothing stored, reads as off with
// the value -1. Defaults that are plain numbers, such as the 1000 of SPORK_5_MAX_VALUE, also count
// as on in SporkIsOn, since they lie far below the current time; their meaning comes through
// SporkValueOf.
struct SporkTableRow
{
    int nSporkID;
    const char* pszName;
    int64_t nDefault;
};

// Most values are times: on once they lie in the past.
constexpr SporkTableRow vSporkTable[] = {
    {SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT, "SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT",
     2428537599},
    {SPORK_2_SWIFTLOCK, "SPORK_2_SWIFTLOCK", 978307200},
    {SPORK_3_SWIFTLOCK_BLOCK_FILTERING, "SPORK_3_SWIFTLOCK_BLOCK_FILTERING", 978307200},
    {SPORK_5_MAX_VALUE, "SPORK_5_MAX_VALUE", 1000},
    {SPORK_6_REPLAY_BLOCKS, "SPORK_6_REPLAY_BLOCKS", 0},
    {SPORK_7_MASTERNODE_SCANNING, "SPORK_7_MASTERNODE_SCANNING", 10006},
    {SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT",
     SPORK_OFF_TIME},
    {SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT",
     SPORK_OFF_TIME},
    {SPORK_10_MASTERNODE_PAY_UPDATED_NODES, "SPORK_10_MASTERNODE_PAY_UPDATED_NODES",
     SPORK_OFF_TIME},
    {SPORK_11_RESET_BUDGET, "SPORK_11_RESET_BUDGET", 0},
    {SPORK_12_RECONSIDER_BLOCKS, "SPORK_12_RECONSIDER_BLOCKS", 0},
    {SPORK_13_ENABLE_SUPERBLOCKS, "SPORK_13_ENABLE_SUPERBLOCKS", SPORK_OFF_TIME},
};

const SporkTableRow* FindRow(int nSporkID)
{
    for (const SporkTableRow& row : vSporkTable)
        if (row.nSporkID == nSporkID)
            return &row;
    return nullptr;
}

CSporkServices defaultServices;

}  // namespace

CInstalledService<CSporkServices> g_sporkServices{defaultServices};

uint256 CSignedSpork::GetHash() const
{
    CDataStream ss(SerTypeHash, ProtocolVersion);
    // Hashes 20 bytes: 4 for the identifier and 8 each for value and time. Another order or width
    // would give the same spork a different id.
    ss << nSporkID << nValue << nTimeSigned;
    return DoubleSha256(ss.begin(), ss.end());
}

std::string CSignedSpork::SignedText() const
{
    // Identifier 10001, value 0 and time 1500000000 give "1000101500000000". Signer and verifier
    // must build the same text, so its form cannot change on one side alone.
    return std::to_string(nSporkID) + std::to_string(nValue) + std::to_string(nTimeSigned);
}

bool CSporkServices::StoredSpork(int, CSignedSpork&) const
{
    return false;
}

bool CSporkServices::SporkIsOn(int nSporkID) const
{
    // Starts as off, so an identifier found in neither place ends as false.
    int64_t nValue = SPORK_OFF_TIME;
    CSignedSpork spork;
    if (StoredSpork(nSporkID, spork)) {
        // Taken as it stands, -1 would lie before the current time and read as on. SporkValueOf
        // hands the same -1 out unchanged.
        nValue = spork.nValue == -1 ? SPORK_OFF_TIME : spork.nValue;
    } else if (const SporkTableRow* row = FindRow(nSporkID)) {
        nValue = row->nDefault;
    } else {
        LogFormatted("GetSpork::Unknown Spork %d\n", nSporkID);
    }
    // A value equal to the current second is not yet on. The clock is read on every call, so a
    // spork with a future time switches on without any new message.
    return nValue < GetUnixTime();
}

int64_t CSporkServices::SporkValueOf(int nSporkID) const
{
    CSignedSpork spork;
    if (StoredSpork(nSporkID, spork))
        return spork.nValue;
    if (const SporkTableRow* row = FindRow(nSporkID))
        return row->nDefault;
    LogFormatted("GetSpork::Unknown Spork %d\n", nSporkID);
    return -1;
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
    for (const SporkTableRow& row : vSporkTable)
        if (strName == row.pszName)
            return row.nSporkID;
    return -1;
}

std::string SporkNameFromId(int nSporkID)
{
    const SporkTableRow* row = FindRow(nSporkID);
    return row ? row->pszName : "Unknown";
}

bool SporkIsOn(int nSporkID)
{
    return g_sporkServices.Get().SporkIsOn(nSporkID);
}

int64_t SporkValueOf(int nSporkID)
{
    return g_sporkServices.Get().SporkValueOf(nSporkID);
}

int64_t SwiftlockValueLimit(int64_t nMaxCoins)
{
    // Multiplied only where the product is defined.
    if (nMaxCoins > std::numeric_limits<int64_t>::max() / COIN)
        return std::numeric_limits<int64_t>::max();
    // Both divisions round toward zero, so a value that passes the two tests gives a product
    // within the 64-bit range; signed overflow would be undefined.
    if (nMaxCoins < std::numeric_limits<int64_t>::min() / COIN)
        return std::numeric_limits<int64_t>::min();
    return nMaxCoins * COIN;
}
