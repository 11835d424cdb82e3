// The list's message handlers: "vmee", "vmeep", "mvote" and "vmeg", serialised by
// cs_masternodeMessages; each decides under the list's cs and sends, relays and charges
// misbehaviour only after cs is released.
#include "masternode/masternodeman.h"

#include <atomic>
#include <memory>
#include <utility>

#include "chain/blockindex.h"

#include "chain/blockfile.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/txdb.h"
#include "masternode/activemasternode.h"
#include "masternode/chainsync.h"
#include "masternode/mnmessages.h"
#include "masternode/signer.h"
#include "net/addrman.h"
#include "net/net.h"
#include "net/node.h"
#include "net/relay.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/logging.h"
#include "util/time.h"
#include "util/timedata.h"
#include "validation/anchoredtx.h"
#include "validation/blockpeers.h"
#include "validation/inputs.h"
#include "validation/masternodeservices.h"
#include "validation/mixingservices.h"
#include "wallet/wallet.h"

namespace {

// The four handlers never run at the same time.
CRecursiveMutex cs_masternodeMessages ACQUIRED_BEFORE(cs_main);

// A listed masternode's announcement refreshes it at most this often; a ping relays further at
// most this often; one masternode's votes count only this far apart.
constexpr int64_t ANNOUNCE_REFRESH_SECONDS = 300;
constexpr int64_t PING_RELAY_SECONDS = 1800;
constexpr int64_t VOTE_INTERVAL_SECONDS = 3600;
constexpr int64_t WHOLE_LIST_INTERVAL_SECONDS = 10800;
constexpr int64_t ASK_FOR_ENTRY_INTERVAL_SECONDS = 1800;
constexpr int64_t ANNOUNCED_ADDRESS_PENALTY = 7200;

std::atomic<bool> fAskedForEntriesFullLogged{false};

bool Verify(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig,
            const std::string& strMessage)
{
    std::string strError;
    return veilmixSigner.VerifyMessage(pubkey, vchSig, strMessage, strError);
}

// What an announcement's checks read about its collateral, from one look-up of its transaction.
struct CCollateralFacts
{
    // The announced output pays exactly the collateral to the key.
    bool fPaysKey = false;
    // Some output does, the index spent aside: peers that read the rule this way relay such
    // announcements in good faith.
    bool fPaysKeyAtAnyIndex = false;
    // The best height less the height of the collateral's block; 0 outside the chain.
    int32_t nDepth = 0;
    // The time of the block that gave the collateral its 15th confirmation, when there is one.
    bool fConfirmedTimeKnown = false;
    int64_t nConfirmedTime = 0;
    // The transaction as the spend test fetches it, when it was read through the index, and the
    // best block it was read at: the test takes it while the best block is still that one.
    FetchedInputs known;
    const CBlockIndexEntry* pentryReadAt = nullptr;
    // The handle it was read through, which the test reads through as well.
    std::unique_ptr<CTxDB> ptxdb;

    [[nodiscard]] bool IsSpendable(const CTxIn& vin) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (pentryReadAt && pentryReadAt == pentryBest)
            return IsCollateralSpendable(vin, std::move(known), ptxdb.get());
        return IsCollateralSpendable(vin, FetchedInputs(), ptxdb.get());
    }
};

// The collateral's transaction and the hash of its block (left alone when unknown). One in the
// index is read as the spend test's fetch reads it, with its block's header from the same
// opening of the block file, and kept for the test; any other (in the pool, or in a block off
// the main chain) is looked up the long way.
bool ReadCollateralTx(const uint256& txid, CCollateralFacts& facts, CTransaction& tx,
                      uint256& hashBlock) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    facts.ptxdb = std::make_unique<CTxDB>("r");
    CTxIndexRecord txindex;
    if (facts.ptxdb->ReadTxIndex(txid, txindex) && !(txindex.pos == MempoolTxPos())) {
        CBlock header;
        bool fHeader = false;
        if (ReadTxWithBlockHeader(tx, txindex.pos, header, fHeader)) {
            if (fHeader)
                hashBlock = header.GetHash();
            facts.known.emplace(txid, std::make_pair(txindex, tx));
            facts.pentryReadAt = pentryBest;
            return true;
        }
    }
    return LookupTransaction(txid, tx, hashBlock);
}

