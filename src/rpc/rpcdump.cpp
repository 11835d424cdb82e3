// Keys in and out of the main wallet as text: one private key, a watched address or script, and
// the whole key set as a dump file. The handlers run under the dispatch's cs_main and cs_wallet.
#include "rpc/rpcdump.h"

#include "chain/base58check.h"
#include "key/key.h"
#include "platform/files.h"
#include "rpc/rpcdumpfile.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcservices.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletaccess.h"
#include "script/ismine.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/algorithm/string.hpp>

namespace {

// The dump holds private keys as plain text, so group and others get no permission bits.
constexpr mode_t DUMP_FILE_MODE = 0600;

// The key of a dump line or a command's text: only a valid secret makes a key, so no text from
// outside can reach the key code with one it would refuse.
bool KeyFromSecretText(const std::string& strSecret, CSecretKey& key)
{
    CBase58Secret secret;
    if (!secret.ParseText(strSecret))
        return false;
    // Text that decodes is not enough: the secret must also be a valid key, since callers go on to
    // derive a public key from it.
    key = secret.ToKey();
    return key.IsValid();
}

// Used when the birth time of what was imported is unknown, so no later starting block could be
// relied on to cover its whole history.
void RescanFromGenesis(CWallet& wallet) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    (void)wallet.RescanBlocks(wallet.Chain().GenesisEntry(), true);
    wallet.ReacceptWalletTransactions();
}

}  // namespace

// Splits the command in two: the address is decoded here, and the returned work does the wallet
// part under the locks. The work holds params by reference, so the array must live until the work
// has run.
RpcLockedWork PrepareDumpPrivKey(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpprivkey <pelmoraaddress>\n"
            "Reveals the private key corresponding to <pelmoraaddress>.");
    CBase58Address parsed;
    // A bad address is only remembered here. The work throws for it after the unlock check, so a
    // locked wallet is reported first.
    const bool fParsed = params[0].type() == str_type && parsed.ParseText(params[0].get_str());
    return [&params, parsed, fParsed] {
        CWallet& wallet = RpcMainWallet();
        RequireUnlockedWallet();
        const std::string& strAddress = params[0].get_str();
        if (!fParsed)
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid Pelmora address");
        CKeyID keyId;
        // An address can be valid and still name no key, for example one that stands for a script
        // hash.
        if (!parsed.ExtractKeyID(keyId))
            throw MakeRpcErrorObject(RpcErrorCode::WrongTypeOrValue,
                                     "Address does not refer to a key");
        CSecretKey key;
        if (!wallet.LookupKey(keyId, key))
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure,
                                     "Private key for address " + strAddress + " is not known");
        return CJsonValue(CBase58Secret(key).ToString());
    };
}

CJsonValue RpcDumpPrivKey(const JsonArray& params, bool fHelp)
{
    return PrepareDumpPrivKey(params, fHelp)();
}

