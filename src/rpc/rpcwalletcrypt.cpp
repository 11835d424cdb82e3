// Encrypting, unlocking, locking and re-keying the main wallet, its backup copy, and message
// signing. walletpassphrase and walletlock take cs_nUnlockedUntil after the dispatch's cs_main and
// cs_wallet.
#include "chain/base58check.h"
#include "chain/signedmessage.h"
#include "key/key.h"
#include "rpc/rpcdumpfile.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletaccess.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "wallet/wallet.h"
#include "wallet/walletbackup.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Lets RPC clients encrypt, unlock, lock, re-key and copy the main wallet and sign messages with
// its keys. An unlock goes together with a relock task: RpcWalletPassphrase hands it to
// g_walletRelockScheduler, built here around an object that forwards to the RPC server's timers,
// and records the deadline in nUnlockedUntil. That deadline is written under cs_nUnlockedUntil by
// the unlock and by RpcWalletLock. The commands about encryption test the wallet's state before
// they look at their parameters, so a call in the wrong state gets that error whatever was passed.
class CServerRelockScheduler final : public CWalletRelockScheduler
{
public:
    bool ServerRunning() override { return IsRpcServerRunning(); }
    bool Schedule(const std::string& strName, std::function<void()> task, int64_t nSeconds) override
    {
        // A false result means that no timer was set; RpcWalletPassphrase then locks the wallet
        // again and reports that the server is not running.
        return RunRpcTaskLater(strName, std::move(task), nSeconds);
    }
};

CServerRelockScheduler serverRelockScheduler;

// The parameter's text up to its first NUL, straight into locked memory.
SecretString PassphraseOf(const CJsonValue& value)
{
    const std::string& str = value.get_str();
    SecretString strSecret;
    strSecret.reserve(100);
    // The text "ab", NUL, "cd" gives "ab", and a value that starts with a NUL gives an empty
    // passphrase, which the commands here refuse with a usage error.
    strSecret.assign(str.c_str(), std::strlen(str.c_str()));
    return strSecret;
}

}  // namespace

// The unlock command asks for the server's state and sets its timer through this holder, so
// CWalletRelockScheduler is the one interface between it and the server.
CInstalledService<CWalletRelockScheduler> g_walletRelockScheduler{serverRelockScheduler};

// Turns the caller's seconds into a value from 0 up to MAX_UNLOCK_TIMEOUT that can be added to
// nNow without overflow. A timeout of -5 becomes 0, which makes the relock due at once. If nNow
// were 10 below the 64-bit maximum, a timeout of 60 would come back as 10.
int64_t ClampUnlockTimeout(int64_t nTimeout, int64_t nNow)
{
    if (nTimeout < 0)
        return 0;
    // Far beyond any use, yet now + timeout and the timer's duration stay representable.
    int64_t nMax = MAX_UNLOCK_TIMEOUT;
    // Written as a subtraction because nMax + nNow could itself overflow. The nNow > 0 test keeps
    // the subtraction in range too, since a negative clock would push the difference past the
    // maximum.
    if (nNow > 0 && nMax > std::numeric_limits<int64_t>::max() - nNow)
        nMax = std::numeric_limits<int64_t>::max() - nNow;
    return std::min(nTimeout, nMax);
}

// Encrypts an unencrypted wallet and then stops the node, because the encrypted wallet is meant to
// be used after a restart. The state test comes first, so an encrypted wallet is refused before
// the passphrase is read.
CJsonValue RpcEncryptWallet(const JsonArray& params, bool fHelp)
{
    CWallet& wallet = RpcMainWallet();
    if (wallet.IsEncrypted()) {
        // Help for a command that applies throws the usage text; here it returns true instead, as
        // the wallet's state rules the command out. The other commands about encryption do the
        // same.
        if (fHelp)
            return true;
        throw MakeRpcErrorObject(RpcErrorCode::EncryptionStateWrong,
                                 "Error: running with an encrypted wallet, but encryptwallet was "
                                 "called.");
    }
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "encryptwallet \"passphrase\"\n"
            "Encrypts the wallet with <passphrase>.");
    const SecretString strPassphrase = PassphraseOf(params[0]);
    if (strPassphrase.empty())
        throw std::runtime_error(
            "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>.");
    if (!wallet.EncryptWithPassphrase(strPassphrase))
        throw MakeRpcErrorObject(RpcErrorCode::EncryptionFailed,
                                 "Error: Failed to encrypt the wallet.");
    // Reached only once encryption has succeeded: a failure throws above and leaves the node
    // running. The text returned below tells the user why the server stops and that older copies
    // still matter.
    g_rpcNodeServices.Get().RequestShutdown();
    return "wallet encrypted; Pelmora server stopping, restart to run with encrypted wallet. The "
           "keypool has been flushed, you need to make a new backup. The automatic backups were "
           "replaced by an encrypted one; copies you made before still hold the private keys "
           "unencrypted.";
}

