/*
 * Keeps the list of masternodes, finds records by input or key, and ranks them by their score
 * against a block hash. The Get methods take cs and copy out what the private finders point to,
 * since such a pointer can die with the next append or erasure. Two counters keep the caches
 * honest: nErasures tells the outpoint index that positions moved, and nListVersion tells the kept
 * rankings that something they read has changed, so code that edits such a field in place must
 * advance it. Rank queries fetch their block hashes under cs_main first and take cs afterwards.
 */
#include "masternode/masternodeman.h"

#include <algorithm>
#include <limits>

#include "chain/blockindex.h"
#include "net/net.h"
#include "net/node.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/anchoredtx.h"
#include "validation/shutdown.h"

CMasternodeMan masternodeMan;
std::atomic<int> nMinMasternodeProtocol{MIN_MASTERNODE_PAYMENT_PROTOCOL};

namespace {

CMixingPoolView noMixingPoolView;

bool SpendsAnyOf(const CTxIn& vin, const std::vector<CTxIn>& vecInputs)
{
    // Only the outpoint decides; inputs that differ in their other fields still count as the same
    // collateral.
    return std::any_of(vecInputs.begin(), vecInputs.end(),
                       [&](const CTxIn& other) { return other.prevout == vin.prevout; });
}

// Rankings kept at once: the heights and filters asked about together.
constexpr size_t MAX_KEPT_RANKINGS = 4;

// The block hash a ranking for the height is scored with, and the tip its status checks read.
bool RankingHashes(int64_t nBlockHeight, uint256& hashBlockRet, uint256& hashTipRet)
{
    // One hold of cs_main makes both hashes describe the same chain. It ends before the caller
    // takes cs, which respects the lock order.
    LOCK(cs_main);
    if (!CachedBlockHashAtHeight(hashBlockRet, nBlockHeight))
        return false;
    hashTipRet = hashBestChain;
    return true;
}

// nSeen + nAge without overflow: a peer names any last-seen time.
int64_t AgeReachedAt(int64_t nSeen, int64_t nAge)
{
    // Comparing with max - nAge avoids forming a sum that overflows, which is undefined for signed
    // integers; it needs nAge to be zero or more. For nAge 100, a time 50 below the maximum gives
    // the maximum itself.
    return nSeen > std::numeric_limits<int64_t>::max() - nAge ? std::numeric_limits<int64_t>::max()
                                                              : nSeen + nAge;
}

int ResolveProtocol(int nProtocolVersion)
{
    // The default is the payment constant, not the nMinMasternodeProtocol setting that
    // CheckAndRemoveInactive compares with.
    return nProtocolVersion == -1 ? MIN_MASTERNODE_PAYMENT_PROTOCOL : nProtocolVersion;
}

// Removes the entries whose time lies before now; one expiring exactly now stays.
template <typename Map>
void ExpireBefore(Map& map, int64_t nNow)
{
    for (auto it = map.begin(); it != map.end();) {
        if (it->second < nNow)
            it = map.erase(it);
        else
            ++it;
    }
}

}  // namespace

bool CMixingPoolView::SubmittedToService(CService&) const
{
    return false;
}

// noMixingPoolView is defined further up so that it is constructed before it is passed here.
CInstalledService<CMixingPoolView> g_mixingPoolView{noMixingPoolView};

CMasternodeMan::CMasternodeMan() : nVmqCount(0) {}

CMasternodeEntry* CMasternodeMan::Lookup(const CTxIn& vin)
{
    // A default mark has nScanned 0, so the scan covers the list from its first record whatever
    // nErasures says.
    return LookupSince(vin, CScanMark());
}

CMasternodeEntry* CMasternodeMan::Lookup(const CTxIn& vin, CScanMark& markRet)
{
    CMasternodeEntry* pentry = LookupSince(vin, CScanMark());
    // markRet is written on a miss only. With 500 records and 3 erasures the mark is {500, 3}, and
    // a later LookupSince starts at record 500 as long as the erasure count is still 3.
    if (!pentry)
        markRet = CScanMark{vEntries.size(), nErasures};
    return pentry;
}

