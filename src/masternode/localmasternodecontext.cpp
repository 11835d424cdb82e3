// The node's context of the local masternode: the chain's depths and catching-up test, the
// network's local address and outbound connections, the main wallet and the list's relays.
#include "masternode/localmasternodecontext.h"

#include "chain/blocktree.h"
#include "masternode/masternodeman.h"
#include "masternode/mnmessages.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/node.h"
#include "rpc/rpcservices.h"
#include "util/timedata.h"
#include "validation/anchoredtx.h"
#include "wallet/wallet.h"

namespace {

// Asked for on every call and not kept, and it may be null, so the wallet methods below test the
// pointer before using it.
CWallet* MainWallet()
{
    return g_rpcNodeServices.Get().MainWallet();
}

}  // namespace

bool CLocalMasternodeContext::IsCatchingUp()
{
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    return ::IsCatchingUp();
}

bool CLocalMasternodeContext::BestLocalService(CService& serviceRet)
{
    return GetBestLocalService(serviceRet);
}

bool CLocalMasternodeContext::ConnectTo(const CService& service)
{
    // Kept in a named string because the pointer from c_str() must stay valid for the whole call.
    const std::string strDest = service.ToString();
    CNode* pnode =
        OpenPeerConnection(CPeerAddress(service, CPeerAddress::DEFAULT_SERVICES), strDest.c_str());
    if (!pnode)
        return false;
    HandOverPeerReference(pnode);
    return true;
}

int64_t CLocalMasternodeContext::AdjustedNow()
{
    return GetPeerAdjustedTime();
}

int32_t CLocalMasternodeContext::ConfirmationDepth(const CTxIn& vinIn)
{
    return InputConfirmationDepth(vinIn);
}

bool CLocalMasternodeContext::HasWallet()
{
    return MainWallet() != nullptr;
}

// False without a wallet too, so a caller that must tell an unlocked wallet from an absent one has
// to ask HasWallet.
bool CLocalMasternodeContext::IsWalletLocked()
{
    CWallet* pwallet = MainWallet();
    return pwallet && pwallet->IsLocked();
}

std::vector<CCollateralOutput> CLocalMasternodeContext::CollateralOutputs(bool fIncludeLocked)
{
    std::vector<CCollateralOutput> vOutputs;
    CWallet* pwallet = MainWallet();
    if (!pwallet)
        return vOutputs;
    // cs_main comes before cs_wallet, as the lock order demands, and both stay held while the
    // outputs are read through out.tx. The results are plain copies of hash, index and script, so
    // the caller can use them after the locks are gone.
    LOCK2(cs_main, pwallet->cs_wallet);
    std::vector<CSpendableOutput> vCoins;
    pwallet->ListMasternodeCollateralOutputs(vCoins, true, nullptr, OUTPUTS_ALL, false,
                                             fIncludeLocked);
    for (const CSpendableOutput& out : vCoins) {
        const CTxOut& txout = out.tx->vout[out.i];
        // Only the exact amount counts: an output one unit above or below the collateral is left
        // out.
        if (txout.nValue == MASTERNODE_COLLATERAL)
            vOutputs.push_back(
                {out.tx->GetHash(), static_cast<uint32_t>(out.i), txout.scriptPubKey});
    }
    return vOutputs;
}

// Without a wallet this is false and keyRet keeps what it held.
bool CLocalMasternodeContext::LookupKey(const CKeyID& keyID, CSecretKey& keyRet)
{
    CWallet* pwallet = MainWallet();
    return pwallet && pwallet->LookupKey(keyID, keyRet);
}

// Without a wallet nothing is locked, and with no return value the caller is not told.
void CLocalMasternodeContext::LockOutput(const COutPoint& outpoint)
{
    if (CWallet* pwallet = MainWallet())
        pwallet->LockOutput(outpoint);
}

void CLocalMasternodeContext::UnlockOutput(const COutPoint& outpoint)
{
    if (CWallet* pwallet = MainWallet())
        pwallet->UnlockOutput(outpoint);
}

void CLocalMasternodeContext::RelayEntry(const CMasternodeAnnouncement& announcement)
{
    masternodeMan.RelayEntry(announcement);
}

void CLocalMasternodeContext::RelayPing(const CTxIn& vinIn,
                                        const std::vector<unsigned char>& vchSig, int64_t sigTime,
                                        bool fStop)
{
    masternodeMan.RelayPing(vinIn, vchSig, sigTime, fStop);
}
