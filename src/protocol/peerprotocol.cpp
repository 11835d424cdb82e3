/*
 * Turns one received message into changes of peer, chain and pool state and into queued replies.
 * ProcessMessage picks the handler by command name and refuses everything but "version" until the
 * peer has sent one. Announced blocks go into per-peer download lists with two global maps
 * pointing into them; these are used under cs_main and are cleaned up when a block arrives or its
 * peer leaves. Transactions take a path of their own through the pool, the orphan store and relay.
 * ConnectChainMessageHandlers hooks all this to the node signals, and
 * DisconnectChainMessageHandlers takes it off again.
 */
#include "protocol/peerprotocol.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include <boost/thread/thread.hpp>

#include "chain/blocktree.h"
#include "chain/importing.h"
#include "chain/txdb.h"
#include "crypto/hash.h"
#include "net/addrman.h"
#include "net/net.h"
#include "net/node.h"
#include "net/relay.h"
#include "net/timedata.h"
#include "primitives/block.h"
#include "protocol/alert.h"
#include "protocol/nodeblockpeer.h"
#include "protocol/peercommands.h"
#include "protocol/peerhooks.h"
#include "testonly/testresets.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/random.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/blockpeers.h"
#include "validation/blockprocess.h"
#include "validation/mempool.h"
#include "validation/orphantx.h"
#include "validation/txadmission.h"
#include "validation/walletregistry.h"

// Keyed by node id. InitNodeChainStateHandler adds the entry and DropNodeChainStateHandler removes
// it, so lookups elsewhere must allow for a missing one.
std::map<int, CNodeDownloadState> mapNodeDownloadState;
// Block hash to the node id it is queued with and its place in that node's lQueuedBlocks.
// std::list iterators survive changes to other elements, so a block can be removed without a
// search; the list element and the map entry must go together.
std::map<uint256, std::pair<int, std::list<uint256>::iterator>> mapQueuedBlocks;
std::map<uint256, std::pair<int, std::list<CBlockRequest>::iterator>> mapRequestedBlocks;

namespace {

// Items of one "inv" handled per hold of cs_main: the chain's other users wait for one chunk at
// most, never for a whole message of 50,000.
constexpr size_t INV_ITEMS_PER_HOLD = 500;

// The transaction index's answer for each transaction item of vInv[nBegin, nEnd) that the pool
// does not hold (1: indexed); other items keep -1 and are looked up under the lock if need be.
void ReadIndexedTransactions(CTxDB& txdb, const std::vector<CInv>& vInv, size_t nBegin, size_t nEnd,
                             std::vector<signed char>& vIndexed)
{
    // Indexed from the chunk's start: vIndexed[0] answers for vInv[nBegin].
    vIndexed.assign(nEnd - nBegin, -1);
    for (size_t i = nBegin; i < nEnd; i++) {
        if (vInv[i].type == MSG_TX && !mempool.Contains(vInv[i].hash))
            vIndexed[i - nBegin] = txdb.ContainsTx(vInv[i].hash) ? 1 : 0;
    }
}

// The relay salt of received addresses, drawn once per run.
uint256 hashAddressSalt GUARDED_BY(cs_vNodes);

// Walks the connected nodes with cs_vNodes held throughout, so the list cannot change under the
// callback. Each adapter lives for one call; the callback must not keep the reference.
class CNodeBlockPeerList : public CBlockPeerList
{
public:
    void ForEachPeer(const std::function<void(CBlockPeer&)>& fn) override
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            CNodeBlockPeer peer(pnode);
            fn(peer);
        }
    }
};

CNodeBlockPeerList nodeBlockPeerList;

// Mixes n into the first eight bytes, lowest byte first whatever the host's byte order: n = 0x0102
// changes byte 0 by 0x02 and byte 1 by 0x01.
uint256 XorLow64(uint256 value, uint64_t n)
{
    unsigned char* p = value.begin();
    for (int i = 0; i < 8; i++)
        p[i] ^= static_cast<unsigned char>(n >> (8 * i));
    return value;
}

uint256 DoubleSha256Of(const uint256& value)
{
    return DoubleSha256(value.begin(), value.end());
}

// For handlers that do not hold cs_main; code already under it calls Misbehaving directly.
void Misbehave(CNode* pnode, int nPoints)
{
    LOCK(cs_main);
    Misbehaving(pnode->id, nPoints);
}

