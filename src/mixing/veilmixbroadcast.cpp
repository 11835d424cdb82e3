/*
 * Receives mixing transactions signed by a masternode, decides whether they may enter the memory
 * pool without fees, and remembers the accepted ones by transaction hash. A message is dropped
 * when its hash is already stored. Otherwise the sender is looked up in the masternode list, its
 * allowance and signature are checked, and the transaction goes to the pool and then out to peers.
 * An accepted one is stored before the pool sees it, because pool admission consults the map.
 */
#include "mixing/veilmixbroadcast.h"

#include "masternode/masternodeman.h"
#include "masternode/signer.h"
#include "net/node.h"
#include "net/protocol.h"
#include "net/relay.h"
#include "protocol/peerprotocol.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/streams.h"
#include "util/time.h"

CVeilmixBroadcastMap mapVeilmixBroadcastTxes;

std::string CVeilmixBroadcastTx::SignedText(const uint256& hash, int64_t sigTime)
{
    return hash.ToString() + FormatString("%d", sigTime);
}

bool CVeilmixBroadcastMap::Insert(const uint256& hash, const CVeilmixBroadcastTx& broadcast,
                                  int64_t nNow)
{
    LOCK(cs_broadcasts);
    // emplace leaves an existing entry and its stored time alone, so a repeated broadcast does not
    // prolong its stay.
    return mapStored.emplace(hash, CStored{broadcast, nNow}).second;
}

bool CVeilmixBroadcastMap::Find(const uint256& hash, CVeilmixBroadcastTx& broadcastRet) const
{
    LOCK(cs_broadcasts);
    const auto it = mapStored.find(hash);
    if (it == mapStored.end())
        return false;
    // Copied out under the lock: a reference into the map could dangle once Erase, Expire or Clear
    // runs on another thread.
    broadcastRet = it->second.broadcast;
    return true;
}

bool CVeilmixBroadcastMap::Contains(const uint256& hash) const
{
    LOCK(cs_broadcasts);
    return mapStored.count(hash) != 0;
}

void CVeilmixBroadcastMap::Erase(const uint256& hash)
{
    LOCK(cs_broadcasts);
    mapStored.erase(hash);
}

void CVeilmixBroadcastMap::Expire(int64_t nNow)
{
    LOCK(cs_broadcasts);
    for (auto it = mapStored.begin(); it != mapStored.end();) {
        // Strictly greater: an entry stored at 1000 survives Expire(4600), where the difference is
        // exactly 3600, and goes at Expire(4601).
        if (nNow - it->second.nStoredTime > VEILMIX_BROADCAST_LIFETIME)
            it = mapStored.erase(it);
        else
            ++it;
    }
}

size_t CVeilmixBroadcastMap::Size() const
{
    LOCK(cs_broadcasts);
    return mapStored.size();
}

void CVeilmixBroadcastMap::Clear()
{
    LOCK(cs_broadcasts);
    mapStored.clear();
}

namespace {

enum class BroadcastCheck
{
    UNLISTED,     // an ordinary transaction
    NOT_ALLOWED,  // no queue announcement allows it a free transaction
    BAD_SIGNATURE,
    ACCEPTED,  // free of fees; the allowance is used up
};

BroadcastCheck CheckBroadcastSender(const CVeilmixBroadcastTx& broadcast, const uint256& hash)
{
    CPubKey pubkey2;
    bool fAllowed = false;
    // The visitor copies the flag and the key out, so the signature can be checked after
    // VisitEntry has returned; false means no entry matches the input.
    if (!masternodeMan.VisitEntry(broadcast.vin, [&](const CMasternodeEntry& entry) {
            fAllowed = entry.fAllowFreeTx;
            pubkey2 = entry.pubkey2;
        }))
        return BroadcastCheck::UNLISTED;
    if (!fAllowed)
        return BroadcastCheck::NOT_ALLOWED;
    std::string strError;
    // A bad signature returns before the allowance is taken, so a message signed with another key
    // does not use up the masternode's free transaction.
    if (!veilmixSigner.VerifyMessage(pubkey2, broadcast.vchSig,
                                     CVeilmixBroadcastTx::SignedText(hash, broadcast.sigTime),
                                     strError))
        return BroadcastCheck::BAD_SIGNATURE;
    // Taken again: the record may have gone or spent its allowance while the signature was
    // checked outside the lock.
    if (!masternodeMan.TakeFreeTxAllowance(broadcast.vin))
        return BroadcastCheck::NOT_ALLOWED;
    return BroadcastCheck::ACCEPTED;
}

}  // namespace

void ProcessMixingBroadcast(CNode* pfrom, CDataStream& vRecv)
{
    CVeilmixBroadcastTx broadcast;
    vRecv >> broadcast;
    const uint256 hash = broadcast.tx.GetHash();
    const CInv inv(MSG_MIXING_BROADCAST_TX, hash);
    if (mapVeilmixBroadcastTxes.Contains(hash))
        return;
    bool fIgnoreFees = false;
    switch (CheckBroadcastSender(broadcast, hash)) {
        // Goes on to the pool with fIgnoreFees still false, so no fee exemption is asked for.
        case BroadcastCheck::UNLISTED:
            break;
        case BroadcastCheck::NOT_ALLOWED:
            if (fDebugLogging)
                LogFormatted("vmtx: Masternode sending too many transactions %s\n",
                             hash.ToString());
            return;
        case BroadcastCheck::BAD_SIGNATURE:
            LogFormatted("vmtx: Got bad masternode address signature %s \n",
                         broadcast.vin.ToString());
            return;
        case BroadcastCheck::ACCEPTED:
            LogFormatted("vmtx: Got Masternode transaction %s\n", hash.ToString());
            (void)mapVeilmixBroadcastTxes.Insert(hash, broadcast, GetUnixTime());
            fIgnoreFees = true;
            break;
    }
    AcceptPeerTransaction(pfrom, broadcast.tx, inv, fIgnoreFees);
    // Passed on to nobody when the pool scored the sender for it: each peer fetching it would
    // score this node the same, and so on from hop to hop, one masternode's message banning
    // every relay.
    if (broadcast.tx.nDoSScore != 0) {
        // Only an accepted broadcast was stored above; for an unlisted sender's transaction there
        // is normally nothing to erase.
        mapVeilmixBroadcastTxes.Erase(hash);
        return;
    }
    BroadcastInventory(inv);
}
