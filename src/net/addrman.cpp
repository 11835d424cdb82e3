/*
 * Keeps the peer addresses the node has heard of and draws from them the ones to connect to or
 * pass on. Each address has one record under an integer id, which stands either in one or more new
 * buckets or in exactly one tried bucket; vRandom lists all ids for shuffling. Adding fills the
 * new table, MarkGood moves an entry to the tried table, which may push another one back, and
 * SelectAddress weighs the two tables. Keyed hashes choose the buckets, so the key is stored along
 * with the layout. The entry points take cs, and the helpers behind them expect it held.
 */
#include "net/addrman.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <set>

#include "crypto/hash.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/timedata.h"

namespace {

// The bytes a hashing stream would be given for the bucket hashes (each byte vector with its
// compact-size length, a number as 8 bytes little-endian), hashed in one call: the keyed hashes
// are the manager's hot path, and the crypto library's digest is several times faster than a
// stream over the portable engine.
class CBucketHashInput
{
public:
    CBucketHashInput& Vector(const unsigned char* p, size_t len)
    {
        // Below 253 a compact size is a single byte, so one length byte gives the same input as
        // the stream would. The 1 in the room check is that byte: a 32-byte key takes 33 of the
        // 128 bytes.
        assert(len < 253 && nSize + 1 + len <= sizeof(buf));
        buf[nSize++] = static_cast<unsigned char>(len);
        std::memcpy(buf + nSize, p, len);
        nSize += len;
        return *this;
    }
    CBucketHashInput& Vector(const std::vector<unsigned char>& v)
    {
        return Vector(v.data(), v.size());
    }
    CBucketHashInput& Number(uint64_t n)
    {
        // Shifting the bytes out, lowest first, gives the same input on any machine, so a stored
        // key leads to the same buckets everywhere: 5 becomes 05 followed by seven zero bytes.
        assert(nSize + 8 <= sizeof(buf));
        for (int i = 0; i < 8; i++)
            buf[nSize++] = static_cast<unsigned char>(n >> (8 * i));
        return *this;
    }
    // The first 8 bytes of the double SHA-256, little-endian.
    [[nodiscard]] uint64_t Hash64() const { return DoubleSha256Bytes(buf, nSize).Low64(); }

private:
    unsigned char buf[128];
    size_t nSize = 0;
};

// A draw below this range, divided by it, serves as a random fraction from 0 to just under 1.
constexpr int RANDOM_DRAW_RANGE = 1 << 30;

std::vector<unsigned char> NewRandomKey()
{
    std::vector<unsigned char> vchKey(CAddressManager::BUCKET_KEY_SIZE, 0);
    // A failed generator leaves the key predictable, which spreads worse but breaks nothing.
    (void)GetRandBytes(vchKey.data(), static_cast<int>(vchKey.size()));
    return vchKey;
}

}  // namespace

// ---- CAddressRecord -------------------------------------------------------------------------

int CAddressRecord::TriedBucketIndex(const std::vector<unsigned char>& vchKey) const
{
    // The address's own key bytes choose one of TRIED_BUCKETS_PER_GROUP numbers, and the group
    // together with that number chooses the bucket. However many addresses one group has, they
    // reach at most that many tried buckets.
    const uint64_t h1 = CBucketHashInput().Vector(vchKey).Vector(KeyBytes()).Hash64();
    const uint64_t h2 = CBucketHashInput()
                            .Vector(vchKey)
                            .Vector(GroupKey())
                            .Number(h1 % CAddressManager::TRIED_BUCKETS_PER_GROUP)
                            .Hash64();
    return static_cast<int>(h2 % CAddressManager::TRIED_BUCKET_COUNT);
}

int CAddressRecord::NewBucketIndex(const std::vector<unsigned char>& vchKey,
                                   const CNetAddr& source) const
{
    // Here the limit lies on the source: whatever one source group reports lands in at most
    // NEW_BUCKETS_PER_SOURCE_GROUP buckets, because the address's group affects only h1. The same
    // address reported by another source group can hash to a different bucket, which is how an
    // entry comes to stand in several.
    const std::vector<unsigned char> vchSourceGroup = source.GroupKey();
    const uint64_t h1 =
        CBucketHashInput().Vector(vchKey).Vector(GroupKey()).Vector(vchSourceGroup).Hash64();
    const uint64_t h2 = CBucketHashInput()
                            .Vector(vchKey)
                            .Vector(vchSourceGroup)
                            .Number(h1 % CAddressManager::NEW_BUCKETS_PER_SOURCE_GROUP)
                            .Hash64();
    return static_cast<int>(h2 % CAddressManager::NEW_BUCKET_COUNT);
}