// Reads the peer's greeting and completes the handshake. The fields after addrMe are optional,
// each read only if bytes remain, so a shorter message from an older peer still passes with the
// defaults.
bool ProcessVersion(CNode* pfrom, CDataStream& vRecv)
{
    // A non-zero version means the greeting was already handled; a repeat costs a point and
    // changes nothing.
    if (pfrom->nVersion != 0) {
        Misbehave(pfrom, 1);
        return false;
    }
    int32_t nVersion = 0;
    uint64_t nServices = 0;
    int64_t nTime = 0;
    CPeerAddress addrMe;
    vRecv >> nVersion >> nServices >> nTime >> addrMe;
    pfrom->nVersion = nVersion;
    pfrom->nServiceBits = nServices;
    if (nVersion < MIN_PEER_PROTO_VERSION) {
        LogFormatted("partner %s using obsolete version %i; disconnecting\n",
                     pfrom->addr.ToString(), nVersion);
        pfrom->fCloseRequested = true;
        return false;
    }
    CPeerAddress addrFrom;
    // Stands for "no nonce sent": the self-connection test below needs a value above 1, so a short
    // message cannot match it.
    uint64_t nNonce = 1;
    bool fWantsTxRelay = true;
    if (!vRecv.empty()) {
        vRecv >> addrFrom >> nNonce;
        if (!vRecv.empty()) {
            std::string strSubVer;
            vRecv >> strSubVer;
            LOCK(pfrom->cs_subVersion);
            pfrom->strPeerSubVersion = strSubVer;
            pfrom->strPeerSubVersionSafe = SafeLogText(strSubVer);
            if (!vRecv.empty()) {
                int32_t nStartHeight = -1;
                vRecv >> nStartHeight;
                pfrom->nPeerStartHeight = nStartHeight;
                if (!vRecv.empty()) {
                    unsigned char chRelay = 1;
                    vRecv >> chRelay;
                    fWantsTxRelay = chRelay != 0;
                }
            }
        }
    }
    pfrom->fWantsTxRelay = fWantsTxRelay;

    // Our own nonce coming back means we dialled ourselves. The message itself was well formed, so
    // this closes the connection but returns true.
    if (nNonce == nOwnVersionNonce.load() && nNonce > 1) {
        LogFormatted("connected to self at %s, disconnecting\n", pfrom->addr.ToString());
        pfrom->fCloseRequested = true;
        return true;
    }
    // An incoming peer speaks first: our version goes out only after its own was read and the
    // self-connection test passed.
    if (pfrom->fIncoming) {
        if (addrMe.IsRoutable()) {
            pfrom->addrSeenByPeer = addrMe;
            MarkLocalAddressSeen(addrMe);
        }
        pfrom->SendVersion();
    }
    pfrom->fLightClient = (nServices & 1) == 0;
    {
        // The lock spans both steps so that no other thread's message slips in between: "verack"
        // is queued under the old stream version, and whatever follows is written in the lower of
        // the two versions.
        LOCK(pfrom->cs_vSend);
        pfrom->QueueMessage("verack");
        pfrom->ssSend.SetVersion(std::min<int>(nVersion, ProtocolVersion));
    }

    if (!pfrom->fIncoming) {
        if (!fListenDisabled && !IsCatchingUp()) {
            CPeerAddress addr = GetLocalAddress(&pfrom->addr);
            if (addr.IsRoutable()) {
                pfrom->QueueAddress(addr);
            } else if (IsPeerLocalAddressUsable(pfrom)) {
                const CNetAddr& seen = pfrom->addrSeenByPeer;
                // Copies only the network address as the peer saw it; the parts CPeerAddress adds
                // on top stay as GetLocalAddress filled them.
                static_cast<CNetAddr&>(addr) = seen;
                pfrom->QueueAddress(addr);
            }
        }
        if (pfrom->fOneShotOnly || pfrom->nVersion >= MIN_PEER_PROTO_VERSION ||
            addrman.Size() < 1000) {
            pfrom->QueueMessage("getaddr");
            // While this is set, ProcessAddr takes incoming addresses as the answer to our request
            // and does not relay them.
            pfrom->fAskedForAddresses = true;
        }
        addrman.MarkGood(pfrom->addr, GetPeerAdjustedTime());
    } else if (static_cast<const CNetAddr&>(pfrom->addr) ==
               static_cast<const CNetAddr&>(addrFrom)) {
        // Reached only when the address an incoming peer states for itself equals the one it
        // connects from. The comparison leaves out the port, since the source port of an incoming
        // connection is normally not the listening port.
        addrman.AddOne(addrFrom, addrFrom, 0);
        addrman.MarkGood(addrFrom, GetPeerAdjustedTime());
    }

    {
        // Hands the newcomer the alerts already stored; otherwise it would learn only of those
        // arriving after it connected.
        LOCK(cs_mapAlerts);
        for (const auto& entry : mapAlerts)
            entry.second.RelayToPeer(pfrom);
    }
    pfrom->fHandshakeDone = true;
    LogFormatted("receive version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n",
                 pfrom->nVersion.load(), pfrom->nPeerStartHeight.load(), addrMe.ToString(),
                 addrFrom.ToString(), pfrom->addr.ToString());
    if (GetOptionBool("-synctime", true))
        AddPeerTimeSample(pfrom->addr, nTime);
    return true;
}

