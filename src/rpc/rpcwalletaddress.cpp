// Addresses, accounts, the key pool, redeem scripts and multisignature addresses.
#include "chain/base58check.h"
#include "key/key.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletaccess.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "validation/shutdown.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A refill's batches: cs_main and cs_wallet are held for one database transaction each, sized
// from the pace of the last one to last about this long (the pace of key making and writing
// varies by machine and load), within the key counts below.
constexpr std::chrono::milliseconds KEYPOOL_BATCH_TIME{100};
constexpr size_t KEYPOOL_BATCH_MIN = 10;
constexpr size_t KEYPOOL_BATCH_MAX = 1000;
constexpr std::chrono::milliseconds KEYPOOL_BATCH_PAUSE{2};

// Scales the last batch to KEYPOOL_BATCH_TIME by simple proportion: 10 keys written in 20 ms give
// 10 * 100000 / 20000 = 50 keys next. At 500 ms the sum gives 2, raised to 10; at 0.5 ms it gives
// 2000, cut to 1000.
size_t NextKeyPoolBatch(size_t nWritten, std::chrono::steady_clock::duration elapsed)
{
    // At least one microsecond, as a batch quicker than the clock can show would otherwise divide
    // by zero.
    const auto nMicros = std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    const int64_t nPaced =
        static_cast<int64_t>(nWritten) *
        std::chrono::duration_cast<std::chrono::microseconds>(KEYPOOL_BATCH_TIME).count() / nMicros;
    return static_cast<size_t>(std::clamp<int64_t>(nPaced, KEYPOOL_BATCH_MIN, KEYPOOL_BATCH_MAX));
}

// The one form shared by getnewaddress and getnewpubkey: a labelled pool key.
CPubKey TakeLabelledPoolKey(const JsonArray& params)
{
    CWallet& wallet = RpcMainWallet();
    const std::string strAccount = params.empty() ? std::string() : ParseRpcAccountName(params[0]);
    CPubKey pubkey;
    if (!wallet.TakeLabelledKeyFromPool(strAccount, pubkey))
        throw MakeRpcErrorObject(RpcErrorCode::KeyPoolEmpty,
                                 "Error: Keypool ran out, please call keypoolrefill first");
    return pubkey;
}

// The address read before the locks, judged in the command's order: the parameter's type first.
const CBase58Address& CheckWalletAddress(const CBase58Address& address, const CJsonValue& value)
{
    (void)value.get_str();
    if (!address.IsValid())
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid Pelmora address");
    // This is the reference that was passed in, so a caller that hands over a temporary must copy
    // the result within the same statement, as both callers here do.
    return address;
}

// The most keys the small-number opcodes of the script can count.
constexpr size_t MAX_MULTISIG_KEYS = 16;

// One key of a multisig request, decoded from its text before the locks: a possible wallet
// address, and the key its hex bytes give when they are one.
struct MultisigKeyText
{
    std::string strKey;
    CBase58Address address;
    std::optional<CPubKey> hexKey;
};

// The keys read before the locks; the key after the last one here could not be read, and its
// error waits for the wallet look-ups of the keys before it.
struct MultisigRequest
{
    int nRequired = 0;
    std::vector<MultisigKeyText> vKeys;
    // Null when every key was read. For the keys [good address, 5, another key] vKeys holds one
    // entry, this holds the type error for 5, and the third is not looked at.
    std::exception_ptr keyError;
};

// Does the part of the work that needs no wallet. Text that is neither an address nor a usable key
// is no error yet: ResolveMultisigKey reports it, since its turn comes after the look-ups of
// earlier keys.
MultisigKeyText ReadMultisigKey(const CJsonValue& value)
{
    MultisigKeyText key;
    key.strKey = value.get_str();
    key.address = CBase58Address(key.strKey);
    // No hex text longer than a whole public key can be one: it is not decoded.
    if (key.strKey.size() <= 2 * CPubKey::PUBLIC_KEY_SIZE && IsHexString(key.strKey)) {
        const std::vector<unsigned char> vch = DecodeHex(key.strKey);
        CPubKey pubkey(vch);
        // Text whose byte count differs from the key's own size is refused, and the point must lie
        // on the curve; otherwise hexKey stays empty.
        if (pubkey.IsValid() && pubkey.size() == vch.size() && pubkey.IsOnCurve())
            key.hexKey = pubkey;
    }
    return key;
}

