// The chain protocol over peer connections: ProcessMessage interprets one received message,
// ProcessMessages takes at most one per pass from a node's queue and ProcessGetData answers its
// data requests, SendPeriodicMessages turns the per-peer queues into pings, gossip and
// requests. The block download bookkeeping (queued and requested blocks per peer) is guarded by
// cs_main; the message thread alone runs these, holding the node's cs_vRecvMsg (receiving) or
// cs_vSend (sending), and takes cs_main after that lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "chain/blockindex.h"
#include "net/node.h"
#include "util/streams.h"
#include "util/threadsafety.h"
#include "util/uint256.h"

class CInv;
class CTxDB;
class CTransaction;
class CNodeSignalSet;

// The minimum version a peer must speak, and the one above which pings carry a nonce.
static constexpr int MIN_PEER_PROTO_VERSION = 95050;
static constexpr int PING_NONCE_VERSION = 95000;
static constexpr size_t MAX_ADDR_PER_MESSAGE = 1000;
static constexpr size_t MAX_INV_PER_MESSAGE = 50000;
static constexpr int MAX_GETBLOCKS_ANSWER = 5000;
static constexpr int MAX_HEADERS_ANSWER = 2000;
static constexpr int MAX_QUEUED_BLOCKS_PER_PEER = 5000;
static constexpr int MAX_BLOCKS_IN_FLIGHT = 128;
static constexpr size_t MAX_ITEMS_PER_SENT_MESSAGE = 1000;
static constexpr unsigned int MAX_ORPHAN_TX_KEPT = 200000;

struct CBlockRequest
{
    uint256 hash;
    int64_t nTime;
    int nRequestedBefore;
};

// The download part of a peer's chain record.
struct CNodeDownloadState
{
    std::list<CBlockRequest> lRequestedBlocks;
    int nRequestedBlocks = 0;
    std::list<uint256> lQueuedBlocks;
    int nQueuedBlocks = 0;
    int64_t nLastBlockArrivalUs = 0;
    int64_t nLastMessageHandledUs = 0;
};

extern std::map<int, CNodeDownloadState> mapNodeDownloadState GUARDED_BY(cs_main);
extern std::map<uint256, std::pair<int, std::list<uint256>::iterator>> mapQueuedBlocks
    GUARDED_BY(cs_main);
extern std::map<uint256, std::pair<int, std::list<CBlockRequest>::iterator>> mapRequestedBlocks
    GUARDED_BY(cs_main);

// One complete message; false on a protocol failure. Stream errors pass to the caller.
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
    EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg);
bool ProcessMessages(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg);
void ProcessGetData(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg);
bool SendPeriodicMessages(CNode* pto, bool fTrickle);

[[nodiscard]] bool HaveInventoryItem(CTxDB& txdb, const CInv& inv)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
void ForgetBlockRequest(const uint256& hash, int nodeFrom = -1) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// A transaction a peer sent, once its item (type 1 for "tx", 9 for a mixing broadcast) is known
// to be new: marks the item known to the peer, offers the transaction to the memory pool (the
// fee rules skipped when asked), relays it and the orphans it frees, or keeps it as an orphan,
// and charges the peer the checks' score. Takes cs_main.
void AcceptPeerTransaction(CNode* pfrom, const CTransaction& tx, const CInv& inv, bool fIgnoreFees)
    LOCKS_EXCLUDED(cs_main);

// The per-peer handlers of the node signal set.
void InitNodeChainStateHandler(int nodeId, const CNode* pnode);
void DropNodeChainStateHandler(int nodeId);

// Connects (and disconnects) the five chain handlers to the network's signals, installs the
// peer list block processing sees and the alert source of the status warnings.
void ConnectChainMessageHandlers(CNodeSignalSet& signals);
void DisconnectChainMessageHandlers(CNodeSignalSet& signals);
// The same on the process-wide signal set.
void RegisterNodeSignals();
void UnregisterNodeSignals();

// The text a peer-chosen name is logged as: printable characters kept, others as \xNN.
[[nodiscard]] std::string SafeLogText(const std::string& str);