// Stores the reachable addresses of one message and passes fresh ones on to one or two peers,
// which are chosen so that repeats of an address keep going to the same peers for about a day.
bool ProcessAddr(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CPeerAddress> vAddr;
    vRecv >> vAddr;
    if (pfrom->nVersion < MIN_PEER_PROTO_VERSION && addrman.Size() > 1000)
        return true;
    if (vAddr.size() > MAX_ADDR_PER_MESSAGE) {
        Misbehave(pfrom, 20);
        return ReportError("message addr size() = %u", vAddr.size());
    }
    const int64_t nNow = GetPeerAdjustedTime();
    std::vector<CPeerAddress> vAddrOk;
    for (CPeerAddress& addr : vAddr) {
        boost::this_thread::interruption_point();
        // An implausible time, very old or more than ten minutes ahead, becomes five days ago:
        // with nNow at 1700000000 it is set to 1699568000. Such an address is kept but is too old
        // for the relay test below.
        if (addr.nTime <= 100000000 || addr.nTime > nNow + 600)
            addr.nTime = static_cast<uint32_t>(nNow - 432000);
        pfrom->setAddressesKnown.insert(addr);
        const bool fReachable = IsAddressReachable(addr);
        // Relays only news: seen within the last ten minutes, not part of an answer to our
        // "getaddr", from a message of at most ten addresses, and routable.
        if (addr.nTime > nNow - 600 && !pfrom->fAskedForAddresses && vAddr.size() <= 10 &&
            addr.IsRoutable()) {
            LOCK(cs_vNodes);
            // Zero means not drawn yet; cs_vNodes guards the first draw.
            if (hashAddressSalt == uint256())
                hashAddressSalt = GetRandUint256();
            // The salt, the address and a day number decide the choice of peers. Adding hashAddr
            // before dividing by 86400 moves the daily change to a different moment for each
            // address, so the choices do not all change at once. Without the salt others could
            // work out the choice.
            const uint64_t hashAddr = addr.GetHash();
            uint256 hashRand = XorLow64(hashAddressSalt, hashAddr << 32);
            hashRand =
                XorLow64(hashRand, (static_cast<uint64_t>(GetUnixTime()) + hashAddr) / 86400);
            hashRand = DoubleSha256Of(hashRand);
            std::multimap<uint256, CNode*> mapMix;
            for (CNode* pnode : vNodes) {
                if (pnode->nVersion < MIN_PEER_PROTO_VERSION)
                    continue;
                // Gives each node its own key from its memory address. The multimap is ordered by
                // that hash, so its first entries are the chosen peers, and two equal keys would
                // both be kept.
                const uint32_t nPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pnode));
                uint256 hashKey = XorLow64(hashRand, nPointer);
                mapMix.emplace(DoubleSha256Of(hashKey), pnode);
            }
            int nRelayNodes = fReachable ? 2 : 1;
            for (auto it = mapMix.begin(); it != mapMix.end() && nRelayNodes-- > 0; ++it)
                it->second->QueueAddress(addr);
        }
        if (fReachable)
            vAddrOk.push_back(addr);
    }
    addrman.AddMany(vAddrOk, pfrom->addr, 7200);
    // A full message may have more behind it; a shorter one ends the answer to our request, and
    // later small messages are relayed again.
    if (vAddr.size() < MAX_ADDR_PER_MESSAGE)
        pfrom->fAskedForAddresses = false;
    // A one-shot connection exists to fetch addresses, so its first accepted "addr" message ends
    // it.
    if (pfrom->fOneShotOnly)
        pfrom->fCloseRequested = true;
    return true;
}

