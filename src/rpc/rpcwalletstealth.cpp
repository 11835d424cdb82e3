// Stealth address commands: new, list, import, and the rescans that find the wallet's and the
// stealth payments' transactions. They run under the dispatch's cs_main and cs_wallet.
#include "key/stealth.h"
#include "primitives/block.h"
#include "rpc/rpchelpers.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletaccess.h"
#include "util/base58.h"
#include "util/format.h"
#include "util/strencodings.h"
#include "wallet/stealthaddress.h"
#include "wallet/wallet.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The secret's bytes from hex text, or else from plain base58. A text longer than a secret's
// longest form (its hex) is taken, undecoded, as bytes of the wrong size: decoding it would
// cost time in the square of its length.
bool DecodeSecretText(const std::string& str, SecureByteVector& vch)
{
    // Hex takes two characters a byte, so a 32-byte secret is 64 characters. Its base58 form is
    // shorter, at most 44, and fits under the same limit.
    constexpr size_t MAX_SECRET_TEXT = 2 * CEcSecret::SIZE;
    // True with an empty vch sends the caller on to its size check, so an overlong text is
    // reported as not being 32 bytes rather than as undecodable.
    if (str.size() > MAX_SECRET_TEXT) {
        vch.clear();
        return true;
    }
    // Hex has precedence: a text that passes this test is never tried as base58, even when its
    // characters are valid in both.
    if (IsHexString(str)) {
        const std::vector<unsigned char> v = DecodeHex(str);
        vch.assign(v.begin(), v.end());
        return true;
    }
    // No text of this length decodes to more bytes than it has characters.
    CleansingByteVector v;
    if (!DecodeBase58(str, v, MAX_SECRET_TEXT))
        return false;
    vch.assign(v.begin(), v.end());
    return true;
}

// Copies exactly CEcSecret::SIZE bytes without looking at the vector's length, so the caller must
// have checked the size first; a shorter vector would be read past its end. True means the key was
// derived.
bool PublicKeyOfSecret(const SecureByteVector& vchSecret, EcPointBytes& pubkey)
{
    CEcSecret secret;
    std::copy(vchSecret.begin(), vchSecret.begin() + CEcSecret::SIZE, secret.begin());
    return SecretToPublicKey(secret, pubkey) == 0;
}

// The block a rescan starts from: the main-chain block at fromHeight, or genesis.
const CBlockIndexEntry* ScanStart(CWallet& wallet, const JsonArray& params)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int nFromHeight = RpcIntParam(params, 0, 0);
    CWalletChainView& chain = wallet.Chain();
    // A height of zero or below skips the walk and starts from genesis.
    if (nFromHeight > 0) {
        const CBlockIndexEntry* pindex = chain.BestEntry();
        // Walks back from the tip one block at a time, so a low height costs more steps. With the
        // tip at 100 and nFromHeight 97 it passes 99 and 98 and stops on 97. A height above the
        // tip stops at once, and the scan covers the tip alone.
        while (pindex && pindex->nHeight > nFromHeight && pindex->pprev)
            pindex = pindex->pprev;
        if (pindex)
            return pindex;
    }
    const CBlockIndexEntry* pgenesis = chain.GenesisEntry();
    if (!pgenesis)
        throw std::runtime_error("Genesis Block is not set.");
    return pgenesis;
}

// Longer narrations do not fit the encrypted output.
constexpr size_t MAX_STEALTH_NARRATION_SIZE = 24;

// Carries some refusals as well as successes: an import of an address already owned and a send to
// an undecodable address come back this way, not as errors. A client has to read the text to tell
// them apart.
CJsonValue ResultObject(const std::string& strResult)
{
    CJsonValue result = CJsonValue::EmptyObject();
    result.push_back("result", strResult);
    return result;
}

}  // namespace

