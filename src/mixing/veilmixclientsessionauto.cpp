// Automatic mixing on the client: whether mixing may run, how much still needs it, splitting
// coins and making collateral when they are missing, and joining a masternode (one that
// announced a queue, or one drawn at random). Connections are opened with the pool's lock let go,
// so the message thread never waits on them; a flag keeps a second run out meanwhile.
#include "mixing/veilmixclientsession.h"

#include <algorithm>

#include "masternode/masternodeman.h"
#include "net/node.h"
#include "util/logging.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

namespace {

constexpr int64_t COIN_UNITS = 100000000LL;
constexpr int64_t MIX_MIN_INPUT = 1000000LL;
constexpr int64_t NO_COLLATERAL_MARGIN = 4000000LL;
constexpr int64_t MIX_ONE_GO_MAX = 999999000000LL;
constexpr int64_t UNDENOMINATED_MAX = 999999900000000LL;
// A draw of 0 to 99 has to exceed this to try the announced queues first, so 34 to 99, or 66 draws
// in 100, take that path.
constexpr int QUEUE_PATH_ABOVE = 33;
constexpr int RANDOM_ATTEMPTS = 10;
// Share of the enabled masternodes the list of those tried may reach.
constexpr double USED_SHARE = 0.9;

// Clears the running flag however the run ends.
class CRunGuard
{
public:
    explicit CRunGuard(std::atomic<bool>& fIn) : f(fIn) {}
    ~CRunGuard() { f = false; }
    // A copy would clear the flag when it was destroyed, while the first guard's run was still
    // going.
    CRunGuard(const CRunGuard&) = delete;
    CRunGuard& operator=(const CRunGuard&) = delete;

private:
    std::atomic<bool>& f;
};

}  // namespace

// The floor is 0.01 coin plus five times the last listed denomination. Without a confirmed
// collateral coin, 0.04 coin is added, the size of the collateral output that a split then also
// has to create.
int64_t LowestMixingAmount(bool fOwnsConfirmedCollateral)
{
    const int64_t nLowest = MIX_MIN_INPUT + 5 * vecVeilmixDenominations.back();
    return fOwnsConfirmedCollateral ? nLowest : nLowest + NO_COLLATERAL_MARGIN;
}

// Collects one bit per denomination that some amount equals exactly, then draws one of them
// evenly. Repeats add no weight: amounts matching indexes 0, 2 and 2 give the bits 1 and 4, each
// with an even chance. Returns 0 when nothing matches, which JoinRandomMasternode treats as a
// failure.
int32_t UniformSessionDenomination(const std::vector<int64_t>& vAmounts, CVeilmixContext& context)
{
    std::vector<int32_t> vBits;
    for (const int64_t nAmount : vAmounts) {
        for (size_t k = 0; k < vecVeilmixDenominations.size(); k++) {
            const int32_t nBit = 1 << k;
            if (nAmount == vecVeilmixDenominations[k] &&
                std::find(vBits.begin(), vBits.end(), nBit) == vBits.end())
                vBits.push_back(nBit);
        }
    }
    if (vBits.empty())
        return 0;
    // Sorting makes the result depend on which denominations are present and on the draw, not on
    // the order of the amounts.
    std::sort(vBits.begin(), vBits.end());
    return vBits[context.RandomBelow(static_cast<uint32_t>(vBits.size()))];
}