CCollateralFacts LookUpCollateral(const CTxIn& vin, const CPubKey& pubkey)
{
    CCollateralFacts facts;
    CTransaction tx;
    uint256 hashBlock;
    LOCK(cs_main);
    if (!ReadCollateralTx(vin.prevout.hash, facts, tx, hashBlock))
        return facts;
    const CScript script = BuildScriptForDestination(CTxDestination(pubkey.GetKeyId()));
    for (size_t i = 0; i < tx.vout.size(); i++) {
        if (tx.vout[i].nValue != MASTERNODE_COLLATERAL || tx.vout[i].scriptPubKey != script)
            continue;
        facts.fPaysKeyAtAnyIndex = true;
        facts.fPaysKey |= i == vin.prevout.n;
    }
    const auto it = mapBlockIndex.find(hashBlock);
    if (it == mapBlockIndex.end() || !it->second || !pentryBest)
        return facts;
    facts.nDepth = pentryBest->nHeight - it->second->nHeight;
    // A younger collateral has no such block yet: the main chain is walked only up to its tip.
    const int nConfirmingHeight = it->second->nHeight + MASTERNODE_MIN_CONFIRMATIONS - 1;
    if (nConfirmingHeight <= pentryBest->nHeight) {
        facts.fConfirmedTimeKnown = true;
        facts.nConfirmedTime = BlockIndexAtHeight(nConfirmingHeight)->GetBlockTime();
    }
    return facts;
}

// This node runs as the masternode of that key and has no collateral input yet.
bool IsFirstAnnouncementOfOwnKey(const CPubKey& pubkey2)
{
    if (!fMasternodeMode)
        return false;
    const CLocalMasternodeState state = localMasternode.GetState();
    return state.vin.prevout.IsNull() && state.pubKeyMasternode == pubkey2;
}

void Misbehave(CNode* pfrom, int nPoints)
{
    if (nPoints <= 0)
        return;
    LOCK(cs_main);
    Misbehaving(pfrom->id, nPoints);
}

}  // namespace

void CMasternodeMan::RelayEntry(const CMasternodeAnnouncement& announcement)
{
    QueueToHandshakenPeers("vmee", announcement);
}

void CMasternodeMan::RelayPing(const CTxIn& vin, const std::vector<unsigned char>& vchSig,
                               int64_t sigTime, bool fStop)
{
    QueueToHandshakenPeers("vmeep", vin, vchSig, sigTime, fStop);
}

bool CMasternodeMan::UpdateFromAnnouncement(const CMasternodeAnnouncement& a, int64_t nNow,
                                            bool& fRelayRet, CScanMark& markRet)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(a.vin, markRet);
    if (!pentry)
        return false;
    fRelayRet = false;
    if (a.nCount != -1 || pentry->pubkey != a.pubkey ||
        nNow - pentry->nLastSeen < ANNOUNCE_REFRESH_SECONDS)
        return true;
    SetLastSeen(*pentry, nNow);
    if (pentry->sigTime >= a.sigTime)
        return true;
    LogFormatted("vmee - Got updated entry for %s\n", a.addr.ToString());
    pentry->pubkey2 = a.pubkey2;
    pentry->sigTime = a.sigTime;
    pentry->vchSig = a.vchSig;
    if (pentry->nProtocolVersion != a.nProtocolVersion)
        NoteEntryChanged();
    pentry->nProtocolVersion = a.nProtocolVersion;
    pentry->addr = a.addr;
    pentry->scriptDonation = a.scriptDonation;
    pentry->nDonationPercent = a.nDonationPercent;
    CheckStatusOf(*pentry);
    fRelayRet = pentry->IsEnabled();
    return true;
}