// Split like PrepareDumpPrivKey, with the decoded key copied into the work and params held by
// reference. A key the wallet already has is not an error.
RpcLockedWork PrepareImportPrivKey(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 3)
        throw std::runtime_error(
            "importprivkey <pelmoraprivkey> [label] [rescan=true]\n"
            "Adds a private key (as returned by dumpprivkey) to your wallet.");
    CSecretKey parsed;
    const bool fParsed =
        params[0].type() == str_type && KeyFromSecretText(params[0].get_str(), parsed);
    return [&params, parsed, fParsed] {
        AssertLockHeld(cs_main);
        CWallet& wallet = RpcMainWallet();
        (void)params[0].get_str();
        // The optional params are read before the first change to the wallet, so a value of the
        // wrong type cannot leave an import half done.
        const std::string strLabel = params.size() > 1 ? params[1].get_str() : std::string();
        const bool fRescan = params.size() > 2 ? params[2].get_bool() : true;

        if (!fParsed)
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid private key");
        const CSecretKey& key = parsed;
        if (fStakingOnlyUnlock)
            throw MakeRpcErrorObject(RpcErrorCode::WalletLocked,
                                     "Wallet is unlocked for staking only.");
        const CPubKey pubkey = key.GetPubKey();
        if (!key.MatchesPubKey(pubkey))
            throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent, "Invalid private key");
        const CKeyID keyId = pubkey.GetKeyId();

        LOCK2(g_rpcNodeServices.Get().cs_main(), wallet.cs_wallet);
        wallet.InvalidateCaches();
        (void)wallet.SetAddressLabel(CTxDestination(keyId), strLabel);
        // The label is set before this test, so a key already present still gets it. There is no
        // rescan in that case, even when one was asked for.
        if (wallet.HasKey(keyId))
            return CJsonValue::Null();
        wallet.mapKeyMetadata[keyId].nCreateTime = 1;
        if (!wallet.AddKeyWithPubKey(key, pubkey))
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Error adding key to wallet");
        // The text carries no birth time, so history may reach back to the start. Zero would not
        // do, because RescanForImportedKeys reads a zero here as unset.
        wallet.nTimeFirstKey = 1;
        if (fRescan)
            RescanFromGenesis(wallet);
        return CJsonValue::Null();
    };
}

CJsonValue RpcImportPrivKey(const JsonArray& params, bool fHelp)
{
    return PrepareImportPrivKey(params, fHelp)();
}

// Unlike the private key commands, this one throws for bad text while still preparing and leaves
// only the wallet checks to the work. An address and a raw hex script both end up as a script,
// which is what the wallet watches.
RpcLockedWork PrepareImportAddress(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 3)
        throw std::runtime_error(
            "importaddress \"address\" ( \"label\" rescan )\n"
            "Adds an address or script (in hex) that can be watched as if it were in your wallet "
            "but cannot be used to spend.\n"
            "\nArguments:\n"
            "1. \"address\"          (string, required) The address or script in hex\n"
            "2. \"label\"            (string, optional, default=\"\") An optional label\n"
            "3. rescan             (boolean, optional, default=true) Rescan the wallet for "
            "transactions\n"
            "\nNote: This call can take minutes to complete if rescan is true.\n"
            "\nExamples:\n" +
            std::string("> pelmora-cli importaddress \"myaddress\"\n") +
            "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", "
            "\"method\": \"importaddress\", \"params\": [\"myaddress\", \"testing\", false] }' "
            "-H 'content-type: text/plain;' http://127.0.0.1:9998/");
    (void)RpcMainWallet();
    const std::string& strText = params[0].get_str();
    // The text is read before the chain lock: a long one holds up nothing.
    CBase58Address address(strText);
    CScript script;
    const bool fAddress = address.IsValid();
    if (fAddress) {
        script = BuildScriptForDestination(address.GetDestination());
    } else if (IsHexString(strText)) {
        const std::vector<unsigned char> vch = DecodeHex(strText);
        script = CScript(vch.begin(), vch.end());
    } else {
        throw MakeRpcErrorObject(RpcErrorCode::ItemInvalidOrAbsent,
                                 "Invalid Pelmora address or script");
    }
    return [&params, address, fAddress, script] {
        AssertLockHeld(cs_main);
        CWallet& wallet = RpcMainWallet();
        const std::string strLabel = params.size() > 1 ? params[1].get_str() : std::string();
        const bool fRescan = params.size() > 2 ? params[2].get_bool() : true;

        // Watching is for scripts the wallet cannot spend, so one it can already spend is refused
        // before any label or script is stored.
        if (GetScriptOwnership(wallet, script) == OwnershipSpendable)
            throw MakeRpcErrorObject(RpcErrorCode::WalletFailure,
                                     "The wallet already contains the private key for this "
                                     "address or script");
        // A raw script has no address to file a label under, so its label is dropped without an
        // error.
        if (fAddress)
            (void)wallet.SetAddressLabel(address.GetDestination(), strLabel);
        // A script already watched gets at most a new label: neither the add nor the rescan is
        // repeated.
        if (!wallet.HasWatchScript(script)) {
            wallet.InvalidateCaches();
            if (!wallet.AddWatchScript(script))
                throw MakeRpcErrorObject(RpcErrorCode::WalletFailure,
                                         "Error adding address to wallet");
            if (fRescan)
                RescanFromGenesis(wallet);
        }
        return CJsonValue::Null();
    };
}