// One run of the automatic mixer. It returns true when a step was taken, meaning a split or
// collateral payment was committed or a masternode was asked to join, and false when nothing could
// be done this time. PrepareToJoin works under the pool's lock; the two join steps take the lock
// themselves and drop it around each connection.
bool CVeilmixClientSession::DoAutomaticDenominating()
{
    // Decided on copies, before the lock is tried.
    const int32_t nStateNow = nStateCopy;
    if (!context.IsMixingEnabled() || context.IsMasternode() || nStateNow == POOL_STATE_ERROR ||
        nStateNow == POOL_STATE_SUCCESS)
        return false;
    if (nEntriesCopy > 0) {
        TRY_LOCK(cs_veilmix, lockPool);
        if (lockPool)
            autoMixResult = TranslateString("Mixing in progress...");
        return false;
    }
    std::vector<CTxIn> vCoins;
    int64_t nBalanceNeedsAnonymized = 0;
    uint32_t nDraw = 0;
    {
        // A thread holding the lock is busy with the pool: the text is left to it.
        TRY_LOCK(cs_veilmix, lockPool);
        if (!lockPool)
            return false;
        // The exchange tests and claims the flag in one step. When it was already set it belongs
        // to another run, so this return must leave it set.
        if (fAutoMixRunning.exchange(true)) {
            autoMixResult = TranslateString("Lock is already in place.");
            return false;
        }
        // The guard does not exist yet at this point, so an early end has to clear the flag by
        // hand.
        const MixStep step = PrepareToJoin(vCoins, nBalanceNeedsAnonymized, nDraw);
        if (step != MixStep::GO_ON) {
            fAutoMixRunning = false;
            return step == MixStep::TAKEN;
        }
    }
    // Built outside the locked block so that the flag stays set through both join steps, which run
    // partly without the lock.
    const CRunGuard guard(fAutoMixRunning);
    if (nDraw % 100 > QUEUE_PATH_ABOVE) {
        // GO_ON means no announced queue was usable, and the run falls through to a random
        // masternode. TAKEN and FAILED both end it here.
        const MixStep step = JoinFromQueue(nBalanceNeedsAnonymized);
        if (step != MixStep::GO_ON)
            return step == MixStep::TAKEN;
    }
    // A liquidity provider only joins announced queues.
    if (context.LiquidityLevel() != 0)
        return false;
    return JoinRandomMasternode(vCoins);
}

// Runs with cs_veilmix held by the caller. The cheap refusals come first, then the coins, then the
// reset of the session, the collateral and the trimming of the used list. GO_ON promises the join
// steps a pool that accepts entries, has no masternode and holds a collateral transaction.
CVeilmixClientSession::MixStep CVeilmixClientSession::PrepareToJoin(
    std::vector<CTxIn>& vCoinsRet, int64_t& nBalanceNeedsAnonymizedRet, uint32_t& nDrawRet)
{
    CWallet* pwallet = context.Wallet();
    if (!IsChainSynced()) {
        autoMixResult = TranslateString("Can't mix while sync in progress.");
        return MixStep::FAILED;
    }
    if (!pwallet || (pwallet->IsEncrypted() && pwallet->IsLocked())) {
        autoMixResult = TranslateString("Wallet is locked.");
        return MixStep::FAILED;
    }
    // With a spacing of 2 and a last success at height 1000, height 1001 is refused and 1002 goes
    // on. CreateDenominated and MakeCollateralAmounts set that height too, so a split also starts
    // the wait.
    if (context.BestHeight() - nLastSuccessHeight < nMinSuccessSpacing) {
        LogFormatted(
            "CVeilmixPool::DoAutomaticDenominating - Last successful Veilmix action was "
            "too recent\n");
        autoMixResult = TranslateString("Last successful Veilmix action was too recent.");
        return MixStep::FAILED;
    }
    if (masternodeMan.Size() == 0) {
        LogPrintWithCategory("veilmix",
                             "CVeilmixPool::DoAutomaticDenominating - No Masternodes detected\n");
        autoMixResult = TranslateString("No Masternodes detected.");
        return MixStep::FAILED;
    }
    // If this commits a split or a collateral coin, the run ends before the session is touched,
    // and a later run carries on with the new coins.
    const MixStep step = PrepareCoins(*pwallet, vCoinsRet, nBalanceNeedsAnonymizedRet);
    if (step != MixStep::GO_ON)
        return step;
    if (fSessionJoined) {
        autoMixResult = TranslateString("Mixing in progress...");
        return MixStep::FAILED;
    }
    ReleaseLockedInputs();
    ClearSession();
    // The last session's masternode is forgotten with it: the join steps take only a pool that
    // has none, so a client that kept it would never join a second session.
    vinSessionMasternode = CTxIn();
    nSessionMasternodeNode = -1;
    // Drawn here but used by the caller after the lock is gone, to choose between the queue path
    // and the random one.
    nDrawRet = context.RandomBelow(100);
    // StillJoining tests for this state, so both join steps would refuse at once without it.
    UpdateState(POOL_STATE_ACCEPTING_ENTRIES);
    if (pwallet->GetDenominationBalance(true) > 0) {
        LogFormatted(
            "DoAutomaticDenominating -- Found unconfirmed denominated outputs, will wait "
            "till they confirm to continue.\n");
        autoMixResult = TranslateString(
            "Found unconfirmed denominated outputs, will wait till they confirm to continue.");
        return MixStep::FAILED;
    }
    // JoinSession sends collateralTx with its request, so a usable one must exist before any
    // masternode is contacted.
    if (!PrepareCollateral(*pwallet))
        return MixStep::FAILED;
    // The product is cut to a whole number: 25 enabled masternodes give 22.5 and so a threshold of
    // 22. With none enabled it is 0 and the loop below empties the list.
    const int nThreshold = static_cast<int>(
        masternodeMan.CountEnabledAboveProtocol(MIN_VEILMIX_PROTO_VERSION) * USED_SHARE);
    LogPrintWithCategory("veilmix", "Checking vecMasternodesUsed size %d threshold %d\n",
                         vecMasternodesUsed.size(), nThreshold);
    // New entries are appended at the back, so erasing from the front forgets the masternodes
    // tried longest ago and makes them eligible again. With a threshold of 9 and 11 entries, the
    // two oldest go.
    while (static_cast<int>(vecMasternodesUsed.size()) > nThreshold) {
        vecMasternodesUsed.erase(vecMasternodesUsed.begin());
        LogPrintWithCategory("veilmix", "  vecMasternodesUsed size %d threshold %d\n",
                             vecMasternodesUsed.size(), nThreshold);
    }
    return MixStep::GO_ON;
}

