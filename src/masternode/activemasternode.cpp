#include "masternode/activemasternode.h"

#include "masternode/signer.h"
#include "util/logging.h"
#include "wallet/wallet.h"

namespace {

CLocalMasternodeContext& NodeContext()
{
    static CLocalMasternodeContext context;
    return context;
}

}  // namespace

CActiveMasternode localMasternode;

CActiveMasternode::CActiveMasternode() : status(LMN_INITIAL), pcontext(&NodeContext()) {}

void CActiveMasternode::SetContext(CLocalMasternodeContext* pcontextIn)
{
    pcontext = pcontextIn ? pcontextIn : &NodeContext();
}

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

bool CActiveMasternode::GetMasternodeKey(CSecretKey& keyRet) const
{
    LOCK(cs_localMasternode);
    if (!keyMasternode.IsValid())
        return false;
    keyRet = keyMasternode;
    return true;
}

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