CJsonValue RpcImportAddress(const JsonArray& params, bool fHelp)
{
    return PrepareImportAddress(params, fHelp)();
}

// Each key line is the secret, the time, one of label=, reserve=1 or change=1, then the address
// after a '#', parted by spaces. ImportDumpLine relies on this order. The returned text holds the
// secrets, so the caller has to wipe it.
std::string WalletDumpText(CWallet& wallet)
{
    std::map<CKeyID, int64_t> mapKeyBirth;
    wallet.CollectKeyCreationTimes(mapKeyBirth);
    std::set<CKeyID> setKeyPool;
    wallet.GetAllReserveKeyHashes(setKeyPool);
    std::vector<std::pair<int64_t, CKeyID>> vKeyBirth;
    for (const auto& entry : mapKeyBirth)
        vKeyBirth.emplace_back(entry.second, entry.first);
    // The pairs hold the time first, so this puts the oldest key first and orders keys of equal
    // time by id.
    std::sort(vKeyBirth.begin(), vKeyBirth.end());

    const CBlockIndexEntry* pbest = wallet.Chain().BestEntry();
    std::string out;
    out += FormatString("# Wallet dump created by Pelmora %s (%s)\n", strClientBuild,
                        strClientBuildDate);
    out += FormatString("# * Created on %s\n", FormatDumpTime(GetUnixTime()));
    out +=
        FormatString("# * Best block at time of backup was %i (%s),\n", pbest ? pbest->nHeight : -1,
                     pbest ? pbest->phashBlock->GetHexString() : uint256().GetHexString());
    out += FormatString("#   mined on %s\n", FormatDumpTime(pbest ? pbest->nTime : 0));
    out += "\n";
    for (const auto& entry : vKeyBirth) {
        const CKeyID& keyId = entry.second;
        CSecretKey key;
        // A key whose secret cannot be looked up is left out without a mark, so RpcDumpWallet
        // checks the unlock state first.
        if (!wallet.LookupKey(keyId, key))
            continue;
        const std::string strTime = FormatDumpTime(entry.first);
        const std::string strAddr = CBase58Address(CTxDestination(keyId)).ToString();
        const std::string strSecret = CBase58Secret(key).ToString();
        const auto it = wallet.mapAddressBook.find(CTxDestination(keyId));
        // The address book decides first: a key with an entry there gets its label even if it is
        // also in the reserve pool, and change is what remains after both tests. Escaping leaves
        // no space in the label, so it stays one word: "my key" becomes label=my%20key.
        if (it != wallet.mapAddressBook.end())
            out += FormatString("%s %s label=%s # addr=%s\n", strSecret, strTime,
                                EscapeDumpLabel(it->second), strAddr);
        else if (setKeyPool.count(keyId))
            out += FormatString("%s %s reserve=1 # addr=%s\n", strSecret, strTime, strAddr);
        else
            out += FormatString("%s %s change=1 # addr=%s\n", strSecret, strTime, strAddr);
    }
    out += "\n";
    out += "# End of dump\n";
    return out;
}

