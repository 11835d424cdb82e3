// The wallet commands' shared ground: the main wallet they work on, the end of the running unlock
// period (under cs_nUnlockedUntil, taken after cs_main and cs_wallet), account names and
// balances, an account's receiving address, the relock task, and every wallet command handler.
// Handlers run under the dispatch's cs_main and the main wallet's cs_wallet unless their table
// row runs them without locks; those take the locks themselves.
#pragma once

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "primitives/script.h"
#include "rpc/jsonvalue.h"
#include "rpc/rpctable.h"
#include "util/amount.h"
#include "util/installedservice.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CWallet;
class CWalletDB;

// Seconds since the epoch at which the running unlock period ends; 0 while none runs.
extern int64_t nUnlockedUntil;
extern CRecursiveMutex cs_nUnlockedUntil ACQUIRED_AFTER(cs_main);
// nUnlockedUntil read under its lock.
[[nodiscard]] int64_t WalletUnlockedUntil();

// The main wallet; -32601 "Method not found (disabled)" without one.
[[nodiscard]] CWallet& RpcMainWallet();

// The value's text; "*" (all accounts) is refused with -11 "Invalid account name".
[[nodiscard]] std::string ParseRpcAccountName(const CJsonValue& value);

// The account's balance at the minimum depth for the ownership filter, account moves included;
// may be negative. The second form opens the wallet file itself.
[[nodiscard]] CAmount SumAccountBalance(CWalletDB& walletdb, const std::string& strAccount,
                                        int nMinDepth, int filter)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
[[nodiscard]] CAmount SumAccountBalance(const std::string& strAccount, int nMinDepth, int filter)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The account's current receiving address: a fresh pool key when it has none, when its key has
// been paid, or when fForceNew is set (-12 when the pool is empty).
[[nodiscard]] CBase58Address AccountReceivingAddress(const std::string& strAccount, bool fForceNew);

// What the timer runs when an unlock period ends: no deadline, the wallet locked.
void RelockWalletTask(CWallet* pwallet);

// How walletpassphrase learns that the RPC server runs and schedules the relock: the server's
// own timer unless a test installs another.
class CWalletRelockScheduler
{
public:
    virtual ~CWalletRelockScheduler() = default;
    virtual bool ServerRunning() = 0;
    virtual bool Schedule(const std::string& strName, std::function<void()> task,
                          int64_t nSeconds) = 0;
};
extern CInstalledService<CWalletRelockScheduler> g_walletRelockScheduler;

// The largest size keypoolrefill takes: each key stays in memory and in the file, and a refill
// beyond it would run for days.
static constexpr int KEYPOOL_REFILL_MAX = 1000000;

// About a hundred years: an unlock period never ends later, so neither the deadline nor the
// timer's duration can overflow.
static constexpr int64_t MAX_UNLOCK_TIMEOUT = 3153600000LL;
// The timeout walletpassphrase uses: negative ones as 0, none beyond MAX_UNLOCK_TIMEOUT or
// past the largest time after nNow.
[[nodiscard]] int64_t ClampUnlockTimeout(int64_t nTimeout, int64_t nNow);

// A plain error unless "-enableaccounts" is on and "-staking" off.
void RequireAccountingEnabled();

// A JSON integer parameter as a signed 32-bit value, or the default when absent.
[[nodiscard]] int RpcIntParam(const JsonArray& params, size_t nIndex, int nDefault);
// A JSON bool parameter, or the default when absent.
[[nodiscard]] bool RpcBoolParam(const JsonArray& params, size_t nIndex, bool fDefault);
// The ownership filter: spendable, plus watch-only when the bool parameter is true.
[[nodiscard]] int RpcOwnershipFilter(const JsonArray& params, size_t nIndex);

class CWalletTx;
// The wallet members of one transaction: depths, block, hash, conflicts, times, notes.
void WalletTransactionToJson(CWallet& wallet, const CWalletTx& wtx, CJsonValue& entry)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// The sent and received entries of one transaction for the account ("*": all), in long form
// with the wallet members.
void AppendTransactionEntries(CWallet& wallet, const CWalletTx& wtx, const std::string& strAccount,
                              int nMinDepth, bool fLong, CJsonValue& ret, int filter)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet);

