/*
 * Answers "masternodelist" by turning the known masternodes into one JSON object keyed by
 * outpoint. RpcMasternodeList checks the mode against MODES, serves "rank" on a path of its own
 * and otherwise passes each copied entry to AddMember. AddMember works out the value for the mode
 * and lets the filter decide whether the entry appears. The text helpers are shared between modes,
 * so "full" and "pubkey" show the same address. The table at the end registers this command
 * together with "masternode".
 */
#include "masternode/rpcmasternodelist.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "masternode/masternodeman.h"
#include "masternode/rpcmasternode.h"
#include "rpc/rpctable.h"
#include "script/standard.h"
#include "util/timedata.h"

namespace {

// Votes older than this count as no vote.
constexpr int64_t VOTE_LIFETIME_SECONDS = 2592000;

// A mode listed here also needs a branch in AddMember or, like "rank", in RpcMasternodeList.
// Without one it would pass the check and answer an empty object instead of an error.
const char* const MODES[] = {"activeseconds", "donation", "full", "lastseen", "protocol", "pubkey",
                             "rank",          "status",   "addr", "votes",    "lastpaid"};

std::string HelpText()
{
    return "masternodelist ( \"mode\" \"filter\" )\n"
           "Get a list of masternodes in different modes\n"
           "\nArguments:\n"
           "1. \"mode\"      (string, optional, default = \"status\") The mode to run list in\n"
           "2. \"filter\"    (string, optional) Filter results, partial match by outpoint or "
           "the mode's text; only read when exactly two arguments are given\n"
           "\nAvailable modes:\n"
           "  activeseconds  - Print number of seconds masternode recognized by the network as "
           "enabled\n"
           "  donation       - Show donation settings\n"
           "  full           - Print info in format 'status protocol pubkey addr lastseen "
           "activeseconds lastpaid' (can be additionally filtered, partial match)\n"
           "  lastseen       - Print timestamp of when a masternode was last seen on the network\n"
           "  protocol       - Print protocol of a masternode (can be additionally filtered, "
           "exact match)\n"
           "  pubkey         - Print public key associated with a masternode (can be "
           "additionally filtered, partial match)\n"
           "  rank           - Print rank of a masternode based on current block\n"
           "  status         - Print masternode status: ENABLED / EXPIRED / VIN_SPENT / REMOVE / "
           "POS_ERROR (can be additionally filtered, partial match)\n"
           "  addr           - Print ip address associated with a masternode (can be "
           "additionally filtered, partial match)\n"
           "  votes          - Print all masternode votes for a Pelmora initiative (can be "
           "additionally filtered, partial match)\n"
           "  lastpaid       - The last time a node was paid on the network\n";
}

// The comparison is case-sensitive: "Full" is not a mode and leads to the help text.
bool IsMode(const std::string& strMode)
{
    for (const char* pszMode : MODES) {
        if (strMode == pszMode)
            return true;
    }
    return false;
}

// A case-sensitive search: the filter "yay" does not find "YAY". An empty filter is found in any
// text.
bool Contains(const std::string& strText, const std::string& strFilter)
{
    return strText.find(strFilter) != std::string::npos;
}

// Made from the entry's pubkey, not its pubkey2: the key id is put into a payment script and the
// destination read back from it.
std::string CollateralAddress(const CMasternodeEntry& entry)
{
    CScript script;
    SetPayToDestination(script, CTxDestination(entry.pubkey.GetKeyId()));
    CTxDestination dest;
    (void)ExtractScriptDestination(script, dest);
    return CBase58Address(dest).ToString();
}

// In "donation" mode the filter is tested against this address even when the percentage is zero
// and the address is not shown.
std::string DonationAddress(const CMasternodeEntry& entry)
{
    CTxDestination dest;
    (void)ExtractScriptDestination(entry.scriptDonation, dest);
    return CBase58Address(dest).ToString();
}

std::string VoteText(const CMasternodeEntry& entry)
{
    // The comparison is strict, so a vote exactly 2592000 seconds (30 days) old already reads
    // ABSTAIN. So does a recent vote whose choice is neither 1 nor -1.
    if (GetPeerAdjustedTime() - entry.nLastVoteTime < VOTE_LIFETIME_SECONDS) {
        if (entry.nVoteChoice == -1)
            return "NAY";
        if (entry.nVoteChoice == 1)
            return "YAY";
    }
    return "ABSTAIN";
}

std::string FullSummary(const CMasternodeEntry& entry)
{
    std::ostringstream ss;
    // A width applies only to the next value and pads on the left: "ENABLED" gets three leading
    // spaces to fill ten columns. A record signed at 1400 and last seen at 5000 shows 3600, padded
    // to eight. The filter in "full" mode searches this text with the padding in it.
    ss << std::setw(10) << entry.StatusText() << " " << entry.nProtocolVersion << " "
       << CollateralAddress(entry) << " " << entry.addr.ToString() << " " << entry.nLastSeen << " "
       << std::setw(8) << (entry.nLastSeen - entry.sigTime) << " " << entry.nLastPaidTime;
    return ss.str();
}

// Adds the record's member when the filter keeps it in that mode.
void AddMember(CJsonValue& obj, const std::string& strMode, const std::string& strFilter,
               const CMasternodeEntry& entry)
{
    const std::string strOutpoint = entry.vin.prevout.ToShortString();
    // A filter found in the outpoint keeps the record in whichever mode is asked for; the tests on
    // a mode's own text below can only let further records in.
    const bool fAll = strFilter.empty() || Contains(strOutpoint, strFilter);
    if (strMode == "activeseconds") {
        // This mode, like "lastseen", has no test on its own value: a filter here selects by
        // outpoint alone.
        if (fAll)
            obj.push_back(strOutpoint, entry.nLastSeen - entry.sigTime);
    } else if (strMode == "donation") {
        const std::string strAddress = DonationAddress(entry);
        // A zero percentage gives an empty value but keeps the member; 10 gives the address
        // followed by ":10".
        if (fAll || Contains(strAddress, strFilter))
            obj.push_back(strOutpoint,
                          entry.nDonationPercent == 0
                              ? std::string()
                              : strAddress + ":" + std::to_string(entry.nDonationPercent));
    } else if (strMode == "full") {
        const std::string strFull = FullSummary(entry);
        // The outpoint is joined to the searched text, so a filter may also span the end of the
        // summary and the start of the outpoint.
        if (fAll || Contains(strFull + " " + strOutpoint, strFilter))
            obj.push_back(strOutpoint, strFull);
    } else if (strMode == "lastseen") {
        if (fAll)
            obj.push_back(strOutpoint, entry.nLastSeen);
    } else if (strMode == "protocol") {
        // The whole number must match: "950" does not select protocol 95050, though it may still
        // keep a record whose outpoint contains it.
        if (fAll || std::to_string(entry.nProtocolVersion) == strFilter)
            obj.push_back(strOutpoint, entry.nProtocolVersion);
    } else if (strMode == "pubkey") {
        const std::string strAddress = CollateralAddress(entry);
        if (fAll || Contains(strAddress, strFilter))
            obj.push_back(strOutpoint, strAddress);
    } else if (strMode == "status") {
        const std::string strStatus = entry.StatusText();
        if (fAll || Contains(strStatus, strFilter))
            obj.push_back(strOutpoint, strStatus);
    } else if (strMode == "addr") {
        if (fAll || Contains(entry.vin.prevout.hash.GetHexString(), strFilter))
            obj.push_back(strOutpoint, entry.addr.ToString());
    } else if (strMode == "votes") {
        const std::string strVote = VoteText(entry);
        if (fAll || Contains(strVote, strFilter))
            obj.push_back(strOutpoint, strVote);
    } else if (strMode == "lastpaid") {
        if (fAll || Contains(entry.vin.prevout.hash.GetHexString(), strFilter))
            obj.push_back(strOutpoint, entry.nLastPaidTime);
    }
}

}  // namespace

