// Bans: the process-wide map from banned address ranges to their records, with its dirty flag,
// and the operations that ban, unban, test, sweep and save. cs_setBanned guards the map and the
// flag; it is held only for one map operation (never across file I/O) and nothing else is taken
// under it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/netaddress.h"
#include "util/sync.h"

enum BanReason : uint8_t
{
    BAN_REASON_UNKNOWN = 0,
    BAN_REASON_MISBEHAVING = 1,
    BAN_REASON_MANUAL = 2,
};

// Why and until when one range is banned. 22 bytes in "banlist.dat".
class CBanRecord
{
public:
    static constexpr int32_t CURRENT_VERSION = 1;

    int32_t nVersion = CURRENT_VERSION;
    int64_t nBanCreated = 0;   // seconds since 1970
    int64_t nBannedUntil = 0;  // the ban holds while the time is below this
    uint8_t nBanReason = BAN_REASON_UNKNOWN;

    CBanRecord() = default;
    CBanRecord(int64_t nCreated, int64_t nUntil, BanReason reason)
        : nBanCreated(nCreated), nBannedUntil(nUntil), nBanReason(reason)
    {
    }

    // The text the ban list shows for the reason ("node misbehabing" is the text peers and
    // scripts already match, spelling included).
    [[nodiscard]] std::string BanReasonText() const;

    friend bool operator==(const CBanRecord& a, const CBanRecord& b)
    {
        return a.nVersion == b.nVersion && a.nBanCreated == b.nBanCreated &&
               a.nBannedUntil == b.nBannedUntil && a.nBanReason == b.nBanReason;
    }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nVersion << nBanCreated << nBannedUntil << nBanReason;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nVersion >> nBanCreated >> nBannedUntil >> nBanReason;
    }
};

typedef std::map<CSubnet, CBanRecord> BanMap;

extern CRecursiveMutex cs_setBanned;

constexpr int64_t DEFAULT_BAN_TIME = 24 * 60 * 60;

// Bans the range until nBanTime (fAbsolute) or for nBanTime seconds from now; a time of 0 or
// less means "-bantime" seconds from now. A ban never shortens an existing one.
void BanSubnet(const CSubnet& subnet, BanReason reason, int64_t nBanTime = 0,
               bool fAbsolute = false);
// The same for the single address (/32 or /128).
void BanAddress(const CNetAddr& addr, BanReason reason, int64_t nBanTime = 0,
                bool fAbsolute = false);
// Removes exactly this range; false when it was not banned.
bool UnbanSubnet(const CSubnet& subnet);
bool UnbanAddress(const CNetAddr& addr);
// Some range that holds the address is banned now.
[[nodiscard]] bool IsBannedAddress(const CNetAddr& addr);
// Exactly this range is banned now (an address inside a banned range is not).
[[nodiscard]] bool IsBannedSubnet(const CSubnet& subnet);
void ClearBanList();
void GetBanMap(BanMap& banMapOut);
void SetBanMap(const BanMap& banMapIn);
// Removes the bans whose end has passed.
void SweepExpiredBans();
void SetBanListDirty(bool fDirty = true);
[[nodiscard]] bool IsBanListDirty();
// Sweeps, then writes "banlist.dat" with what is left.
void SaveBanList();
// At start: reads "banlist.dat" into the map (whatever part of it could be read), clears the
// dirty flag and sweeps.
void LoadBanList();