CJsonValue RpcGetNewStealthAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewstealthaddress [label]\n"
            "Returns a new Pelmora stealth address for receiving payments "
            "anonymously.");
    CWallet& wallet = RpcMainWallet();
    if (wallet.IsLocked())
        throw std::runtime_error("Failed: Wallet must be unlocked.");
    const std::string strLabel = params.empty() ? std::string() : params[0].get_str();
    CStealthAddress sxAddr;
    std::string sError;
    if (!wallet.NewStealthAddress(sError, strLabel, sxAddr))
        throw std::runtime_error("Could get new stealth address: " + sError);
    const std::string strText = sxAddr.Encoded();
    // The text is returned only once the wallet has stored the address. A caller is thus never
    // given an address to hand out whose secrets were not saved.
    if (!wallet.AddStealthAddress(sxAddr))
        throw std::runtime_error("Could not save to wallet.");
    return strText;
}

CJsonValue RpcListStealthAddresses(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "liststealthaddresses [show_secrets=0]\n"
            "List owned stealth addresses.");
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    bool fShowSecrets = false;
    if (!params.empty()) {
        const std::string& str = params[0].get_str();
        // Only these five exact spellings keep the secrets hidden. Any other text shows them,
        // "False" and the empty string included, because the comparison is case-sensitive.
        fShowSecrets = !(str == "0" || str == "n" || str == "no" || str == "-" || str == "false");
    }
    // The plain listing works on a locked wallet; only the one with secrets needs it unlocked.
    if (fShowSecrets && wallet.IsLocked())
        throw std::runtime_error("Failed: Wallet must be unlocked.");
    CJsonValue result = CJsonValue::EmptyObject();
    for (const CStealthAddress& sx : wallet.stealthAddresses) {
        // An entry without a scan secret is a public copy, not an owned address, and is left out
        // of both forms of the list.
        if (sx.scan_privkey.empty())
            continue;
        if (!fShowSecrets) {
            // Each address is pushed under the same member name, so entries are told apart by
            // their values and not by their keys.
            result.push_back("Stealth Address", sx.Encoded() + " - " + sx.label);
            continue;
        }
        CJsonValue obj = CJsonValue::EmptyObject();
        obj.push_back("Label        ", sx.label);
        obj.push_back("Address      ", sx.Encoded());
        obj.push_back("Scan Secret  ", EncodeHex(sx.scan_privkey.begin(), sx.scan_privkey.end()));
        obj.push_back("Spend Secret ", EncodeHex(sx.spend_privkey.begin(), sx.spend_privkey.end()));
        result.push_back("Stealth Address", obj);
    }
    return result;
}

namespace {

// A secret's text read before the locks: whether it decoded, and its bytes.
struct CPreparsedSecret
{
    // Stays false for a missing or non-string parameter as well as for a text that fails to
    // decode.
    bool fDecoded = false;
    // May have any length, even after a successful decode; the size is checked later, under the
    // locks.
    SecureByteVector vch;
};

// Reports nothing itself: bad input only leaves fDecoded false, and the work that runs under the
// locks turns that into an error.
CPreparsedSecret PreparseSecret(const JsonArray& params, size_t nIndex)
{
    CPreparsedSecret secret;
    if (params.size() > nIndex && params[nIndex].type() == str_type)
        secret.fDecoded = DecodeSecretText(params[nIndex].get_str(), secret.vch);
    return secret;
}

}  // namespace

