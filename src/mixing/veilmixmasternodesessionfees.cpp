// The charging of collaterals of participants who hold a session up, and the random charge of a
// completed session.
#include "mixing/veilmixmasternodesession.h"

#include "util/logging.h"
namespace {

// Compares whole transactions, so a collateral counts as used only when some entry carries an
// equal one. With no entries yet it is true for every collateral.
bool MatchesNoEntry(const std::vector<CVeilmixEntry>& entries, const CTransaction& txCollateral)
{
    for (const CVeilmixEntry& entry : entries) {
        if (entry.collateral == txCollateral)
            return false;
    }
    return true;
}

// One unsigned input is enough to make the whole entry an offender, while an entry without inputs
// is not one.
bool HasUnsignedInput(const CVeilmixEntry& entry)
{
    for (const CVeilmixEntryInput& txin : entry.sev) {
        if (!txin.fHasSig)
            return true;
    }
    return false;
}

}  // namespace

void CVeilmixMasternodeSession::ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree,
                                                 const char* pszError)
{
    if (!context.SubmitTransaction(txCollateral, fLimitFree, true, false))
        LogFormatted(pszError);
    context.RelayTransaction(txCollateral);
}

// Works in two passes over the same state: the first counts offences, the second charges the first
// offender found and returns, so a call charges at most one collateral. The random draws between
// them decide whether the second pass is reached. In states other than accepting entries and
// signing, nothing is counted or charged.
void CVeilmixMasternodeSession::ChargeFees()
{
    // A draw of 33 goes on, a draw of 34 ends the call before anything is counted.
    if (context.RandomBelow(100) > 33)
        return;
    const int nParticipants = context.ParticipantCount();
    int nOffences = 0;
    if (state == POOL_STATE_ACCEPTING_ENTRIES) {
        for (const CTransaction& txCollateral : sessionCollaterals) {
            if (MatchesNoEntry(entries, txCollateral)) {
                LogFormatted(
                    "CVeilmixPool::ChargeFees -- found uncooperative node (didn't send "
                    "transaction). Found offence.\n");
                nOffences++;
            }
        }
    }
    if (state == POOL_STATE_SIGNING) {
        for (const CVeilmixEntry& entry : entries) {
            // The unit here is the unsigned input, not the participant: an entry with two unsigned
            // inputs adds 2.
            for (const CVeilmixEntryInput& txin : entry.sev) {
                if (!txin.fHasSig) {
                    LogFormatted(
                        "CVeilmixPool::ChargeFees -- found uncooperative node (didn't "
                        "sign). Found offence\n");
                    nOffences++;
                }
            }
        }
    }
    // With three participants and two offences, a draw of 34 or more lets the offenders off. The
    // draw stands first in the condition, so it is used up even when the offences are few.
    if (context.RandomBelow(100) > 33 && nOffences >= nParticipants - 1)
        return;
    // When everyone offended nobody is charged.
    if (nOffences >= nParticipants)
        return;
    // Below two offences only a draw of 0 stops the charge; from two on, draws of 0 to 50 do.
    const uint32_t nThreshold = nOffences < 2 ? 0 : 50;
    if (context.RandomBelow(100) <= nThreshold)
        return;
    if (state == POOL_STATE_ACCEPTING_ENTRIES) {
        // The search follows the order of sessionCollaterals, so the earliest one without an entry
        // pays.
        for (const CTransaction& txCollateral : sessionCollaterals) {
            if (!MatchesNoEntry(entries, txCollateral))
                continue;
            LogFormatted(
                "CVeilmixPool::ChargeFees -- found uncooperative node (didn't send "
                "transaction). charging fees.\n");
            ChargeCollateral(txCollateral, true,
                             "CVeilmixPool::ChargeFees() : Error: Transaction not valid");
            return;
        }
    }
    if (state == POOL_STATE_SIGNING) {
        for (const CVeilmixEntry& entry : entries) {
            if (!HasUnsignedInput(entry))
                continue;
            LogFormatted(
                "CVeilmixPool::ChargeFees -- found uncooperative node (didn't sign). "
                "charging fees.\n");
            ChargeCollateral(entry.collateral, false,
                             "CVeilmixPool::ChargeFees() : Error: Transaction not valid");
            return;
        }
    }
}

// Each collateral gets its own draw and is charged on 10 or less, so one call may charge several
// participants or none, unlike ChargeFees.
void CVeilmixMasternodeSession::ChargeRandomFees()
{
    for (const CTransaction& txCollateral : sessionCollaterals) {
        if (context.RandomBelow(100) > 10)
            continue;
        LogFormatted("CVeilmixPool::ChargeRandomFees -- charging random fees. %u\n", 0);
        ChargeCollateral(txCollateral, true,
                         "CVeilmixPool::ChargeRandomFees() : Error: Transaction not valid");
    }
}
