// CVeilmixBroadcastTx: a joint mixing transaction signed by the masternode that ran its session
// ("vmtx", inventory type 9), and mapVeilmixBroadcastTxes, the ones this node made or accepted.
// The map is fed by peers, so an entry goes an hour after it was stored. Its own leaf lock guards
// it: any thread may ask it, with or without cs_main (memory-pool admission and data requests
// come with cs_main held).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "primitives/transaction.h"
#include "util/sync.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CNode;
class CDataStream;

// Seconds a stored broadcast is kept.
static constexpr int64_t VEILMIX_BROADCAST_LIFETIME = 3600;

class CVeilmixBroadcastTx
{
public:
    CTransaction tx;
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime = 0;

    // The transaction hash's hex text followed by the decimal signature time.
    [[nodiscard]] static std::string SignedText(const uint256& hash, int64_t sigTime);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << tx << vin << vchSig << sigTime;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> tx >> vin >> vchSig >> sigTime;
    }
};

class CVeilmixBroadcastMap
{
public:
    // Stores it under the hash unless one is there; false when one was.
    bool Insert(const uint256& hash, const CVeilmixBroadcastTx& broadcast, int64_t nNow)
        LOCKS_EXCLUDED(cs_broadcasts);
    [[nodiscard]] bool Find(const uint256& hash, CVeilmixBroadcastTx& broadcastRet) const
        LOCKS_EXCLUDED(cs_broadcasts);
    [[nodiscard]] bool Contains(const uint256& hash) const LOCKS_EXCLUDED(cs_broadcasts);
    void Erase(const uint256& hash) LOCKS_EXCLUDED(cs_broadcasts);
    // Drops the entries stored more than the lifetime before nNow.
    void Expire(int64_t nNow) LOCKS_EXCLUDED(cs_broadcasts);
    [[nodiscard]] size_t Size() const LOCKS_EXCLUDED(cs_broadcasts);
    void Clear() LOCKS_EXCLUDED(cs_broadcasts);

private:
    struct CStored
    {
        CVeilmixBroadcastTx broadcast;
        int64_t nStoredTime;
    };
    mutable CMutex cs_broadcasts;
    std::map<uint256, CStored> mapStored GUARDED_BY(cs_broadcasts);
};

extern CVeilmixBroadcastMap mapVeilmixBroadcastTxes;

// "vmtx" from a peer: a listed masternode's transaction, allowed once per accepted queue
// announcement and signed by it, enters the memory pool without fees; an unlisted masternode's
// is taken as an ordinary transaction. Either way the item is announced on, unless the pool
// scored the sender for it. Message thread.
void ProcessMixingBroadcast(CNode* pfrom, CDataStream& vRecv);