// Works in two steps. The help check and the decoding run now, before the locks; the returned work
// does everything that touches the wallet and must be called with cs_wallet held.
RpcLockedWork PrepareImportStealthAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 2)
        throw std::runtime_error(
            "importstealthaddress <scan_secret> <spend_secret> [label]\n"
            "Import an owned stealth addresses.");
    const CPreparsedSecret scan = PreparseSecret(params, 0);
    const CPreparsedSecret spend = PreparseSecret(params, 1);
    // The secrets are captured by value but params by reference, so the caller's array must
    // outlive the returned work.
    return [&params, scan, spend] {
        CWallet& wallet = RpcMainWallet();
        AssertLockHeld(wallet.cs_wallet);
        (void)params[0].get_str();
        (void)params[1].get_str();
        const std::string strLabel = params.size() > 2 ? params[2].get_str() : std::string();

        // Both decodes are checked before either size. A scan secret of 31 bytes next to an
        // undecodable spend secret is therefore reported as a spend decoding error.
        if (!scan.fDecoded)
            throw std::runtime_error("Could not decode scan secret as hex or base58.");
        if (!spend.fDecoded)
            throw std::runtime_error("Could not decode spend secret as hex or base58.");
        const SecureByteVector& vchScan = scan.vch;
        const SecureByteVector& vchSpend = spend.vch;
        if (vchScan.size() != CEcSecret::SIZE)
            throw std::runtime_error("Scan secret is not 32 bytes.");
        if (vchSpend.size() != CEcSecret::SIZE)
            throw std::runtime_error("Spend secret is not 32 bytes.");

        CStealthAddress sxAddr;
        // The size checks above are what make this call valid. Deriving both public keys here also
        // guarantees that they match the secrets stored beside them.
        if (!PublicKeyOfSecret(vchScan, sxAddr.scan_pubkey))
            throw std::runtime_error("Could not get scan public key.");
        if (!PublicKeyOfSecret(vchSpend, sxAddr.spend_pubkey))
            throw std::runtime_error("Could not get spend public key.");
        sxAddr.label = strLabel;
        sxAddr.scan_privkey = vchScan;
        sxAddr.spend_privkey = vchSpend;
        sxAddr.options = 0;
        const std::string strText = sxAddr.Encoded();

        // The set knows an address by its scan key alone. An owned entry under that key is never
        // replaced: its record holds the only copy of its spend secret.
        std::string strReply = "Success, imported " + strText;
        const auto it = wallet.stealthAddresses.find(sxAddr);
        if (it != wallet.stealthAddresses.end()) {
            // Returns with both the set and the stored record untouched.
            if (IsOwnedStealthAddress(*it))
                return ResultObject("Import failed - stealth address exists.");
            // Only the wording depends on this. A public copy with the same scan key but a
            // different spend key is replaced too, and the reply then still says "imported".
            if (it->spend_pubkey == sxAddr.spend_pubkey)
                strReply = "Success, updated " + strText;
            // A public copy without secrets gives way to the owned address.
            const CStealthAddress old = *it;
            // The copy has to be made first, as erasing invalidates the iterator. The erase has to
            // come before the add, since the set holds one entry per scan key. If saving fails,
            // the copy goes back in and the set is as it was.
            wallet.stealthAddresses.erase(it);
            if (!wallet.AddStealthAddress(sxAddr)) {
                wallet.stealthAddresses.insert(old);
                throw std::runtime_error("Could not save to wallet.");
            }
            return ResultObject(strReply);
        }
        if (!wallet.AddStealthAddress(sxAddr))
            throw std::runtime_error("Could not save to wallet.");
        return ResultObject(strReply);
    };
}

CJsonValue RpcImportStealthAddress(const JsonArray& params, bool fHelp)
{
    // Runs both steps back to back, so here the decoding happens under whatever locks the caller
    // already holds.
    return PrepareImportStealthAddress(params, fHelp)();
}

CJsonValue RpcScanForAllTxns(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "scanforalltxns [fromHeight]\n"
            "Scan blockchain for owned transactions.");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    // Needs cs_main, which is asserted above, because it walks the block index.
    const CBlockIndexEntry* pindexStart = ScanStart(wallet, params);
    LOCK2(g_rpcNodeServices.Get().cs_main(), wallet.cs_wallet);
    // Done before the rescan, so that nothing computed from the old set of transactions outlives
    // it.
    wallet.InvalidateCaches();
    (void)wallet.RescanBlocks(pindexStart, true);
    // Follows the rescan so that it also covers the transactions the rescan has just added. The
    // number found is discarded, and the reply reads the same whether or not there were any.
    wallet.ReacceptWalletTransactions();
    return ResultObject("Scan complete.");
}

