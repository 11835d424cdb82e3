// The local masternode's operations: the status step, announcing, pinging, stopping and the
// collateral search, reaching the chain, network and wallet through its context.
#include "masternode/activemasternode.h"

#include "chain/base58check.h"
#include "chain/blocktree.h"
#include "masternode/masternodeman.h"
#include "masternode/mnmessages.h"
#include "masternode/signer.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/logging.h"
#include "util/strencodings.h"
#include "util/uisignals.h"
#include "wallet/wallet.h"

namespace {

// The context is built on the first call, not at load time, because the constructor of the global
// localMasternode already asks for it. A plain global here would have to be defined ahead of that
// object to be ready in time.
CLocalMasternodeContext& NodeContext()
{
    static CLocalMasternodeContext context;
    return context;
}

// A decimal int32 as a whole text: an optional sign and digits, nothing else.
bool ParseWholeInt32(const std::string& str, int32_t& nRet)
{
    // Only one leading sign is skipped. An empty text and a lone "-" both leave size equal to
    // nStart and are refused before the digit loop, which they would otherwise pass with nothing
    // to check. "+7" goes through, "7 " and "7x" do not. The loop sets no limit on length, so the
    // range is left to ParseDecimalInt32.
    size_t nStart = (!str.empty() && (str[0] == '-' || str[0] == '+')) ? 1 : 0;
    if (str.size() == nStart)
        return false;
    for (size_t i = nStart; i < str.size(); i++) {
        if (str[i] < '0' || str[i] > '9')
            return false;
    }
    return ParseDecimalInt32(str, &nRet);
}

std::string InvalidKeyText()
{
    // What decoding an absent key text answers.
    return TranslateString("Invalid private key.");
}

}  // namespace

CActiveMasternode localMasternode;

CActiveMasternode::CActiveMasternode() : status(LMN_INITIAL), pcontext(&NodeContext()) {}

// Null puts the built-in context back. Just the pointer is kept, so a context passed in has to
// outlive its use here.
void CActiveMasternode::SetContext(CLocalMasternodeContext* pcontextIn)
{
    pcontext = pcontextIn ? pcontextIn : &NodeContext();
}

// The collateral and address come from the caller instead of the wallet search. With status 9 set,
// ManageStatus skips the start checks and goes straight to pinging, which signs with the key
// stored by SetMasternodeKey. Returns false, changing nothing, outside masternode mode or while
// already running.
bool CActiveMasternode::EnableHotColdMasterNode(const CTxIn& vinIn, const CService& serviceIn)
{
    if (!fMasternodeMode)
        return false;
    LOCK(cs_localMasternode);
    if (status == LMN_STARTED || status == LMN_STARTED_REMOTELY) {
        // A running masternode is not taken over by whoever announces its public key.
        LogFormatted(
            "CActiveMasternode::EnableHotColdMasterNode() - Refused for %s: the "
            "masternode is running (status %d).\n",
            vinIn.ToString(), status);
        return false;
    }
    status = LMN_STARTED_REMOTELY;
    vin = vinIn;
    service = serviceIn;
    LogFormatted(
        "CActiveMasternode::EnableHotColdMasterNode() - Enabled! You may shut down the "
        "cold daemon.\n");
    return true;
}

// The text is just stored; FindReachableService parses it on the next run that starts from status
// 0. An empty text asks for the address to be detected.
void CActiveMasternode::SetMasternodeAddrText(const std::string& strAddr)
{
    LOCK(cs_localMasternode);
    strMasternodeAddrText = strAddr;
}

// Test and write share one lock, so a start made by another thread in between cannot be
// overwritten. This is also the way out of status 3, which ManageStatus does not send back to 0
// with the retried ones.
bool CActiveMasternode::ReturnToInitialUnlessRunning()
{
    LOCK(cs_localMasternode);
    if (status == LMN_STARTED || status == LMN_STARTED_REMOTELY)
        return false;
    status = LMN_INITIAL;
    return true;
}

// The text is decoded into locals first, so a bad key leaves the earlier pair in place. Private
// and public key are then replaced under one lock, since pings are signed with one and checked
// against the other.
bool CActiveMasternode::SetMasternodeKey(const std::string& strSecret, std::string& strErrorRet)
{
    CSecretKey key;
    CPubKey pubkey;
    if (!veilmixSigner.SetKey(strSecret, strErrorRet, key, pubkey))
        return false;
    LOCK(cs_localMasternode);
    keyMasternode = key;
    pubKeyMasternode = pubkey;
    return true;
}

