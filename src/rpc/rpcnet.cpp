/*
 * Reports on peers and traffic, requests pings and edits the list of added nodes. Two shared lists
 * lie behind it, each with its own lock: vNodes under cs_vNodes and vAddedNodes under
 * cs_vAddedNodes. Handlers that need more than a short look copy what they need under the lock,
 * release it and continue on the copy, so that name lookups and connection attempts do not hold up
 * other threads. RegisterNetRpcCommands hands the table at the end to the dispatch, which cannot
 * find these commands before that call.
 */
#include "rpc/rpcnet.h"

#include "chain/chainparams.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/netbase.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "util/format.h"
#include "util/time.h"
#include "validation/blockpeers.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

// Counts every entry of vNodes, incoming and outgoing alike.
CJsonValue RpcGetConnectionCount(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "getconnectioncount\nReturns the number of connections to other nodes.");
    LOCK(cs_vNodes);
    return static_cast<int64_t>(vNodes.size());
}

CJsonValue RpcPing(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "ping\nRequests that a ping be sent to all other nodes, to measure ping time.\n"
            "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
            "Ping command is handled in queue with all other commands, so it measures processing "
            "backlog, not just network ping.");
    // Only marks each node; no ping is sent here and the call returns without waiting for one. The
    // lock keeps the list from changing during the walk.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->fPingRequested = true;
    return CJsonValue::Null();
}

CJsonValue RpcGetPeerInfo(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getpeerinfo\nReturns data about each connected network node.");

    // The statistics are copied under cs_vNodes, and the JSON is built afterwards from the copies.
    // A node may disconnect in between, which does no harm as no node pointer is kept, only its
    // id.
    std::vector<CNodeStatistics> vStats;
    {
        LOCK(cs_vNodes);
        vStats.reserve(vNodes.size());
        for (CNode* pnode : vNodes) {
            // The entry is added first and filled in place, which saves a copy while the lock is
            // held.
            vStats.emplace_back();
            pnode->FillStatistics(vStats.back());
        }
    }

    CJsonValue ret = CJsonValue::EmptyArray();
    for (const CNodeStatistics& stats : vStats) {
        CNodeChainStats chainStats;
        // Looked up by id after cs_vNodes is released. If the peer's state is no longer found, the
        // node is still listed, only without "banscore".
        const bool fChainStats = CopyPeerState(stats.nodeid, chainStats);

        CJsonValue obj = CJsonValue::EmptyObject();
        obj.push_back("addr", stats.addrName);
        if (!stats.addrLocal.empty())
            obj.push_back("addrlocal", stats.addrLocal);
        // At least eight hexadecimal digits, padded with zeros: a services value of 5 is written
        // "00000005".
        obj.push_back("services",
                      FormatString("%08x", static_cast<unsigned long long>(stats.nServices)));
        obj.push_back("lastsend", stats.nLastSend);
        obj.push_back("lastrecv", stats.nLastRecv);
        obj.push_back("bytessent", stats.nSendBytes);
        obj.push_back("bytesrecv", stats.nRecvBytes);
        obj.push_back("conntime", stats.nTimeConnected);
        obj.push_back("timeoffset", stats.nTimeOffset);
        obj.push_back("pingtime", stats.dPingTime);
        // Left out unless a wait is being measured, so readers of the result must not expect the
        // member to be there.
        if (stats.dPingWait > 0.0)
            obj.push_back("pingwait", stats.dPingWait);
        obj.push_back("version", stats.nVersion);
        obj.push_back("subversion", stats.cleanSubVer);
        obj.push_back("inbound", stats.fInbound);
        obj.push_back("startingheight", stats.nStartingHeight);
        if (fChainStats)
            obj.push_back("banscore", chainStats.nMisbehaviourScore);
        obj.push_back("syncnode", stats.fSyncNode);
        ret.push_back(std::move(obj));
    }
    return ret;
}