void CMasternodeMan::SyncOutpointIndex()
{
    // An erasure shifts the positions behind it, so the stored ones cannot be repaired singly and
    // the index starts over. Appends leave them valid and only extend the index below.
    if (nIndexedErasures != nErasures || nIndexed > vEntries.size()) {
        mapFirstOfOutpoint.clear();
        nIndexed = 0;
        nIndexedErasures = nErasures;
    }
    // emplace does not overwrite, so when an outpoint is listed twice the position of the first
    // record stays.
    for (; nIndexed < vEntries.size(); nIndexed++)
        mapFirstOfOutpoint.emplace(vEntries[nIndexed].vin.prevout, nIndexed);
}

CMasternodeEntry* CMasternodeMan::LookupSince(const CTxIn& vin, const CScanMark& mark)
{
    // A mark from before an erasure no longer says which records were seen, so the search falls
    // back to the start.
    const size_t nFrom =
        mark.nErasures == nErasures && mark.nScanned <= vEntries.size() ? mark.nScanned : 0;
    // A vote looks its voter up in a list of thousands: the index answers, and the walk below
    // is left for a first record the mark already passed, or one whose input changed in place.
    SyncOutpointIndex();
    const auto it = mapFirstOfOutpoint.find(vin.prevout);
    if (it == mapFirstOfOutpoint.end())
        return nullptr;
    // A record's input may have been edited since it was indexed, so a hit is checked against the
    // record itself. A true hit below nFrom was already passed by the mark, and the walk then
    // looks for a later record with the same outpoint.
    if (vEntries[it->second].vin.prevout == vin.prevout) {
        if (it->second >= nFrom)
            return &vEntries[it->second];
    } else {
        // The index is out of date: emptying it makes the next SyncOutpointIndex refill it, while
        // this call finishes with the plain walk.
        nIndexed = 0;
        mapFirstOfOutpoint.clear();
    }
    for (size_t i = nFrom; i < vEntries.size(); i++) {
        if (vEntries[i].vin.prevout == vin.prevout)
            return &vEntries[i];
    }
    return nullptr;
}

CMasternodeEntry* CMasternodeMan::LookupByKey(const CPubKey& pubkey)
{
    // Keys have no index, so this walks the list, and the earliest record wins if a key occurs
    // twice.
    for (CMasternodeEntry& entry : vEntries) {
        if (entry.pubkey2 == pubkey)
            return &entry;
    }
    return nullptr;
}

bool CMasternodeMan::GetEntry(const CTxIn& vin, CMasternodeEntry& entryRet)
{
    LOCK(cs);
    const CMasternodeEntry* pentry = Lookup(vin);
    if (!pentry)
        return false;
    entryRet = *pentry;
    return true;
}

bool CMasternodeMan::GetEntryByKey(const CPubKey& pubkey, CMasternodeEntry& entryRet)
{
    LOCK(cs);
    const CMasternodeEntry* pentry = LookupByKey(pubkey);
    if (!pentry)
        return false;
    entryRet = *pentry;
    return true;
}

bool CMasternodeMan::IsListed(const CTxIn& vin)
{
    LOCK(cs);
    return Lookup(vin) != nullptr;
}

bool CMasternodeMan::MarkPaid(const CTxIn& vin, int64_t nTime)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(vin);
    if (!pentry)
        return false;
    // nListVersion stays as it is, because rankings do not depend on the payment time.
    pentry->nLastPaidTime = nTime;
    return true;
}

bool CMasternodeMan::SetLastSeenOf(const CTxIn& vin, int64_t nLastSeen)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(vin);
    if (!pentry)
        return false;
    SetLastSeen(*pentry, nLastSeen);
    return true;
}

bool CMasternodeMan::NoteQueueAnnounced(const CTxIn& vin)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(vin);
    if (!pentry)
        return false;
    pentry->fAllowFreeTx = true;
    // The count advances first so that the record gets the number of its own announcement: from 41
    // both become 42. The gap between the two, as LastQueueCount returns them, is the number of
    // announcements accepted since.
    nVmqCount++;
    pentry->nLastQueueCount = nVmqCount;
    return true;
}

bool CMasternodeMan::LastQueueCount(const CTxIn& vin, int64_t& nLastRet, int64_t& nCountRet)
{
    LOCK(cs);
    const CMasternodeEntry* pentry = Lookup(vin);
    if (!pentry)
        return false;
    nLastRet = pentry->nLastQueueCount;
    nCountRet = nVmqCount;
    return true;
}