bool CMasternodeMan::AddAnnounced(const CMasternodeAnnouncement& a, int64_t nNow,
                                  const CScanMark& mark)
{
    LOCK(cs);
    if (!MayAppend(a.vin, a.addr, mark))
        return false;
    const bool fScriptHash = a.scriptDonation.IsScriptHashOutput();
    CMasternodeEntry& entry = vEntries.emplace_back(
        a.addr, a.vin, a.pubkey, a.vchSig, a.sigTime, a.pubkey2, a.nProtocolVersion,
        fScriptHash ? CScript() : a.scriptDonation, fScriptHash ? 0 : a.nDonationPercent);
    entry.nLastSeen = a.nLastSeen == 0 ? nNow : a.nLastSeen;
    NoteEntryChanged();
    return true;
}

int CMasternodeMan::ProcessAnnouncement(CNode* pfrom, CDataStream& vRecv)
{
    CMasternodeAnnouncement a;
    vRecv >> a;
    const int64_t nNow = GetPeerAdjustedTime();
    if (a.sigTime > nNow + MASTERNODE_SIGTIME_WINDOW) {
        LogFormatted("vmee - Signature rejected, too far into the future %s\n", a.vin.ToString());
        return 0;
    }
    const bool fLocal = a.addr.IsPrivateIPv4() || a.addr.IsLocal();
    const std::string strMessage = a.SignedText();
    if (a.nDonationPercent < 0 || a.nDonationPercent > 100) {
        LogFormatted("vmee - donation percentage out of range %d\n", a.nDonationPercent);
        return 0;
    }
    if (a.nProtocolVersion < MIN_ANNOUNCED_PROTOCOL) {
        LogFormatted("vmee - ignoring outdated masternode %s protocol version %d\n",
                     a.vin.ToString(), a.nProtocolVersion);
        return 0;
    }
    if (!a.vin.scriptSig.empty()) {
        LogFormatted("vmee - Ignore Not Empty ScriptSig %s\n", a.vin.ToString());
        return 0;
    }
    if (!Verify(a.pubkey, a.vchSig, strMessage)) {
        LogFormatted("vmee - Got bad masternode address signature\n");
        return 100;
    }
    bool fRelay = false;
    // Where the refresh's lookup found nothing: the append looks only past it.
    CScanMark mark;
    // This masternode's own announcement, from the wallet that holds its collateral, goes the new
    // masternode's way even when the record is listed already, so that it can start us.
    if (!IsFirstAnnouncementOfOwnKey(a.pubkey2) && UpdateFromAnnouncement(a, nNow, fRelay, mark)) {
        if (fRelay)
            RelayEntry(a);
        return 0;
    }
    CCollateralFacts collateral = LookUpCollateral(a.vin, a.pubkey);
    if (!collateral.fPaysKey) {
        LogFormatted("vmee - Got mismatched pubkey and vin\n");
        return collateral.fPaysKeyAtAnyIndex ? 0 : 100;
    }
    if (IsLogCategoryEnabled("masternode"))
        LogPrintWithCategory("masternode", "vmee - Got NEW masternode entry %s\n",
                             a.addr.ToString());
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return 0;
        if (!collateral.IsSpendable(a.vin)) {
            LogFormatted("vmee - Rejected masternode entry %s\n", a.addr.ToString());
            return 0;
        }
    }
    LogPrintWithCategory("masternode", "vmee - Accepted masternode entry %i %i\n", a.nCount,
                         a.nCurrent);
    if (collateral.nDepth < MASTERNODE_MIN_CONFIRMATIONS) {
        LogFormatted("vmee - Input must have least %d confirmations\n",
                     MASTERNODE_MIN_CONFIRMATIONS);
        return 20;
    }
    if (collateral.fConfirmedTimeKnown && collateral.nConfirmedTime > a.sigTime) {
        LogFormatted("vmee - Bad sigTime %d for masternode %20s %105s (%i conf block is at %d)\n",
                     a.sigTime, a.addr.ToString(), a.vin.ToString(), MASTERNODE_MIN_CONFIRMATIONS,
                     collateral.nConfirmedTime);
        return 0;
    }
    (void)addrman.AddOne(CPeerAddress(a.addr, CPeerAddress::DEFAULT_SERVICES), pfrom->addr,
                         ANNOUNCED_ADDRESS_PENALTY);
    (void)AddAnnounced(a, nNow, mark);
    if (a.nProtocolVersion == ProtocolVersion &&
        a.pubkey2 == localMasternode.GetState().pubKeyMasternode)
        (void)localMasternode.EnableHotColdMasterNode(a.vin, a.addr);
    if (a.nCount == -1 && !fLocal)
        RelayEntry(a);
    return 0;
}

