/*
 * Changes, lists and clears the ban list for RPC callers. setban parses its target as either a
 * subnet or a single address, and that choice selects the ban function, the check and the peer
 * match used from there on. A new ban is entered first and then the connected peers it covers are
 * marked for disconnection. Successful changes end in BanListChanged, which saves the list and
 * notifies the interface; errors throw before it is reached.
 */
#include "rpc/rpcbans.h"

#include "net/bans.h"
#include "net/net.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "util/uisignals.h"

#include <stdexcept>

namespace {

// Marks every connected peer in the range for disconnection, once. The socket thread drops
// them from the node list on its next pass; this call does not wait for it, so it also returns
// while the network is stopped.
template <typename Match>
void DisconnectMatchingNodes(const Match& fnMatch)
{
    // Held for the whole walk, so the list cannot change under the loop. Peers already marked are
    // skipped before fnMatch is asked.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (!pnode->fCloseRequested && fnMatch(pnode->addr))
            pnode->CloseAndDisconnect();
}

// Writes the list now and tells the user interface.
void BanListChanged()
{
    SaveBanList();
    uiSignals.NotifyBanListChanged();
}

}  // namespace

CJsonValue RpcSetBan(const JsonArray& params, bool fHelp)
{
    std::string strCommand;
    // Read ahead of the help test because the command word is part of that test. With fewer than
    // two parameters the word stays empty and the size check gives the help; a second parameter
    // that is not a string throws the type error, even when help was asked for.
    if (params.size() >= 2)
        strCommand = params[1].get_str();
    if (fHelp || params.size() < 2 || (strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error(
            "setban \"ip(/netmask)\" \"add|remove\" (bantime) (absolute)\n"
            "\n"
            "Attempts add or remove a IP/Subnet from the banned list.\n"
            "\n"
            "Arguments:\n"
            "1. \"ip(/netmask)\" (string, required) The IP/Subnet (see getpeerinfo for nodes ip) "
            "with a optional netmask (default is /32 = single ip)\n"
            "2. \"command\"      (string, required) 'add' to add a IP/Subnet to the list, "
            "'remove' to remove a IP/Subnet from the list\n"
            "3. \"bantime\"      (numeric, optional) time in seconds how long (or until when if "
            "[absolute] is set) the ip is banned (0 or empty means using the default time of 24h "
            "which can also be overwritten by the -bantime startup argument)\n"
            "4. \"absolute\"     (boolean, optional) If set, the bantime must be a absolute "
            "timestamp in seconds since epoch (Jan 1 1970 GMT)\n"
            "\n"
            "Examples:\n" +
            FormatCliHelpExample("setban", "\"192.168.0.6\" \"add\" 86400") +
            FormatCliHelpExample("setban", "\"192.168.0.0/24\" \"add\"") +
            FormatJsonRpcHelpExample("setban", "\"192.168.0.6\", \"add\" 86400"));

    const std::string& strTarget = params[0].get_str();
    const bool fSubnet = strTarget.find('/') != std::string::npos;
    CSubnet subnet;
    CNetAddr netAddr;
    if (fSubnet)
        subnet = CSubnet(strTarget);
    else
        netAddr = CNetAddr(strTarget);
    if (fSubnet ? !subnet.IsValid() : !netAddr.IsValid())
        throw MakeRpcErrorObject(RpcErrorCode::PeerEntryConflict, "Error: Invalid IP/Subnet");

    if (strCommand == "add") {
        // A target already reported as banned is refused and not updated, so giving it a new time
        // takes a remove first.
        if (fSubnet ? IsBannedSubnet(subnet) : IsBannedAddress(netAddr))
            throw MakeRpcErrorObject(RpcErrorCode::PeerEntryConflict,
                                     "Error: IP/Subnet already banned");
        // Zero asks for the default time. A null is accepted as well as a missing parameter, so a
        // caller can leave the time out and still pass the fourth one.
        int64_t nBanTime = 0;
        if (params.size() >= 3 && !params[2].is_null())
            nBanTime = params[2].get_int64();
        // The size is tested first, so params[3] is not touched when it is absent. Unlike the ban
        // time, a null here throws the type error.
        const bool fAbsolute = params.size() == 4 && params[3].get_bool();

        if (fSubnet) {
            // Banned before the peers are dropped; in the other order a peer could come back
            // between the two steps.
            BanSubnet(subnet, BAN_REASON_MANUAL, nBanTime, fAbsolute);
            DisconnectMatchingNodes([&](const CNetAddr& addr) { return subnet.Contains(addr); });
        } else {
            BanAddress(netAddr, BAN_REASON_MANUAL, nBanTime, fAbsolute);
            // Compared as plain network addresses, so several peers connected from one address are
            // all marked.
            DisconnectMatchingNodes([&](const CNetAddr& addr) { return addr == netAddr; });
        }
    } else if (!(fSubnet ? UnbanSubnet(subnet) : UnbanAddress(netAddr))) {
        // Throwing here skips BanListChanged, as nothing was removed that would need saving.
        throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed, "Error: Unban failed");
    }
    // Reached only after an add or a remove that went through.
    BanListChanged();
    return CJsonValue::Null();
}

CJsonValue RpcListBanned(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("listbanned\n\nList all banned IPs/Subnets.\n\nExamples:\n" +
                                 FormatCliHelpExample("listbanned", "") +
                                 FormatJsonRpcHelpExample("listbanned", ""));
    // A local map filled by one call; the reply is built from it and not from the live list.
    BanMap banMap;
    GetBanMap(banMap);
    CJsonValue ret = CJsonValue::EmptyArray();
    for (const auto& entry : banMap) {
        CJsonValue obj = CJsonValue::EmptyObject();
        obj.push_back("address", entry.first.ToString());
        obj.push_back("banned_until", entry.second.nBannedUntil);
        obj.push_back("ban_created", entry.second.nBanCreated);
        obj.push_back("ban_reason", entry.second.BanReasonText());
        ret.push_back(std::move(obj));
    }
    return ret;
}

CJsonValue RpcClearBanned(const JsonArray& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("clearbanned\n\nClear all banned IPs.\n\nExamples:\n" +
                                 FormatCliHelpExample("clearbanned", "") +
                                 FormatJsonRpcHelpExample("clearbanned", ""));
    // Cleared before BanListChanged, which would otherwise save the old entries.
    ClearBanList();
    BanListChanged();
    return CJsonValue::Null();
}

namespace {

const CRpcCommandEntry vBanCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"setban", &RpcSetBan, true, false, false},
    {"listbanned", &RpcListBanned, true, false, false},
    {"clearbanned", &RpcClearBanned, true, false, false},
};

}  // namespace

void RegisterBanRpcCommands()
{
    rpcCommandTable.Register(vBanCommands, sizeof(vBanCommands) / sizeof(vBanCommands[0]));
}
