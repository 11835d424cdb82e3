#include <optional>
#include <vector>

#include "chain/blocktree.h"
#include "chain/importing.h"
#include "chain/txdb.h"
#include "crypto/hash.h"
#include "net/bans.h"
#include "net/net.h"
#include "net/node.h"
#include "protocol/nodeblockpeer.h"
#include "protocol/peerprotocol.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/time.h"
#include "validation/blockpeers.h"
#include "validation/walletregistry.h"

#include "testonly/testresets.h"

namespace {

uint256 hashTrickleSalt GUARDED_BY(cs_main);
int64_t nLastAddressRebroadcast GUARDED_BY(cs_main) = 0;

void MarkBlockInFlight(CNode* pto, CNodeDownloadState& state, const uint256& hash)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    ForgetBlockRequest(hash, -1);
    const int64_t nNowUs = GetTimeMicroseconds();
    if (state.nRequestedBlocks == 0)
        state.nLastBlockArrivalUs = nNowUs;
    auto itPos = state.lRequestedBlocks.insert(state.lRequestedBlocks.end(),
                                               CBlockRequest{hash, nNowUs, state.nRequestedBlocks});
    state.nRequestedBlocks++;
    mapRequestedBlocks[hash] = std::make_pair(pto->id, itPos);
}

// A ping every minute, or at once when one was asked for; a peer before the nonce version gets
// an empty one.
void SendPingIfDue(CNode* pto)
{
    if ((pto->nPingNonce != 0 || pto->nPingStartUs + 60000000 >= GetTimeMicroseconds()) &&
        !pto->fPingRequested)
        return;
    uint64_t nNonce = 0;
    // A failed draw leaves the nonce 0, and it is drawn again.
    while (nNonce == 0)
        (void)GetRandBytes(reinterpret_cast<unsigned char*>(&nNonce), sizeof(nNonce));
    pto->fPingRequested = false;
    pto->nPingStartUs = GetTimeMicroseconds();
    if (pto->nVersion > PING_NONCE_VERSION) {
        pto->nPingNonce = nNonce;
        pto->QueueMessage("ping", nNonce);
    } else {
        pto->nPingNonce = 0;
        pto->QueueMessage("ping");
    }
}

// Once a day (not while catching up) every peer hears this node's own address again.
void RebroadcastOwnAddress() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (GetUnixTime() - nLastAddressRebroadcast <= 86400)
        return;
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            if (nLastAddressRebroadcast != 0)
                pnode->setAddressesKnown.clear();
            if (!fListenDisabled) {
                const CPeerAddress addr = GetLocalAddress(&pnode->addr);
                if (addr.IsRoutable())
                    pnode->QueueAddress(addr);
            }
        }
    }
    nLastAddressRebroadcast = GetUnixTime();
}

// On a trickle turn: the queued addresses the peer does not know yet.
void SendQueuedAddresses(CNode* pto)
{
    std::vector<CPeerAddress> vAddr;
    for (const CPeerAddress& addr : pto->vAddressesToSend) {
        if (pto->setAddressesKnown.insert(addr).second) {
            vAddr.push_back(addr);
            if (vAddr.size() >= MAX_ITEMS_PER_SENT_MESSAGE) {
                pto->QueueMessage("addr", vAddr);
                vAddr.clear();
            }
        }
    }
    pto->vAddressesToSend.clear();
    if (!vAddr.empty())
        pto->QueueMessage("addr", vAddr);
}

// A peer whose misbehaviour reached the threshold is banned and disconnected.
void ApplyRequestedBan(CNode* pto) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    auto itState = mapNodeChainState.find(pto->id);
    if (itState == mapNodeChainState.end() || !itState->second.fBanRequested)
        return;
    // A local peer (a relay or proxy on this host may stand for many) is not written to the ban
    // list, but it is still disconnected.
    if (pto->addr.IsLocal()) {
        LogFormatted("Warning: not banning local node %s!\n", pto->addr.ToString());
    } else {
        BanAddress(pto->addr, BAN_REASON_MISBEHAVING, 0, false);
    }
    pto->fCloseRequested = true;
    itState->second.fBanRequested = false;
}

// The queued inventory the peer has not seen; outside a trickle turn three in four
// transactions (chosen by a salted hash) wait for the next one.
void SendInventory(CNode* pto, bool fTrickle) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<CInv> vInv;
    {
        LOCK(pto->cs_inventory);
        if (hashTrickleSalt == uint256())
            hashTrickleSalt = GetRandUint256();
        std::vector<CInv> vWait;
        for (const CInv& inv : pto->vInventoryQueue) {
            if (pto->setInventorySeen.count(inv))
                continue;
            if (inv.type == MSG_TX && !fTrickle) {
                uint256 hashRand = inv.hash;
                unsigned char* p = hashRand.begin();
                const unsigned char* s = hashTrickleSalt.begin();
                for (int i = 0; i < 32; i++)
                    p[i] ^= s[i];
                hashRand = DoubleSha256(hashRand.begin(), hashRand.end());
                if ((hashRand.begin()[0] & 3) != 0) {
                    vWait.push_back(inv);
                    continue;
                }
            }
            if (pto->setInventorySeen.insert(inv).second) {
                vInv.push_back(inv);
                if (vInv.size() >= MAX_ITEMS_PER_SENT_MESSAGE) {
                    pto->QueueMessage("inv", vInv);
                    vInv.clear();
                }
            }
        }
        pto->vInventoryQueue = vWait;
    }
    if (!vInv.empty())
        pto->QueueMessage("inv", vInv);
}