// Marks each announced item as known to the peer and asks for the ones we lack. Blocks join the
// peer's download queue, while other types go to RequestLater. The work is split into chunks so
// that cs_main is released in between.
bool ProcessInv(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_PER_MESSAGE) {
        Misbehave(pfrom, 20);
        return ReportError("message inv size() = %u", vInv.size());
    }
    CTxDB txdb("r");
    const bool fNetLogging = IsLogCategoryEnabled("net");
    uint256 hashTipRead;
    {
        // Taken before the index is read: a block connected after this point makes the tip differ
        // under the lock and forces a second read. Taken later, it could hide a stale answer.
        LOCK(cs_main);
        hashTipRead = hashBestChain;
    }
    std::vector<signed char> vIndexed;
    for (size_t nBegin = 0; nBegin < vInv.size(); nBegin += INV_ITEMS_PER_HOLD) {
        const size_t nEnd = std::min(vInv.size(), nBegin + INV_ITEMS_PER_HOLD);
        // The index is read before the hold (it needs no cs_main); read again under it when a
        // block came or went meanwhile, so each chunk is answered as the chain stands in its hold.
        ReadIndexedTransactions(txdb, vInv, nBegin, nEnd, vIndexed);
        LOCK(cs_main);
        if (hashBestChain != hashTipRead)
            ReadIndexedTransactions(txdb, vInv, nBegin, nEnd, vIndexed);
        hashTipRead = hashBestChain;
        // Per hold: orphans may have been connected between the holds.
        std::map<uint256, uint256> mapOrphanRootsSeen;
        for (size_t i = nBegin; i < nEnd; i++) {
            const CInv& inv = vInv[i];
            boost::this_thread::interruption_point();
            pfrom->MarkInventoryKnown(inv);
            const signed char nIndexed = vIndexed[i - nBegin];
            // -1 on a transaction means the pool held it when the index was read. It may have left
            // the pool for a block since, so that case gets the full lookup, index included, under
            // the lock.
            const bool fHave =
                inv.type == MSG_TX && nIndexed != -1
                    ? mempool.Contains(inv.hash) || orphanTxs.Contains(inv.hash) || nIndexed == 1
                    : HaveInventoryItem(txdb, inv);
            // The item's text is made only for a line that is written: a download passes here
            // for every block.
            if (fNetLogging)
                LogPrintWithCategory("net", "  got inventory: %s  %s\n", inv.ToString(),
                                     fHave ? "have" : "new");
            if (fHave) {
                // We hold this block but not its ancestors, so the peer is asked for the blocks
                // between our best one and the root of the orphan chain.
                if (inv.type == MSG_BLOCK && mapOrphanBlocksByHash.count(inv.hash)) {
                    CNodeBlockPeer peer(pfrom);
                    AskPeerForBlocks(peer, pentryBest,
                                     OrphanChainRoot(inv.hash, &mapOrphanRootsSeen));
                }
            } else if (!fImporting) {
                if (inv.type == MSG_BLOCK) {
                    auto itState = mapNodeDownloadState.find(pfrom->id);
                    // A block waits with one peer at a time: if it is already queued or requested
                    // anywhere, a further announcement does not queue it again. A peer whose state
                    // is gone gets nothing queued.
                    if (!mapQueuedBlocks.count(inv.hash) && !mapRequestedBlocks.count(inv.hash) &&
                        itState != mapNodeDownloadState.end()) {
                        CNodeDownloadState& state = itState->second;
                        auto itPos =
                            state.lQueuedBlocks.insert(state.lQueuedBlocks.end(), inv.hash);
                        // The counter mirrors the list's length and must change with it. Each hash
                        // that takes the queue past the limit costs the peer ten points.
                        state.nQueuedBlocks++;
                        if (state.nQueuedBlocks > MAX_QUEUED_BLOCKS_PER_PEER)
                            Misbehaving(pfrom->id, 10);
                        mapQueuedBlocks[inv.hash] = std::make_pair(pfrom->id, itPos);
                    }
                } else {
                    pfrom->RequestLater(inv, IsCatchingUp());
                }
            }
            GetWalletSignals().Inventory(inv.hash);
        }
    }
    return true;
}

// Adds the items behind any still pending and serves at once. ProcessGetData may stop early on a
// full send buffer or its block limit; what remains stays in vPendingGetData for the next
// ProcessMessages call.
bool ProcessGetDataMessage(CNode* pfrom, CDataStream& vRecv)
    EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_PER_MESSAGE) {
        Misbehave(pfrom, 20);
        return ReportError("message getdata size() = %u", vInv.size());
    }
    if (fDebugLogging || vInv.size() != 1)
        LogPrintWithCategory("net", "received getdata (%u invsz)\n", vInv.size());
    // Prints one item only: the sole one, or the first of several when debug logging is on.
    if ((vInv.size() == 1 || (fDebugLogging && !vInv.empty())) && IsLogCategoryEnabled("net"))
        LogPrintWithCategory("net", "received getdata for: %s\n", vInv[0].ToString());
    pfrom->vPendingGetData.insert(pfrom->vPendingGetData.end(), vInv.begin(), vInv.end());
    ProcessGetData(pfrom);
    return true;
}

namespace {

// Atomic because handlers read these while SetAnswerLimitsForTests may change them from another
// thread.
std::atomic<int> nGetBlocksAnswerLimit{MAX_GETBLOCKS_ANSWER};
std::atomic<int> nHeadersAnswerLimit{MAX_HEADERS_ANSWER};
std::atomic<size_t> nPoolAnswerLimit{MAX_INV_PER_MESSAGE};

}  // namespace

