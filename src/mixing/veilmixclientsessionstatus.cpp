// The pool's synced gate, its status line and the collateral address.
#include "mixing/veilmixclientsession.h"

#include "chain/base58check.h"
#include "masternode/chainsync.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/uisignals.h"

namespace {

// A longer pause between two calls means the node slept or lost its peers: start afresh.
constexpr int64_t SYNC_CALL_GAP = 3600;

// The animation's dots: "." up to the first bound, ".." up to the second, else "...".
const char* Dots(int m, int nOne, int nTwo)
{
    if (m <= nOne)
        return ".";
    if (m <= nTwo)
        return "..";
    return "...";
}

// The two-step form: "." up to the bound, else "..".
const char* ShortDots(int m, int nOne)
{
    return m <= nOne ? "." : "..";
}

}  // namespace

// Records the time of this call and starts afresh after a gap of more than an hour; exactly 3600
// seconds still passes. PrepareToJoin calls it with cs_veilmix held and StatusText without, so
// whatever is added here must work both ways.
bool CVeilmixClientSession::IsChainSynced()
{
    const int64_t nNow = context.NowSeconds();
    // Stores the new time and fetches the old one together. A value of 0 means there was no
    // earlier call, so the first one never resets.
    const int64_t nLast = nLastSyncCallTime.exchange(nNow);
    // A gap this long (a suspended machine, a stalled thread) says nothing of the tip now.
    if (nLast != 0 && nNow - nLast > SYNC_CALL_GAP) {
        Reset();
        // The remembered result is dropped before the question is put again below, so the answer
        // reflects the present chain.
        ForgetChainSynced();
    }
    return context.IsChainSynced();
}

// Builds the status line, and each call also moves the animation on, so its pace follows how often
// the caller asks.
std::string CVeilmixClientSession::StatusText()
{
    // Steps of 10 modulo 70 give seven frames, 0 to 60. In the queue state, 0 to 30 show one dot,
    // 40 and 50 two, and 60 three.
    const int m = (nStatusAnimation += 10) % 70;
    const bool fSynced = IsChainSynced();
    LOCK(cs_veilmix);
    // While the spacing runs or the chain is not synced, the last message of the automatic mixer
    // says more than the pool's state.
    if (context.BestHeight() - nLastSuccessHeight < nMinSuccessSpacing || !fSynced)
        return autoMixResult;
    const int nUsers = context.ParticipantCount();
    switch (state) {
        case POOL_STATE_IDLE:
            return TranslateString("Veilmix is idle.");
        case POOL_STATE_QUEUE:
            return FormatString(TranslateString("Submitted to masternode, waiting in queue %s"),
                                Dots(m, 30, 50));
        case POOL_STATE_ACCEPTING_ENTRIES:
            if (entriesCount == 0) {
                // Restarts the cycle, so the first call that sees an entry begins at frame 10 with
                // the plain count.
                nStatusAnimation = 0;
                return autoMixResult;
            }
            if (nLastEntryAccepted == 1)
                return TranslateString("Veilmix request complete:") + " " +
                       TranslateString("Your transaction was accepted into the pool!");
            // Frames 0 to 40 show the count alone; 50 and 60 switch to the waiting text with one
            // dot and then two.
            if (m <= 40)
                return FormatString(
                    TranslateString("Submitted following entries to masternode: %u / %d"),
                    entriesCount, nUsers);
            return FormatString(
                TranslateString("Submitted to masternode, waiting for more entries ( %u / %d ) %s"),
                entriesCount, nUsers, ShortDots(m, 50));
        case POOL_STATE_FINALIZE_TRANSACTION:
            return TranslateString("Finalizing transaction.");
        case POOL_STATE_SIGNING:
            if (m <= 40)
                return TranslateString("Found enough users, signing ...");
            return FormatString(TranslateString("Found enough users, signing ( waiting %s )"),
                                ShortDots(m, 50));
        case POOL_STATE_TRANSMISSION:
            return TranslateString("Transmitting final transaction.");
        case POOL_STATE_ERROR:
            return TranslateString("Veilmix request incomplete:") + " " + lastSessionMessage + " " +
                   TranslateString("Will retry...");
        case POOL_STATE_SUCCESS:
            return TranslateString("Veilmix request complete:") + " " + lastSessionMessage;
        default:
            return FormatString(TranslateString("Unknown state: id = %u"), state);
    }
}

// The text is parsed before the lock is taken, and an invalid address leaves the previous script
// in place.
bool CVeilmixClientSession::SetCollateralAddress(const std::string& strAddress)
{
    CBase58Address address;
    if (!address.ParseText(strAddress)) {
        LogFormatted("CVeilmixPool::SetCollateralAddress - Invalid VeilMix collateral address\n");
        return false;
    }
    LOCK(cs_veilmix);
    collateralScript = BuildScriptForDestination(address.GetDestination());
    return true;
}

// Locked because StatusText and PrepareToJoin compare against this value under the same lock. A
// spacing of 0 allows another run at the height of the last success.
void CVeilmixClientSession::SetMinSuccessSpacing(int32_t nBlocks)
{
    LOCK(cs_veilmix);
    nMinSuccessSpacing = nBlocks;
}

int32_t CVeilmixClientSession::MinSuccessSpacing() const
{
    LOCK(cs_veilmix);
    return nMinSuccessSpacing;
}