CJsonValue RpcScanForStealthTxns(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "scanforstealthtxns [fromHeight]\n"
            "Scan blockchain for owned stealth transactions.");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    const CBlockIndexEntry* pindex = ScanStart(wallet, params);
    LOCK2(g_rpcNodeServices.Get().cs_main(), wallet.cs_wallet);
    // The counters belong to the wallet and keep their values between scans. Without this reset
    // the totals printed below would include earlier work; the AddIfMine calls are what raise them
    // during the loop.
    wallet.nStealthTxSeen = 0;
    wallet.nStealthTxFound = 0;
    uint32_t nBlocks = 0, nTransactions = 0;
    // ScanStart throws rather than return null, so at least one block is visited. The loop ends
    // when the main chain has no next entry.
    for (; pindex; pindex = wallet.Chain().NextMainEntry(pindex)) {
        nBlocks++;
        CBlock block;
        // An unreadable block is passed over and the scan goes on. It is already in nBlocks, but
        // its transactions are neither examined nor counted.
        if (!wallet.Chain().ReadBlock(pindex, block))
            continue;
        for (const CTransaction& tx : block.vtx) {
            nTransactions++;
            (void)wallet.AddIfMine(tx, &block, true);
        }
    }
    std::printf("Scanned %u blocks, %u transactions\n", nBlocks, nTransactions);
    std::printf("Found %u stealth transactions in blockchain.\n", wallet.nStealthTxSeen);
    std::printf("Found %u new owned stealth transactions.\n", wallet.nStealthTxFound);
    std::fflush(stdout);
    CJsonValue result = ResultObject("Scan complete.");
    // Only the newly found owned payments reach the caller; the number seen goes to standard
    // output alone.
    result.push_back("found", FormatString("%u new stealth transactions.", wallet.nStealthTxFound));
    return result;
}

RpcLockedWork PrepareSendToStealthAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 5)
        throw std::runtime_error(
            "sendtostealthaddress <stealth_address> <amount> [comment] [comment-to] [narration]\n"
            "<amount> is a real and is rounded to the nearest 0.000001" +
            WalletPassphraseHelpNote());
    CStealthAddress sxPayee;
    // The address is decoded before the locks. The type test comes first so that get_str is called
    // only on a string; a failure is just remembered and is answered inside the work.
    const bool fDecoded = params[0].type() == str_type && sxPayee.SetEncoded(params[0].get_str());
    // As with the import, params is held by reference and must still exist when the work runs.
    return [&params, sxPayee, fDecoded] {
        CWallet& wallet = RpcMainWallet();
        // Checked ahead of the parameters, so a locked wallet answers WalletLocked even if the
        // amount or the address is also bad.
        if (wallet.IsLocked())
            throw MakeRpcErrorObject(RpcErrorCode::WalletLocked,
                                     "Error: Please enter the wallet passphrase with "
                                     "walletpassphrase first.");
        (void)params[0].get_str();
        const CAmount nAmount = ParseRpcAmount(params[1]);
        std::string strNarration;
        if (params.size() > 4 && !params[4].is_null())
            strNarration = params[4].get_str();
        // The size is in bytes: twelve two-byte letters already fill the 24.
        if (strNarration.size() > MAX_STEALTH_NARRATION_SIZE)
            throw std::runtime_error("Narration must be 24 characters or less.");
        if (!fDecoded)
            return ResultObject("Invalid Pelmora stealth address.");
        // Captured values are const inside this lambda, so the send is given a copy of its own.
        CStealthAddress sxAddr = sxPayee;
        CWalletTx wtx;
        for (const auto& note :
             {std::make_pair(size_t(2), "comment"), std::make_pair(size_t(3), "to")}) {
            // Absent, null and empty notes are skipped, so mapValue gets no blank "comment" or
            // "to" entry.
            if (params.size() > note.first && !params[note.first].is_null() &&
                !params[note.first].get_str().empty())
                wtx.mapValue[note.second] = params[note.first].get_str();
        }
        std::string strError;
        if (!wallet.SendStealthToDestination(sxAddr, nAmount, strNarration, wtx, strError, false))
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, strError);
        // The hash is read only after the send has succeeded, when wtx holds the finished
        // transaction.
        return CJsonValue(wtx.GetHash().GetHexString());
    };
}

CJsonValue RpcSendToStealthAddress(const JsonArray& params, bool fHelp)
{
    return PrepareSendToStealthAddress(params, fHelp)();
}
