/*
 * Both functions ask the node services for the main wallet afresh and treat a missing wallet as
 * nothing to report: an empty note, or a quiet return.
 */
#include "rpc/rpcwalletaccess.h"

#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "wallet/wallet.h"

std::string WalletPassphraseHelpNote()
{
    const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    if (pwallet && pwallet->IsEncrypted())
        return "\nrequires wallet passphrase to be set with walletpassphrase first";
    return std::string();
}

void RequireUnlockedWallet()
{
    const CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    if (!pwallet)
        return;
    if (pwallet->IsLocked())
        throw MakeRpcErrorObject(RpcErrorCode::WalletLocked,
                                 "Error: Please enter the wallet passphrase with walletpassphrase "
                                 "first.");
    // Tested after the lock: a wallet opened for staking only is not locked, so IsLocked alone
    // would let it sign.
    if (fStakingOnlyUnlock)
        throw MakeRpcErrorObject(RpcErrorCode::WalletLocked,
                                 "Error: Wallet is unlocked for staking only.");
}