// Opens the wallet for a limited time. All checks that can fail without the key come first, then
// the unlock, then the timer and the deadline; an exception after the unlock closes the wallet
// again.
CJsonValue RpcWalletPassphrase(const JsonArray& params, bool fHelp)
{
    CWallet& wallet = RpcMainWallet();
    const std::string strUsage =
        "walletpassphrase \"passphrase\" timeout ( anonymizeonly )\n"
        "Stores the wallet decryption key in memory for <timeout> seconds.\n"
        "if [anonymizeonly] is true sending functions are disabled.";
    if (!wallet.IsEncrypted()) {
        if (fHelp)
            return true;
        // Two errors can fit an unencrypted wallet. With the server running the wrong state is
        // reported, otherwise the missing server is.
        if (g_walletRelockScheduler.Get().ServerRunning())
            throw MakeRpcErrorObject(RpcErrorCode::EncryptionStateWrong,
                                     "Error: running with an unencrypted wallet, but "
                                     "walletpassphrase was called.");
        throw MakeRpcErrorObject(RpcErrorCode::ServerNotRunning,
                                 "Error: RPC server was not started, use server=1 to change this.");
    }
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(strUsage);
    // The relock timer belongs to the server, so without one the wallet is not opened at all.
    // Schedule can still fail later, and that case is handled after the unlock.
    if (!g_walletRelockScheduler.Get().ServerRunning())
        throw MakeRpcErrorObject(RpcErrorCode::ServerNotRunning,
                                 "Error: RPC server was not started, use server=1 to change this.");
    const SecretString strPassphrase = PassphraseOf(params[0]);
    if (strPassphrase.empty())
        throw std::runtime_error(
            "walletpassphrase <passphrase> <timeout>\nStores the wallet "
            "decryption key in memory for <timeout> seconds.");
    // Every parameter is read before the unlock: a bad one must not leave the wallet open.
    const int64_t nTimeoutGiven = params[1].get_int64();
    // Left out, the third parameter means a full unlock.
    const bool fStakingOnly = params.size() > 2 ? params[2].get_bool() : false;

    // Stands before the try block: a wrong passphrase leaves nUnlockedUntil and fStakingOnlyUnlock
    // as an earlier call set them.
    if (!wallet.Unlock(strPassphrase, false))
        throw MakeRpcErrorObject(RpcErrorCode::PassphraseWrong,
                                 "Error: The wallet passphrase entered was incorrect.");
    // From here on the wallet is open, so whatever is thrown, by the key pool refill or by the
    // scheduling, must pass through the handler that locks it.
    try {
        (void)wallet.TopUpKeyPool(0);
        LOCK(cs_nUnlockedUntil);
        // The clock is read once, so the clamp and the deadline agree: at time 1000 a timeout of
        // 60 sets a 60 second timer and a deadline of 1060.
        const int64_t nNow = GetUnixTime();
        const int64_t nTimeout = ClampUnlockTimeout(nTimeoutGiven, nNow);
        // The task runs after this call has returned, so it holds its own copy of the pointer; the
        // wallet object must outlive the timer.
        CWallet* pwallet = &wallet;
        if (!g_walletRelockScheduler.Get().Schedule(
                "lockwallet", [pwallet] { RelockWalletTask(pwallet); }, nTimeout))
            throw MakeRpcErrorObject(RpcErrorCode::ServerNotRunning,
                                     "Error: RPC server was not started, use server=1 to change "
                                     "this.");
        // Written once the timer exists, with the lock held across both steps, so another holder
        // of cs_nUnlockedUntil does not find the new timer beside the old deadline.
        nUnlockedUntil = nNow + nTimeout;
    } catch (...) {
        // No deadline would ever lock it again.
        LOCK(cs_nUnlockedUntil);
        (void)wallet.Lock();
        // Zero stands for no deadline, as in RpcWalletLock. The lock taken inside the try block
        // was released as the exception left it, so taking it again in this handler does not nest.
        nUnlockedUntil = 0;
        throw;
    }
    // Changed last, after the unlock and the timer have both succeeded.
    fStakingOnlyUnlock = fStakingOnly;
    return CJsonValue::Null();
}