bool CAddressRecord::IsWorthless(int64_t nNow) const
{
    // Must come first: an attempt within the last minute shields the entry from all the tests
    // below, as its outcome may not be known yet.
    if (nLastAttemptTime != 0 && nLastAttemptTime >= nNow - 60)
        return false;
    // A time more than ten minutes ahead of the clock is not believed.
    if (static_cast<int64_t>(nTime) > nNow + 600)
        return true;
    if (nTime == 0)
        return true;
    if (nNow - static_cast<int64_t>(nTime) > 30 * 24 * 60 * 60)
        return true;
    if (nLastGood == 0 && nAttemptCount >= 3)
        return true;
    // Matters for entries that did succeed once: those with nLastGood 0 are already caught above
    // at three attempts. After a success it takes both a week without another and ten failed
    // attempts.
    if (nNow - nLastGood > 7 * 24 * 60 * 60 && nAttemptCount >= 10)
        return true;
    return false;
}

double CAddressRecord::SelectionChance(int64_t nNow) const
{
    // A record seen just now scores 1, one seen ten minutes ago 600/1200 = 0.5, one seen an hour
    // ago 600/4200 = 0.14. A time in the future counts as age 0, which keeps the score from
    // passing 1.
    const int64_t nAge = std::max<int64_t>(0, nNow - static_cast<int64_t>(nTime));
    double fChance = 600.0 / (600.0 + static_cast<double>(nAge));
    if (nNow - nLastAttemptTime < 600)
        fChance *= 0.01;
    // With the exponent capped at 8 the attempts lower the chance to no less than about 0.036 of
    // its value, so it stays above zero and the loop in SelectAddress can end.
    return fChance * std::pow(0.66, std::min<int32_t>(nAttemptCount, 8));
}

// ---- CAddressManager ------------------------------------------------------------------------

CAddressManager addrman;

CAddressManager::CAddressManager() : CAddressManager(NewRandomKey()) {}

// The address map gets a random salt of its own, separate from the bucket key and not written to
// the file. The bucket key is what decides the layout of the tables.
CAddressManager::CAddressManager(const std::vector<unsigned char>& vchKeyIn)
    : mapAddressIds(0, CSaltedAddressHasher{GetRandUint256()})
{
    assert(vchKeyIn.size() == BUCKET_KEY_SIZE);
    LOCK(cs);
    vchBucketKey = vchKeyIn;
    Clear();
}

// The bucket and entry draws all come through here. Callers pass at least 1 and rely on a result
// from 0 to nMax - 1, which they use as an index.
int CAddressManager::RandomBelow(int nMax)
{
    return GetRandIntBelow(nMax);
}

int64_t CAddressManager::CurrentTime() const
{
    return GetPeerAdjustedTime();
}

// Keeps the bucket key, so addresses added later hash to the same buckets as before. Ids start
// again at 0, which makes any id kept from earlier meaningless.
void CAddressManager::Clear()
{
    nNextId = 0;
    mapInfo.clear();
    mapAddressIds.clear();
    vRandom.clear();
    nTriedCount = 0;
    nNewCount = 0;
    vvTriedBuckets.assign(TRIED_BUCKET_COUNT, std::vector<int32_t>());
    vvNew.assign(NEW_BUCKET_COUNT, CIdBucket());
    nSize = 0;
}

// Looks up by network address without the port, which is why callers that hold a CService compare
// the ports themselves. The pointer stays valid while other entries come and go, until this entry
// is erased. For an unknown address *pnId is left as it was.
CAddressRecord* CAddressManager::Find(const CNetAddr& addr, int32_t* pnId)
{
    const auto it = mapAddressIds.find(addr);
    if (it == mapAddressIds.end())
        return nullptr;
    if (pnId)
        *pnId = it->second;
    const auto itInfo = mapInfo.find(it->second);
    return itInfo == mapInfo.end() ? nullptr : &itInfo->second;
}

// Registers the record in both maps and in vRandom but neither puts it in a bucket nor counts it;
// AddEntry does both straight afterwards.
CAddressRecord& CAddressManager::CreateEntry(const CPeerAddress& addr, const CNetAddr& source,
                                             int32_t& nId)
{
    nId = nNextId++;
    CAddressRecord& info = mapInfo[nId];
    info = CAddressRecord(addr, source);
    mapAddressIds[addr] = nId;
    info.nRandomSlot = static_cast<int32_t>(vRandom.size());
    vRandom.push_back(nId);
    nSize = vRandom.size();
    return info;
}

// Keeps the rule that vRandom[info.nRandomSlot] is the entry's own id. Reordering vRandom in any
// other way would make DeleteEntry remove the wrong id.
void CAddressManager::SwapRandomSlots(int32_t nSlot1, int32_t nSlot2)
{
    if (nSlot1 == nSlot2)
        return;
    const int32_t nId1 = vRandom[nSlot1];
    const int32_t nId2 = vRandom[nSlot2];
    mapInfo[nId1].nRandomSlot = nSlot2;
    mapInfo[nId2].nRandomSlot = nSlot1;
    vRandom[nSlot1] = nId2;
    vRandom[nSlot2] = nId1;
}

