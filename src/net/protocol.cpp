/*
 * Builds and checks message headers, maps inventory types to names and back, and sets the defaults
 * of peer addresses. A header made for sending copies the current network's message start, and
 * IsValid compares a header against the same bytes, so one from another network fails. The
 * inventory methods share one name table, with HasKnownType as the bounds check before it is
 * indexed.
 */
#include "net/protocol.h"

#include <cstring>
#include <stdexcept>

#include "chain/chainparams.h"
#include "util/format.h"
#include "util/logging.h"

namespace {

// Indexed by type; a type is known when it lies in 1-14.
const char* const ppszTypeName[] = {
    "ERROR",           "tx",           "block",   "filtered block",
    "tx lock request", "tx lock vote", "spork",   "masternode winner",
    "unknown",         "vmtx",         "unknown", "unknown",
    "unknown",         "unknown",      "unknown",
};
constexpr int INV_TYPE_COUNT = sizeof(ppszTypeName) / sizeof(ppszTypeName[0]);
static_assert(INV_TYPE_COUNT == 15, "the inventory name table has 15 entries");

}  // namespace

CMessageHeader::CMessageHeader()
{
    std::memcpy(pchMessageStart, GetCurrentParams().MessageStart(), MESSAGE_START_SIZE);
    std::memset(pchCommand, 0, sizeof(pchCommand));
    // The command begins with a NUL, so this nonzero second byte breaks the padding rule in
    // IsValid.
    pchCommand[1] = 1;
    nMessageSize = 0xFFFFFFFF;
    nChecksum = 0;
}

CMessageHeader::CMessageHeader(const char* pszCommand, uint32_t nMessageSizeIn)
{
    std::memcpy(pchMessageStart, GetCurrentParams().MessageStart(), MESSAGE_START_SIZE);
    std::memset(pchCommand, 0, sizeof(pchCommand));
    // A name of exactly 12 characters fills the field and leaves no terminating NUL, which is why
    // CommandName bounds its length too.
    std::memcpy(pchCommand, pszCommand, strnlen(pszCommand, COMMAND_SIZE));
    nMessageSize = nMessageSizeIn;
    nChecksum = 0;
}

std::string CMessageHeader::CommandName() const
{
    return std::string(pchCommand, strnlen(pchCommand, COMMAND_SIZE));
}

bool CMessageHeader::IsValid() const
{
    if (std::memcmp(pchMessageStart, GetCurrentParams().MessageStart(), MESSAGE_START_SIZE) != 0)
        return false;

    // For "tx" the two letters pass as printable, then the inner loop requires the other ten bytes
    // to be NUL; "tx", NUL, "a" is rejected.
    for (const char* p1 = pchCommand; p1 < pchCommand + COMMAND_SIZE; p1++) {
        if (*p1 == 0) {
            // Only NUL padding may follow the name.
            for (; p1 < pchCommand + COMMAND_SIZE; p1++) {
                if (*p1 != 0)
                    return false;
            }
        } else if (*p1 < ' ' || *p1 > 0x7E) {
            return false;
        }
    }

    if (nMessageSize > MAX_SIZE) {
        LogFormatted("CMessageHeader::IsValid() : (%s, %u bytes) nMessageSize > MAX_SIZE\n",
                     CommandName(), nMessageSize);
        return false;
    }
    return true;
}

CInv::CInv() : type(0) {}

CInv::CInv(int typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn) {}

CInv::CInv(const std::string& strType, const uint256& hashIn) : hash(hashIn)
{
    // Starting at 1 keeps "ERROR" from matching; "unknown" stands in several places and gives 8,
    // the first.
    for (int i = 1; i < INV_TYPE_COUNT; i++) {
        if (strType == ppszTypeName[i]) {
            type = i;
            return;
        }
    }
    throw std::out_of_range(
        FormatString("CInv::CInv(string, uint256) : unknown type '%s'", strType));
}

bool CInv::HasKnownType() const
{
    // Types 8 and 10 to 14 pass although their name is "unknown"; 0, 15 and negative numbers do
    // not.
    return type >= 1 && type < INV_TYPE_COUNT;
}

std::string CInv::GetCommand() const
{
    if (!HasKnownType())
        throw std::out_of_range(FormatString("CInv::GetCommand() : type=%d unknown type", type));
    return ppszTypeName[type];
}

std::string CInv::ToString() const
{
    // Peers choose the type, so an unknown one is printed by number rather than thrown.
    if (!HasKnownType())
        return FormatString("unknown(%d) %s", type, hash.GetHexString());
    return FormatString("%s %s", GetCommand(), hash.GetHexString());
}

CPeerAddress::CPeerAddress() : CService()
{
    Init();
}

CPeerAddress::CPeerAddress(const CService& addr, uint64_t nServiceBitsIn) : CService(addr)
{
    Init();
    // Must follow Init, which would put DEFAULT_SERVICES back.
    nServiceBits = nServiceBitsIn;
}

void CPeerAddress::Init()
{
    nServiceBits = DEFAULT_SERVICES;
    nTime = DEFAULT_TIME;
    nLastAttemptTime = 0;
}