// Hands out a copy, so callers can sign without holding cs_localMasternode. With no key set it
// returns false and leaves keyRet as it was.
bool CActiveMasternode::GetMasternodeKey(CSecretKey& keyRet) const
{
    LOCK(cs_localMasternode);
    if (!keyMasternode.IsValid())
        return false;
    keyRet = keyMasternode;
    return true;
}

// All fields are copied under one lock, so status, reason and collateral belong to the same
// moment. The private key is left out of the copy.
CLocalMasternodeState CActiveMasternode::GetState() const
{
    LOCK(cs_localMasternode);
    CLocalMasternodeState state;
    state.pubKeyMasternode = pubKeyMasternode;
    state.vin = vin;
    state.service = service;
    state.status = status;
    state.notCapableReason = notCapableReason;
    return state;
}

// The key and the address text go too, so SetMasternodeKey must be called again before a start can
// succeed. The context pointer stays.
void CActiveMasternode::Reset()
{
    LOCK(cs_localMasternode);
    pubKeyMasternode = CPubKey();
    vin = CTxIn();
    service = CService();
    status = LMN_INITIAL;
    notCapableReason.clear();
    strMasternodeAddrText.clear();
    keyMasternode = CSecretKey();
}

// fCollateralFound matters for status 0 alone, and the reason for status 2 alone. The figure 15 is
// written into the text, while the depth check uses MASTERNODE_MIN_CONFIRMATIONS, so the two have
// to be changed together. An unknown status gives an empty text.
std::string LocalMasternodeStatusText(int32_t nStatus, const std::string& strNotCapableReason,
                                      bool fCollateralFound)
{
    switch (nStatus) {
        case LMN_INITIAL:
            return fCollateralFound ? "No problems were found"
                                    : "Missing masternode input, please look at the "
                                      "documentation for instructions on masternode creation";
        case LMN_STARTED:
            return "successfully started masternode";
        case LMN_NOT_CAPABLE:
            return "not capable masternode: " + strNotCapableReason;
        case LMN_STOPPED:
            return "masternode is stopped";
        case LMN_INPUT_TOO_NEW:
            return "masternode input must have at least 15 confirmations";
        case LMN_SYNCING:
            return "sync in process. Must wait until client is synced to start.";
        case LMN_STARTED_REMOTELY:
            return "masternode started remotely";
        default:
            return "";
    }
}

// ---- The status step ----
//
// 0 -> 8 while the chain catches up; 2, 4 and 8 fall back to 0 on the next run; from 0 the
// address, reachability, wallet-lock, collateral and depth checks lead to 2 (not capable), 4
// (collateral too new) or, once the announcement went out, 1. From 1 and 9 every run pings;
// 3 stays until a start.

void CActiveMasternode::ManageStatus()
{
    if (fDebugLogging)
        LogFormatted("CActiveMasternode::ManageStatus() - Begin\n");
    if (!fMasternodeMode)
        return;

    // Tested ahead of everything else, so that no collateral depth is judged and no announcement
    // or ping goes out on a chain that is still behind.
    if (Context().IsCatchingUp()) {
        {
            LOCK(cs_localMasternode);
            status = LMN_SYNCING;
        }
        LogFormatted(
            "CActiveMasternode::ManageStatus() - Sync in progress. Must wait until sync "
            "is complete to start masternode.\n");
        return;
    }

    int32_t nStatus;
    std::string strAddr;
    {
        // These three statuses are temporary and get a new attempt on each run. Status and address
        // text are copied out here because the connection test below must not run under this lock.
        LOCK(cs_localMasternode);
        if (status == LMN_NOT_CAPABLE || status == LMN_INPUT_TOO_NEW || status == LMN_SYNCING)
            status = LMN_INITIAL;
        nStatus = status;
        strAddr = strMasternodeAddrText;
    }

    // Any other status skips the start checks. A stopped masternode also reaches the ping below,
    // where GetRunningIdentity turns it away.
    if (nStatus == LMN_INITIAL) {
        CService serviceFound;
        std::string strReason;
        if (!FindReachableService(strAddr, serviceFound, strReason)) {
            SetNotCapable(strReason);
            return;
        }
        // Taken only after the reachability test, so the chain lock is not held while a connection
        // is attempted. It is held through the whole announcement and let go at the end of this
        // block, before the ping.
        LOCK(cs_main);
        // False also covers a successful start: the announcement has just gone out, and the first
        // ping follows on the next run.
        if (!AnnounceFromWallet(serviceFound))
            return;
    }

    std::string strError;
    // A failed ping is logged and not repeated here; the next run tries again.
    if (!Vmeep(strError))
        LogFormatted("CActiveMasternode::ManageStatus() - Error on Ping: %s\n", strError);
}

