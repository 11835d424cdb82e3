/*
 * Gives the wallet command handlers their common helpers and puts their rows into the RPC command
 * table. RegisterWalletRpcCommands passes the static rows to rpcCommandTable before any call can
 * run; the dispatch then picks a handler from them, and handlers use the helpers here to reach the
 * wallet, read parameters and work out balances. The state kept here is the unlock deadline,
 * guarded by cs_nUnlockedUntil, which is taken after cs_wallet when both are needed.
 */
#include "rpc/rpcwallet.h"

#include "rpc/rpcdump.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "script/standard.h"
#include "util/options.h"
#include "util/time.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <stdexcept>

int64_t nUnlockedUntil = 0;
CRecursiveMutex cs_nUnlockedUntil;

// Returns a copy, so the deadline may change as soon as this returns. A caller that must act on an
// unchanged value keeps cs_nUnlockedUntil itself; the mutex is recursive, so it can still call
// this.
int64_t WalletUnlockedUntil()
{
    LOCK(cs_nUnlockedUntil);
    return nUnlockedUntil;
}

// Asks the node services anew on each call and throws rather than return a null reference, so
// callers need no check of their own. The error code is the one the dispatch gives for an unknown
// command.
CWallet& RpcMainWallet()
{
    CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    if (!pwallet)
        throw MakeRpcErrorObject(RpcErrorCode::NoSuchMethod, "Method not found (disabled)");
    return *pwallet;
}

// Only the exact text "*" is refused, since it stands for all accounts where a filter is read;
// other text, the empty name included, comes back unchanged.
std::string ParseRpcAccountName(const CJsonValue& value)
{
    const std::string& strAccount = value.get_str();
    if (strAccount == "*")
        throw MakeRpcErrorObject(RpcErrorCode::AccountNameInvalid, "Invalid account name");
    return strAccount;
}

