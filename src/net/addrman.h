// The address manager: every peer address the node has heard of, spread over keyed buckets of a
// new table (heard of) and a tried table (connected to), and the choice of addresses to connect
// to. cs guards all of its state; it is a leaf lock (nothing else is taken under it but the
// foundation's own leaf locks: the peer clock and the log). Every operation takes cs itself, so a
// caller may, but need not, hold it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/netaddress.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"

// One known address with what the manager knows of it.
class CAddressRecord : public CPeerAddress
{
public:
    CNetAddr addrSource;        // the peer that told us about it
    int64_t nLastGood = 0;      // last successful connection, 0 if none
    int32_t nAttemptCount = 0;  // attempts since the last success
    int32_t nRefCount = 0;      // new buckets holding its id (0 when tried)
    bool fTried = false;
    int32_t nRandomSlot = -1;  // position of its id in the random order

    CAddressRecord() = default;
    CAddressRecord(const CPeerAddress& addr, const CNetAddr& source)
        : CPeerAddress(addr), addrSource(source)
    {
        nLastAttemptTime = 0;
    }

    // The bucket of the tried table this entry belongs to, under the key.
    [[nodiscard]] int TriedBucketIndex(const std::vector<unsigned char>& vchKey) const;
    // The bucket of the new table this entry goes to when heard of from source.
    [[nodiscard]] int NewBucketIndex(const std::vector<unsigned char>& vchKey,
                                     const CNetAddr& source) const;
    [[nodiscard]] int NewBucketIndex(const std::vector<unsigned char>& vchKey) const
    {
        return NewBucketIndex(vchKey, addrSource);
    }
    // Too old, from the future, or failed too often: the first to give up a full bucket's place.
    [[nodiscard]] bool IsWorthless(int64_t nNow) const;
    // How likely a pick of this entry is taken, relative to a fresh, never tried one (1.0).
    [[nodiscard]] double SelectionChance(int64_t nNow) const;

    // 62 bytes: the peer address in its disk form with record version 0, the source, the last
    // success and the attempt count.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const int32_t nRecordVersion = 0;
        s << nRecordVersion << nTime << nServiceBits;
        CService::Serialize(s);
        addrSource.Serialize(s);
        s << nLastGood << nAttemptCount;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        int32_t nRecordVersion = 0;
        s >> nRecordVersion >> nTime >> nServiceBits;
        CService::Unserialize(s);
        addrSource.Unserialize(s);
        s >> nLastGood >> nAttemptCount;
        nLastAttemptTime = 0;
    }
};

// The ids of one new bucket, ascending: a sorted vector, since a bucket holds at most 64.
class CIdBucket
{
public:
    typedef std::vector<int32_t>::const_iterator const_iterator;

    [[nodiscard]] size_t size() const { return vIds.size(); }
    [[nodiscard]] bool empty() const { return vIds.empty(); }
    [[nodiscard]] size_t count(int32_t nId) const
    {
        return std::binary_search(vIds.begin(), vIds.end(), nId) ? 1 : 0;
    }
    // True when the id was not there before.
    bool insert(int32_t nId)
    {
        const auto it = std::lower_bound(vIds.begin(), vIds.end(), nId);
        if (it != vIds.end() && *it == nId)
            return false;
        vIds.insert(it, nId);
        return true;
    }
    size_t erase(int32_t nId)
    {
        const auto it = std::lower_bound(vIds.begin(), vIds.end(), nId);
        if (it == vIds.end() || *it != nId)
            return 0;
        vIds.erase(it);
        return 1;
    }
    // The id at a position in ascending order.
    [[nodiscard]] int32_t operator[](size_t nPos) const { return vIds[nPos]; }
    const_iterator begin() const { return vIds.begin(); }
    const_iterator end() const { return vIds.end(); }

private:
    std::vector<int32_t> vIds;
};

// Hash-table hash of an address, salted per manager so that nobody can choose addresses that
// collide.
struct CSaltedAddressHasher
{
    uint256 salt;
    size_t operator()(const CNetAddr& addr) const
    {
        uint256 value;
        std::memcpy(value.begin(), addr.ip, sizeof(addr.ip));
        return static_cast<size_t>(value.SaltedHash(salt));
    }
};

class CAddressManager
{
public:
    static constexpr int TRIED_BUCKET_COUNT = 64;
    static constexpr int TRIED_BUCKET_SIZE = 64;
    static constexpr int NEW_BUCKET_COUNT = 256;
    static constexpr int NEW_BUCKET_SIZE = 64;
    static constexpr int NEW_BUCKETS_PER_ADDRESS = 4;
    static constexpr int TRIED_BUCKETS_PER_GROUP = 4;
    static constexpr int NEW_BUCKETS_PER_SOURCE_GROUP = 32;
    static constexpr int TRIED_VICTIM_PICKS = 4;
    static constexpr int NEW_EVICTION_PICKS = 4;
    static constexpr int SAMPLE_PERCENT = 23;
    static constexpr int SAMPLE_MAX = 2500;
    static constexpr size_t BUCKET_KEY_SIZE = 32;

    mutable CRecursiveMutex cs;

    // Empty, with a fresh random bucket key.
    CAddressManager();
    // Empty, with the given 32-byte key (tests and benchmarks that need fixed buckets).
    explicit CAddressManager(const std::vector<unsigned char>& vchKeyIn);
    virtual ~CAddressManager() = default;
    CAddressManager(const CAddressManager&) = delete;
    CAddressManager& operator=(const CAddressManager&) = delete;