// Settles which address to announce: the configured text if there is one, otherwise the context's
// best local address. serviceRet may already be written when this returns false, so it counts only
// on success.
bool CActiveMasternode::FindReachableService(const std::string& strAddr, CService& serviceRet,
                                             std::string& strReasonRet)
{
    if (strAddr.empty()) {
        if (!Context().BestLocalService(serviceRet)) {
            strReasonRet =
                "Can't detect external address. Please use the masternodeaddr "
                "configuration option.";
            return false;
        }
    } else {
        serviceRet = CService(strAddr, true);
    }
    LogFormatted("CActiveMasternode::ManageStatus() - Checking inbound connection to '%s'\n",
                 serviceRet.ToString());
    // The node connects to the very address it is about to announce, as a test that others could
    // reach it there.
    if (!Context().ConnectTo(serviceRet)) {
        strReasonRet = "Could not connect to " + serviceRet.ToString();
        return false;
    }
    return true;
}

// Status and reason change under one lock, so a reader never sees status 2 with the reason of an
// earlier failure. ManageStatus takes the status back to 0 on its next run, so this is a pause and
// not an end.
void CActiveMasternode::SetNotCapable(const std::string& strReason)
{
    {
        LOCK(cs_localMasternode);
        status = LMN_NOT_CAPABLE;
        notCapableReason = strReason;
    }
    LogFormatted("CActiveMasternode::ManageStatus() - not capable: %s\n", strReason);
}

// Returns true when the run goes on to the ping (a collateral that could not be found, or a
// status that another thread changed meanwhile).
bool CActiveMasternode::AnnounceFromWallet(const CService& serviceFound)
{
    {
        LOCK(cs_localMasternode);
        // The hot/cold switch or another caller may have moved the status on meanwhile.
        if (status != LMN_INITIAL)
            return true;
        // Stored because later pings sign this member, and it has to be the same address that the
        // announcement carries.
        service = serviceFound;
    }
    if (Context().IsWalletLocked()) {
        SetNotCapable("Wallet is locked.");
        return false;
    }
    {
        // A provisional failure, set before the steps that can go wrong. The branch for missing
        // coins relies on it and replaces only the reason; the later branches set their own
        // status.
        LOCK(cs_localMasternode);
        status = LMN_NOT_CAPABLE;
        notCapableReason = "Unknown. Check debug.log for more information.\n";
    }

    CTxIn vinFound;
    CPubKey pubKeyCollateral;
    CSecretKey keyCollateral;
    // Although this is a failure it returns true, so the run goes on to the ping. That is refused
    // because status is now 2, which leaves one more line in the log.
    if (!GetMasterNodeVin(vinFound, pubKeyCollateral, keyCollateral)) {
        {
            LOCK(cs_localMasternode);
            notCapableReason = "Could not find suitable coins!";
        }
        LogFormatted("CActiveMasternode::ManageStatus() - Could not find suitable coins!\n");
        return true;
    }
    {
        // Recorded before the depth check, so GetState already shows which collateral was found
        // while it is still too new.
        LOCK(cs_localMasternode);
        vin = vinFound;
    }

    const int32_t nDepth = Context().ConfirmationDepth(vinFound);
    // A depth equal to the minimum is enough. With a minimum of 15, a depth of 14 ends in status 4
    // and a depth of 15 goes on. Status 4 returns to 0 on the next run, so the depth is measured
    // again until it suffices.
    if (nDepth < MASTERNODE_MIN_CONFIRMATIONS) {
        const std::string strReason =
            "Input must have least " + std::to_string(MASTERNODE_MIN_CONFIRMATIONS) +
            " confirmations - " + std::to_string(nDepth) + " confirmations";
        LogFormatted("CActiveMasternode::ManageStatus() - %s\n", strReason);
        LOCK(cs_localMasternode);
        status = LMN_INPUT_TOO_NEW;
        notCapableReason = strReason;
        return false;
    }

    LogFormatted("CActiveMasternode::ManageStatus() - Is capable master node!\n");
    // This local hides the member of the same name. GetMasternodeKey fills it with a copy taken
    // under the lock, so the member itself is not read unguarded below.
    CSecretKey keyMasternode;
    CPubKey pubKeyMn;
    std::string strError;
    if (!GetMasternodeKey(keyMasternode)) {
        strError = InvalidKeyText();
        LogFormatted("ActiveMasternode::Vmeep() - Error upon calling SetKey: %s\n", strError);
        SetNotCapable(strError);
        return false;
    }
    pubKeyMn = keyMasternode.GetPubKey();

    // Started only once the announcement went out: a failure leaves status 2 with its reason.
    if (!Register(vinFound, serviceFound, keyCollateral, pubKeyCollateral, keyMasternode, pubKeyMn,
                  CScript(), 0, strError)) {
        LogFormatted("CActiveMasternode::ManageStatus() - Error on Register: %s\n", strError);
        SetNotCapable(strError);
        return false;
    }
    {
        // The reason is cleared together with the status, or the provisional text set above would
        // outlive the successful start.
        LOCK(cs_localMasternode);
        status = LMN_STARTED;
        notCapableReason.clear();
    }
    // Done only after the announcement succeeded, so a failed start leaves the output unlocked.
    // The stop routines undo it with UnlockOutput.
    Context().LockOutput(vinFound.prevout);
    return false;
}