// Works out how much still needs mixing and makes sure there are coins fit for it. GO_ON leaves
// the selected inputs in vCoinsRet. TAKEN means a transaction was committed instead, and FAILED
// that there is too little to mix, no suitable coin, a payment that could not be made, or coins
// still waiting for confirmations.
CVeilmixClientSession::MixStep CVeilmixClientSession::PrepareCoins(
    CWallet& wallet, std::vector<CTxIn>& vCoinsRet, int64_t& nBalanceNeedsAnonymizedRet)
{
    const int64_t nLowestDenom = LowestMixingAmount(wallet.OwnsCollateralInputs(true));
    // The cast comes before the multiplication so that the product is formed in 64 bits. With a
    // target of 1000 coins, 400 already mixed and 250 mixable, 600 are wanted and the caps below
    // bring that to 250. When more is mixed than the target the result is negative, and the check
    // against nLowestDenom ends the run.
    int64_t nBalanceNeedsAnonymized =
        static_cast<int64_t>(nAnonymizePelmoraAmount) * COIN_UNITS - wallet.GetMixedBalance();
    nBalanceNeedsAnonymized = std::min(nBalanceNeedsAnonymized, MIX_ONE_GO_MAX);
    nBalanceNeedsAnonymized = std::min(nBalanceNeedsAnonymized, wallet.GetMixableBalance());
    if (nBalanceNeedsAnonymized < nLowestDenom) {
        LogFormatted("DoAutomaticDenominating : No funds detected in need of denominating \n");
        autoMixResult = TranslateString("No funds detected in need of denominating.");
        return MixStep::FAILED;
    }
    LogPrintWithCategory("veilmix",
                         "DoAutomaticDenominating : nLowestDenom=%d, nBalanceNeedsAnonymized=%d\n",
                         nLowestDenom, nBalanceNeedsAnonymized);
    nBalanceNeedsAnonymizedRet = nBalanceNeedsAnonymized;
    const int nRounds = nVeilmixRounds;
    int64_t nValueIn = 0;
    // Value already in denominations, confirmed or not, less what counts as mixed. It needs mixing
    // but no further split, so it is taken off the amounts to denominate below.
    const int64_t nOnlyDenominated = wallet.GetDenominationBalance(true) +
                                     wallet.GetDenominationBalance(false) -
                                     wallet.GetMixedBalance();
    if (!wallet.SelectCoinsForMixing(MIX_MIN_INPUT, nBalanceNeedsAnonymized, vCoinsRet, nValueIn, 0,
                                     nRounds)) {
        // Whatever the failed selection left behind is dropped, so that the second one, with its
        // much higher amount limit, starts from nothing.
        vCoinsRet.clear();
        nValueIn = 0;
        if (!wallet.SelectCoinsForMixing(MIX_MIN_INPUT, UNDENOMINATED_MAX, vCoinsRet, nValueIn, -2,
                                         0)) {
            LogFormatted(
                "DoAutomaticDenominating : Can't denominate - no compatible inputs left\n");
            autoMixResult = TranslateString("Can't denominate: no compatible inputs left.");
            return MixStep::FAILED;
        }
        // Never splits more than the coins just found. With 100 coins needing mixing, 30 already
        // denominated and 50 selected, the smaller of 70 and 50 is taken, so 50 coins are split.
        const int64_t nNeedsDenominated =
            std::min(nBalanceNeedsAnonymized - nOnlyDenominated, nValueIn);
        // New denominations usually still wait for their confirmations.
        if (nNeedsDenominated < nLowestDenom)
            return MixStep::FAILED;
        LogFormatted(
            "DoAutomaticDenominating : !fDryRun Returning "
            "CreateDenominated(nBalanceNeedsDenominated); \n");
        return CreateDenominated(nNeedsDenominated) ? MixStep::TAKEN : MixStep::FAILED;
    }
    LogFormatted("DoAutomaticDenominating : fDryRun Returning true 2 \n");
    // Splits again only while the denominated part is less than half of what needs mixing. For 100
    // coins with 40 denominated, 60 exceeds 40 and 60 are split; with 50 denominated the two are
    // equal and the run goes on to join.
    const int64_t nNeedsDenominated = nBalanceNeedsAnonymized - nOnlyDenominated;
    if (nNeedsDenominated > nOnlyDenominated)
        return CreateDenominated(nNeedsDenominated) ? MixStep::TAKEN : MixStep::FAILED;
    if (!wallet.OwnsCollateralInputs(true)) {
        // Collateral-sized coins that still wait for confirmations are not made again.
        if (wallet.OwnsCollateralInputs(false))
            return MixStep::FAILED;
        return MakeCollateralAmounts() ? MixStep::TAKEN : MixStep::FAILED;
    }
    return MixStep::GO_ON;
}