    // Adds one address heard of from source, its time lowered by the penalty (seconds). True
    // when the address was not known before.
    bool AddOne(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty = 0);
    // Adds each in turn; true when any was new.
    bool AddMany(const std::vector<CPeerAddress>& vAddr, const CNetAddr& source,
                 int64_t nTimePenalty = 0);
    // A connection to the service succeeded at nTime: it moves to the tried table.
    void MarkGood(const CService& addr, int64_t nTime);
    // A connection to the service is being tried at nTime.
    void MarkAttempt(const CService& addr, int64_t nTime);
    // The service is connected and talking at nTime: refresh its last-seen time.
    void MarkConnected(const CService& addr, int64_t nTime);
    // A candidate to connect to, from the tried table with about (100 - nBiasPercent) percent
    // weight (scaled by the tables' sizes); a default address when there is none.
    [[nodiscard]] CPeerAddress SelectAddress(int nBiasPercent);
    // A uniformly random 23 percent of all entries (at most 2500), in random order.
    void GetAddrSample(std::vector<CPeerAddress>& vAddr);
    // The number of entries; read without taking cs.
    [[nodiscard]] size_t Size() const { return nSize.load(std::memory_order_relaxed); }

    // ---- Inspection, for tests and diagnostics -----------------------------------------------
    [[nodiscard]] std::vector<unsigned char> GetBucketKey() const;
    [[nodiscard]] int GetNewCount() const;
    [[nodiscard]] int GetTriedCount() const;
    // The ids of a new bucket in ascending order, of a tried bucket in its order.
    [[nodiscard]] std::vector<int> NewBucketIds(int nBucket) const;
    [[nodiscard]] std::vector<int> TriedBucketIds(int nBucket) const;
    // The entry of an address (port ignored); false when unknown.
    [[nodiscard]] bool FindEntry(const CNetAddr& addr, CAddressRecord& recordOut,
                                 int* pnId = nullptr) const;
    // The entry of an id; false when there is none.
    [[nodiscard]] bool GetEntry(int nId, CAddressRecord& recordOut) const;
    // Forgets every entry; the bucket key stays.
    void Reset();
    // Every invariant of the tables holds; otherwise the text names the first that fails.
    [[nodiscard]] bool CheckConsistency(std::string& strProblem) const;

    // The payload of "peers.dat". Reading replaces the whole content; a payload that breaks any
    // rule of the format (counts, ids, buckets, duplicates) raises CStreamFailure and leaves the
    // manager empty (its key unchanged), never half filled.
    void Serialize(CDataStream& s) const;
    void Unserialize(CDataStream& s);

protected:
    // The random source of every choice: uniform in [0, nMax). Tests replace it.
    [[nodiscard]] virtual int RandomBelow(int nMax);
    // The network-adjusted time the manager judges ages by. Tests replace it.
    [[nodiscard]] virtual int64_t CurrentTime() const;

private:
    std::vector<unsigned char> vchBucketKey GUARDED_BY(cs);
    int32_t nNextId GUARDED_BY(cs) = 0;
    std::unordered_map<int32_t, CAddressRecord> mapInfo GUARDED_BY(cs);
    std::unordered_map<CNetAddr, int32_t, CSaltedAddressHasher> mapAddressIds GUARDED_BY(cs);
    std::vector<int32_t> vRandom GUARDED_BY(cs);
    int32_t nTriedCount GUARDED_BY(cs) = 0;
    std::vector<std::vector<int32_t>> vvTriedBuckets GUARDED_BY(cs);
    int32_t nNewCount GUARDED_BY(cs) = 0;
    std::vector<CIdBucket> vvNew GUARDED_BY(cs);
    std::atomic<size_t> nSize{0};

    void Clear() EXCLUSIVE_LOCKS_REQUIRED(cs);
    bool AddEntry(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    CAddressRecord* Find(const CNetAddr& addr, int32_t* pnId) EXCLUSIVE_LOCKS_REQUIRED(cs);
    CAddressRecord& CreateEntry(const CPeerAddress& addr, const CNetAddr& source, int32_t& nId)
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    void DeleteEntry(int32_t nId) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void SwapRandomSlots(int32_t nSlot1, int32_t nSlot2) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void EvictFromNewBucket(int nBucket) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void PromoteEntry(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void MoveToTried(int32_t nId, int nOrigin) EXCLUSIVE_LOCKS_REQUIRED(cs);
    int PickTriedVictim(std::vector<int32_t>& vBucket) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The entry at a random place of a random non-empty bucket of one table.
    int32_t PickFromTable(bool fTried) EXCLUSIVE_LOCKS_REQUIRED(cs);

    // Fills this (empty) manager from the payload; raises CStreamFailure on any fault.
    void ReadPayload(CDataStream& s) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // ReadPayload's steps: the new entries (in their own buckets unless the file's lists say
    // where), the tried ones, the file's new bucket lists, and the new entries left in none.
    void ReadNewEntries(CDataStream& s, int32_t nNew, bool fStoredBuckets,
                        std::vector<CAddressRecord*>& vpNew) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void ReadTriedEntries(CDataStream& s, int32_t nTried) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void ReadNewBucketLists(CDataStream& s, int32_t nBuckets, bool fStoredBuckets,
                            const std::vector<CAddressRecord*>& vpNew) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void DropUnbucketedNew(bool fStoredBuckets, const std::vector<CAddressRecord*>& vpNew)
        EXCLUSIVE_LOCKS_REQUIRED(cs);
    void SwapContent(CAddressManager& other) EXCLUSIVE_LOCKS_REQUIRED(cs, other.cs);
};

// The process's address manager: built empty before main, filled from "peers.dat" at start-up.
extern CAddressManager addrman;