// The path is tested before any secret is gathered, so a refused name never causes key text to be
// built.
CJsonValue RpcDumpWallet(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpwallet <filename>\n"
            "Dumps all wallet keys in a human-readable format.");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    RequireUnlockedWallet();
    const std::string& strFile = params[0].get_str();
    // Neither the wallet's own files nor a device, FIFO or socket the dump would replace.
    if (IsWalletEnvironmentPath(strFile, wallet.strWalletFile, false) || IsSpecialFileAt(strFile))
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Cannot open wallet dump file");
    SecretString text;
    {
        // The plain string is overwritten by hand once copied, because std::string does not clear
        // its memory when freed.
        std::string strText = WalletDumpText(wallet);
        text.assign(strText.begin(), strText.end());
        CleanseMemory(strText.data(), strText.size());
    }
    std::string strError;
    // Owner-only, and a link at the name is replaced rather than followed.
    if (!ReplaceFileContents(strFile, std::string_view(text.data(), text.size()), DUMP_FILE_MODE,
                             strError)) {
        LogFormatted("dumpwallet: %s\n", strError);
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Cannot open wallet dump file");
    }
    return CJsonValue::Null();
}

namespace {

// The GUI holds the wallet's notifications until it hears 100: every way out reports it.
struct ImportProgressEnd
{
    CWallet& wallet;
    // Set once 100 has been sent, so the destructor reports only when an exception skipped the
    // explicit Report.
    bool fDone = false;
    void Report()
    {
        if (!fDone)
            wallet.ShowProgress("", 100);
        fDone = true;
    }
    ~ImportProgressEnd() { Report(); }
};

// The label a dump line's words after the time give the key, and whether it is to be set:
// change and reserve keys get none unless a label follows.
void ReadDumpLabel(const std::vector<std::string>& vstr, std::string& strLabel, bool& fLabel)
{
    fLabel = true;
    // The first two words are the secret and the time, and stopping at '#' keeps the addr= note
    // out. With "reserve=1 label=a%20b # addr=..." the flag goes false, then true again, and the
    // label is "a b".
    for (size_t n = 2; n < vstr.size(); n++) {
        if (!vstr[n].empty() && vstr[n][0] == '#')
            break;
        if (vstr[n] == "change=1" || vstr[n] == "reserve=1")
            fLabel = false;
        if (vstr[n].rfind("label=", 0) == 0) {
            strLabel = UnescapeDumpLabel(vstr[n].substr(6));
            fLabel = true;
        }
    }
}

// Imports the key of one line of a dump, lowering nTimeBegin to its time; fGood turns false
// when a key read cannot be added. The line's secret is wiped once read.
void ImportDumpLine(CWallet& wallet, std::string& line, int64_t& nTimeBegin, bool& fGood)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    // The file is read in binary mode, so a line with a CRLF ending still carries its '\r'.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || line[0] == '#')
        return;
    std::vector<std::string> vstr;
    boost::split(vstr, line, boost::is_any_of(" "));
    if (vstr.size() < 2)
        return;
    CSecretKey key;
    const bool fKey = KeyFromSecretText(vstr[0], key);
    // Wiped before the validity test, so refused text is cleared too. The line is blank from here
    // on; time and label come from the copies in vstr.
    CleanseMemory(line.data(), line.size());
    CleanseMemory(vstr[0].data(), vstr[0].size());
    // Text that is no valid secret is passed over and leaves fGood as it is.
    if (!fKey)
        return;
    const CPubKey pubkey = key.GetPubKey();
    if (!key.MatchesPubKey(pubkey)) {
        fGood = false;
        return;
    }
    const CKeyID keyId = pubkey.GetKeyId();
    const std::string strAddr = CBase58Address(CTxDestination(keyId)).ToString();
    // A key already present keeps its label and time and does not lower nTimeBegin, so it never
    // lengthens the rescan.
    if (wallet.HasKey(keyId)) {
        LogFormatted("Skipping import of %s (key already present)\n", strAddr);
        return;
    }
    int64_t nTime = 0;
    // A time of no known form counts as unknown: the rescan then starts at the genesis block.
    if (!ParseDumpTime(vstr[1], nTime))
        nTime = 0;
    std::string strLabel;
    bool fLabel = true;
    ReadDumpLabel(vstr, strLabel, fLabel);
    LogFormatted("Importing %s...\n", strAddr);
    if (!wallet.AddKey(key)) {
        fGood = false;
        return;
    }
    wallet.mapKeyMetadata[keyId].nCreateTime = nTime;
    if (fLabel)
        (void)wallet.SetAddressLabel(CTxDestination(keyId), strLabel);
    nTimeBegin = std::min(nTimeBegin, nTime);
}