bool CMasternodeMan::TakeFreeTxAllowance(const CTxIn& vin)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(vin);
    // Test and reset happen under one hold of cs, so two threads cannot both use the same
    // allowance.
    if (!pentry || !pentry->fAllowFreeTx)
        return false;
    pentry->fAllowFreeTx = false;
    return true;
}

bool CMasternodeMan::GetCurrentWinner(int nMod, int64_t nBlockHeight, int nMinProtocol,
                                      CMasternodeEntry& entryRet)
{
    LOCK2(cs_main, cs);
    const CMasternodeEntry* pentry = CurrentWinner(nMod, nBlockHeight, nMinProtocol);
    if (!pentry)
        return false;
    entryRet = *pentry;
    return true;
}

bool CMasternodeMan::GetOldestNotInVec(const std::vector<CTxIn>& vecToExclude, int nMinimumAge,
                                       CMasternodeEntry& entryRet)
{
    LOCK(cs);
    const CMasternodeEntry* pentry = FindOldestNotInVec(vecToExclude, nMinimumAge);
    if (!pentry)
        return false;
    entryRet = *pentry;
    return true;
}

bool CMasternodeMan::GetRandomNotInVec(const std::vector<CTxIn>& vecToExclude, int nProtocolVersion,
                                       CMasternodeEntry& entryRet, int64_t& nVmqCountRet)
{
    LOCK(cs);
    const CMasternodeEntry* pentry = FindRandomNotInVec(vecToExclude, nProtocolVersion);
    if (!pentry)
        return false;
    entryRet = *pentry;
    nVmqCountRet = nVmqCount;
    return true;
}

bool CMasternodeMan::GetEnabledAfterCheck(const CTxIn& vin, CMasternodeEntry& entryRet)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(vin);
    if (!pentry)
        return false;
    // The stored status may be out of date, so it is refreshed before it decides; entryRet stays
    // untouched when the record is not enabled.
    CheckStatusOf(*pentry);
    if (!pentry->IsEnabled())
        return false;
    entryRet = *pentry;
    return true;
}

bool CMasternodeMan::Add(const CMasternodeEntry& entry)
{
    LOCK(cs);
    // MayAppend logs the addition, so it comes last, when nothing else can refuse the record.
    if (!entry.IsEnabled() || !MayAppend(entry.vin, entry.addr))
        return false;
    vEntries.push_back(entry);
    // nErasures is left alone: an append moves no earlier record, so the outpoint index and
    // outstanding marks stay usable.
    nListVersion++;
    return true;
}

bool CMasternodeMan::MayAppend(const CTxIn& vin, const CService& addr, const CScanMark& mark)
{
    if (LookupSince(vin, mark) != nullptr)
        return false;
    // The category is tested first so that the address text is not built for a line that would not
    // be logged. The count is size + 1 because the caller appends afterwards.
    if (IsLogCategoryEnabled("masternode"))
        LogPrintWithCategory("masternode", "CMasternodeMan: Adding new masternode %s - %i now\n",
                             addr.ToString(), vEntries.size() + 1);
    return true;
}

void CMasternodeMan::Remove(const CTxIn& vin)
{
    LOCK(cs);
    for (auto it = vEntries.begin(); it != vEntries.end(); ++it) {
        if (it->vin == vin) {
            // Logged before the erasure, while the iterator still points at the record; hence the
            // count less one.
            LogPrintWithCategory("masternode", "CMasternodeMan: Removing Masternode %s - %i now\n",
                                 it->addr.ToString(), vEntries.size() - 1);
            vEntries.erase(it);
            nErasures++;
            nListVersion++;
            return;
        }
    }
}

void CMasternodeMan::CheckEach()
{
    LOCK(cs);
    for (CMasternodeEntry& entry : vEntries)
        CheckStatusOf(entry);
}