// For new entries whose last bucket reference is gone: buckets are not searched, and it is
// nNewCount that drops. Moving the id to the end of vRandom before removing it avoids shifting the
// others: deleting 4 from {4, 7, 9} leaves {9, 7}.
void CAddressManager::DeleteEntry(int32_t nId)
{
    const auto it = mapInfo.find(nId);
    assert(it != mapInfo.end());
    SwapRandomSlots(it->second.nRandomSlot, static_cast<int32_t>(vRandom.size()) - 1);
    vRandom.pop_back();
    nSize = vRandom.size();
    // The address is read from the record, so this must happen before the record itself is erased.
    mapAddressIds.erase(it->second);
    mapInfo.erase(it);
    nNewCount--;
}

// Frees one place in the bucket, which must not be empty because the draws index into it. The
// first worthless entry goes; only when there is none does age decide.
void CAddressManager::EvictFromNewBucket(int nBucket)
{
    CIdBucket& bucket = vvNew[nBucket];
    const int64_t nNow = CurrentTime();
    int32_t nVictim = -1;
    for (const int32_t nId : bucket) {
        if (mapInfo[nId].IsWorthless(nNow)) {
            nVictim = nId;
            break;
        }
    }
    if (nVictim < 0) {
        // The oldest of four random places (repeats allowed), in ascending id order.
        std::set<int32_t> setPicked;
        for (int n = 0; n < NEW_EVICTION_PICKS; n++) {
            setPicked.insert(bucket[RandomBelow(static_cast<int>(bucket.size()))]);
        }
        // The comparison is strict, so of entries with the same time the one with the lowest id
        // goes.
        for (const int32_t nId : setPicked) {
            if (nVictim < 0 || mapInfo[nId].nTime < mapInfo[nVictim].nTime)
                nVictim = nId;
        }
    }
    // The entry loses only its place in this bucket; the record is deleted when no other new
    // bucket refers to it.
    bucket.erase(nVictim);
    if (--mapInfo[nVictim].nRefCount == 0)
        DeleteEntry(nVictim);
}

bool CAddressManager::AddEntry(const CPeerAddress& addr, const CNetAddr& source,
                               int64_t nTimePenalty)
{
    if (!addr.IsRoutable())
        return false;

    bool fNew = false;
    int32_t nId = -1;
    CAddressRecord* pinfo = Find(addr, &nId);
    if (pinfo) {
        const int64_t nNow = CurrentTime();
        const int64_t nAddrTime = addr.nTime;
        // The stored time moves only for clearly fresher news: an hour fresher if the address was
        // seen within the last day, otherwise a day, plus the penalty. With a penalty of two
        // hours, an address seen right now replaces a stored time older than three hours, and is
        // stored as seen two hours ago.
        const int64_t nUpdateInterval = nNow - nAddrTime < 24 * 60 * 60 ? 60 * 60 : 24 * 60 * 60;
        // Without a time, news about a known address can only add service bits.
        if (addr.nTime == 0) {
            pinfo->nServiceBits |= addr.nServiceBits;
            return false;
        }
        if (pinfo->nTime == 0 ||
            static_cast<int64_t>(pinfo->nTime) < nAddrTime - nUpdateInterval - nTimePenalty)
            pinfo->nTime = static_cast<uint32_t>(std::max<int64_t>(0, nAddrTime - nTimePenalty));
        pinfo->nServiceBits |= addr.nServiceBits;
        // Compares with nTime as it may just have been updated, so only news that is still later
        // than the stored time can earn the entry another bucket.
        if (pinfo->nTime != 0 && nAddrTime <= static_cast<int64_t>(pinfo->nTime))
            return false;
        if (pinfo->fTried)
            return false;
        // Besides limiting the copies, this bounds the shift in the draw below. An entry in three
        // buckets gets a fourth one time in 8.
        if (pinfo->nRefCount == NEW_BUCKETS_PER_ADDRESS)
            return false;
        // Each further bucket is half as likely as the one before.
        if (pinfo->nRefCount > 0 && RandomBelow(1 << pinfo->nRefCount) != 0)
            return false;
    } else {
        pinfo = &CreateEntry(addr, source, nId);
        // The subtraction is done in 64 bits and stopped at 0; in the unsigned field a penalty
        // larger than the time would wrap around to a far future one.
        pinfo->nTime = static_cast<uint32_t>(
            std::max<int64_t>(0, static_cast<int64_t>(pinfo->nTime) - nTimePenalty));
        nNewCount++;
        fNew = true;
    }

    const int nBucket = pinfo->NewBucketIndex(vchBucketKey, source);
    CIdBucket& bucket = vvNew[nBucket];
    // An id stands at most once in a bucket, so the same report repeated adds no reference. Since
    // the id is not in this bucket yet, the eviction cannot pick it, and the entry still exists
    // when it is inserted.
    if (!bucket.count(nId)) {
        pinfo->nRefCount++;
        if (bucket.size() >= static_cast<size_t>(NEW_BUCKET_SIZE))
            EvictFromNewBucket(nBucket);
        bucket.insert(nId);
    }
    // True only for an address not known before; a further bucket for a known one does not count.
    return fNew;
}