// Adds up the account's share of every wallet transaction, then its moves. The minimum depth holds
// back only what was received; what was sent, with its fee, counts at any depth that is not
// negative. With nMinDepth 6, a transaction at depth 2 that receives 50 adds nothing, while one at
// depth 2 that sends 10 with a fee of 1 takes off 11, which is how the result can fall below zero.
CAmount SumAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth,
                          int filter)
{
    CWallet& wallet = RpcMainWallet();
    LOCK(wallet.cs_wallet);
    CAmount nBalance = 0;
    for (const auto& item : wallet.mapWallet) {
        const CWalletTx& wtx = item.second;
        // Skips the whole transaction, its debits as well as its credits, while it is not final or
        // its coins are still maturing.
        if (!wallet.Chain().IsFinal(wtx) || wallet.Chain().BlocksUntilMature(wtx) > 0)
            continue;
        const int nDepth = wallet.Chain().GetChainDepth(wtx, true);
        if (nDepth < 0)
            continue;
        int64_t nReceived = 0, nSent = 0, nFee = 0;
        wtx.AmountsForAccount(strAccount, nReceived, nSent, nFee, filter);
        if (nReceived != 0 && nDepth >= nMinDepth)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    // Moves between accounts are records in the wallet file, not transactions, so the loop above
    // cannot see them.
    return nBalance + walletdb.SumAccountMoves(strAccount);
}

// Opens the wallet file for this one sum. Code that sums several accounts, or has the file open
// already, can pass its own CWalletDB to the other form.
CAmount SumAccountBalance(const std::string& strAccount, int nMinDepth, int filter)
{
    CWalletDB walletdb(RpcMainWallet().strWalletFile);
    return SumAccountBalance(walletdb, strAccount, nMinDepth, filter);
}

// Holds cs_wallet from the look-up to the store, so two callers cannot both judge the same old key
// and replace it. Unless a new key is forced, repeated calls give the same address until an output
// in the wallet pays it.
CBase58Address AccountReceivingAddress(const std::string& strAccount, bool fForceNew)
{
    CWallet& wallet = RpcMainWallet();
    LOCK(wallet.cs_wallet);
    CWalletDB walletdb(wallet.strWalletFile);
    CAccountRecord account;
    account.vchPubKey = CPubKey();
    // A failed load counts as having no key: whatever it left in the record is cleared, and the
    // check below then takes one from the pool.
    if (!walletdb.LoadAccount(strAccount, account))
        account.vchPubKey = CPubKey();

    bool fUsed = false;
    if (account.vchPubKey.IsValid()) {
        CScript scriptPubKey;
        SetPayToDestination(scriptPubKey, CTxDestination(account.vchPubKey.GetKeyId()));
        // Looks for an output whose script is exactly the one paying this key's hash; other script
        // forms for the same key do not count as use. The inner break leaves only one
        // transaction's outputs, and the fUsed test in the loop condition ends the outer walk.
        for (auto it = wallet.mapWallet.begin(); it != wallet.mapWallet.end() && !fUsed; ++it) {
            for (const CTxOut& txout : it->second.vout) {
                if (txout.scriptPubKey == scriptPubKey) {
                    fUsed = true;
                    break;
                }
            }
        }
    }

    if (!account.vchPubKey.IsValid() || fUsed || fForceNew) {
        CPubKey pubkey;
        if (!wallet.TakeKeyFromPool(pubkey))
            throw MakeRpcErrorObject(RpcErrorCode::KeyPoolEmpty,
                                     "Error: Keypool ran out, please call keypoolrefill first");
        // The label ties the new address to the account, and the stored record makes it the
        // current one that the next call loads.
        account.vchPubKey = pubkey;
        (void)wallet.SetAddressLabel(CTxDestination(pubkey.GetKeyId()), strAccount);
        if (!walletdb.StoreAccount(strAccount, account))
            throw MakeRpcErrorObject(RpcErrorCode::DatabaseFailure, "database error");
    }
    return CBase58Address(CTxDestination(account.vchPubKey.GetKeyId()));
}

// Runs from a timer, outside the dispatch, so it takes its own locks. It holds a plain pointer, so
// the wallet must outlive a scheduled run.
void RelockWalletTask(CWallet* pwallet)
{
    // cs_wallet before cs_nUnlockedUntil, the order the unlock and lock commands hold them in.
    LOCK2(pwallet->cs_wallet, cs_nUnlockedUntil);
    // The deadline is cleared and the wallet locked under both mutexes, so a thread that takes
    // them sees either the old deadline or the finished relock, not a state in between.
    nUnlockedUntil = 0;
    (void)pwallet->Lock();
}

// Both options must be set away from their defaults: with neither given, the first error is
// thrown, and with only enableaccounts=1 the second, as staking counts as on unless turned off.
void RequireAccountingEnabled()
{
    if (!GetOptionBool("-enableaccounts", false))
        throw std::runtime_error(
            "Accounting API is deprecated and will be removed in future.\n"
            "It can easily result in negative or odd balances if misused or misunderstood, which "
            "has happened in the field.\n"
            "If you still want to enable it, add to your config file enableaccounts=1\n");
    if (GetOptionBool("-staking", true))
        throw std::runtime_error(
            "If you want to use accounting API, staking must be disabled, add to your config file "
            "staking=0\n");
}

// Absence is judged by the count alone: with one parameter given, index 0 is read and index 1
// yields the default. A parameter that is present is read as it stands, so an explicit null is not
// replaced by the default.
int RpcIntParam(const JsonArray& params, size_t nIndex, int nDefault)
{
    if (params.size() <= nIndex)
        return nDefault;
    return static_cast<int32_t>(params[nIndex].get_int64());
}

bool RpcBoolParam(const JsonArray& params, size_t nIndex, bool fDefault)
{
    if (params.size() <= nIndex)
        return fDefault;
    return params[nIndex].get_bool();
}

// Without the parameter the filter is spendable only. The sum means "both" only while the two
// constants share no bit.
int RpcOwnershipFilter(const JsonArray& params, size_t nIndex)
{
    return OWNERSHIP_SPENDABLE + (RpcBoolParam(params, nIndex, false) ? OWNERSHIP_WATCH_ONLY : 0);
}

namespace {

// Rows are filled by position, and the three bools convert silently into each other's places, so
// their order must follow CRpcCommandEntry. Members left off the end take their null defaults;
// getbalance writes nullptr for the preparer to reach the two kept-answer readers after it. A row
// that sets the second bool, such as keypoolrefill, gets no locks from the dispatch, so its
// handler must take them.
const CRpcCommandEntry vWalletCommands[] = {
    // name, actor, safe mode, without locks, needs wallet, preparer
    {"getnewaddress", &RpcGetNewAddress, true, false, true},
    {"getnewpubkey", &RpcGetNewPubKey, true, false, true},
    {"getaccountaddress", &RpcGetAccountAddress, true, false, true},
    {"setaccount", &RpcSetAccount, true, false, true, &PrepareSetAccount},
    {"getaccount", &RpcGetAccount, false, false, true, &PrepareGetAccount},
    {"getaddressesbyaccount", &RpcGetAddressesByAccount, true, false, true},
    {"sendtoaddress", &RpcSendToAddress, false, false, true, &PrepareSendToAddress},
    {"getreceivedbyaddress", &RpcGetReceivedByAddress, false, false, true,
     &PrepareGetReceivedByAddress},
    {"getreceivedbyaccount", &RpcGetReceivedByAccount, false, false, true},
    {"listreceivedbyaddress", &RpcListReceivedByAddress, false, false, true},
    {"listreceivedbyaccount", &RpcListReceivedByAccount, false, false, true},
    {"backupwallet", &RpcBackupWallet, true, false, true},
    {"keypoolrefill", &RpcKeyPoolRefill, true, true, true},
    {"walletpassphrase", &RpcWalletPassphrase, true, false, true},
    {"walletpassphrasechange", &RpcWalletPassphraseChange, false, false, true},
    {"walletlock", &RpcWalletLock, true, false, true},
    {"encryptwallet", &RpcEncryptWallet, false, false, true},
    {"getbalance", &RpcGetBalance, false, false, true, nullptr, &ReadKeptGetBalance,
     &ReadKeptGetBalanceText},
    {"move", &RpcMove, false, false, true},
    {"sendfrom", &RpcSendFrom, false, false, true, &PrepareSendFrom},
    {"sendmany", &RpcSendMany, false, false, true, &PrepareSendMany},
    {"addmultisigaddress", &RpcAddMultisigAddress, false, false, true, &PrepareAddMultisigAddress},
    {"addredeemscript", &RpcAddRedeemScript, false, false, true, &PrepareAddRedeemScript},
    {"gettransaction", &RpcGetTransaction, false, false, true},
    {"listtransactions", &RpcListTransactions, false, false, true},
    {"listaddressgroupings", &RpcListAddressGroupings, false, false, true},
    {"signmessage", &RpcSignMessage, false, false, true, &PrepareSignMessage},
    {"listaccounts", &RpcListAccounts, false, false, true},
    {"listsinceblock", &RpcListSinceBlock, false, false, true},
    {"dumpprivkey", &RpcDumpPrivKey, false, false, true, &PrepareDumpPrivKey},
    {"dumpwallet", &RpcDumpWallet, true, false, true},
    {"importprivkey", &RpcImportPrivKey, false, false, true, &PrepareImportPrivKey},
    {"setgenerate", &RpcSetGenerate, true, false, false},
    {"getgenerate", &RpcGetGenerate, true, false, false},
    {"importwallet", &RpcImportWallet, false, false, true},
    {"importaddress", &RpcImportAddress, false, false, true, &PrepareImportAddress},
    {"settxfee", &RpcSetTxFee, false, false, true},
    {"reservebalance", &RpcReserveBalance, false, true, true},
    {"createmultisig", &RpcCreateMultisig, true, true, false},
    {"checkwallet", &RpcCheckWallet, false, true, true},
    {"repairwallet", &RpcRepairWallet, false, true, true},
    {"resendtx", &RpcResendTx, false, true, true},
    {"makekeypair", &RpcMakeKeyPair, false, true, false},
    {"getnewstealthaddress", &RpcGetNewStealthAddress, false, false, true},
    {"liststealthaddresses", &RpcListStealthAddresses, false, false, true},
    // Without a wallet they answer as the wallet commands do: disabled.
    {"scanforalltxns", &RpcScanForAllTxns, false, false, false},
    {"scanforstealthtxns", &RpcScanForStealthTxns, false, false, false},
    {"importstealthaddress", &RpcImportStealthAddress, false, false, true,
     &PrepareImportStealthAddress},
    {"sendtostealthaddress", &RpcSendToStealthAddress, false, false, true,
     &PrepareSendToStealthAddress},
};

}  // namespace

const CRpcCommandEntry* WalletRpcCommands(size_t& nCount)
{
    // The count comes from the array's own type, so it follows added rows by itself; the same
    // expression on a pointer would be wrong. The rows are static, and the caller must not free
    // them.
    nCount = sizeof(vWalletCommands) / sizeof(vWalletCommands[0]);
    return vWalletCommands;
}

// Must run before the server starts, because the table is read without a lock afterwards. A row
// here replaces one already registered under the same name.
void RegisterWalletRpcCommands()
{
    size_t nCount = 0;
    const CRpcCommandEntry* pEntries = WalletRpcCommands(nCount);
    rpcCommandTable.Register(pEntries, nCount);
}
