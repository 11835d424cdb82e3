// What the chain code and the node commands ask of the spork code, which sits above them: whether
// a spork is on, the sporks accepted or broadcast so far, and the broadcast of a new one; with the
// spork identifiers and their name table. Until that code installs its own answers the defaults
// hold: no signed spork is stored, the built-in values answer, and nothing can be signed (no
// spork key). Start-up installs the answers before the network starts.
// Lock order: cs_main, then the store's own lock, then cs_vNodes. Calls come with or without
// cs_main held, so an implementation takes only its own lock inside them; ActiveSporks hands out
// a copy taken under it, never the live map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/installedservice.h"
#include "util/serialize.h"
#include "util/uint256.h"

static constexpr int SPORK_1_MASTERNODE_PAYMENTS_ENFORCEMENT = 10000;
static constexpr int SPORK_2_SWIFTLOCK = 10001;
static constexpr int SPORK_3_SWIFTLOCK_BLOCK_FILTERING = 10002;
// There is no identifier 10003.
static constexpr int SPORK_5_MAX_VALUE = 10004;
static constexpr int SPORK_6_REPLAY_BLOCKS = 10005;
static constexpr int SPORK_7_MASTERNODE_SCANNING = 10006;
static constexpr int SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT = 10007;
static constexpr int SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT = 10008;
static constexpr int SPORK_10_MASTERNODE_PAY_UPDATED_NODES = 10009;
static constexpr int SPORK_11_RESET_BUDGET = 10010;
static constexpr int SPORK_12_RECONSIDER_BLOCKS = 10011;
static constexpr int SPORK_13_ENABLE_SUPERBLOCKS = 10012;
// The value that means off: 2099-01-01 00:00:00 UTC.
static constexpr int64_t SPORK_OFF_TIME = 4070908800;

// One signed spork as it travels and is stored.
struct CSignedSpork
{
    int32_t nSporkID = 0;
    int64_t nValue = 0;
    int64_t nTimeSigned = 0;
    std::vector<unsigned char> vchSig;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nSporkID << nValue << nTimeSigned << vchSig;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nSporkID >> nValue >> nTimeSigned >> vchSig;
    }
    // The double SHA-256 of identifier, value and time: the signature is not covered.
    [[nodiscard]] uint256 GetHash() const;
    // Identifier, value and time in decimal, joined without separators.
    [[nodiscard]] std::string SignedText() const;
};

class CSporkServices
{
public:
    virtual ~CSporkServices() = default;

    // The stored spork of the identifier; false when none was accepted or broadcast.
    [[nodiscard]] virtual bool StoredSpork(int nSporkID, CSignedSpork& sporkRet) const;
    // The value (a stored -1 and an unknown identifier read as off) lies before the current
    // time. Without a stored spork the table's default answers.
    [[nodiscard]] virtual bool SporkIsOn(int nSporkID) const;
    // The stored value, else the table default; -1 (logged) for an identifier outside the table
    // with nothing stored.
    [[nodiscard]] virtual int64_t SporkValueOf(int nSporkID) const;
    // The sporks accepted or broadcast, one per identifier, ascending by identifier; a copy
    // taken under the store's lock. The defaults are not listed.
    [[nodiscard]] virtual std::map<int, CSignedSpork> ActiveSporks() const;
    // Signs, relays and stores a new value for the identifier; false when signing fails (no
    // spork key is configured), and then nothing is stored or sent.
    virtual bool BroadcastSpork(int nSporkID, int64_t nValue);
};

// The identifier whose table name equals the text exactly, or -1.
[[nodiscard]] int SporkIdFromName(const std::string& strName);
// The table name of the identifier, or "Unknown".
[[nodiscard]] std::string SporkNameFromId(int nSporkID);

// The most an instant-locked transaction may send under a lock-limit spork value of whole coins,
// for the lock check and the wallet's send alike. A value whose amount in units lies above the
// range means no limit (the largest amount); one below it, the smallest amount, so that nothing
// passes, as for any negative value.
[[nodiscard]] int64_t SwiftlockValueLimit(int64_t nMaxCoins);

// The installed answers (the defaults until start-up installs the spork code's).
extern CInstalledService<CSporkServices> g_sporkServices;

// The lookups on the installed store.
[[nodiscard]] bool SporkIsOn(int nSporkID);
[[nodiscard]] int64_t SporkValueOf(int nSporkID);