// Announces the main-chain blocks that follow the last one the peer shares with us. The stop block
// itself is not announced.
bool ProcessGetBlocks(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;
    LOCK(cs_main);
    // The first locator entry we know is a block the peer already has, so the answer begins with
    // its successor. Null means there is nothing to send.
    CBlockIndexEntry* pentry = locator.FirstKnownEntry();
    if (pentry)
        pentry = pentry->pnextMain;
    LogPrintWithCategory("net", "getblocks %d to %s limit %d\n", pentry ? pentry->nHeight : -1,
                         hashStop.ToString(), nGetBlocksAnswerLimit.load());
    int nLimit = nGetBlocksAnswerLimit;
    for (; pentry; pentry = pentry->pnextMain) {
        if (pentry->GetBlockHash() == hashStop) {
            LogPrintWithCategory("net", "  getblocks stopping at %d %s\n", pentry->nHeight,
                                 pentry->GetBlockHash().ToString());
            break;
        }
        pfrom->QueueInventory(CInv(MSG_BLOCK, pentry->GetBlockHash()));
        if (--nLimit <= 0) {
            LogPrintWithCategory("net", "  getblocks stopping at limit %d %s\n", pentry->nHeight,
                                 pentry->GetBlockHash().ToString());
            // Remembers the last block announced. With a limit of 3 after height 100, blocks 101
            // to 103 are announced and 103 is kept; when the peer requests 103, ProcessGetData
            // sends it our tip as an "inv", which prompts it to ask for more.
            pfrom->hashContinueAt = pentry->GetBlockHash();
            break;
        }
    }
    return true;
}

// Answers with the headers themselves. Nothing is sent while we are catching up.
bool ProcessGetHeaders(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;
    LOCK(cs_main);
    if (IsCatchingUp())
        return true;
    CBlockIndexEntry* pentry = nullptr;
    // An empty locator asks for the one header named by hashStop: the loop below starts there,
    // adds it and stops at once. An unknown hash gets no reply.
    if (locator.IsNull()) {
        const auto it = mapBlockIndex.find(hashStop);
        if (it == mapBlockIndex.end())
            return true;
        pentry = it->second;
    } else {
        pentry = locator.FirstKnownEntry();
        if (pentry)
            pentry = pentry->pnextMain;
    }
    LogPrintWithCategory("net", "getheaders %d to %s\n", pentry ? pentry->nHeight : -1,
                         hashStop.ToString());
    std::vector<CBlock> vHeaders;
    for (; pentry; pentry = pentry->pnextMain) {
        // Added before the stop test, so the stop header is part of the answer, unlike in
        // ProcessGetBlocks. An empty list is still sent.
        vHeaders.push_back(pentry->GetBlockHeader());
        if (static_cast<int>(vHeaders.size()) >= nHeadersAnswerLimit ||
            pentry->GetBlockHash() == hashStop)
            break;
    }
    pfrom->QueueMessage("headers", vHeaders);
    return true;
}

bool ProcessTx(CNode* pfrom, CDataStream& vRecv)
{
    CTransaction tx;
    vRecv >> tx;
    const uint256 hash = tx.GetHash();
    const CInv inv(MSG_TX, hash);
    {
        // Drops a transaction we already have before the costlier acceptance checks. The lock is
        // released here, and AcceptPeerTransaction takes it again.
        LOCK(cs_main);
        CTxDB txdb("r");
        if (HaveInventoryItem(txdb, inv))
            return true;
    }
    AcceptPeerTransaction(pfrom, tx, inv, false);
    return true;
}

bool ProcessBlockMessage(CNode* pfrom, CDataStream& vRecv)
{
    CBlock block;
    vRecv >> block;
    const uint256 hash = block.GetHash();
    if (IsLogCategoryEnabled("net"))
        LogPrintWithCategory("net", "received block %s\n", hash.ToString());
    pfrom->MarkInventoryKnown(CInv(MSG_BLOCK, hash));
    LOCK(cs_main);
    // Done before processing so that the download slot is freed whether or not the block proves
    // valid.
    ForgetBlockRequest(hash, pfrom->id);
    CNodeBlockPeer peer(pfrom);
    (void)ProcessBlock(&peer, block);
    // Judged by the score processing left on the block, not by its return value, which also covers
    // failures that are not the peer's fault.
    if (block.nDoSScore != 0)
        Misbehaving(pfrom->id, block.nDoSScore);
    return true;
}

void ProcessGetAddr(CNode* pfrom)
{
    // Drops addresses waiting to be sent, so the answer starts from the fresh sample.
    pfrom->vAddressesToSend.clear();
    std::vector<CPeerAddress> vAddr;
    addrman.GetAddrSample(vAddr);
    // Addresses last seen before this moment are left out; the default of 7 days is 604800
    // seconds.
    const int64_t nCutOff = GetUnixTime() - GetOptionInt64("-addrlifespan", 7) * 86400;
    for (const CPeerAddress& addr : vAddr) {
        if (static_cast<int64_t>(addr.nTime) > nCutOff)
            pfrom->QueueAddress(addr);
    }
}

// Announces the pool's transactions by hash, up to the answer limit. An empty pool sends nothing
// at all.
void ProcessMempool(CNode* pfrom)
{
    LOCK(cs_main);
    std::vector<uint256> vHashes;
    mempool.ListHashes(vHashes);
    std::vector<CInv> vInv;
    for (const uint256& hash : vHashes) {
        if (vInv.size() >= nPoolAnswerLimit)
            break;
        vInv.emplace_back(MSG_TX, hash);
    }
    if (!vInv.empty())
        pfrom->QueueMessage("inv", vInv);
}

