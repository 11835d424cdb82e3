// The values of a Veilmix session both roles share: the session states, the verdicts and message
// ids of the mixing messages, the session limits and times, and CVeilmixEntry, one participant's
// submission (plain values; the pool that keeps entries guards them with cs_veilmix).
#pragma once

#include <cstdint>
#include <vector>

#include "primitives/transaction.h"
#include "wallet/walletmixing.h"

// The session states (POOL_STATE_IDLE, _ERROR and _SUCCESS come with the wallet's view).
enum : int32_t
{
    POOL_STATE_QUEUE = 2,
    POOL_STATE_ACCEPTING_ENTRIES = 3,
    POOL_STATE_FINALIZE_TRANSACTION = 4,
    POOL_STATE_SIGNING = 5,
    POOL_STATE_TRANSMISSION = 6,
};

// The verdict a "vmsu" carries.
enum : int32_t
{
    MIX_STATUS_RESET = -1,
    MIX_STATUS_REJECTED = 0,
    MIX_STATUS_ACCEPTED = 1,
};

// The mixing message ids (MessageText gives their texts).
enum : int32_t
{
    MIX_ERR_INPUT_ALREADY_PRESENT = 0,
    MIX_ERR_NO_MATCHING_DENOMINATION,
    MIX_ERR_ENTRIES_FULL,
    MIX_ERR_INCOMPATIBLE_TX,
    MIX_ERR_FEES_TOO_HIGH,
    MIX_ERR_BAD_COLLATERAL,
    MIX_ERR_BAD_INPUT,
    MIX_ERR_BAD_SCRIPT,
    MIX_ERR_BAD_TX,
    MIX_ERR_OVER_MAXIMUM,
    MIX_ERR_NOT_LISTED,
    MIX_ERR_BAD_MODE,
    MIX_ERR_NONSTANDARD_KEY,
    MIX_ERR_NOT_MASTERNODE,
    MIX_ERR_QUEUE_FULL,
    MIX_ERR_TOO_RECENT,
    MIX_ERR_SESSION_INCOMPLETE,
    MIX_ERR_MISSING_INPUT_TX,
    MIX_ERR_BAD_VERSION,
    MIX_MSG_NONE,
    MIX_MSG_SUCCESS,
    MIX_MSG_ENTRIES_ADDED,
};

// Mixing messages from peers below this version are refused or ignored.
static constexpr int MIN_VEILMIX_PROTO_VERSION = 95050;
// Inputs one entry may bring at the most (9999.99 coins).
static constexpr int64_t VEILMIX_POOL_MAX = 999999000000LL;
// The least fee a collateral pays.
static constexpr int64_t VEILMIX_COLLATERAL_FEE = 1000000LL;
// Session, signing and end-of-session times, in milliseconds; a client waits 10 s longer.
static constexpr int64_t VEILMIX_SESSION_TIMEOUT_MS = 30000;
static constexpr int64_t VEILMIX_SIGNING_TIMEOUT_MS = 15000;
static constexpr int64_t VEILMIX_CLIENT_LAG_MS = 10000;
static constexpr int64_t VEILMIX_END_PAUSE_MS = 10000;
// Seconds an entry waits for the session to move on.
static constexpr int64_t VEILMIX_ENTRY_LIFETIME = 30;

class CVeilmixEntryInput : public CTxIn
{
public:
    bool fHasSig = false;
    int32_t nSpareCount = 0;

    CVeilmixEntryInput() = default;
    explicit CVeilmixEntryInput(const CTxIn& txin) : CTxIn(txin) {}
};

class CVeilmixEntryOutput : public CTxOut
{
public:
    int32_t nSpareCount = 0;

    CVeilmixEntryOutput() = default;
    explicit CVeilmixEntryOutput(const CTxOut& txout) : CTxOut(txout) {}
};

// One participant's submission.
class CVeilmixEntry
{
public:
    bool isSet = false;
    std::vector<CVeilmixEntryInput> sev;
    std::vector<CVeilmixEntryOutput> vout;
    int64_t amount = 0;
    CTransaction collateral;
    CTransaction txSpare;
    int64_t addedTime = 0;
    // Masternode: the connection the entry came on.
    int nNodeId = -1;

    // False, changing nothing, when the entry is set already.
    bool Add(const std::vector<CTxIn>& vinIn, int64_t amountIn, const CTransaction& collateralIn,
             const std::vector<CTxOut>& voutIn, int64_t nNow);
    // The entry's outputs as plain outputs.
    [[nodiscard]] std::vector<CTxOut> Outputs() const;
};