// ---- Announcing ----

bool CActiveMasternode::Register(const std::string& strService, const std::string& strKeyMasternode,
                                 const std::string& strTxHash, const std::string& strOutputIndex,
                                 const std::string& strDonationAddress,
                                 const std::string& strDonationPercentage,
                                 std::string& errorMessage)
{
    // The whole identity comes from the texts. This object's own status, collateral and key are
    // neither read nor changed, so one process can announce masternodes other than its own.
    CSecretKey keyMasternode;
    CPubKey pubKeyMn;
    std::string strError;
    // Every failure hands its reason back: the start commands and the GUI show it per entry.
    if (!veilmixSigner.SetKey(strKeyMasternode, strError, keyMasternode, pubKeyMn)) {
        LogFormatted("CActiveMasternode::Register() - Error upon calling SetKey: %s\n", strError);
        errorMessage = strError;
        return false;
    }

    LOCK(cs_main);
    CTxIn vinFound;
    CPubKey pubKeyCollateral;
    CSecretKey keyCollateral;
    if (!GetMasterNodeVin(vinFound, pubKeyCollateral, keyCollateral, strTxHash, strOutputIndex)) {
        errorMessage = "could not allocate vin";
        LogFormatted("CActiveMasternode::Register() - Error: %s\n", errorMessage);
        return false;
    }

    CScript scriptDonation;
    int32_t nDonationPercent = 0;
    // Without an address the percentage text is not even parsed, and the announcement carries an
    // empty script and 0 percent.
    if (!strDonationAddress.empty()) {
        CBase58Address address;
        // An address of another network would give an empty payee script: refused like a text
        // that does not decode.
        if (!address.ParseText(strDonationAddress) || !address.IsValid()) {
            errorMessage = "Invalid Donation Address";
            LogFormatted("ActiveMasternode::Register - %s\n", errorMessage);
            return false;
        }
        SetPayToDestination(scriptDonation, address.GetDestination());
        // The whole text must be a number: "5" is taken, while "5%", "2.5" and an empty text are
        // refused here. The range test below then accepts 0 and 100 themselves.
        if (!ParseWholeInt32(strDonationPercentage, nDonationPercent)) {
            errorMessage = "Invalid Donation Percentage (Couldn't cast)";
            LogFormatted("ActiveMasternode::Register - %s\n", errorMessage);
            return false;
        }
        if (nDonationPercent < 0 || nDonationPercent > 100) {
            errorMessage = "Donation Percentage Out Of Range";
            LogFormatted("ActiveMasternode::Register - %s\n", errorMessage);
            return false;
        }
    }

    const CService serviceParsed(strService, true);
    return Register(vinFound, serviceParsed, keyCollateral, pubKeyCollateral, keyMasternode,
                    pubKeyMn, scriptDonation, nDonationPercent, errorMessage);
}