CJsonValue RpcAddNode(const JsonArray& params, bool fHelp)
{
    // Read before the usage check, so that an unknown word gets the help text too. It is read only
    // when there are exactly two parameters, which keeps the index in range.
    std::string strCommand;
    if (params.size() == 2)
        strCommand = params[1].get_str();
    if (fHelp || params.size() != 2 ||
        (strCommand != "onetry" && strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error(
            "addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode "
            "list or try a connection to <node> once.");

    const std::string& strNode = params[0].get_str();
    // Handled before cs_vAddedNodes is taken, since connecting can take long. The node is not
    // added to the list, and the result is null whether or not a connection was made, so the
    // caller has to check getpeerinfo.
    if (strCommand == "onetry") {
        CNode* pnode = OpenPeerConnection(CPeerAddress(), strNode.c_str(), false);
        // The connection lives on in the node list until it closes; this call keeps no hold.
        if (pnode)
            HandOverPeerReference(pnode);
        return CJsonValue::Null();
    }

    // One lock covers both the search and the change. Were it released in between, two calls
    // adding the same node could both find it absent and list it twice.
    LOCK(cs_vAddedNodes);
    // Names are compared as exact text, so a host written with its port and the same host without
    // it are two entries, and a removal must repeat the spelling used when adding.
    auto it = std::find(vAddedNodes.begin(), vAddedNodes.end(), strNode);
    if (strCommand == "add") {
        if (it != vAddedNodes.end())
            throw MakeRpcErrorObject(RpcErrorCode::PeerEntryConflict, "Error: Node already added");
        vAddedNodes.push_back(strNode);
    } else {
        if (it == vAddedNodes.end())
            throw MakeRpcErrorObject(RpcErrorCode::PeerEntryMissing,
                                     "Error: Node has not been added.");
        // Takes the name off the list only; a connection already open to that node is not closed
        // here.
        vAddedNodes.erase(it);
    }
    return CJsonValue::Null();
}

// Works in three steps: copy the wanted names, resolve them with no list locked, then match the
// addresses with the connected peers under cs_vNodes.
CJsonValue RpcGetAddedNodeInfo(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getaddednodeinfo <dns> [node]\nReturns information about the given added node, or "
            "all added nodes\n(note that onetry addnodes are not listed here)\nIf dns is false, "
            "only a list of added nodes will be provided,\notherwise connected information will "
            "also be available.");

    const bool fDns = params[0].get_bool();
    std::vector<std::string> vNames;
    if (params.size() == 1) {
        LOCK(cs_vAddedNodes);
        vNames = vAddedNodes;
    } else {
        const std::string& strNode = params[1].get_str();
        LOCK(cs_vAddedNodes);
        for (const std::string& strAdded : vAddedNodes)
            if (strAdded == strNode) {
                vNames.push_back(strAdded);
                break;
            }
    }
    // An unknown name is an error, but an empty list with no name asked for is not: it gives an
    // empty result.
    if (params.size() == 2 && vNames.empty())
        throw MakeRpcErrorObject(RpcErrorCode::PeerEntryMissing, "Error: Node has not been added.");

    // Names alone need neither a lookup nor the peer list, so this path returns before both.
    if (!fDns) {
        CJsonValue ret = CJsonValue::EmptyObject();
        for (const std::string& strName : vNames)
            ret.push_back("addednode", strName);
        return ret;
    }

    CJsonValue ret = CJsonValue::EmptyArray();
    // Names that fail to resolve go straight into the result, while the others wait here for the
    // peer check. The order can therefore differ from the list: if of A, B and C only B fails, the
    // result is B, A, C.
    std::vector<std::pair<std::string, std::vector<CService>>> vResolved;
    for (const std::string& strName : vNames) {
        std::vector<CService> vServices;
        if (ResolveServices(strName, vServices, GetCurrentParams().P2PPort(), fAllowDnsLookup, 0)) {
            vResolved.emplace_back(strName, std::move(vServices));
            continue;
        }
        CJsonValue obj = CJsonValue::EmptyObject();
        obj.push_back("addednode", strName);
        obj.push_back("connected", false);
        obj.push_back("addresses", CJsonValue::EmptyArray());
        ret.push_back(std::move(obj));
    }

    // Taken only after all lookups are done; a slow name server would otherwise block everything
    // that needs the node list.
    LOCK(cs_vNodes);
    for (const auto& item : vResolved) {
        CJsonValue obj = CJsonValue::EmptyObject();
        obj.push_back("addednode", item.first);
        CJsonValue addresses = CJsonValue::EmptyArray();
        bool fConnected = false;
        for (const CService& addrNode : item.second) {
            // A text and not a boolean, because a match replaces it with the direction of the
            // connection.
            std::string strConnected = "false";
            for (CNode* pnode : vNodes)
                if (static_cast<const CService&>(pnode->addr) == addrNode) {
                    strConnected = pnode->fIncoming ? "inbound" : "outbound";
                    fConnected = true;
                    break;
                }
            CJsonValue address = CJsonValue::EmptyObject();
            address.push_back("address", addrNode.ToString());
            address.push_back("connected", strConnected);
            addresses.push_back(std::move(address));
        }
        // True once any address of the name matches a peer. With two addresses of which only the
        // second has an outgoing connection, this is true and the entries read "false" and
        // "outbound".
        obj.push_back("connected", fConnected);
        obj.push_back("addresses", std::move(addresses));
        ret.push_back(std::move(obj));
    }
    return ret;
}

// The counters are read one after the other, so bytes may be counted between the two reads. The
// time lets a caller work out a rate from two calls: 50000 more bytes over 2000 milliseconds is
// 25000 bytes a second.
CJsonValue RpcGetNetTotals(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "getnettotals\nReturns information about network traffic, including bytes in, bytes "
            "out,\nand current time.");
    const uint64_t nRecv = TotalBytesReceived();
    const uint64_t nSent = TotalBytesSent();
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("totalbytesrecv", nRecv);
    obj.push_back("totalbytessent", nSent);
    obj.push_back("timemillis", GetTimeMilliseconds());
    return obj;
}

namespace {

// The fourth column decides whether the dispatch holds its locks around the handler. It is true
// for addnode and getaddednodeinfo, which can wait on a connection or a name lookup and would
// stall other commands if those locks were held. Handlers marked so must take each lock they need
// themselves.
const CRpcCommandEntry vNetCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"getconnectioncount", &RpcGetConnectionCount, true, false, false},
    {"getpeerinfo", &RpcGetPeerInfo, true, false, false},
    {"ping", &RpcPing, true, false, false},
    {"addnode", &RpcAddNode, true, true, false},
    {"getaddednodeinfo", &RpcGetAddedNodeInfo, true, true, false},
    {"getnettotals", &RpcGetNetTotals, true, true, false},
};

}  // namespace

void RegisterNetRpcCommands()
{
    // The count comes from the array's own size, so a new row needs no second edit.
    rpcCommandTable.Register(vNetCommands, sizeof(vNetCommands) / sizeof(vNetCommands[0]));
}