// Matches a pong to the outstanding ping. strProblem only feeds the log line, while fFinished
// decides whether the ping is over: a wrong nonce leaves it open, since the right answer may still
// come, but a short payload or a zero nonce ends it.
void ProcessPong(CNode* pfrom, CDataStream& vRecv)
{
    const int64_t nNowUs = GetTimeMicroseconds();
    const size_t nAvail = vRecv.size();
    uint64_t nNonce = 0;
    bool fFinished = false;
    std::string strProblem;
    if (nAvail < sizeof(nNonce)) {
        strProblem = "Short payload";
        fFinished = true;
    } else {
        vRecv >> nNonce;
        if (pfrom->nPingNonce == 0) {
            strProblem = "Unsolicited pong without ping";
        } else if (nNonce == pfrom->nPingNonce) {
            fFinished = true;
            const int64_t nRoundTrip = nNowUs - pfrom->nPingStartUs;
            // The clock can be set back between ping and pong; a round trip of zero or less is
            // logged and not stored.
            if (nRoundTrip > 0)
                pfrom->nPingRoundTripUs = nRoundTrip;
            else
                strProblem = "Timing mishap";
        } else {
            strProblem = "Nonce mismatch";
            if (nNonce == 0) {
                strProblem = "Nonce zero";
                fFinished = true;
            }
        }
    }
    if (!strProblem.empty()) {
        std::string strSafe;
        {
            LOCK(pfrom->cs_subVersion);
            strSafe = pfrom->strPeerSubVersionSafe;
        }
        // Logged before the nonce is cleared below, so that the expected value can still be shown.
        LogPrintWithCategory("net", "pong %s %s: %s, %x expected, %x received, %zu bytes\n",
                             pfrom->addr.ToString(), strSafe, strProblem, pfrom->nPingNonce.load(),
                             nNonce, nAvail);
    }
    if (fFinished || strProblem.empty())
        pfrom->nPingNonce = 0;
}

bool ProcessAlertMessage(CNode* pfrom, CDataStream& vRecv)
{
    CAlert alert;
    vRecv >> alert;
    const uint256 hash = alert.GetHash();
    // A repeat from the same peer is ignored before the signature check, at no cost to the peer.
    if (pfrom->setAlertsKnown.count(hash))
        return true;
    // Only an accepted alert is remembered for the peer and relayed to the connected nodes; a
    // refused one costs ten points.
    if (alert.HandleAlert(true)) {
        pfrom->setAlertsKnown.insert(hash);
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            alert.RelayToPeer(pnode);
    } else {
        Misbehave(pfrom, 10);
    }
    return true;
}

}  // namespace

// Makes peer-supplied text fit for one log line. Bytes outside printable ASCII become hex escapes,
// so a newline turns into \x0a. The backslash is escaped too, as \x5c, so that a peer cannot
// imitate an escape.
std::string SafeLogText(const std::string& str)
{
    std::string strOut;
    for (unsigned char c : str) {
        if (c >= 0x20 && c < 0x7f && c != '\\')
            strOut += static_cast<char>(c);
        else
            strOut += FormatString("\\x%02x", static_cast<unsigned int>(c));
    }
    return strOut;
}