// The commands that read an address or key text do so before the dispatch's locks: the rows
// below name these preparers beside their handlers.
RpcLockedWork PrepareSetAccount(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareGetAccount(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareSendToAddress(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareSendFrom(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareSendMany(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareGetReceivedByAddress(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareSignMessage(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareDumpPrivKey(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareImportPrivKey(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareImportAddress(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareAddMultisigAddress(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareAddRedeemScript(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareImportStealthAddress(const JsonArray& params, bool fHelp);
RpcLockedWork PrepareSendToStealthAddress(const JsonArray& params, bool fHelp);

// Addresses, accounts, key pool, multisig.
CJsonValue RpcGetNewAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcGetNewPubKey(const JsonArray& params, bool fHelp);
CJsonValue RpcGetAccountAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcSetAccount(const JsonArray& params, bool fHelp);
CJsonValue RpcGetAccount(const JsonArray& params, bool fHelp);
CJsonValue RpcGetAddressesByAccount(const JsonArray& params, bool fHelp);
CJsonValue RpcKeyPoolRefill(const JsonArray& params, bool fHelp);
CJsonValue RpcAddRedeemScript(const JsonArray& params, bool fHelp);
CJsonValue RpcAddMultisigAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcCreateMultisig(const JsonArray& params, bool fHelp);
CJsonValue RpcMakeKeyPair(const JsonArray& params, bool fHelp);
// The redeem script of createmultisig's parameters (required count, keys).
[[nodiscard]] CScript BuildMultisigRedeemScript(const JsonArray& params);

// Sending, groupings, spent-flag check and repair, the generation switch.
CJsonValue RpcSendToAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcSendFrom(const JsonArray& params, bool fHelp);
CJsonValue RpcSendMany(const JsonArray& params, bool fHelp);
CJsonValue RpcListAddressGroupings(const JsonArray& params, bool fHelp);
CJsonValue RpcCheckWallet(const JsonArray& params, bool fHelp);
CJsonValue RpcRepairWallet(const JsonArray& params, bool fHelp);
CJsonValue RpcGetGenerate(const JsonArray& params, bool fHelp);
CJsonValue RpcSetGenerate(const JsonArray& params, bool fHelp);

// Stealth addresses.
CJsonValue RpcGetNewStealthAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcListStealthAddresses(const JsonArray& params, bool fHelp);
CJsonValue RpcImportStealthAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcScanForAllTxns(const JsonArray& params, bool fHelp);
CJsonValue RpcScanForStealthTxns(const JsonArray& params, bool fHelp);
CJsonValue RpcSendToStealthAddress(const JsonArray& params, bool fHelp);

// Sending settings.
CJsonValue RpcSetTxFee(const JsonArray& params, bool fHelp);
CJsonValue RpcReserveBalance(const JsonArray& params, bool fHelp);
CJsonValue RpcResendTx(const JsonArray& params, bool fHelp);

// Balances and received amounts.
CJsonValue RpcGetBalance(const JsonArray& params, bool fHelp);
// getbalance without parameters from the wallet's kept balance, without the locks.
bool ReadKeptGetBalance(const JsonArray& params, CJsonValue& resultRet);
// The same answer as the text WriteJson writes.
bool ReadKeptGetBalanceText(const JsonArray& params, std::string& strResultRet);
CJsonValue RpcGetReceivedByAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcGetReceivedByAccount(const JsonArray& params, bool fHelp);
CJsonValue RpcListReceivedByAddress(const JsonArray& params, bool fHelp);
CJsonValue RpcListReceivedByAccount(const JsonArray& params, bool fHelp);
CJsonValue RpcListAccounts(const JsonArray& params, bool fHelp);
CJsonValue RpcListAddressGroupings(const JsonArray& params, bool fHelp);
CJsonValue RpcMove(const JsonArray& params, bool fHelp);

// Listings.
CJsonValue RpcListTransactions(const JsonArray& params, bool fHelp);
CJsonValue RpcListSinceBlock(const JsonArray& params, bool fHelp);
CJsonValue RpcGetTransaction(const JsonArray& params, bool fHelp);

// Encryption, backup, signing.
CJsonValue RpcEncryptWallet(const JsonArray& params, bool fHelp);
CJsonValue RpcWalletPassphrase(const JsonArray& params, bool fHelp);
CJsonValue RpcWalletLock(const JsonArray& params, bool fHelp);
CJsonValue RpcWalletPassphraseChange(const JsonArray& params, bool fHelp);
CJsonValue RpcBackupWallet(const JsonArray& params, bool fHelp);
CJsonValue RpcSignMessage(const JsonArray& params, bool fHelp);

// The wallet commands' rows of the command table.
[[nodiscard]] const CRpcCommandEntry* WalletRpcCommands(size_t& nCount);
void RegisterWalletRpcCommands();