// Keeps the collateral transaction of an earlier run while it still passes IsCollateralValid, and
// builds a new one otherwise. An empty CTransaction stands for having none.
bool CVeilmixClientSession::PrepareCollateral(CWallet& wallet)
{
    if (collateralTx != CTransaction()) {
        if (IsCollateralValid(collateralTx))
            return true;
        LogFormatted("%s -- invalid collateral, recreating...\n", "DoAutomaticDenominating");
    }
    std::string strReason;
    if (!wallet.BuildCollateralTx(collateralTx, strReason)) {
        LogFormatted("%s -- create collateral error: %s\n", "DoAutomaticDenominating", strReason);
        // Emptied so that the next run does not take a partly built transaction for an existing
        // one.
        collateralTx = CTransaction();
        return false;
    }
    return true;
}

// True while the pool is still as PrepareToJoin left it. Call it with cs_veilmix held, and again
// after every connection: the lock was open meanwhile, and a reset or another change of state may
// have made the attempt pointless.
bool CVeilmixClientSession::StillJoining() const
{
    return state == POOL_STATE_ACCEPTING_ENTRIES && !fSessionJoined && nSessionMasternodeNode < 0;
}

// Both callers hold cs_veilmix and have just checked StillJoining. Recording the masternode and
// its node first makes that check fail from now on, so no second join can start on the same pool.
// The request is queued only to the peer whose id matches.
void CVeilmixClientSession::JoinSession(const CTxIn& vinMasternode, int nNodeId, int32_t nDenom)
{
    vinSessionMasternode = vinMasternode;
    nSessionMasternodeNode = nNodeId;
    // Both join paths pass over masternodes in this list until PrepareToJoin trims it.
    vecMasternodesUsed.push_back(vinMasternode);
    sessionDenom = nDenom;
    const CTransaction txCollateral = collateralTx;
    context.ForEachPeer([&](CNode& node) {
        if (node.id == nNodeId)
            node.QueueMessage("vma", nDenom, txCollateral);
    });
    autoMixResult = TranslateString("Mixing in progress...");
}