// Checks the counts first, then reads the keys in order. The result holds copies, not references
// into the JSON parameters, and is shared so that copies of the work made from it point to one
// request.
std::shared_ptr<MultisigRequest> ReadMultisigRequest(int nRequired, const JsonArray& keys)
{
    // This test must precede the next one: there nRequired is cast to size_t, where -1 would
    // become a huge number and bring the wrong message.
    if (nRequired < 1)
        throw std::runtime_error(
            "a multisignature address must require at least one key to redeem");
    if (keys.size() < static_cast<size_t>(nRequired))
        throw std::runtime_error(
            FormatString("not enough keys supplied (got %u keys, but need at least %d to redeem)",
                         static_cast<unsigned int>(keys.size()), nRequired));
    if (keys.size() > MAX_MULTISIG_KEYS)
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                 FormatString("Number of keys involved in the multisignature "
                                              "address creation > %u\nReduce the number",
                                              static_cast<unsigned int>(MAX_MULTISIG_KEYS)));
    auto request = std::make_shared<MultisigRequest>();
    request->nRequired = nRequired;
    for (const CJsonValue& key : keys) {
        try {
            request->vKeys.push_back(ReadMultisigKey(key));
        } catch (...) {
            request->keyError = std::current_exception();
            break;
        }
    }
    return request;
}

// The public key an entry of a multisig request names: a wallet address or hex key bytes.
CPubKey ResolveMultisigKey(const MultisigKeyText& key, const CWallet* pwallet)
{
    const std::string& strKey = key.strKey;
    // With a wallet, an address is resolved through it, as an address carries only a hash while
    // the script needs the whole key. Without one, address text falls through to the final error
    // and only hex keys succeed.
    if (pwallet && key.address.IsValid()) {
        CKeyID keyId;
        // A valid address may stand for a script, which has no single key.
        if (!key.address.ExtractKeyID(keyId))
            throw std::runtime_error(FormatString("%s does not refer to a key", strKey));
        CPubKey pubkey;
        if (!pwallet->LookupPubKey(keyId, pubkey))
            throw std::runtime_error(FormatString("no full public key for address %s", strKey));
        // Hex keys passed this test in ReadMultisigKey; a key from the wallet meets it here, so
        // both ways end with a point on the curve.
        if (!pubkey.IsOnCurve())
            throw std::runtime_error(" Invalid public key: " + strKey);
        return pubkey;
    }
    if (key.hexKey)
        return *key.hexKey;
    throw std::runtime_error(" Invalid public key: " + strKey);
}

// Callers that pass a wallet hold its lock, since the look-ups read it. Keys are resolved in
// request order and only then is the stored reading error thrown, so the error reported is the
// first one by position in the list.
CScript BuildMultisigScript(const MultisigRequest& request, const CWallet* pwallet)
{
    std::vector<CPubKey> vPubKeys;
    for (const MultisigKeyText& key : request.vKeys)
        vPubKeys.push_back(ResolveMultisigKey(key, pwallet));
    if (request.keyError)
        std::rethrow_exception(request.keyError);
    CScript script;
    if (!SetMultisigScript(script, request.nRequired, vPubKeys))
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Invalid multisignature request");
    return script;
}

// The script is stored before the label is set, so a failed AddCScript leaves no labelled address
// behind. The address returned is made from the script's hash, the same destination the label is
// filed under.
std::string AddLabelledScript(CWallet& wallet, const CScript& script, const std::string& strAccount)
{
    if (!wallet.AddCScript(script))
        throw std::runtime_error("AddCScript() failed");
    const CScriptID scriptId(script);
    (void)wallet.SetAddressLabel(CTxDestination(scriptId), strAccount);
    return CBase58Address(CTxDestination(scriptId)).ToString();
}

}  // namespace