// Both ways of starting end here: the announcement is built, signed, checked, entered in the local
// list and only then relayed. A failure in signing or checking returns before the list or the
// network has seen anything.
bool CActiveMasternode::Register(const CTxIn& vinIn, const CService& serviceIn,
                                 const CSecretKey& keyCollateral, const CPubKey& pubKeyCollateral,
                                 const CSecretKey& /*keyMasternode: pings sign with it*/,
                                 const CPubKey& pubKeyMasternodeIn, const CScript& scriptDonation,
                                 int32_t nDonationPercent, std::string& errorMessage)
{
    LOCK(cs_main);
    CMasternodeAnnouncement a;
    a.vin = vinIn;
    a.addr = serviceIn;
    // Read once and reused for nLastSeen and the list entry, so the announcement and the local
    // list agree on the time.
    a.sigTime = Context().AdjustedNow();
    a.pubkey = pubKeyCollateral;
    a.pubkey2 = pubKeyMasternodeIn;
    a.nCount = -1;
    a.nCurrent = -1;
    a.nLastSeen = a.sigTime;
    a.nProtocolVersion = ProtocolVersion;
    a.scriptDonation = scriptDonation;
    a.nDonationPercent = nDonationPercent;

    // The text is made from the announcement's own fields, so every field it covers has to be set
    // before this line.
    const std::string strMessage = a.SignedText();
    std::string strError;
    // The collateral key signs here, proving control of the coins, while the masternode key signs
    // only pings. A running node can therefore keep pinging without holding the collateral key.
    if (!veilmixSigner.SignMessage(strMessage, strError, a.vchSig, keyCollateral)) {
        errorMessage = "sign message failed: " + strError;
        LogFormatted("CActiveMasternode::Register() - Error: %s\n", errorMessage);
        return false;
    }
    // Checking our own signature catches a private key that does not belong to the public key
    // given, before an announcement that others would reject is sent.
    if (!veilmixSigner.VerifyMessage(pubKeyCollateral, a.vchSig, strMessage, strError)) {
        errorMessage = "Verify message failed: " + strError;
        LogFormatted("CActiveMasternode::Register() - Error: %s\n", errorMessage);
        return false;
    }

    // SendPing refuses a collateral that is not listed, so the node has to list itself. An entry
    // that already exists is left as it is, but the announcement is still relayed below.
    if (!masternodeMan.IsListed(vinIn)) {
        LogFormatted(
            "CActiveMasternode::Register() - Adding to masternode list service: %s - "
            "vin: %s\n",
            serviceIn.ToString(), vinIn.ToString());
        CMasternodeEntry entry(serviceIn, vinIn, pubKeyCollateral, a.vchSig, a.sigTime,
                               pubKeyMasternodeIn, ProtocolVersion, scriptDonation,
                               nDonationPercent);
        entry.nLastSeen = a.sigTime == 0 ? Context().AdjustedNow() : a.sigTime;
        (void)masternodeMan.Add(entry);
    }

    LogFormatted("CActiveMasternode::Register() - RelayElectionEntry vin = %s\n", vinIn.ToString());
    Context().RelayEntry(a);
    return true;
}

// ---- Pinging ----

bool CActiveMasternode::GetRunningIdentity(CRunningIdentity& idRet, bool fStop, const char* pszWho,
                                           const char* pszKeyWho, std::string& errorMessage)
{
    {
        // Checking and, for a stop, changing the status under one lock lets only one of two
        // simultaneous stops through. The status becomes 3 before anything is signed or sent, and
        // a failure further on does not set it back to running.
        LOCK(cs_localMasternode);
        if (status != LMN_STARTED && status != LMN_STARTED_REMOTELY) {
            errorMessage = "masternode is not in a running status";
            LogFormatted("%s - Error: %s\n", pszWho, errorMessage);
            return false;
        }
        if (fStop)
            status = LMN_STOPPED;
        // Copies are handed out so that signing and relaying can run after this lock is released.
        idRet.vin = vin;
        idRet.service = service;
        idRet.pubKey = pubKeyMasternode;
    }
    // Called outside the block above because GetMasternodeKey takes the same lock itself.
    if (!GetMasternodeKey(idRet.key)) {
        errorMessage = InvalidKeyText();
        LogFormatted("%s - Error upon calling SetKey: %s\n", pszKeyWho, errorMessage);
        return false;
    }
    return true;
}

bool CActiveMasternode::Vmeep(std::string& errorMessage)
{
    CRunningIdentity id;
    if (!GetRunningIdentity(id, false, "CActiveMasternode::Vmeep()", "CActiveMasternode::Vmeep()",
                            errorMessage))
        return false;
    // The public key was derived with the key at start-up.
    return Vmeep(id.vin, id.service, id.key, id.pubKey, errorMessage, false);
}