void CMasternodeMan::ProcessPing(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime = 0;
    bool fStop = false;
    vRecv >> vin >> vchSig >> sigTime >> fStop;
    const int64_t nNow = GetPeerAdjustedTime();
    if (sigTime > nNow + MASTERNODE_SIGTIME_WINDOW) {
        LogFormatted("vmeep - Signature rejected, too far into the future %s\n", vin.ToString());
        return;
    }
    if (sigTime <= nNow - MASTERNODE_SIGTIME_WINDOW) {
        LogFormatted("vmeep - Signature rejected, too far into the past %s - %d %d \n",
                     vin.ToString(), sigTime, nNow);
        return;
    }
    switch (ApplyPing(vin, vchSig, sigTime, fStop, nNow)) {
        case PingOutcome::RELAY:
            RelayPing(vin, vchSig, sigTime, fStop);
            break;
        case PingOutcome::ASK:
            LogFormatted("vmeep - Asking source node for missing entry %s\n", vin.ToString());
            pfrom->QueueMessage("vmeg", vin);
            break;
        case PingOutcome::NOTHING:
            break;
    }
}

CMasternodeMan::PingOutcome CMasternodeMan::ApplyPing(const CTxIn& vin,
                                                      const std::vector<unsigned char>& vchSig,
                                                      int64_t sigTime, bool fStop, int64_t nNow)
{
    LOCK(cs);
    CMasternodeEntry* pentry = Lookup(vin);
    if (pentry && pentry->nProtocolVersion >= MIN_ANNOUNCED_PROTOCOL) {
        if (pentry->nLastPing >= sigTime)
            return PingOutcome::NOTHING;
        if (!Verify(pentry->pubkey2, vchSig, PingSignedText(pentry->addr, sigTime, fStop))) {
            LogFormatted("vmeep - Got bad masternode address signature %s \n", vin.ToString());
            return PingOutcome::NOTHING;
        }
        pentry->nLastPing = sigTime;
        if (nNow - pentry->nLastSeen < PING_RELAY_SECONDS)
            return PingOutcome::NOTHING;
        if (fStop) {
            SetLastSeen(*pentry, 0);
            return PingOutcome::RELAY;
        }
        SetLastSeen(*pentry, nNow);
        CheckStatusOf(*pentry);
        return pentry->IsEnabled() ? PingOutcome::RELAY : PingOutcome::NOTHING;
    }
    LogPrintWithCategory("masternode", "vmeep - Couldn't find masternode entry %s\n",
                         vin.ToString());
    return NoteEntryAsked(vin.prevout, "vmeep") ? PingOutcome::ASK : PingOutcome::NOTHING;
}

bool CMasternodeMan::NoteEntryAsked(const COutPoint& outpoint, const char* pszWho)
{
    const int64_t nUnixNow = GetUnixTime();
    const auto it = mapWeAskedForEntry.find(outpoint);
    if (it != mapWeAskedForEntry.end() && it->second > nUnixNow)
        return false;
    if (it == mapWeAskedForEntry.end() && mapWeAskedForEntry.size() >= MAX_ASKED_FOR_ENTRIES) {
        if (!fAskedForEntriesFullLogged.exchange(true))
            LogFormatted("%s - Too many missing entries asked for, asking for no more\n", pszWho);
        return false;
    }
    mapWeAskedForEntry[outpoint] = nUnixNow + ASK_FOR_ENTRY_INTERVAL_SECONDS;
    return true;
}