void CMasternodeMan::SetLastSeen(CMasternodeEntry& entry, int64_t nLastSeen)
{
    // An enabled record moved from 1000 to 1060 expires later than a kept ranking assumes, so that
    // ranking merely ends early. A time moved back could expire before the ranking's nUntil, and a
    // record that is not enabled may change status at its next check, so both cases advance the
    // version.
    if (nLastSeen < entry.nLastSeen || !entry.IsEnabled())
        nListVersion++;
    entry.nLastSeen = nLastSeen;
}

void CMasternodeMan::CheckStatusOf(CMasternodeEntry& entry)
{
    // The version advances only on a real change; otherwise each pass of status checks would throw
    // the kept rankings away.
    const int32_t nBefore = entry.nStatus;
    entry.CheckStatus();
    if (entry.nStatus != nBefore)
        nListVersion++;
}

void CMasternodeMan::CheckAndRemoveInactive()
{
    LOCK(cs);
    // cs is recursive, so CheckEach can take it again here. Holding it throughout means the
    // statuses tested below are the ones just computed.
    CheckEach();
    const int nMinProtocol = nMinMasternodeProtocol;
    for (auto it = vEntries.begin(); it != vEntries.end();) {
        // A record that is disabled for another reason stays listed. The protocol limit was read
        // once above, so a single pass applies one value to the whole list.
        if (it->nStatus == CMasternodeEntry::VIN_SPENT || it->nStatus == CMasternodeEntry::REMOVE ||
            it->nProtocolVersion < nMinProtocol) {
            LogPrintWithCategory("masternode",
                                 "CMasternodeMan: Removing inactive masternode %s - %i now\n",
                                 it->addr.ToString(), vEntries.size() - 1);
            it = vEntries.erase(it);
            nErasures++;
            nListVersion++;
        } else {
            ++it;
        }
    }
    // The maps hold times before which a request must not be repeated; a time already past bars
    // nothing, and dropping it keeps the maps small.
    const int64_t nNow = GetUnixTime();
    ExpireBefore(mapAskedUsForList, nNow);
    ExpireBefore(mapWeAskedForList, nNow);
    ExpireBefore(mapWeAskedForEntry, nNow);
}

void CMasternodeMan::Clear()
{
    LOCK(cs);
    vEntries.clear();
    // Both counters go on rather than restart at 0, since a repeated value could make an old mark
    // or a kept ranking look current again.
    nErasures++;
    nListVersion++;
    mapAskedUsForList.clear();
    mapWeAskedForList.clear();
    mapWeAskedForEntry.clear();
    nVmqCount = 0;
}

int CMasternodeMan::Size() const
{
    LOCK(cs);
    return static_cast<int>(vEntries.size());
}

int CMasternodeMan::EnabledCount(int nProtocolVersion)
{
    return CountEnabledAboveProtocol(ResolveProtocol(nProtocolVersion));
}

int CMasternodeMan::CountEnabledAboveProtocol(int nProtocolVersion)
{
    LOCK(cs);
    int nCount = 0;
    for (CMasternodeEntry& entry : vEntries) {
        // The status is refreshed before it is counted, which is why counting is not const and may
        // advance nListVersion.
        CheckStatusOf(entry);
        if (entry.IsEnabled() && entry.nProtocolVersion >= nProtocolVersion)
            nCount++;
    }
    return nCount;
}

std::vector<CMasternodeEntry> CMasternodeMan::CopyEntries()
{
    LOCK(cs);
    CheckEach();
    return vEntries;
}

CMasternodeEntry* CMasternodeMan::CurrentWinner(int, int64_t nBlockHeight, int nMinProtocol)
{
    uint256 hashBlock;
    // The caller holds cs_main, so this hash and hashBestChain below belong to the same chain. A
    // height without a known hash has no winner.
    if (!CachedBlockHashAtHeight(hashBlock, nBlockHeight))
        return nullptr;
    // The best of the ranking is the first record of the highest score; a score of 0 wins never.
    const CKeptRanking& ranking = Ranking(hashBlock, hashBestChain, nMinProtocol, true);
    if (ranking.vScores.empty() || ranking.vScores.front().first == 0)
        return nullptr;
    return &vEntries[ranking.vScores.front().second];
}