CJsonValue RpcGetNewAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewaddress ( \"account\" )\n"
            "Returns a new Pelmora address for receiving payments.\n"
            "If an account is given, payments received with the address are credited to it.");
    return CBase58Address(CTxDestination(TakeLabelledPoolKey(params).GetKeyId())).ToString();
}

CJsonValue RpcGetNewPubKey(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewpubkey [account]\n"
            "Returns new public key for coinbase generation.");
    // The same draw from the pool as getnewaddress, so the key is labelled too; only the output
    // differs, the whole key in hex in place of an address made from its hash.
    const CPubKey pubkey = TakeLabelledPoolKey(params);
    return EncodeHex(pubkey.begin(), pubkey.end());
}

CJsonValue RpcGetAccountAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccountaddress \"account\"\n"
            "Returns the current Pelmora address for receiving payments to "
            "this account.");
    const std::string strAccount = ParseRpcAccountName(params[0]);
    return AccountReceivingAddress(strAccount, false).ToString();
}

// Splits the command: the address is parsed here without locks, the returned work runs under
// cs_wallet. The work keeps a reference to params, from which it reads the account name, so the
// parameters must outlive it.
RpcLockedWork PrepareSetAccount(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "setaccount \"pelmoraaddress\" \"account\"\n"
            "Sets the account associated with the given address.");
    // Its first check: a text that is no address is refused before the locks.
    const CBase58Address address = CheckWalletAddress(PreparseRpcAddress(params, 0), params[0]);
    return [&params, address] {
        CWallet& wallet = RpcMainWallet();
        AssertLockHeld(wallet.cs_wallet);
        const std::string strAccount = params.size() > 1 ? ParseRpcAccountName(params[1]) : "";
        const CTxDestination dest = address.GetDestination();
        if (GetDestinationOwnership(wallet, dest) == OwnershipNone)
            throw MakeRpcErrorObject(RpcErrorCode::HandlerFailed,
                                     "setaccount can only be used with own address");
        const auto it = wallet.mapAddressBook.find(dest);
        if (it != wallet.mapAddressBook.end()) {
            // Copied, since the calls below may change the address book entry the iterator points
            // to.
            const std::string strOldAccount = it->second;
            // When the address is the one its old account hands out now, a second call with true
            // follows for its effect on that account alone, its result dropped. Both come before
            // SetAddressLabel, while the book still ties the address to the old account.
            if (address == AccountReceivingAddress(strOldAccount, false))
                (void)AccountReceivingAddress(strOldAccount, true);
        }
        (void)wallet.SetAddressLabel(dest, strAccount);
        return CJsonValue::Null();
    };
}

// Runs both halves at once, so the caller must already hold cs_wallet, which the work asserts; the
// parameters live through the call.
CJsonValue RpcSetAccount(const JsonArray& params, bool fHelp)
{
    return PrepareSetAccount(params, fHelp)();
}

RpcLockedWork PrepareGetAccount(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccount \"pelmoraaddress\"\n"
            "Returns the account associated with the given address.");
    const CBase58Address address = CheckWalletAddress(PreparseRpcAddress(params, 0), params[0]);
    return [address] {
        CWallet& wallet = RpcMainWallet();
        AssertLockHeld(wallet.cs_wallet);
        const auto it = wallet.mapAddressBook.find(address.GetDestination());
        // An address that is not in the book yields the empty name, the same answer as one filed
        // under the empty account, and no error.
        return CJsonValue(it == wallet.mapAddressBook.end() ? std::string() : it->second);
    };
}

CJsonValue RpcGetAccount(const JsonArray& params, bool fHelp)
{
    return PrepareGetAccount(params, fHelp)();
}

CJsonValue RpcGetAddressesByAccount(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaddressesbyaccount \"account\"\n"
            "Returns the list of addresses for the given account.");
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    const std::string strAccount = ParseRpcAccountName(params[0]);
    CJsonValue result = CJsonValue::EmptyArray();
    // The book is keyed by address, so finding an account's addresses takes a walk through all of
    // it; no match gives an empty array.
    for (const auto& item : wallet.mapAddressBook) {
        if (item.second == strAccount)
            result.push_back(CBase58Address(item.first).ToString());
    }
    return result;
}