// Runs the handler for one message whose header and checksum ProcessMessages has checked. False
// makes the caller log a failure. A payload that ends too soon throws from the stream, and the
// caller catches that.
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    RandAddSeed();
    if (IsLogCategoryEnabled("net"))
        LogPrintWithCategory("net", "received: %s (%u bytes)\n", SafeLogText(strCommand),
                             vRecv.size());
    if (HasOption("-dropmessagestest")) {
        const int64_t nOdds = GetOptionInt64("-dropmessagestest", 0);
        // With a value of 10 about one message in ten is dropped. It reports success, so the
        // caller logs no failure.
        if (nOdds > 0 && GetRandBelow(static_cast<uint64_t>(nOdds)) == 0) {
            LogFormatted("dropmessagestest DROPPING RECV MESSAGE\n");
            return true;
        }
    }
    {
        LOCK(cs_main);
        const auto it = mapNodeDownloadState.find(pfrom->id);
        if (it != mapNodeDownloadState.end())
            it->second.nLastMessageHandledUs = GetTimeMicroseconds();
    }

    if (strCommand == "version") {
        if (!ProcessVersion(pfrom, vRecv))
            return false;
    } else if (pfrom->nVersion == 0) {
        // Until a version is known no other command is served, and each attempt costs a point.
        Misbehave(pfrom, 1);
        return false;
    } else if (strCommand == "verack") {
        // The peer switches its sending version right after its "verack", so our reading version
        // must change at the same place in the stream.
        pfrom->SetReceiveVersion(std::min<int>(pfrom->nVersion, ProtocolVersion));
    } else if (strCommand == "addr") {
        if (!ProcessAddr(pfrom, vRecv))
            return false;
    } else if (strCommand == "inv") {
        if (!ProcessInv(pfrom, vRecv))
            return false;
    } else if (strCommand == "getdata") {
        if (!ProcessGetDataMessage(pfrom, vRecv))
            return false;
    } else if (strCommand == "getblocks") {
        ProcessGetBlocks(pfrom, vRecv);
    } else if (strCommand == "getheaders") {
        ProcessGetHeaders(pfrom, vRecv);
    } else if (strCommand == "tx") {
        ProcessTx(pfrom, vRecv);
    } else if (strCommand == "block" && !fImporting) {
        // While importing, a block fails this branch's condition and reaches the dispatch at the
        // end. No handler can be registered for a chain command, so it is dropped there; a
        // "getaddr" from a peer we dialled goes the same way.
        ProcessBlockMessage(pfrom, vRecv);
    } else if (strCommand == "getaddr" && pfrom->fIncoming) {
        ProcessGetAddr(pfrom);
    } else if (strCommand == "mempool") {
        ProcessMempool(pfrom);
    } else if (strCommand == "ping") {
        // Peers at or below this version send pings without a nonce and expect no answer.
        if (pfrom->nVersion > PING_NONCE_VERSION) {
            uint64_t nNonce = 0;
            vRecv >> nNonce;
            pfrom->QueueMessage("pong", nNonce);
        }
    } else if (strCommand == "pong") {
        ProcessPong(pfrom, vRecv);
    } else if (strCommand == "alert") {
        ProcessAlertMessage(pfrom, vRecv);
    } else {
        // "vmtx" needs the masternode list to check its signature: it goes to its owner like
        // every other command that is not the chain's. A command nobody owns is dropped.
        (void)peerCommands.Dispatch(pfrom, strCommand, vRecv);
        return true;
    }

    // Reached only after a handler that did not fail, so a refused message does not refresh the
    // address.
    if (pfrom->fAutoConnected &&
        (strCommand == "version" || strCommand == "addr" || strCommand == "inv" ||
         strCommand == "getdata" || strCommand == "ping"))
        MarkAddressConnected(pfrom->addr);
    return true;
}

// Tells whether an announced item needs no download. Call it with cs_main held, as the block maps
// and the hooks rely on it.
bool HaveInventoryItem(CTxDB& txdb, const CInv& inv)
{
    switch (inv.type) {
        case MSG_TX:
            // The in-memory lookups come first, so the database is read only when both miss.
            return mempool.Contains(inv.hash) || orphanTxs.Contains(inv.hash) ||
                   txdb.ContainsTx(inv.hash);
        case MSG_BLOCK:
            return mapBlockIndex.count(inv.hash) || mapOrphanBlocksByHash.count(inv.hash);
        case MSG_TXLOCK_REQUEST:
        case MSG_TXLOCK_VOTE:
        case MSG_SPORK:
        case MSG_MASTERNODE_WINNER:
        case MSG_MIXING_BROADCAST_TX:
            return g_peerMessageHooks.Get().HaveItem(inv);
        default:
            // An unknown type counts as held, so we do not request something we could not handle.
            return true;
    }
}

// Offers a peer's transaction to the pool. If accepted, it is relayed along with any orphans it
// releases; if only its inputs are missing, it is stored as an orphan until a parent arrives.
void AcceptPeerTransaction(CNode* pfrom, const CTransaction& tx, const CInv& inv, bool fIgnoreFees)
{
    const uint256& hash = inv.hash;
    pfrom->MarkInventoryKnown(inv);
    LOCK(cs_main);
    pfrom->ForgetRequest(hash);
    bool fMissingInputs = false;
    if (AcceptToMemoryPool(mempool, tx, true, &fMissingInputs, false, fIgnoreFees)) {
        BroadcastTransaction(tx, hash);
        std::vector<uint256> vAccepted;
        // Orphans that spend this transaction may now be valid; those that entered the pool come
        // back in vAccepted and still have to be relayed.
        orphanTxs.RetryOrphansSpending(mempool, hash, vAccepted);
        for (const uint256& hashOrphan : vAccepted) {
            LogPrintWithCategory("mempool", "   accepted orphan tx %s\n", hashOrphan.ToString());
            CTransaction txOrphan;
            // An accepted orphan may already have left the pool again, in which case there is
            // nothing to relay.
            if (mempool.FindTx(hashOrphan, txOrphan))
                BroadcastTransaction(txOrphan, hashOrphan);
        }
    } else if (fMissingInputs) {
        StoreOrphanTx(tx, pfrom->id);
        // Run after each insertion, so that transactions with made-up parents cannot fill memory.
        const unsigned int nEvicted = TrimOrphanTxs(MAX_ORPHAN_TX_KEPT);
        if (nEvicted > 0)
            LogPrintWithCategory("mempool", "mapOrphan overflow, removed %u tx\n", nEvicted);
    }
    // Applies on every path, since a transaction can fail for reasons that are not an offence and
    // then carries no score.
    if (tx.nDoSScore != 0)
        Misbehaving(pfrom->id, tx.nDoSScore);
}