// Both the local ping and the local stop pass through here. The final true lets SendPing write a
// missing list entry into this object's status.
bool CActiveMasternode::Vmeep(const CTxIn& vinIn, const CService& serviceIn,
                              const CSecretKey& keyMasternode, const CPubKey& pubKeyMasternodeIn,
                              std::string& errorMessage, bool fStop)
{
    return SendPing(vinIn, serviceIn, keyMasternode, pubKeyMasternodeIn, errorMessage, fStop, true);
}

// Sends a ping or a stop notice, which differ only in fStop. fLocal tells whether the message
// concerns this process's own masternode; the stop by texts passes false, so another masternode's
// trouble does not alter the local status.
bool CActiveMasternode::SendPing(const CTxIn& vinIn, const CService& serviceIn,
                                 const CSecretKey& keyMasternode, const CPubKey& pubKeyIn,
                                 std::string& errorMessage, bool fStop, bool fLocal)
{
    LOCK(cs_main);
    // The same time is signed and relayed, since a receiver needs it to rebuild the signed text.
    // The stop flag is signed as well, so a ping cannot be passed on as a stop.
    const int64_t sigTime = Context().AdjustedNow();
    const std::string strMessage = PingSignedText(serviceIn, sigTime, fStop);
    std::vector<unsigned char> vchSig;
    std::string strError;
    if (!veilmixSigner.SignMessage(strMessage, strError, vchSig, keyMasternode)) {
        errorMessage = "sign message failed: " + strError;
        LogFormatted("CActiveMasternode::Vmeep() - Error: %s\n", errorMessage);
        return false;
    }
    if (!veilmixSigner.VerifyMessage(pubKeyIn, vchSig, strMessage, strError)) {
        errorMessage = "Verify message failed: " + strError;
        LogFormatted("CActiveMasternode::Vmeep() - Error: %s\n", errorMessage);
        return false;
    }

    // For a ping one call both refreshes the last-seen time and reports whether the entry exists.
    // A stop only looks, because its entry is removed a few lines below.
    const bool fListed = fStop ? masternodeMan.IsListed(vinIn)
                               : masternodeMan.SetLastSeenOf(vinIn, Context().AdjustedNow());
    if (!fListed) {
        errorMessage =
            "Veilmix Masternode List doesn't include our masternode, Shutting down "
            "masternode pinging service! " +
            vinIn.ToString();
        LogFormatted("CActiveMasternode::Vmeep() - Error: %s\n", errorMessage);
        // Status 2 sends the next ManageStatus run back through the start checks, which announce
        // the masternode again and so restore its list entry.
        if (fLocal) {
            LOCK(cs_localMasternode);
            status = LMN_NOT_CAPABLE;
            notCapableReason = errorMessage;
        }
        return false;
    }
    // Removal waits until the signature has been verified, so a stop that cannot be signed leaves
    // the list unchanged.
    if (fStop)
        masternodeMan.Remove(vinIn);

    LogFormatted("CActiveMasternode::Vmeep() - RelayMasternodeEntryPing vin = %s\n",
                 vinIn.ToString());
    Context().RelayPing(vinIn, vchSig, sigTime, fStop);
    return true;
}

// ---- Stopping ----

bool CActiveMasternode::StopMasterNode(std::string& errorMessage)
{
    // Passing true moves the status to stopped in the same step that reads the identity, so a
    // ManageStatus run arriving meanwhile finds nothing to ping.
    CRunningIdentity id;
    if (!GetRunningIdentity(id, true, "CActiveMasternode::StopMasterNode()",
                            "Register::ManageStatus()", errorMessage))
        return false;
    return StopMasterNode(id.vin, id.service, id.key, id.pubKey, errorMessage);
}