// Checks the wallet once under the locks, then releases them between batches. Each pass reads the
// pool size anew, because other calls may take keys or lock the wallet in the gaps.
CJsonValue RpcKeyPoolRefill(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "keypoolrefill ( newsize )\n"
            "Fills the keypool." +
            WalletPassphraseHelpNote() +
            "\nnewsize: the new keypool size (default from -keypool), at most " +
            std::to_string(KEYPOOL_REFILL_MAX) +
            "\nThe keys are written in batches; a stop ends the refill, keeping the keys written.");
    // Runs without the dispatcher's locks: each batch takes them itself, so that other calls and
    // the chain go on between batches and a stop is seen.
    CWallet& wallet = RpcMainWallet();
    CRecursiveMutex& csMain = g_rpcNodeServices.Get().cs_main();
    int64_t nDefault = GetOptionInt64("-keypool", GetOptionBool("-litemode", false) ? 1000 : 100);
    // Without this a negative option would turn into a huge size in the unsigned cast.
    if (nDefault < 0)
        nDefault = 0;
    unsigned int nSize = static_cast<unsigned int>(nDefault);
    if (!params.empty()) {
        const int nRequested = static_cast<int32_t>(params[0].get_int64());
        if (nRequested < 0)
            throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid,
                                     "Invalid parameter, expected valid size");
        if (nRequested > KEYPOOL_REFILL_MAX)
            throw MakeRpcErrorObject(
                RpcErrorCode::ParameterInvalid,
                "Invalid parameter, size above the limit of " + std::to_string(KEYPOOL_REFILL_MAX));
        nSize = static_cast<unsigned int>(nRequested);
    }
    {
        // Tested up front so that a locked wallet is named as the cause; once the loop runs,
        // locking shows only as the general refresh error.
        LOCK2(csMain, wallet.cs_wallet);
        RequireUnlockedWallet();
        // The default size is small: one batch.
        if (nSize == 0) {
            (void)wallet.TopUpKeyPool(0);
            return CJsonValue::Null();
        }
    }
    // No pace is known yet, so the first batch is the smallest one, and its timing sets the
    // second.
    size_t nBatch = KEYPOOL_BATCH_MIN;
    for (bool fFirst = true;; fFirst = false) {
        if (ShutdownRequested())
            break;
        // The locks are not fair: taken again at once they would go back to this thread ahead
        // of the calls waiting for them.
        if (!fFirst)
            std::this_thread::sleep_for(KEYPOOL_BATCH_PAUSE);
        LOCK2(csMain, wallet.cs_wallet);
        const size_t nBefore = wallet.setKeyPool.size();
        // Only a pool larger than nSize ends the loop here; at exactly nSize one more top-up is
        // tried, and the no-growth test below stops it if nothing is added.
        if (nBefore > nSize)
            break;
        // Aims at the present size plus one batch but not past the target: with 95 keys, a batch
        // of 10 and nSize 100 the step is 100, not 105.
        const unsigned int nStep =
            static_cast<unsigned int>(std::min<size_t>(nSize, nBefore + nBatch));
        // Started after the locks are held, so that waiting for them does not count as slow key
        // making and shrink the next batch.
        const auto start = std::chrono::steady_clock::now();
        // A wallet locked meanwhile, or a failed write, ends it: the check below reports it.
        if (!wallet.TopUpKeyPool(nStep) || wallet.setKeyPool.size() <= nBefore)
            break;
        nBatch = NextKeyPoolBatch(wallet.setKeyPool.size() - nBefore,
                                  std::chrono::steady_clock::now() - start);
    }
    // Reached after every break, a stop included: a pool still short of nSize throws, though the
    // keys written so far stay.
    LOCK2(csMain, wallet.cs_wallet);
    if (wallet.setKeyPool.size() < nSize)
        throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Error refreshing keypool.");
    return CJsonValue::Null();
}