CJsonValue RpcWalletLock(const JsonArray& params, bool fHelp)
{
    CWallet& wallet = RpcMainWallet();
    if (!wallet.IsEncrypted()) {
        if (fHelp)
            return true;
        throw MakeRpcErrorObject(RpcErrorCode::EncryptionStateWrong,
                                 "Error: running with an unencrypted wallet, but walletlock was "
                                 "called.");
    }
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "walletlock\n"
            "Removes the wallet encryption key from memory, locking the "
            "wallet.\nAfter calling this method, you will need to call "
            "walletpassphrase again\nbefore being able to call any methods "
            "which require the wallet to be unlocked.");
    // Held over the lock and the reset, so wallet state and deadline change together. The timer
    // from an earlier walletpassphrase is not cancelled here.
    LOCK(cs_nUnlockedUntil);
    (void)wallet.Lock();
    nUnlockedUntil = 0;
    return CJsonValue::Null();
}

CJsonValue RpcWalletPassphraseChange(const JsonArray& params, bool fHelp)
{
    CWallet& wallet = RpcMainWallet();
    if (!wallet.IsEncrypted()) {
        if (fHelp)
            return true;
        throw MakeRpcErrorObject(RpcErrorCode::EncryptionStateWrong,
                                 "Error: running with an unencrypted wallet, but "
                                 "walletpassphrasechange was called.");
    }
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "walletpassphrasechange \"oldpassphrase\" \"newpassphrase\"\n"
            "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.");
    const SecretString strOld = PassphraseOf(params[0]);
    const SecretString strNew = PassphraseOf(params[1]);
    // Both passphrases must hold text before their first NUL, so this command cannot set an empty
    // one.
    if (strOld.empty() || strNew.empty())
        throw std::runtime_error(
            "walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
            "Changes the wallet passphrase from <oldpassphrase> to "
            "<newpassphrase>.");
    if (!wallet.ChangePassphrase(strOld, strNew))
        throw MakeRpcErrorObject(RpcErrorCode::PassphraseWrong,
                                 "Error: The wallet passphrase entered was incorrect.");
    return CJsonValue::Null();
}

CJsonValue RpcBackupWallet(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "backupwallet \"destination\"\n"
            "Safely copies wallet.dat to destination, which can be a "
            "directory or a path with filename.");
    CWallet& wallet = RpcMainWallet();
    const std::string& strDest = params[0].get_str();
    // The destination is tested first and the copy is skipped if it lies among the wallet's own
    // environment paths. A refused path and a failed copy give the same error.
    if (IsWalletEnvironmentPath(strDest, wallet.strWalletFile, true) ||
        !CopyWalletFileTo(wallet.strWalletFile, strDest))
        throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Error: Wallet backup failed!");
    return CJsonValue::Null();
}

// Works in two steps: the address is decoded now, and the returned work does the rest later under
// the locks. The work holds params by reference, so the caller must keep them alive until it has
// run.
RpcLockedWork PrepareSignMessage(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "signmessage \"pelmoraaddress\" \"message\"\n"
            "Sign a message with the private key of an address" +
            WalletPassphraseHelpNote());
    const CBase58Address address = PreparseRpcAddress(params, 0);
    return [&params, address] {
        CWallet& wallet = RpcMainWallet();
        RequireUnlockedWallet();
        (void)params[0].get_str();
        const std::string& strMessage = params[1].get_str();
        // An address that failed to decode is reported only here, after the lock state and the
        // types of both parameters, which keeps the order of errors independent of the early
        // decoding.
        if (!address.IsValid())
            throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue, "Invalid address");
        CKeyID keyId;
        // A valid address may stand for something other than a key, such as a script, and then
        // there is no single key to sign with.
        if (!address.ExtractKeyID(keyId))
            throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue,
                                     "Address does not refer to key");
        CSecretKey key;
        if (!wallet.LookupKey(keyId, key))
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Private key not available");
        std::vector<unsigned char> vchSig;
        // A recoverable signature lets a verifier derive the public key from the message and
        // signature and compare it with the address, so the key need not be sent along.
        if (!key.SignRecoverable(SignedMessageHash(strMessage), vchSig))
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Sign failed");
        return CJsonValue(EncodeBase64(vchSig.data(), vchSig.size()));
    };
}

CJsonValue RpcSignMessage(const JsonArray& params, bool fHelp)
{
    return PrepareSignMessage(params, fHelp)();
}