CMasternodeEntry* CMasternodeMan::FindOldestNotInVec(const std::vector<CTxIn>& vecToExclude,
                                                     int nMinimumAge)
{
    CMasternodeEntry* pOldest = nullptr;
    for (CMasternodeEntry& entry : vEntries) {
        CheckStatusOf(entry);
        if (!entry.IsEnabled())
            continue;
        int64_t nAge = 0;
        if (pentryBest != nullptr) {
            // The depth is looked up once and stored with its height; afterwards the age grows
            // with the chain. Depth 20 stored at height 1000 gives 20 + 1015 - 1000 = 35 at height
            // 1015. A stored 0 means not known yet and is asked again on the next call.
            if (entry.nInputAge == 0) {
                entry.nInputAge = InputConfirmationDepth(entry.vin);
                entry.nInputAgeHeight = nBestHeight;
            }
            nAge = int64_t(entry.nInputAge) + nBestHeight - entry.nInputAgeHeight;
        }
        if (nAge < nMinimumAge || SpendsAnyOf(entry.vin, vecToExclude))
            continue;
        // Compared on the listed records, as a copy would not carry the true payment time. On
        // equal times the earlier record stays.
        if (pOldest == nullptr || entry.nLastPaidTime < pOldest->nLastPaidTime)
            pOldest = &entry;
    }
    return pOldest;
}

CMasternodeEntry* CMasternodeMan::FindRandomNotInVec(const std::vector<CTxIn>& vecToExclude,
                                                     int nProtocolVersion)
{
    nProtocolVersion = ResolveProtocol(nProtocolVersion);
    // EnabledCount also runs the status checks, so the loop below can rely on IsEnabled without
    // checking again.
    const int nEligibleUpperBound =
        EnabledCount(nProtocolVersion) - static_cast<int>(vecToExclude.size());
    LogFormatted("CMasternodeMan::FindRandomNotInVec - nCountEnabled - vecToExclude.size() %d\n",
                 nEligibleUpperBound);
    if (nEligibleUpperBound < 1)
        return nullptr;
    // Drawn among the records that really qualify (an excluded input need not be listed), each
    // equally likely.
    std::vector<CMasternodeEntry*> vEligible;
    for (CMasternodeEntry& entry : vEntries) {
        if (entry.IsEnabled() && entry.nProtocolVersion >= nProtocolVersion &&
            !SpendsAnyOf(entry.vin, vecToExclude))
            vEligible.push_back(&entry);
    }
    if (vEligible.empty())
        return nullptr;
    // The draw is an index from 0 to size - 1; the empty case has to return first, since it leaves
    // no number to draw.
    const int r = GetRandIntBelow(static_cast<int>(vEligible.size()));
    LogFormatted("CMasternodeMan::FindRandomNotInVec - rand %d\n", r);
    return vEligible[r];
}

// The returned reference holds only under cs and until the next call, which may erase, move or
// overwrite the ranking behind it. Callers copy what they need before letting go of cs.
const CMasternodeMan::CKeptRanking& CMasternodeMan::Ranking(const uint256& hashBlock,
                                                            const uint256& hashTip,
                                                            int nMinProtocol, bool fOnlyActive)
{
    const int64_t nNow = GetPeerAdjustedTime();
    for (auto it = vKeptRankings.begin(); it != vKeptRankings.end(); ++it) {
        // Block hash, protocol limit and filter identify a ranking; the conditions after them
        // decide whether it is still current. A clock set back before nFrom ends it just as
        // reaching nUntil does.
        if (it->hashBlock != hashBlock || it->nMinProtocol != nMinProtocol ||
            it->fOnlyActive != fOnlyActive)
            continue;
        // Only the status checks read the tip and the clock.
        if (it->nVersion == nListVersion && it->nEntries == vEntries.size() &&
            (!fOnlyActive || (it->hashTip == hashTip && nNow >= it->nFrom && nNow < it->nUntil)))
            return *it;
        // At most one ranking is kept per identity, so a stale one is dropped and the search ends;
        // the erasure has also invalidated the iterator.
        vKeptRankings.erase(it);
        break;
    }
    CKeptRanking ranking;
    ranking.hashBlock = hashBlock;
    ranking.hashTip = hashTip;
    ranking.nMinProtocol = nMinProtocol;
    ranking.fOnlyActive = fOnlyActive;
    ranking.nFrom = nNow;
    // The status checks skip their work while cs_main is busy or a shutdown is pending: what
    // they left is not kept. Held through the build, the chain they read stays the one named.
    TRY_LOCK(cs_main, lockMain);
    // cs_main is only tried because cs is already held and comes after it in the lock order:
    // waiting here could deadlock. Without the active filter no status check runs, so that ranking
    // is kept either way.
    const bool fKeep = !fOnlyActive || (lockMain && !ShutdownRequested());
    BuildRanking(ranking);
    if (!fKeep) {
        // Stored in a member so that the returned reference outlives this call.
        unkeptRanking = std::move(ranking);
        return unkeptRanking;
    }
    // New rankings go to the back, so the front one is the oldest built; a hit does not move a
    // ranking.
    if (vKeptRankings.size() >= MAX_KEPT_RANKINGS)
        vKeptRankings.erase(vKeptRankings.begin());
    vKeptRankings.push_back(std::move(ranking));
    return vKeptRankings.back();
}