bool CAddressManager::AddOne(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    LOCK(cs);
    const bool fNew = AddEntry(addr, source, nTimePenalty);
    // The texts are made only for a log that takes them: adding is a hot path.
    if (fNew && IsLogCategoryEnabled("addrman"))
        LogPrintWithCategory("addrman", "Added %s from %s: %i tried, %i new\n", addr.ToString(),
                             source.ToString(), nTriedCount, nNewCount);
    return fNew;
}

bool CAddressManager::AddMany(const std::vector<CPeerAddress>& vAddr, const CNetAddr& source,
                              int64_t nTimePenalty)
{
    // Held for the whole batch, so other threads see either none or all of it.
    LOCK(cs);
    int nAdded = 0;
    for (const CPeerAddress& addr : vAddr) {
        if (AddEntry(addr, source, nTimePenalty))
            nAdded++;
    }
    if (nAdded > 0 && IsLogCategoryEnabled("addrman"))
        LogPrintWithCategory("addrman", "Added %i addresses from %s: %i tried, %i new\n", nAdded,
                             source.ToString(), nTriedCount, nNewCount);
    return nAdded > 0;
}

// Shuffles only the first nPicks places, so the candidates are distinct, unlike the draws in
// EvictFromNewBucket. The bucket is left reordered, and the position returned is valid only for
// that new order.
int CAddressManager::PickTriedVictim(std::vector<int32_t>& vBucket)
{
    const int nSize = static_cast<int>(vBucket.size());
    const int nPicks = std::min(TRIED_VICTIM_PICKS, nSize);
    for (int k = 0; k < nPicks; k++) {
        const int j = k + RandomBelow(nSize - k);
        std::swap(vBucket[j], vBucket[k]);
    }
    int nVictimPos = 0;
    for (int k = 1; k < nPicks; k++) {
        if (mapInfo[vBucket[k]].nLastGood < mapInfo[vBucket[nVictimPos]].nLastGood)
            nVictimPos = k;
    }
    return nVictimPos;
}

// nOrigin must be one of the new buckets that hold the entry. The loop takes the id out of all of
// them, which leaves nOrigin at least one free place for an entry pushed back from the tried
// table.
void CAddressManager::MoveToTried(int32_t nId, int nOrigin)
{
    CAddressRecord& info = mapInfo[nId];
    for (CIdBucket& bucket : vvNew) {
        if (bucket.erase(nId))
            info.nRefCount--;
    }
    assert(info.nRefCount == 0);
    nNewCount--;

    std::vector<int32_t>& vTried = vvTriedBuckets[info.TriedBucketIndex(vchBucketKey)];
    if (vTried.size() < static_cast<size_t>(TRIED_BUCKET_SIZE)) {
        vTried.push_back(nId);
        nTriedCount++;
        info.fTried = true;
        return;
    }

    // The bucket is full: one of four random entries, the longest without success, goes back.
    const int nPos = PickTriedVictim(vTried);
    const int32_t nVictim = vTried[nPos];
    CAddressRecord& victim = mapInfo[nVictim];
    const int nVictimBucket = victim.NewBucketIndex(vchBucketKey);
    // The victim goes back to the bucket its own source leads to or, if that is full, to nOrigin,
    // which has just lost nId. Either way there is room, so no further eviction can follow.
    CIdBucket& bucket = vvNew[nVictimBucket].size() < static_cast<size_t>(NEW_BUCKET_SIZE)
                            ? vvNew[nVictimBucket]
                            : vvNew[nOrigin];
    bucket.insert(nVictim);
    victim.fTried = false;
    victim.nRefCount = 1;
    nNewCount++;
    // One entry replaces another in the same place, so nTriedCount does not change, and the victim
    // makes up for the one taken off nNewCount above.
    vTried[nPos] = nId;
    info.fTried = true;
}

void CAddressManager::PromoteEntry(const CService& addr, int64_t nTime)
{
    int32_t nId = -1;
    CAddressRecord* pinfo = Find(addr, &nId);
    // There is one record, and so one port, for each network address: a success on another port of
    // the same host says nothing about this entry.
    if (!pinfo || pinfo->GetPort() != addr.GetPort())
        return;
    pinfo->nLastGood = nTime;
    pinfo->nLastAttemptTime = nTime;
    pinfo->nTime = static_cast<uint32_t>(nTime);
    // Clears the failures that count against the entry in IsWorthless and SelectionChance.
    pinfo->nAttemptCount = 0;
    if (pinfo->fTried)
        return;

    // An entry can stand in several new buckets. Starting the search at a random one and wrapping
    // around keeps nOrigin from always being the lowest-numbered of them.
    const int nStart = RandomBelow(NEW_BUCKET_COUNT);
    int nOrigin = -1;
    for (int n = 0; n < NEW_BUCKET_COUNT; n++) {
        const int nBucket = (nStart + n) % NEW_BUCKET_COUNT;
        if (vvNew[nBucket].count(nId)) {
            nOrigin = nBucket;
            break;
        }
    }
    if (nOrigin < 0)
        return;
    if (IsLogCategoryEnabled("addrman"))
        LogPrintWithCategory("addrman", "Moving %s to tried\n", addr.ToString());
    MoveToTried(nId, nOrigin);
}