void CMasternodeMan::ProcessVote(CDataStream& vRecv)
{
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int32_t nVoteChoice = 0;
    vRecv >> vin >> vchSig >> nVoteChoice;
    const int64_t nNow = GetPeerAdjustedTime();
    {
        LOCK(cs);
        CMasternodeEntry* pentry = Lookup(vin);
        if (!pentry || nNow - pentry->nLastVoteTime <= VOTE_INTERVAL_SECONDS)
            return;
        if (!Verify(pentry->pubkey2, vchSig, VoteSignedText(vin, nVoteChoice))) {
            LogFormatted("mvote - Got bad Masternode address signature %s \n", vin.ToString());
            return;
        }
        pentry->nVoteChoice = nVoteChoice;
        pentry->nLastVoteTime = nNow;
    }
    QueueToHandshakenPeers("mvote", vin, vchSig, nVoteChoice);
}

int CMasternodeMan::ProcessListRequest(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    vRecv >> vin;
    const bool fWholeList = vin == CTxIn();
    std::vector<CMasternodeAnnouncement> vSend;
    int nCounter = 0;
    bool fSingleFound = false;
    {
        LOCK(cs);
        if (fWholeList && !pfrom->addr.IsPrivateIPv4() &&
            GetCurrentParams().GetNetworkKind() == NETWORK_MAIN) {
            const CNetAddr addrPeer = pfrom->addr;
            const int64_t nUnixNow = GetUnixTime();
            const auto it = mapAskedUsForList.find(addrPeer);
            if (it != mapAskedUsForList.end() && it->second > nUnixNow) {
                LogFormatted("vmeg - peer already asked me for the list\n");
                return 34;
            }
            mapAskedUsForList[addrPeer] = nUnixNow + WHOLE_LIST_INTERVAL_SECONDS;
        }
        const int32_t nListed = static_cast<int32_t>(vEntries.size());
        for (const CMasternodeEntry& entry : vEntries) {
            if (entry.addr.IsPrivateIPv4())
                continue;
            if (entry.nStatus != CMasternodeEntry::ENABLED)
                continue;
            LogPrintWithCategory("masternode", "vmeg - Sending masternode entry - %s \n",
                                 entry.addr.ToString());
            if (fWholeList) {
                vSend.emplace_back(entry, nListed, nCounter);
            } else if (entry.vin == vin) {
                vSend.emplace_back(entry, nListed, nCounter);
                fSingleFound = true;
                break;
            }
            nCounter++;
        }
    }
    for (const CMasternodeAnnouncement& a : vSend)
        pfrom->QueueMessage("vmee", a);
    if (fSingleFound)
        LogFormatted("vmeg - Sent 1 masternode entries to %s\n", pfrom->addr.ToString());
    else
        LogFormatted("vmeg - Sent %d masternode entries to %s\n", nCounter, pfrom->addr.ToString());
    return 0;
}

void CMasternodeMan::ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (fLiteMode)
        return;
    if (strCommand != "vmee" && strCommand != "vmeep" && strCommand != "mvote" &&
        strCommand != "vmeg")
        return;
    if (!IsChainSynced())
        return;
    LOCK(cs_masternodeMessages);
    int nPenalty = 0;
    if (strCommand == "vmee")
        nPenalty = ProcessAnnouncement(pfrom, vRecv);
    else if (strCommand == "vmeep")
        ProcessPing(pfrom, vRecv);
    else if (strCommand == "mvote")
        ProcessVote(vRecv);
    else
        nPenalty = ProcessListRequest(pfrom, vRecv);
    Misbehave(pfrom, nPenalty);
}

void HandleMasternodeMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    masternodeMan.ProcessMessage(pfrom, strCommand, vRecv);
}