CJsonValue RpcMasternodeList(const JsonArray& params, bool fHelp)
{
    std::string strMode = "status";
    std::string strFilter;
    if (!params.empty())
        strMode = params[0].get_str();
    if (params.size() == 2)
        strFilter = params[1].get_str();
    if (fHelp || !IsMode(strMode))
        throw std::runtime_error(HelpText());

    CJsonValue obj = CJsonValue::EmptyObject();
    // A rank depends on the order of the whole list, which AddMember cannot know as it sees one
    // entry at a time.
    if (strMode == "rank") {
        int64_t nHeight;
        {
            // Held just for reading the tip; the block ends before the ranking starts.
            LOCK(cs_main);
            // Without a best block the ranking is made for height 0.
            nHeight = pentryBest ? pentryBest->nHeight : 0;
        }
        for (const auto& [nRank, entry] : masternodeMan.RankedList(nHeight, 0)) {
            const std::string strOutpoint = entry.vin.prevout.ToShortString();
            // Only the outpoint is searched; the rank number itself cannot be filtered on.
            if (strFilter.empty() || Contains(strOutpoint, strFilter))
                obj.push_back(strOutpoint, nRank);
        }
        return obj;
    }
    // An entry the filter drops leaves no member, so a filter that matches nothing gives an empty
    // object, not an error.
    for (const CMasternodeEntry& entry : masternodeMan.CopyEntries())
        AddMember(obj, strMode, strFilter, entry);
    return obj;
}

namespace {

// Static storage keeps the rows valid after registration returns. The two rows differ in the last
// flag: "masternode" has words that open, use and lock the wallet, while the list reads only
// masternodeMan and the chain tip.
const CRpcCommandEntry vMasternodeCommands[] = {
    // name, actor, safe mode, without locks, needs wallet
    {"masternode", &RpcMasternode, true, false, true},
    {"masternodelist", &RpcMasternodeList, true, false, false},
};

}  // namespace

void RegisterMasternodeRpcCommands()
{
    // The count follows from the array, so a new row needs no change here.
    rpcCommandTable.Register(vMasternodeCommands,
                             sizeof(vMasternodeCommands) / sizeof(vMasternodeCommands[0]));
}