void CAddressManager::MarkGood(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    PromoteEntry(addr, nTime);
}

void CAddressManager::MarkAttempt(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    CAddressRecord* pinfo = Find(addr, nullptr);
    if (!pinfo || pinfo->GetPort() != addr.GetPort())
        return;
    // Lowers the chance of being selected again for the next ten minutes, while the count lowers
    // it until PromoteEntry sets it back to 0.
    pinfo->nLastAttemptTime = nTime;
    pinfo->nAttemptCount++;
}

void CAddressManager::MarkConnected(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    CAddressRecord* pinfo = Find(addr, nullptr);
    if (!pinfo || pinfo->GetPort() != addr.GetPort())
        return;
    // Moves the time only when it lags by more than 20 minutes: with 12:00 stored, a call at 12:15
    // changes nothing and one at 12:21 does. Neither the table nor nLastGood is touched.
    if (nTime - static_cast<int64_t>(pinfo->nTime) > 20 * 60)
        pinfo->nTime = static_cast<uint32_t>(nTime);
}

// Redraws until it hits a bucket with entries, so the chosen table must not be empty or the loop
// would not end. Filled buckets are equally likely, not entries: one alone in its bucket is drawn
// ten times as often as one of ten sharing theirs.
int32_t CAddressManager::PickFromTable(bool fTried)
{
    for (;;) {
        if (fTried) {
            const int nBucket = RandomBelow(TRIED_BUCKET_COUNT);
            const std::vector<int32_t>& bucket = vvTriedBuckets[nBucket];
            if (bucket.empty())
                continue;
            return bucket[RandomBelow(static_cast<int>(bucket.size()))];
        }
        const int nBucket = RandomBelow(NEW_BUCKET_COUNT);
        const CIdBucket& bucket = vvNew[nBucket];
        if (bucket.empty())
            continue;
        return bucket[RandomBelow(static_cast<int>(bucket.size()))];
    }
}

CPeerAddress CAddressManager::SelectAddress(int nBiasPercent)
{
    LOCK(cs);
    if (vRandom.empty())
        return CPeerAddress();

    // With 0 only the tried table has weight, with 100 only the new one.
    const int nBias = std::max(0, std::min(100, nBiasPercent));
    // The square roots soften the difference in size: 100 tried and 10000 new entries at a bias of
    // 50 weigh 500 and 5000, so the tried table is chosen about once in 11 draws.
    const double fTriedWeight = std::sqrt(static_cast<double>(nTriedCount)) * (100 - nBias);
    const double fNewWeight = std::sqrt(static_cast<double>(nNewCount)) * nBias;
    const int nDraw = RandomBelow(RANDOM_DRAW_RANGE);
    bool fTried = fTriedWeight > (fTriedWeight + fNewWeight) * nDraw / RANDOM_DRAW_RANGE;
    // A bias that leaves only an empty table would draw empty buckets for ever: take the other.
    if (fTried && nTriedCount == 0)
        fTried = false;
    if (!fTried && nNewCount == 0)
        fTried = true;

    const int64_t nNow = CurrentTime();
    // Grows by a fifth with each refusal, so that poor candidates are taken in the end: an entry
    // with a chance of 0.01 is certain to be accepted once 26 draws have been refused.
    double fFactor = 1.0;
    for (;;) {
        const CAddressRecord& info = mapInfo[PickFromTable(fTried)];
        const int nChanceDraw = RandomBelow(RANDOM_DRAW_RANGE);
        if (nChanceDraw < fFactor * info.SelectionChance(nNow) * RANDOM_DRAW_RANGE)
            return info;
        fFactor *= 1.2;
    }
}

void CAddressManager::GetAddrSample(std::vector<CPeerAddress>& vAddr)
{
    LOCK(cs);
    vAddr.clear();
    const int nSize = static_cast<int>(vRandom.size());
    // Rounds down, so the sample is empty while the product is below 100.
    const int nCount = std::min(SAMPLE_PERCENT * nSize / 100, SAMPLE_MAX);
    vAddr.reserve(nCount);
    // Shuffles only the front of vRandom, each step drawing from the places not yet fixed, so no
    // address comes twice. The new order may stay, since SwapRandomSlots keeps the slots in the
    // records right.
    for (int k = 0; k < nCount; k++) {
        SwapRandomSlots(k, k + RandomBelow(nSize - k));
        vAddr.push_back(mapInfo[vRandom[k]]);
    }
}

// ---- Inspection -----------------------------------------------------------------------------

void CAddressManager::Reset()
{
    LOCK(cs);
    Clear();
}

std::vector<unsigned char> CAddressManager::GetBucketKey() const
{
    LOCK(cs);
    return vchBucketKey;
}

int CAddressManager::GetNewCount() const
{
    LOCK(cs);
    return nNewCount;
}

int CAddressManager::GetTriedCount() const
{
    LOCK(cs);
    return nTriedCount;
}