// A peer that sends messages but no requested block for a minute, with a request two minutes
// old, is stalling the download and is disconnected.
void DisconnectIfStalling(CNode* pto, const CNodeDownloadState& state)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (pto->fCloseRequested || state.nRequestedBlocks == 0 ||
        state.nLastBlockArrivalUs >= state.nLastMessageHandledUs - 60000000 ||
        state.lRequestedBlocks.front().nTime >= state.nLastMessageHandledUs - 120000000)
        return;
    std::string strPeerName;
    const auto itChain = mapNodeChainState.find(pto->id);
    if (itChain != mapNodeChainState.end())
        strPeerName = itChain->second.strPeerName;
    LogFormatted("Peer %s is stalling block download, disconnecting\n", strPeerName);
    pto->fCloseRequested = true;
}

// The queued blocks, up to the in-flight limit, into vGetData (full messages go at once).
void RequestQueuedBlocks(CNode* pto, CNodeDownloadState& state, std::vector<CInv>& vGetData)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const bool fNetLogging = IsLogCategoryEnabled("net");
    while (!pto->fCloseRequested && state.nQueuedBlocks != 0 &&
           state.nRequestedBlocks < MAX_BLOCKS_IN_FLIGHT) {
        const uint256 hash = state.lQueuedBlocks.front();
        vGetData.emplace_back(MSG_BLOCK, hash);
        MarkBlockInFlight(pto, state, hash);
        if (fNetLogging)
            LogPrintWithCategory("net", "Requesting block %s from %s\n", hash.ToString(),
                                 pto->strAddressName);
        if (vGetData.size() >= MAX_ITEMS_PER_SENT_MESSAGE) {
            pto->QueueMessage("getdata", vGetData);
            vGetData.clear();
        }
    }
}

// The scheduled requests that are due and still missing, into vGetData.
void RequestScheduledItems(CNode* pto, int64_t nNowUs, std::vector<CInv>& vGetData)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Opened only for a pass with a request due: most passes have none.
    std::optional<CTxDB> txdb;
    while (!pto->fCloseRequested && !pto->mapRequestSchedule.empty() &&
           pto->mapRequestSchedule.begin()->first <= nNowUs) {
        const CInv inv = pto->mapRequestSchedule.begin()->second;
        if (!txdb)
            txdb.emplace("r");
        if (HaveInventoryItem(*txdb, inv)) {
            pto->ForgetRequest(inv.hash);
        } else {
            if (fDebugLogging)
                LogPrintWithCategory("net", "sending getdata: %s\n", inv.ToString());
            vGetData.push_back(inv);
            pto->MarkRequestSent(inv.hash, nNowUs);
            if (vGetData.size() >= MAX_ITEMS_PER_SENT_MESSAGE) {
                pto->QueueMessage("getdata", vGetData);
                vGetData.clear();
            }
        }
        pto->mapRequestSchedule.erase(pto->mapRequestSchedule.begin());
    }
}

}  // namespace

bool SendPeriodicMessages(CNode* pto, bool fTrickle)
{
    TRY_LOCK(cs_main, lockMain);
    pto->fPeriodicSendDeferred = !lockMain;
    if (!lockMain)
        return true;
    if (pto->nVersion == 0)
        return true;

    SendPingIfDue(pto);

    if (pto->fSyncCandidate && !fImporting) {
        pto->fSyncCandidate = false;
        CNodeBlockPeer peer(pto);
        AskPeerForBlocks(peer, pentryBest, uint256());
    }
    const bool fCatchingUp = IsCatchingUp();
    if (!fImporting && !fCatchingUp)
        GetWalletSignals().ResendWalletTransactions(false);
    if (!fCatchingUp)
        RebroadcastOwnAddress();
    if (fTrickle)
        SendQueuedAddresses(pto);
    ApplyRequestedBan(pto);
    SendInventory(pto, fTrickle);

    const int64_t nNowUs = GetTimeMicroseconds();
    std::vector<CInv> vGetData;
    const auto itDownload = mapNodeDownloadState.find(pto->id);
    if (itDownload != mapNodeDownloadState.end()) {
        DisconnectIfStalling(pto, itDownload->second);
        RequestQueuedBlocks(pto, itDownload->second, vGetData);
    }
    RequestScheduledItems(pto, nNowUs, vGetData);
    if (!vGetData.empty())
        pto->QueueMessage("getdata", vGetData);
    return true;
}

void SetTrickleSaltForTests(const uint256& salt)
{
    LOCK(cs_main);
    hashTrickleSalt = salt;
}

void ResetSendStateForTests()
{
    LOCK(cs_main);
    hashTrickleSalt = uint256();
    nLastAddressRebroadcast = 0;
}