// Tries the announced queues in turn until one is joined. Each pass picks a queue under the lock,
// connects without it, then locks again and checks that the pool is unchanged. GO_ON is returned
// once the list is used up.
CVeilmixClientSession::MixStep CVeilmixClientSession::JoinFromQueue(int64_t nBalanceNeedsAnonymized)
{
    // NextUsableQueue moves i to the entry it chose, so the increment after a failed attempt
    // starts the next search just behind it.
    for (size_t i = 0;; i++) {
        CVeilmixQueue queue;
        CService addr;
        {
            LOCK(cs_veilmix);
            if (!StillJoining())
                return MixStep::FAILED;
            if (!NextUsableQueue(i, nBalanceNeedsAnonymized, queue, addr))
                return MixStep::GO_ON;
        }
        int nNodeId = -1;
        const bool fConnected = context.ConnectMasternode(addr, nNodeId);
        LOCK(cs_veilmix);
        if (!StillJoining())
            return MixStep::FAILED;
        // The list may have changed while the lock was open, so the announcement is found by its
        // vin and time, not by index. A time of 0 makes NextUsableQueue skip it. This is done
        // before the connection's result is looked at, so a queue that could not be reached is not
        // tried again.
        for (CVeilmixQueue& have : vecVeilmixQueue) {
            if (have.vin == queue.vin && have.time == queue.time)
                have.time = 0;
        }
        if (!fConnected) {
            LogFormatted("DoAutomaticDenominating --- error connecting \n");
            autoMixResult = TranslateString("Error connecting to Masternode.");
            continue;
        }
        // The masternode was listed when the queue was chosen, but it may have dropped out during
        // the connection.
        if (!masternodeMan.IsListed(queue.vin)) {
            LogFormatted("DoAutomaticDenominating --- vmq vin %s is not in Masternode list!",
                         queue.vin.ToString());
            continue;
        }
        JoinSession(queue.vin, nNodeId, queue.nDenom);
        LogFormatted(
            "DoAutomaticDenominating --- connected (from queue), sending vma for %d - %s\n",
            queue.nDenom, addr.ToString());
        return MixStep::TAKEN;
    }
}

// Searches from nIndex on and leaves nIndex at the entry found. The caller must hold cs_veilmix.
// queueRet is a copy, so it stays usable after the lock is released. addrRet is overwritten by
// entries that are then rejected, so it counts only when the result is true.
bool CVeilmixClientSession::NextUsableQueue(size_t& nIndex, int64_t nBalanceNeedsAnonymized,
                                            CVeilmixQueue& queueRet, CService& addrRet)
{
    CWallet* pwallet = context.Wallet();
    for (; nIndex < vecVeilmixQueue.size(); nIndex++) {
        const CVeilmixQueue& queue = vecVeilmixQueue[nIndex];
        if (queue.time == 0 || !queue.GetAddress(addrRet) ||
            context.NowSeconds() - queue.time > VEILMIX_QUEUE_LIFETIME)
            continue;
        // The visitor copies out just the protocol version. A masternode that is not listed is
        // rejected by the result of VisitEntry itself.
        int nProtocol = 0;
        if (!masternodeMan.VisitEntry(
                queue.vin,
                [&](const CMasternodeEntry& entry) { nProtocol = entry.nProtocolVersion; }) ||
            nProtocol < MIN_VEILMIX_PROTO_VERSION)
            continue;
        // Tests the bit of denomination index 5, whose value is 32. A mask of 34 is skipped as
        // well, although it also holds the bit of index 1.
        if (queue.nDenom & (1 << 5))
            continue;
        if (std::find(vecMasternodesUsed.begin(), vecMasternodesUsed.end(), queue.vin) !=
            vecMasternodesUsed.end())
            continue;
        // These lists only serve to test whether the wallet could fill the queue's denominations;
        // the selection is discarded on return.
        std::vector<CTxIn> vCoins;
        std::vector<CSpendableOutput> vCoins2;
        int64_t nValueIn = 0;
        if (!pwallet ||
            !pwallet->SelectDenominatedCoins(queue.nDenom, MIX_MIN_INPUT, nBalanceNeedsAnonymized,
                                             vCoins, vCoins2, nValueIn, 0, nVeilmixRounds)) {
            LogFormatted("DoAutomaticDenominating - Couldn't match denominations %d\n",
                         queue.nDenom);
            continue;
        }
        queueRet = queue;
        return true;
    }
    return false;
}