std::vector<int> CAddressManager::NewBucketIds(int nBucket) const
{
    LOCK(cs);
    // at() throws std::out_of_range for a bucket number outside the table.
    return std::vector<int>(vvNew.at(nBucket).begin(), vvNew.at(nBucket).end());
}

std::vector<int> CAddressManager::TriedBucketIds(int nBucket) const
{
    LOCK(cs);
    return std::vector<int>(vvTriedBuckets.at(nBucket).begin(), vvTriedBuckets.at(nBucket).end());
}

bool CAddressManager::FindEntry(const CNetAddr& addr, CAddressRecord& recordOut, int* pnId) const
{
    LOCK(cs);
    const auto it = mapAddressIds.find(addr);
    if (it == mapAddressIds.end())
        return false;
    const auto itInfo = mapInfo.find(it->second);
    if (itInfo == mapInfo.end())
        return false;
    // Hands out a copy made under the lock, which later changes to the manager do not reach. When
    // nothing is found, neither output is written.
    recordOut = itInfo->second;
    if (pnId)
        *pnId = it->second;
    return true;
}

bool CAddressManager::GetEntry(int nId, CAddressRecord& recordOut) const
{
    LOCK(cs);
    const auto it = mapInfo.find(nId);
    if (it == mapInfo.end())
        return false;
    recordOut = it->second;
    return true;
}

// Recounts from the buckets how often each id is referred to and compares that with the records,
// stopping at the first mismatch; strProblem is written only then.
bool CAddressManager::CheckConsistency(std::string& strProblem) const
{
    LOCK(cs);
    const auto fail = [&](const std::string& str) {
        strProblem = str;
        return false;
    };
    if (vRandom.size() != mapInfo.size() || mapAddressIds.size() != mapInfo.size())
        return fail("sizes of the id map, the address map and the random order differ");
    if (nSize != vRandom.size())
        return fail("the size read without the lock is stale");
    std::map<int32_t, int> mapNewRefs;
    for (size_t nBucket = 0; nBucket < vvNew.size(); nBucket++) {
        if (vvNew[nBucket].size() > static_cast<size_t>(NEW_BUCKET_SIZE))
            return fail("a new bucket holds more than its places");
        for (const int32_t nId : vvNew[nBucket])
            mapNewRefs[nId]++;
    }
    std::map<int32_t, int> mapTriedRefs;
    for (const std::vector<int32_t>& bucket : vvTriedBuckets) {
        if (bucket.size() > static_cast<size_t>(TRIED_BUCKET_SIZE))
            return fail("a tried bucket holds more than its places");
        for (const int32_t nId : bucket)
            mapTriedRefs[nId]++;
    }
    int nTried = 0, nNew = 0;
    for (const auto& [nId, info] : mapInfo) {
        if (nId >= nNextId)
            return fail("an id at or above the next id");
        if (info.nRandomSlot < 0 || static_cast<size_t>(info.nRandomSlot) >= vRandom.size() ||
            vRandom[info.nRandomSlot] != nId)
            return fail("an entry's random slot does not hold its id");
        const auto itAddr = mapAddressIds.find(info);
        if (itAddr == mapAddressIds.end() || itAddr->second != nId)
            return fail("an entry's address does not map to its id");
        if (info.fTried) {
            nTried++;
            if (info.nRefCount != 0 || mapTriedRefs[nId] != 1 || mapNewRefs.count(nId))
                return fail("a tried entry is not in exactly one tried bucket");
        } else {
            nNew++;
            if (info.nRefCount < 1 || info.nRefCount > NEW_BUCKETS_PER_ADDRESS ||
                mapNewRefs[nId] != info.nRefCount || mapTriedRefs.count(nId))
                return fail("a new entry's reference count does not match its buckets");
        }
    }
    // The loop over mapInfo cannot notice an id that stands in a bucket without having a record,
    // so the buckets' ids are checked the other way round here.
    for (const auto& [nId, nRefs] : mapNewRefs) {
        if (!mapInfo.count(nId))
            return fail("a new bucket names no entry");
    }
    for (const auto& [nId, nRefs] : mapTriedRefs) {
        if (!mapInfo.count(nId))
            return fail("a tried bucket names no entry");
    }
    if (nTried != nTriedCount || nNew != nNewCount)
        return fail("the counts do not match the entries");
    return true;
}

// ---- The payload of "peers.dat" -------------------------------------------------------------

