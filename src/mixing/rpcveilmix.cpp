/*
 * Splits the command into a preparation that runs at once and a closure that yields the result.
 * For "auto" and "reset" PrepareVeilmix does the pool's work itself and leaves the closure a ready
 * answer; for a payment the closure parses the address and amount and calls SendMoneyForRpc. That
 * function checks amount, balance and wallet lock, then builds and commits the transaction,
 * turning each failure into a thrown JSON error.
 */
#include "mixing/rpcveilmix.h"

#include <stdexcept>
#include <string>

#include "chain/base58check.h"
#include "mixing/veilmixpool.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletaccess.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/logging.h"
#include "wallet/wallet.h"

namespace {

const char* const USAGE = "veilmix <pelmoraaddress> <amount>\n";

// Thrown for help or a call without arguments; HelpTextB answers a payment with the wrong number
// of arguments.
std::string HelpTextA()
{
    return std::string(USAGE) +
           "pelmoraaddress, reset, or auto (AutoDenominate)<amount> is a real and is rounded to "
           "the nearest 0.00000001" +
           WalletPassphraseHelpNote();
}

std::string HelpTextB()
{
    return std::string(USAGE) +
           "pelmoraaddress, denominate, or auto (AutoDenominate)<amount> is type \"real\" and "
           "will be rounded to the nearest 0.1" +
           WalletPassphraseHelpNote();
}

// The lock test of the wallet commands, without the staking-only case.
bool IsWalletLocked(const CWallet& wallet)
{
    return wallet.IsEncrypted() && wallet.IsLocked();
}

CJsonValue Result(const std::string& str)
{
    return CJsonValue(str);
}

RpcLockedWork PrepareVeilmix(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty())
        throw std::runtime_error(HelpTextA());
    // Tested before the first argument is read, so a locked wallet refuses "reset" as well as
    // mixing and payments.
    if (IsWalletLocked(RpcMainWallet()))
        throw MakeRpcErrorObject(RpcErrorCode::WalletLocked,
                                 "Error: Please enter the wallet passphrase with "
                                 "walletpassphrase first.");
    const std::string strCommand = params[0].get_str();
    if (strCommand == "auto") {
        if (fMasternodeMode) {
            const CJsonValue result = Result("VeilMix is not supported from masternodes");
            // The answer is copied into the closure, because the local is gone by the time the
            // closure runs.
            return [result] { return result; };
        }
        const bool fDone = veilmixPool.DoAutomaticDenominating();
        const CJsonValue result =
            Result(std::string("DoAutomaticDenominating ") +
                   (fDone ? "successful" : "failed: " + veilmixPool.StatusText()));
        return [result] { return result; };
    }
    if (strCommand == "reset") {
        veilmixPool.Reset();
        return [] { return Result("successfully reset veilmix"); };
    }
    // Any other first argument is taken as an address and needs exactly one amount beside it;
    // "auto" and "reset" ignore further arguments.
    if (params.size() != 2)
        throw std::runtime_error(HelpTextB());
    // params is captured by reference and read when the work runs, so the caller's array must live
    // until then; strCommand is a local and is copied.
    return [&params, strCommand] {
        const CBase58Address address(strCommand);
        if (!address.IsValid())
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid Pelmora address");
        const CAmount nAmount = ParseRpcAmount(params[1]);
        CWalletTx wtx;
        SendMoneyForRpc(address.GetDestination(), nAmount, wtx);
        return CJsonValue(wtx.GetHash().GetHexString());
    };
}

// Runs both halves in one expression, so params outlives the closure that refers to it.
CJsonValue RpcVeilmix(const JsonArray& params, bool fHelp)
{
    return PrepareVeilmix(params, fHelp)();
}

const CRpcCommandEntry vMixingCommands[] = {
    // name, actor, safe mode, without locks, needs wallet, preparer
    {"veilmix", &RpcVeilmix, false, false, true, &PrepareVeilmix},
};

}  // namespace

void SendMoneyForRpc(const CTxDestination& address, CAmount nValue, CWalletTx& wtxNew)
{
    CWallet& wallet = RpcMainWallet();
    // Zero and negative amounts are refused first, since a negative one would pass the balance
    // test.
    if (nValue <= 0)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid amount");
    // Tests the amount alone; the fee is not known until the transaction is built.
    if (nValue > wallet.GetBalance())
        throw MakeRpcErrorObject(RpcErrorCode::FundsInsufficient, "Insufficient funds");
    if (IsWalletLocked(wallet)) {
        const std::string strError = "Error: Wallet locked, unable to create transaction!";
        LogFormatted("SendMoney() : %s", strError);
        throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, strError);
    }
    const CScript scriptPubKey = BuildScriptForDestination(address);
    CReserveKey reservekey(&wallet);
    int64_t nFeeRequired = 0;
    if (!wallet.CreateTransactionSingle(scriptPubKey, nValue, "", wtxNew, reservekey,
                                        nFeeRequired)) {
        std::string strError;
        // Names the fee when amount and fee together exceed the balance: with 10 coins held, a
        // payment of 10 passes the earlier test but cannot also carry a fee.
        if (nValue + nFeeRequired > wallet.GetBalance())
            strError = FormatString(
                "Error: This transaction requires a transaction fee of at "
                "least %s because of its amount, complexity, or use of "
                "recently received funds!",
                FormatCoinAmount(nFeeRequired));
        LogFormatted("SendMoney() : %s\n", strError);
        throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, strError);
    }
    if (!wallet.CommitTransaction(wtxNew, reservekey, "tx"))
        throw MakeRpcErrorObject(RpcErrorCode::WalletFailure,
                                 "Error: The transaction was rejected! This might happen if some "
                                 "of the coins in your wallet were already spent, such as if you "
                                 "used a copy of wallet.dat and coins were spent in the copy but "
                                 "not marked as spent here.");
}

void RegisterMixingRpcCommands()
{
    rpcCommandTable.Register(vMixingCommands, sizeof(vMixingCommands) / sizeof(vMixingCommands[0]));
}