// Draws up to ten masternodes that are not on the used list and joins the first one reached. A
// draw rejected for its recent queue uses up an attempt too, and as it is not added to the list it
// may be drawn again.
bool CVeilmixClientSession::JoinRandomMasternode(const std::vector<CTxIn>& vCoins)
{
    for (int i = 0; i < RANDOM_ATTEMPTS; i++) {
        CTxIn vinMasternode;
        CService addr;
        {
            LOCK(cs_veilmix);
            if (!StillJoining())
                return false;
            // A fifth of this count is the distance required since the masternode's last queue.
            // With 100 enabled and a last count of 500, it is passed over until nVmqCount reaches
            // 520. A last count of 0 is exempt.
            const int nEnabled = masternodeMan.CountEnabledAboveProtocol(MIN_VEILMIX_PROTO_VERSION);
            CMasternodeEntry drawn;
            int64_t nVmqCount = 0;
            if (!masternodeMan.GetRandomNotInVec(vecMasternodesUsed, MIN_VEILMIX_PROTO_VERSION,
                                                 drawn, nVmqCount)) {
                LogFormatted("DoAutomaticDenominating --- Can't find random masternode!\n");
                autoMixResult = TranslateString("Can't find random Masternode.");
                return false;
            }
            // It announced a queue too recently.
            if (drawn.nLastQueueCount != 0 && drawn.nLastQueueCount + nEnabled / 5 > nVmqCount)
                continue;
            vinMasternode = drawn.vin;
            addr = drawn.addr;
            nStateChangedMs = context.NowMilliseconds();
            LogFormatted("DoAutomaticDenominating -- attempt %d connection to Masternode %s\n", i,
                         addr.ToString());
        }
        int nNodeId = -1;
        const bool fConnected = context.ConnectMasternode(addr, nNodeId);
        LOCK(cs_veilmix);
        if (!StillJoining())
            return false;
        if (!fConnected) {
            // Listed as used, so that the next draw picks a different one.
            vecMasternodesUsed.push_back(vinMasternode);
            continue;
        }
        // Stays empty without a wallet, which then gives a denomination of 0 and ends the run
        // below.
        std::vector<int64_t> vAmounts;
        if (CWallet* pwallet = context.Wallet())
            (void)pwallet->ConvertList(vCoins, vAmounts);
        const int32_t nDenom = UniformSessionDenomination(vAmounts, context);
        if (nDenom == 0) {
            vecMasternodesUsed.push_back(vinMasternode);
            autoMixResult = MessageText(MIX_ERR_NO_MATCHING_DENOMINATION);
            return false;
        }
        JoinSession(vinMasternode, nNodeId, nDenom);
        LogFormatted("DoAutomaticDenominating --- connected, sending vma for %d\n", nDenom);
        return true;
    }
    // Reached only when all attempts were spent on masternodes with a recent queue or a failed
    // connection.
    LOCK(cs_veilmix);
    autoMixResult = TranslateString("No compatible Masternode found.");
    return false;
}