void CAddressManager::Serialize(CDataStream& s) const
{
    LOCK(cs);
    const uint8_t nFormatVersion = 0;
    // ReadPayload depends on this order: version, key, both counts, number of buckets, the new
    // records, the tried records, then each new bucket's size and numbers.
    s << nFormatVersion << vchBucketKey << nNewCount << nTriedCount;
    const int32_t nBuckets = NEW_BUCKET_COUNT;
    s << nBuckets;

    // New entries are numbered in the file by their order in it, which is ascending id order,
    // so a bucket's ascending ids give ascending numbers.
    std::vector<std::pair<int32_t, const CAddressRecord*>> vEntries;
    vEntries.reserve(mapInfo.size());
    for (const auto& [nId, info] : mapInfo)
        vEntries.emplace_back(nId, &info);
    std::sort(vEntries.begin(), vEntries.end());
    // Only an estimate to avoid repeated growth; the output does not depend on it.
    s.reserve(s.size() + vEntries.size() * 62 + NEW_BUCKET_COUNT * 4 +
              static_cast<size_t>(nNewCount) * NEW_BUCKETS_PER_ADDRESS * 4);
    std::vector<int32_t> vNewIds;  // position = number in the file
    vNewIds.reserve(nNewCount);
    for (const auto& [nId, pinfo] : vEntries) {
        if (static_cast<int32_t>(vNewIds.size()) == nNewCount)
            break;
        if (pinfo->nRefCount > 0) {
            vNewIds.push_back(nId);
            s << *pinfo;
        }
    }
    int32_t nWritten = 0;
    for (const auto& [nId, pinfo] : vEntries) {
        if (nWritten == nTriedCount)
            break;
        if (pinfo->fTried) {
            nWritten++;
            s << *pinfo;
        }
    }
    for (const CIdBucket& bucket : vvNew) {
        s << static_cast<int32_t>(bucket.size());
        for (const int32_t nId : bucket) {
            // Turns an id into its number in the file: with new ids {3, 8, 12}, id 8 becomes 1.
            // The search needs vNewIds ascending and relies on each id in a new bucket having been
            // written above.
            const auto it = std::lower_bound(vNewIds.begin(), vNewIds.end(), nId);
            s << static_cast<int32_t>(it - vNewIds.begin());
        }
    }
}

namespace {

// Ends the load from any depth: Unserialize catches the exception, empties the manager and passes
// it on.
[[noreturn]] void PayloadFault(const std::string& strWhat)
{
    throw CStreamFailure("CAddressManager::Unserialize() : " + strWhat);
}

}  // namespace

// Expects an empty manager. The helpers must run in the order of the file, and entries without a
// bucket can be dropped only after the bucket lists have given the final reference counts.
void CAddressManager::ReadPayload(CDataStream& s)
{
    uint8_t nFormatVersion = 0;  // any version is read the same way
    s >> nFormatVersion;
    std::vector<unsigned char> vchKey;
    s >> vchKey;
    if (vchKey.size() != BUCKET_KEY_SIZE)
        PayloadFault("bucket key is not 32 bytes");
    int32_t nNew = 0, nTried = 0, nBuckets = 0;
    s >> nNew >> nTried >> nBuckets;
    // The counts are limited before they are used to reserve memory, so a damaged file cannot ask
    // for an enormous amount.
    if (nNew < 0 || nNew > NEW_BUCKET_COUNT * NEW_BUCKET_SIZE)
        PayloadFault("new count out of range");
    if (nTried < 0 || nTried > TRIED_BUCKET_COUNT * TRIED_BUCKET_SIZE)
        PayloadFault("tried count out of range");
    if (nBuckets < 0)
        PayloadFault("bucket count out of range");
    // Must be in place before any entry is read, because the helpers use it to work out buckets.
    vchBucketKey = vchKey;
    mapInfo.reserve(static_cast<size_t>(nNew) + static_cast<size_t>(nTried));
    mapAddressIds.reserve(static_cast<size_t>(nNew) + static_cast<size_t>(nTried));
    vRandom.reserve(static_cast<size_t>(nNew) + static_cast<size_t>(nTried));
    // The new entries by their number in the file (node pointers stay valid as the maps grow).
    std::vector<CAddressRecord*> vpNew;
    vpNew.reserve(nNew);
    // With the stored layout the bucket lists say where each new entry stands; with another
    // layout each entry goes where its own source puts it.
    const bool fStoredBuckets = nBuckets == NEW_BUCKET_COUNT;

    ReadNewEntries(s, nNew, fStoredBuckets, vpNew);
    ReadTriedEntries(s, nTried);
    ReadNewBucketLists(s, nBuckets, fStoredBuckets, vpNew);
    DropUnbucketedNew(fStoredBuckets, vpNew);
    nSize = vRandom.size();
}

void CAddressManager::ReadNewEntries(CDataStream& s, int32_t nNew, bool fStoredBuckets,
                                     std::vector<CAddressRecord*>& vpNew)
{
    for (int32_t n = 0; n < nNew; n++) {
        CAddressRecord info;
        s >> info;
        // A new entry's number in the file becomes its id, so the bucket lists read later can be
        // used as ids directly.
        if (!mapAddressIds.emplace(info, n).second)
            PayloadFault("an address stands twice");
        // The bookkeeping is built afresh, whatever the record brought along; references are
        // counted as the entry is placed in buckets.
        info.nRefCount = 0;
        info.fTried = false;
        info.nRandomSlot = static_cast<int32_t>(vRandom.size());
        vRandom.push_back(n);
        CAddressRecord& stored = mapInfo.emplace(n, info).first->second;
        vpNew.push_back(&stored);
        if (!fStoredBuckets) {
            CIdBucket& bucket = vvNew[stored.NewBucketIndex(vchBucketKey)];
            if (bucket.size() < static_cast<size_t>(NEW_BUCKET_SIZE)) {
                bucket.insert(n);
                stored.nRefCount = 1;
            }
        }
    }
    // Ids 0 to nNew - 1 are now taken, and the tried entries continue from here.
    nNextId = nNew;
    nNewCount = nNew;
}