void CMasternodeMan::BuildRanking(CKeptRanking& ranking)
{
    const int64_t nNow = ranking.nFrom;
    int64_t nUntil = std::numeric_limits<int64_t>::max();
    std::vector<std::pair<uint32_t, size_t>>& vScores = ranking.vScores;
    vScores.reserve(vEntries.size());
    for (size_t i = 0; i < vEntries.size(); i++) {
        CMasternodeEntry& entry = vEntries[i];
        if (entry.nProtocolVersion < ranking.nMinProtocol)
            continue;
        if (ranking.fOnlyActive) {
            CheckStatusOf(entry);
            // The next age at which a check would answer otherwise; a spent input stays spent.
            if (entry.nStatus != CMasternodeEntry::VIN_SPENT) {
                // nUntil becomes the earliest moment at which some record crosses an age limit. If
                // the limits were 100 and 300, a record last seen at 1000 would give 1100 at time
                // 1050 and 1300 at time 1150; past the removal age it sets no limit.
                const int64_t nUnseen = nNow - entry.nLastSeen;
                if (nUnseen < MASTERNODE_EXPIRATION_SECONDS)
                    nUntil = std::min(nUntil,
                                      AgeReachedAt(entry.nLastSeen, MASTERNODE_EXPIRATION_SECONDS));
                else if (nUnseen < MASTERNODE_REMOVAL_SECONDS)
                    nUntil =
                        std::min(nUntil, AgeReachedAt(entry.nLastSeen, MASTERNODE_REMOVAL_SECONDS));
            }
            if (!entry.IsEnabled())
                continue;
        }
        // The index is stored rather than a pointer, so nVersion and nEntries must still match the
        // list when the ranking is used again.
        vScores.emplace_back(
            static_cast<uint32_t>(entry.ScoreForBlockHash(ranking.hashBlock).Low64()), i);
    }
    // Highest score first; equal scores keep list order, so a ranking is the same on every call.
    std::stable_sort(vScores.begin(), vScores.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Scores 7, 9, 7 for records 0, 1, 2 make vScores (9, 1), (7, 0), (7, 2). The outpoint of
    // record 0 is then paired with position 1, its place in the ranking and not in the list.
    ranking.vByOutpoint.reserve(vScores.size());
    for (size_t i = 0; i < vScores.size(); i++)
        ranking.vByOutpoint.emplace_back(vEntries[vScores[i].second].vin.prevout,
                                         static_cast<uint32_t>(i));
    // Pairs sort by outpoint and then by position, so for a repeated outpoint the better rank
    // comes first, as PositionOf expects.
    std::sort(ranking.vByOutpoint.begin(), ranking.vByOutpoint.end());
    // Set last: the status checks above may have advanced the version.
    ranking.nVersion = nListVersion;
    ranking.nEntries = vEntries.size();
    ranking.nUntil = nUntil;
}

int CMasternodeMan::PositionOf(const CKeptRanking& ranking, const CTxIn& vin) const
{
    // Position 0 is the smallest possible second half, so the search lands on the first pair of
    // this outpoint if there is one.
    auto it = std::lower_bound(ranking.vByOutpoint.begin(), ranking.vByOutpoint.end(),
                               std::make_pair(vin.prevout, uint32_t(0)));
    // The same outpoint may be listed twice only through a loaded file; the better rank counts.
    for (; it != ranking.vByOutpoint.end() && it->first == vin.prevout; ++it) {
        // The whole input must match, not just the outpoint: an input that differs in another
        // field gets -1.
        if (vEntries[ranking.vScores[it->second].second].vin == vin)
            return static_cast<int>(it->second);
    }
    return -1;
}

int CMasternodeMan::RankOf(const CTxIn& vin, int64_t nBlockHeight, int nMinProtocol,
                           bool fOnlyActive)
{
    uint256 hashBlock, hashTip;
    if (!RankingHashes(nBlockHeight, hashBlock, hashTip))
        return -1;
    LOCK(cs);
    const int nPosition = PositionOf(Ranking(hashBlock, hashTip, nMinProtocol, fOnlyActive), vin);
    // Position 0 is rank 1; the -1 of an absent input is passed on as it is, since adding one
    // would turn it into rank 0.
    return nPosition < 0 ? -1 : nPosition + 1;
}

bool CMasternodeMan::AtRank(int nRank, int64_t nBlockHeight, int nMinProtocol, bool fOnlyActive,
                            CMasternodeEntry& entryRet)
{
    uint256 hashBlock, hashTip;
    // Ranks below 1 are refused before the cast to size_t and the index nRank - 1, both of which
    // would go wrong on them.
    if (nRank < 1 || !RankingHashes(nBlockHeight, hashBlock, hashTip))
        return false;
    LOCK(cs);
    const auto& vScores = Ranking(hashBlock, hashTip, nMinProtocol, fOnlyActive).vScores;
    if (static_cast<size_t>(nRank) > vScores.size())
        return false;
    entryRet = vEntries[vScores[nRank - 1].second];
    return true;
}

std::vector<std::pair<int, CMasternodeEntry>> CMasternodeMan::RankedList(int64_t nBlockHeight,
                                                                         int nMinProtocol)
{
    std::vector<std::pair<int, CMasternodeEntry>> vRanked;
    uint256 hashBlock, hashTip;
    // An unknown height gives an empty list, which a caller cannot tell from a ranking without
    // records.
    if (!RankingHashes(nBlockHeight, hashBlock, hashTip))
        return vRanked;
    LOCK(cs);
    const auto& vScores = Ranking(hashBlock, hashTip, nMinProtocol, true).vScores;
    vRanked.reserve(vScores.size());
    for (size_t i = 0; i < vScores.size(); i++)
        vRanked.emplace_back(static_cast<int>(i) + 1, vEntries[vScores[i].second]);
    return vRanked;
}

void CMasternodeMan::CloseMixingConnections()
{
    CService serviceSubmitted;
    if (!g_mixingPoolView.Get().SubmittedToService(serviceSubmitted))
        return;
    // cs is not taken here, and a caller must not hold it either, because cs_vNodes may not be
    // locked under it.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (!pnode->fMixingMaster || pnode->addr == serviceSubmitted)
            continue;
        LogFormatted("Closing masternode connection %s \n", pnode->addr.ToString());
        pnode->CloseAndDisconnect();
    }
}

void CMasternodeMan::AskForMN(CNode* pnode, const CTxIn& vin)
{
    {
        LOCK(cs);
        // Checking and recording the request under one hold keeps two threads from both asking for
        // the same outpoint.
        if (!NoteEntryAsked(vin.prevout, "CMasternodeMan::AskForMN"))
            return;
    }
    LogFormatted("CMasternodeMan::AskForMN - Asking node for missing entry, vin: %s\n",
                 vin.ToString());
    // Sent outside cs: a peer's send lock is never taken under the list's lock.
    pnode->QueueMessage("vmeg", vin);
}

std::string CMasternodeMan::ToString() const
{
    // One hold of cs makes the five numbers belong to the same moment.
    LOCK(cs);
    return FormatString(
        "masternodes: %d, peers who asked us for masternode list: %d, peers we "
        "asked for masternode list: %d, entries in Masternode list we asked for: "
        "%d, nVmqCount: %d",
        vEntries.size(), mapAskedUsForList.size(), mapWeAskedForList.size(),
        mapWeAskedForEntry.size(), static_cast<int32_t>(nVmqCount));
}