bool CActiveMasternode::StopMasterNode(const std::string& strService,
                                       const std::string& strKeyMasternode,
                                       std::string& errorMessage)
{
    CSecretKey keyMasternode;
    CPubKey pubKeyMn;
    if (!veilmixSigner.SetKey(strKeyMasternode, errorMessage, keyMasternode, pubKeyMn)) {
        LogFormatted("CActiveMasternode::StopMasterNode() - Error: %s\n", errorMessage);
        return false;
    }
    const CService serviceParsed(strService, true);
    LOCK(cs_main);
    // A default input has a null prevout, which serves below as the sign that no entry matched.
    // The collateral is taken from the list by public key, so the caller needs to give only the
    // service and the key.
    CTxIn vinListed;
    CMasternodeEntry entry;
    if (masternodeMan.GetEntryByKey(pubKeyMn, entry))
        vinListed = entry.vin;
    if (vinListed.prevout.IsNull()) {
        errorMessage = "Can't find masternode by pubkey";
        LogFormatted("CActiveMasternode::StopMasterNode() - Error: %s\n", errorMessage);
        return false;
    }
    // The output is released before the notice is signed, so it stays unlocked even if sending
    // fails.
    Context().UnlockOutput(vinListed.prevout);
    return SendPing(vinListed, serviceParsed, keyMasternode, pubKeyMn, errorMessage, true, false);
}

bool CActiveMasternode::StopMasterNode(const CTxIn& vinIn, const CService& serviceIn,
                                       const CSecretKey& keyMasternode,
                                       const CPubKey& pubKeyMasternodeIn, std::string& errorMessage)
{
    // SendPing takes cs_main again on the same thread, so the mutex has to allow re-entry. Holding
    // it from here keeps the unlocking and the stop notice in one step for other holders of the
    // lock.
    LOCK(cs_main);
    Context().UnlockOutput(vinIn.prevout);
    return Vmeep(vinIn, serviceIn, keyMasternode, pubKeyMasternodeIn, errorMessage, true);
}

// ---- The collateral ----

std::vector<CCollateralOutput> CActiveMasternode::CollateralCandidates()
{
    return Context().CollateralOutputs(false);
}

bool CActiveMasternode::GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CSecretKey& keyRet)
{
    // Two empty texts select the search among the candidates instead of one named output.
    return GetMasterNodeVin(vinRet, pubKeyRet, keyRet, "", "");
}

bool CActiveMasternode::GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CSecretKey& keyRet,
                                         const std::string& strTxHash,
                                         const std::string& strOutputIndex)
{
    LOCK(cs_main);
    CCollateralOutput chosen;
    bool fFound = false;
    // The hash text decides the path: if it is empty, the index text is ignored. A named output
    // that is not found is an error and does not fall back to another candidate.
    if (!strTxHash.empty()) {
        const uint256 txHash(strTxHash);
        int32_t nIndex = 0;
        if (ParseWholeInt32(strOutputIndex, nIndex)) {
            for (const CCollateralOutput& out : Context().CollateralOutputs(true)) {
                // Widening to 64 bits keeps a negative index from matching. Compared as unsigned
                // 32-bit values, -1 would equal output number 4294967295.
                if (out.txid == txHash && static_cast<int64_t>(out.n) == nIndex) {
                    chosen = out;
                    fFound = true;
                    break;
                }
            }
        }
        if (!fFound) {
            LogFormatted("CActiveMasternode::GetMasterNodeVin - Could not locate valid vin\n");
            return false;
        }
    } else {
        const std::vector<CCollateralOutput> vCandidates = CollateralCandidates();
        if (vCandidates.empty()) {
            LogFormatted(
                "CActiveMasternode::GetMasterNodeVin - Could not locate specified vin "
                "from possible list\n");
            return false;
        }
        // With several candidates the first one in the context's order is taken, so that order
        // decides which collateral is used.
        chosen = vCandidates.front();
    }

    const CTxIn vinChosen(chosen.txid, chosen.n);
    CTxDestination dest;
    CKeyID keyID;
    // The script must pay to a single key. A destination without a key ID, such as a script
    // address, is refused because no one private key could sign the announcement for it.
    if (!ExtractScriptDestination(chosen.scriptPubKey, dest) ||
        !CBase58Address(dest).ExtractKeyID(keyID)) {
        LogFormatted("CActiveMasternode::GetMasterNodeVin - Address does not refer to a key\n");
        return false;
    }
    CSecretKey key;
    if (!Context().LookupKey(keyID, key)) {
        LogFormatted(
            "CActiveMasternode::GetMasterNodeVin - Private key for address is not "
            "known\n");
        return false;
    }
    // The results are written only after every check has passed, so a failure leaves the caller's
    // variables untouched. The public key is derived from the private key found, so the pair
    // matches when Register verifies its signature.
    vinRet = vinChosen;
    keyRet = key;
    pubKeyRet = key.GetPubKey();
    return true;
}