void CAddressManager::ReadTriedEntries(CDataStream& s, int32_t nTried)
{
    int32_t nLost = 0;
    for (int32_t n = 0; n < nTried; n++) {
        CAddressRecord info;
        s >> info;
        const auto [itAddr, fFirst] = mapAddressIds.emplace(info, nNextId);
        if (!fFirst)
            PayloadFault("an address stands twice");
        // The file does not say where tried entries stand; the bucket follows from the key and the
        // address.
        std::vector<int32_t>& bucket = vvTriedBuckets[info.TriedBucketIndex(vchBucketKey)];
        if (bucket.size() >= static_cast<size_t>(TRIED_BUCKET_SIZE)) {
            // An entry that finds its bucket full is left out, so its address must be forgotten
            // too or it would map to the id that the next entry gets.
            mapAddressIds.erase(itAddr);
            nLost++;
            continue;
        }
        info.nRefCount = 0;
        info.fTried = true;
        info.nRandomSlot = static_cast<int32_t>(vRandom.size());
        vRandom.push_back(nNextId);
        mapInfo.emplace(nNextId, info);
        bucket.push_back(nNextId);
        nNextId++;
    }
    nTriedCount = nTried - nLost;
}

void CAddressManager::ReadNewBucketLists(CDataStream& s, int32_t nBuckets, bool fStoredBuckets,
                                         const std::vector<CAddressRecord*>& vpNew)
{
    const int32_t nNew = static_cast<int32_t>(vpNew.size());
    for (int32_t nBucket = 0; nBucket < nBuckets; nBucket++) {
        int32_t nCount = 0;
        s >> nCount;
        if (nCount < 0 || nCount > NEW_BUCKET_SIZE)
            PayloadFault("bucket size out of range");
        for (int32_t k = 0; k < nCount; k++) {
            int32_t nNumber = 0;
            s >> nNumber;
            // With another layout the numbers mean nothing here, but they are still read so that
            // the stream ends up behind the payload.
            if (!fStoredBuckets)
                continue;
            if (nNumber < 0 || nNumber >= nNew)
                PayloadFault("a bucket names no new entry");
            CAddressRecord& info = *vpNew[nNumber];
            // The limit is tested before inserting, so a refused entry leaves no id in the bucket,
            // and a reference is counted only if the insertion took place.
            if (info.nRefCount < NEW_BUCKETS_PER_ADDRESS && vvNew[nBucket].insert(nNumber))
                info.nRefCount++;
        }
    }
}

void CAddressManager::DropUnbucketedNew(bool fStoredBuckets,
                                        const std::vector<CAddressRecord*>& vpNew)
{
    // A new entry in no bucket could never be picked, and a table of such entries would be
    // drawn from for ever: those of another layout whose bucket was full are dropped, a stored
    // layout that leaves one out is corrupt.
    for (int32_t n = 0; n < static_cast<int32_t>(vpNew.size()); n++) {
        if (vpNew[n]->nRefCount > 0)
            continue;
        if (fStoredBuckets)
            PayloadFault("a new entry stands in no bucket");
        // The number is also the id, and DeleteEntry corrects nNewCount. The pointer in vpNew is
        // dead from here on, but the loop does not come back to it.
        DeleteEntry(n);
    }
}

// The caller must hold the locks of both managers. Swapping the address maps swaps their salted
// hashers as well, so lookups keep working on both sides.
void CAddressManager::SwapContent(CAddressManager& other)
{
    std::swap(vchBucketKey, other.vchBucketKey);
    std::swap(nNextId, other.nNextId);
    std::swap(mapInfo, other.mapInfo);
    std::swap(mapAddressIds, other.mapAddressIds);
    std::swap(vRandom, other.vRandom);
    std::swap(nTriedCount, other.nTriedCount);
    std::swap(vvTriedBuckets, other.vvTriedBuckets);
    std::swap(nNewCount, other.nNewCount);
    std::swap(vvNew, other.vvNew);
    nSize = vRandom.size();
    other.nSize = other.vRandom.size();
}

void CAddressManager::Unserialize(CDataStream& s)
{
    LOCK(cs);
    // The payload is read into a second manager, so this one takes over only content that passed
    // every check. No other thread can reach the local one, so holding its lock together with cs
    // cannot lead to a deadlock.
    CAddressManager loaded(vchBucketKey);
    LOCK(loaded.cs);
    try {
        loaded.ReadPayload(s);
    } catch (...) {
        Clear();
        throw;
    }
    // The previous content moves into the local manager and is freed with it on return.
    SwapContent(loaded);
}