// Removes a block from the queued and requested books, whichever node it was assigned to. A hash
// found in neither is fine. The caller holds cs_main.
void ForgetBlockRequest(const uint256& hash, int nodeFrom)
{
    const auto itQueued = mapQueuedBlocks.find(hash);
    if (itQueued != mapQueuedBlocks.end()) {
        const auto itState = mapNodeDownloadState.find(itQueued->second.first);
        if (itState != mapNodeDownloadState.end()) {
            // The list element goes first, through the iterator kept in the map entry; the entry
            // is erased afterwards, even if the node's state is gone.
            itState->second.lQueuedBlocks.erase(itQueued->second.second);
            itState->second.nQueuedBlocks--;
        }
        mapQueuedBlocks.erase(itQueued);
    }
    const auto itRequested = mapRequestedBlocks.find(hash);
    if (itRequested != mapRequestedBlocks.end()) {
        const auto itState = mapNodeDownloadState.find(itRequested->second.first);
        if (itState != mapNodeDownloadState.end()) {
            itState->second.lRequestedBlocks.erase(itRequested->second.second);
            itState->second.nRequestedBlocks--;
            // Only a block from the peer it was requested from counts as that peer's delivery. One
            // that came from elsewhere frees the slot but does not refresh the time.
            if (itRequested->second.first == nodeFrom)
                itState->second.nLastBlockArrivalUs = GetTimeMicroseconds();
        }
        mapRequestedBlocks.erase(itRequested);
    }
}

void InitNodeChainStateHandler(int nodeId, const CNode* pnode)
{
    LOCK(cs_main);
    InitNodeChainState(nodeId, pnode->strAddressName);
    mapNodeDownloadState.emplace(nodeId, CNodeDownloadState());
}

void DropNodeChainStateHandler(int nodeId)
{
    LOCK(cs_main);
    const auto it = mapNodeDownloadState.find(nodeId);
    if (it != mapNodeDownloadState.end()) {
        // The global maps hold iterators into this node's lists, so their entries must go before
        // the lists do. It also lets other peers' announcements queue these blocks again.
        for (const CBlockRequest& request : it->second.lRequestedBlocks)
            mapRequestedBlocks.erase(request.hash);
        for (const uint256& hash : it->second.lQueuedBlocks)
            mapQueuedBlocks.erase(hash);
        mapNodeDownloadState.erase(it);
    }
    DropNodeChainState(nodeId);
}

void ConnectChainMessageHandlers(CNodeSignalSet& signals)
{
    // Installed before the signals are connected, so that no handler runs without the peer list.
    // DisconnectChainMessageHandlers goes in the reverse order.
    g_blockPeerList.Install(&nodeBlockPeerList);
    InstallAlertWarningSource();
    signals.QueryBestHeight.connect(&GetBestChainHeight);
    signals.ProcessMessages.connect(&ProcessMessages);
    signals.SendPeriodicMessages.connect(&SendPeriodicMessages);
    signals.InitNodeChainState.connect(&InitNodeChainStateHandler);
    signals.DropNodeChainState.connect(&DropNodeChainStateHandler);
}

void DisconnectChainMessageHandlers(CNodeSignalSet& signals)
{
    signals.QueryBestHeight.disconnect(&GetBestChainHeight);
    signals.ProcessMessages.disconnect(&ProcessMessages);
    signals.SendPeriodicMessages.disconnect(&SendPeriodicMessages);
    signals.InitNodeChainState.disconnect(&InitNodeChainStateHandler);
    signals.DropNodeChainState.disconnect(&DropNodeChainStateHandler);
    g_blockPeerList.Install(nullptr);
}

void RegisterNodeSignals()
{
    ConnectChainMessageHandlers(GetNodeSignals());
}
void UnregisterNodeSignals()
{
    DisconnectChainMessageHandlers(GetNodeSignals());
}

void ResetPeerProtocolStateForTests()
{
    {
        // This scope ends before cs_vNodes is taken, so the two locks are not held together here.
        LOCK(cs_main);
        mapNodeDownloadState.clear();
        mapQueuedBlocks.clear();
        mapRequestedBlocks.clear();
    }
    LOCK(cs_vNodes);
    // Zero makes the next relayed address draw a new salt.
    hashAddressSalt = uint256();
    SetAnswerLimitsForTests(MAX_GETBLOCKS_ANSWER, MAX_HEADERS_ANSWER, MAX_INV_PER_MESSAGE);
}

void SetAnswerLimitsForTests(int nGetBlocks, int nHeaders, size_t nPoolItems)
{
    nGetBlocksAnswerLimit = nGetBlocks;
    nHeadersAnswerLimit = nHeaders;
    nPoolAnswerLimit = nPoolItems;
}
