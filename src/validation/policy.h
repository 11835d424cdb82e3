// Relay policy: which valid transactions the node admits to its memory pool and passes on
// (standardness of the transaction and of the inputs it spends), the wallet's narration marker,
// priorities and minimum fees. Free functions over plain values, no lock of their own; the
// finality part of CheckRelayPolicy reads the best height under cs_main.
#pragma once

#include <cstdint>
#include <string>

#include "primitives/transaction.h"
#include "util/amount.h"
#include "validation/txcheck.h"

// The largest serialized transaction the policy relays is one byte below this.
static constexpr uint32_t MAX_STANDARD_TX_SIZE = 2000000;
static constexpr size_t MAX_STANDARD_SCRIPTSIG_SIZE = 1650;
// How far a relayed transaction's time may lie ahead of the adjusted network time.
static constexpr int64_t MAX_TX_TIME_AHEAD = 16200;
// Signature operations a redeem script of no known template may hold and still be relayed.
static constexpr unsigned int MAX_P2SH_SIGOPS = 15;
// The base fee, charged per started 1,000 bytes.
static constexpr CAmount MIN_TX_FEE = 100000;
// Outputs below this make a small sent transaction pay the base fee.
static constexpr CAmount SMALL_OUTPUT_THRESHOLD = 1000000;
// The largest narration text the wallet writes in the plain form.
static constexpr size_t MAX_PLAIN_NARRATION_SIZE = 24;

// Which fee rule applies: admission to the pool, or a transaction the wallet sends or prices.
// Any value other than FEE_MODE_SEND follows the relay rule.
enum FeeMode
{
    FEE_MODE_RELAY = 1,
    FEE_MODE_SEND = 2,
};

// The two narration forms the wallet writes into a zero-value output, which the relay policy
// takes as null data although they hold two pushes: the stealth marker with an encrypted
// narration (OP_RETURN <33-byte ephemeral key> OP_RETURN <16, 32 or 48 bytes>) and the plain
// narration (OP_RETURN "np" OP_RETURN <1 to 24 bytes>).
[[nodiscard]] bool IsNarrationMarker(const CScript& script);

// True when the transaction's own shape may be relayed; otherwise false with the reason word.
// On success strReason is left as it was.
[[nodiscard]] bool CheckRelayPolicy(const CTransaction& tx, std::string& strReason);

// The unlocking scripts leave exactly what the spent outputs' templates expect. The inputs must
// be the ones fetched for this transaction.
[[nodiscard]] bool InputsMeetRelayPolicy(const CTransaction& tx, const FetchedInputs& inputs);

// dPriorityInputs (value times age, summed over the inputs) per byte, counting each input's
// unlocking script only up to 110 bytes plus 41 for the rest of it. A size of 0 stands for
// the transaction's own.
[[nodiscard]] double PriorityOf(const CTransaction& tx, double dPriorityInputs,
                                unsigned int nTxSize = 0);

// The fee a transaction of nBytes must pay under the mode's rule.
[[nodiscard]] CAmount MinimumFeeForSize(const CTransaction& tx, unsigned int nBytes,
                                        bool fAllowFree, FeeMode mode);