// Rescans from two hours before the earliest imported key's time.
void RescanForImportedKeys(CWallet& wallet, const CBlockIndexEntry* pbest, int64_t nTimeBegin)
    EXCLUSIVE_LOCKS_REQUIRED(cs_main, wallet.cs_wallet)
{
    const CBlockIndexEntry* pindex = pbest;
    // Walks back from the tip to the first block at or before the cutoff, or to genesis, which has
    // no pprev. With nTimeBegin 1000000 it stops at the first block whose time is 992800 or less.
    // The margin allows for block times that stray from real time.
    while (pindex && pindex->pprev && pindex->nTime > nTimeBegin - 7200)
        pindex = pindex->pprev;
    if (!wallet.nTimeFirstKey || nTimeBegin < wallet.nTimeFirstKey)
        wallet.nTimeFirstKey = nTimeBegin;
    // Both ends count: a tip at height 500 and a start at 490 give 11. Without a chain it logs 0
    // and nothing is rescanned.
    LogFormatted("Rescanning last %i blocks\n",
                 pbest && pindex ? pbest->nHeight - pindex->nHeight + 1 : 0);
    if (pindex)
        (void)wallet.RescanBlocks(pindex, false);
    wallet.ReacceptWalletTransactions();
    wallet.InvalidateCaches();
}

}  // namespace

// Adds the keys line by line and rescans once for all of them. A key that cannot be added does not
// stop the loop: fGood remembers it for the end.
CJsonValue RpcImportWallet(const JsonArray& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "importwallet <filename>\n"
            "Imports keys from a wallet dump file (see dumpwallet).");
    AssertLockHeld(cs_main);
    CWallet& wallet = RpcMainWallet();
    AssertLockHeld(wallet.cs_wallet);
    RequireUnlockedWallet();
    const std::string& strFile = params[0].get_str();
    std::ifstream file(strFile, std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw MakeRpcErrorObject(RpcErrorCode::ParameterInvalid, "Cannot open wallet dump file");

    const CBlockIndexEntry* pbest = wallet.Chain().BestEntry();
    // Starts at the tip's time and only goes down, so with nothing imported the rescan covers just
    // the end of the chain.
    int64_t nTimeBegin = pbest ? pbest->nTime : 0;
    bool fGood = true;

    file.seekg(0, std::ios::end);
    // At least 1, because the size is a divisor below: an empty file gives 0 and a failed tellg
    // gives -1.
    const int64_t nFileSize = std::max<int64_t>(1, static_cast<int64_t>(file.tellg()));
    file.seekg(0, std::ios::beg);

    wallet.ShowProgress("Importing...", 0);
    ImportProgressEnd progressEnd{wallet};
    std::string line;
    while (file.good()) {
        const int64_t nPos = static_cast<int64_t>(file.tellg());
        // Held within 1 to 99, since 0 opened the display and 100 is kept for ImportProgressEnd.
        // Byte 250 of 1000 shows 25, byte 0 shows 1.
        if (nPos >= 0)
            wallet.ShowProgress(
                "", std::max<int>(1, std::min<int>(99, static_cast<int>(nPos * 100 / nFileSize))));
        // After a final newline the stream is still good, so the end of the file is noticed only
        // here.
        if (!std::getline(file, line))
            break;
        ImportDumpLine(wallet, line, nTimeBegin, fGood);
    }
    file.close();
    // Sent before the rescan, so the GUI does not hold notifications back while it runs.
    progressEnd.Report();

    RescanForImportedKeys(wallet, pbest, nTimeBegin);
    // Thrown only after the rescan, so the keys that were added have been scanned for and stay in
    // the wallet.
    if (!fGood)
        throw MakeRpcErrorObject(RpcErrorCode::WalletFailure, "Error adding some keys to wallet");
    return CJsonValue::Null();
}
