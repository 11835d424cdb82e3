/*
 * Keeps the process's bans in one map from address range to record, beside a flag that says the
 * map may differ from banlist.dat. Single addresses become one-address ranges, so bans and unbans
 * share one path through the subnet functions. Expired records stay in the map until a sweep, so
 * both ban tests compare the record's end with the clock. Saving and loading work on a separate
 * copy of the map, which keeps file I/O outside the lock.
 */
#include "net/bans.h"

#include "net/addrdb.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/time.h"

CRecursiveMutex cs_setBanned;

namespace {
BanMap setBanned GUARDED_BY(cs_setBanned);
bool fBanListDirty GUARDED_BY(cs_setBanned) = false;

CSubnet SingleAddressSubnet(const CNetAddr& addr)
{
    return CSubnet(addr.ToString() + (addr.IsIPv4Mapped() ? "/32" : "/128"), false);
}
}  // namespace

std::string CBanRecord::BanReasonText() const
{
    switch (nBanReason) {
        case BAN_REASON_MISBEHAVING:
            return "node misbehabing";
        case BAN_REASON_MANUAL:
            return "manually added";
        default:
            return "unknown";
    }
}

void BanSubnet(const CSubnet& subnet, BanReason reason, int64_t nBanTime, bool fAbsolute)
{
    const int64_t nNow = GetUnixTime();
    CBanRecord record(nNow, 0, reason);
    // The option is a length, so fAbsolute is dropped: at time 1000 with 86400 the ban ends at
    // 87400, not at 86400.
    if (nBanTime <= 0) {
        nBanTime = GetOptionInt64("-bantime", DEFAULT_BAN_TIME);
        fAbsolute = false;
    }
    record.nBannedUntil = fAbsolute ? nBanTime : nNow + nBanTime;

    LOCK(cs_setBanned);
    CBanRecord& existing = setBanned[subnet];
    // A range not in the map starts as a default record with end 0, so the new ban replaces it; an
    // equal or later end keeps the old record, reason included.
    if (existing.nBannedUntil < record.nBannedUntil)
        existing = record;
    fBanListDirty = true;
}

void BanAddress(const CNetAddr& addr, BanReason reason, int64_t nBanTime, bool fAbsolute)
{
    BanSubnet(SingleAddressSubnet(addr), reason, nBanTime, fAbsolute);
}

bool UnbanSubnet(const CSubnet& subnet)
{
    LOCK(cs_setBanned);
    if (setBanned.erase(subnet) == 0)
        return false;
    fBanListDirty = true;
    return true;
}

bool UnbanAddress(const CNetAddr& addr)
{
    return UnbanSubnet(SingleAddressSubnet(addr));
}

bool IsBannedAddress(const CNetAddr& addr)
{
    const int64_t nNow = GetUnixTime();
    LOCK(cs_setBanned);
    // Ranges can overlap, so an expired match must not end the search.
    for (const auto& [subnet, record] : setBanned) {
        if (subnet.Contains(addr) && nNow < record.nBannedUntil)
            return true;
    }
    return false;
}

bool IsBannedSubnet(const CSubnet& subnet)
{
    const int64_t nNow = GetUnixTime();
    LOCK(cs_setBanned);
    const auto it = setBanned.find(subnet);
    return it != setBanned.end() && nNow < it->second.nBannedUntil;
}

void ClearBanList()
{
    LOCK(cs_setBanned);
    setBanned.clear();
    fBanListDirty = true;
}

void GetBanMap(BanMap& banMapOut)
{
    LOCK(cs_setBanned);
    banMapOut = setBanned;
}

void SetBanMap(const BanMap& banMapIn)
{
    LOCK(cs_setBanned);
    setBanned = banMapIn;
    fBanListDirty = true;
}

void SweepExpiredBans()
{
    const int64_t nNow = GetUnixTime();
    LOCK(cs_setBanned);
    for (auto it = setBanned.begin(); it != setBanned.end();) {
        // A ban with end 1000 stops holding at 1000 but is removed only from 1001 on.
        if (it->second.nBannedUntil < nNow) {
            it = setBanned.erase(it);
            fBanListDirty = true;
        } else {
            ++it;
        }
    }
}

void SetBanListDirty(bool fDirty)
{
    LOCK(cs_setBanned);
    fBanListDirty = fDirty;
}

bool IsBanListDirty()
{
    LOCK(cs_setBanned);
    return fBanListDirty;
}

void SaveBanList()
{
    const int64_t nStart = GetTimeMilliseconds();
    SweepExpiredBans();
    BanMap banMap;
    GetBanMap(banMap);
    CBanListFile file;
    (void)file.Write(banMap);
    LogPrintWithCategory("net", "Flushed %d banned node ips/subnets to banlist.dat  %dms\n",
                         banMap.size(), GetTimeMilliseconds() - nStart);
}

void LoadBanList()
{
    CBanListFile file;
    BanMap banMap;
    if (!file.Read(banMap))
        LogFormatted("Invalid or missing banlist.dat; recreating\n");
    SetBanMap(banMap);
    // SetBanMap raised the flag; clearing it before the sweep lets the sweep raise it again when
    // it drops a record.
    SetBanListDirty(false);
    SweepExpiredBans();
}