RpcLockedWork PrepareAddRedeemScript(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "addredeemscript <redeemScript> [account]\n"
            "Add a P2SH address with a specified redeemScript to the wallet.\n"
            "If [account] is specified, assign address to [account].");
    (void)RpcMainWallet();
    const std::string strAccount = params.size() > 1 ? ParseRpcAccountName(params[1]) : "";
    const std::vector<unsigned char> vch = ParseRpcHexParam(params[0], "redeemScript");
    return [strAccount, script = CScript(vch.begin(), vch.end())] {
        CWallet& wallet = RpcMainWallet();
        AssertLockHeld(wallet.cs_wallet);
        return CJsonValue(AddLabelledScript(wallet, script, strAccount));
    };
}

CJsonValue RpcAddRedeemScript(const JsonArray& params, bool fHelp)
{
    return PrepareAddRedeemScript(params, fHelp)();
}

// Text is decoded and counted here; turning addresses into keys waits for the returned work, as
// that reads the wallet. A bad account name is reported ahead of a bad key count.
RpcLockedWork PrepareAddMultisigAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(
            "addmultisigaddress nrequired [\"key\",...] ( \"account\" )\n"
            "Add a nrequired-to-sign multisignature address to the wallet.\n"
            "Each key is a Pelmora address or hex-encoded public key.\n"
            "If account is specified, assign address to that account.");
    (void)RpcMainWallet();
    const int nRequired = static_cast<int32_t>(params[0].get_int64());
    const JsonArray& keys = params[1].get_array();
    const std::string strAccount = params.size() > 2 ? ParseRpcAccountName(params[2]) : "";
    const std::shared_ptr<MultisigRequest> request = ReadMultisigRequest(nRequired, keys);
    return [request, strAccount] {
        CWallet& wallet = RpcMainWallet();
        AssertLockHeld(wallet.cs_wallet);
        const CScript script = BuildMultisigScript(*request, &wallet);
        return CJsonValue(AddLabelledScript(wallet, script, strAccount));
    };
}

CJsonValue RpcAddMultisigAddress(const JsonArray& params, bool fHelp)
{
    return PrepareAddMultisigAddress(params, fHelp)();
}

CScript BuildMultisigRedeemScript(const JsonArray& params)
{
    const int nRequired = static_cast<int32_t>(params[0].get_int64());
    const std::shared_ptr<MultisigRequest> request =
        ReadMultisigRequest(nRequired, params[1].get_array());
    CWallet* pwallet = g_rpcNodeServices.Get().MainWallet();
    // Hex keys still work with no wallet; an address does not, as nothing can turn its hash into a
    // key.
    if (!pwallet)
        return BuildMultisigScript(*request, nullptr);
    // Its row runs without the dispatch's locks: the key look-ups take the wallet's own.
    LOCK(pwallet->cs_wallet);
    return BuildMultisigScript(*request, pwallet);
}

// Stores nothing in the wallet: the script is handed back because coins sent to the address can be
// spent only by showing it, and addredeemscript can take it later.
CJsonValue RpcCreateMultisig(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "createmultisig nrequired [\"key\",...]\n"
            "Creates a multi-signature address and returns a json object\n"
            "Each key is a Pelmora address or hex-encoded public key.");
    const CScript script = BuildMultisigRedeemScript(params);
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("address", CBase58Address(CTxDestination(CScriptID(script))).ToString());
    result.push_back("redeemScript", EncodeHex(script.begin(), script.end()));
    return result;
}

CJsonValue RpcMakeKeyPair(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "makekeypair [prefix]\n"
            "Make a public/private key pair.\n"
            "[prefix] is optional preferred prefix for the public key.");
    if (!params.empty())
        (void)params[0].get_str();
    // The pair is made outside the wallet and not saved there, so the reply is the only place it
    // goes.
    CSecretKey key;
    key.GenerateNew(false);
    const CPrivKey vchPrivKey = key.GetPrivKey();
    const CPubKey pubkey = key.GetPubKey();
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("PrivateKey", EncodeHex(vchPrivKey.begin(), vchPrivKey.end()));
    result.push_back("PublicKey", EncodeHex(pubkey.begin(), pubkey.end()));
    return result;
}
