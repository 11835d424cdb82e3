/*
 * Answers the "masternode" command: the first parameter picks the word, a help request or an
 * unknown word throws the help text, and the eight network words go on to
 * RpcMasternodeNetworkWord. The start and stop words first pass a CPassphraseStep, which opens a
 * locked wallet with the trailing parameter and locks it again at scope exit. They then act
 * through localMasternode, with masternodeConfFile supplying the entries for the alias and many
 * forms. A wrong pass phrase or a failed start or stop comes back as result text, while missing
 * parameters are thrown as errors.
 */
#include "masternode/rpcmasternode.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "chain/base58check.h"
#include "key/key.h"
#include "masternode/activemasternode.h"
#include "masternode/masternodeconf.h"
#include "rpc/rpcwallet.h"
#include "script/standard.h"
#include "util/cleanse.h"
#include "util/secure.h"
#include "util/wipedtext.h"
#include "wallet/wallet.h"

namespace {

// RpcMasternode refuses what is not in this table, and its last return takes whatever no earlier
// comparison caught as start-many or stop-many. A word added here therefore needs a branch of its
// own, or it would run RunMany as a stop.
const char* const WORDS[] = {"start",     "stop",    "start-alias", "stop-alias", "start-many",
                             "stop-many", "debug",   "status",      "list-conf",  "outputs",
                             "genkey",    "count",   "current",     "list",       "winners",
                             "enforce",   "connect", "vote",        "vote-many"};

// Each of these must stand in WORDS as well, because that table is checked first. They are handed
// on before the wallet is looked up.
const char* const NETWORK_WORDS[] = {"count",   "current", "list", "winners",
                                     "enforce", "connect", "vote", "vote-many"};

// An exact, case-sensitive match. The empty command left by a call without parameters equals no
// word, so it ends in the help text.
bool IsOneOf(const std::string& strWord, const char* const* ppsz, size_t nCount)
{
    for (size_t i = 0; i < nCount; i++) {
        if (strWord == ppsz[i])
            return true;
    }
    return false;
}

std::string HelpText()
{
    return "masternode \"command\"... ( \"passphrase\" )\n"
           "Set of commands to execute masternode related actions\n"
           "\nArguments:\n"
           "1. \"command\"        (string or set of strings, required) The command to execute\n"
           "2. \"passphrase\"     (string, optional) The wallet passphrase, read only while the "
           "wallet is locked\n"
           "\nAvailable commands:\n"
           "  count        - Print number of all known masternodes (optional: 'enabled', "
           "'both')\n"
           "  current      - Print info on current masternode winner\n"
           "  debug        - Print masternode status\n"
           "  genkey       - Generate new masternodeprivkey\n"
           "  enforce      - Enforce masternode payments\n"
           "  outputs      - Print masternode compatible outputs\n"
           "  start        - Start masternode configured in Pelmora.conf\n"
           "  start-alias  - Start single masternode by assigned alias configured in "
           "masternode.conf\n"
           "  start-many   - Start all masternodes configured in masternode.conf\n"
           "  status       - Current masternode status\n"
           "  stop         - Stop masternode configured in Pelmora.conf\n"
           "  stop-alias   - Stop single masternode by assigned alias configured in "
           "masternode.conf\n"
           "  stop-many    - Stop all masternodes configured in masternode.conf\n"
           "  list         - Print list of all known masternodes (see masternodelist for more "
           "info)\n"
           "  list-conf    - Print masternode.conf in JSON format\n"
           "  winners      - Print list of masternode winners\n"
           "  connect      - Connect to a masternode\n"
           "  vote         - Vote on a Pelmora initiative with the local masternode ('yay' or "
           "'nay')\n"
           "  vote-many    - Vote on a Pelmora initiative with every configured masternode";
}

// Locks the main wallet as the command's table of relocks says; a running unlock period ends
// with it.
void LockMainWallet(CWallet& wallet)
{
    // Locking the wallet and clearing the unlock time share one hold of this lock, so code taking
    // the same lock cannot see a locked wallet with its period still running.
    LOCK(cs_nUnlockedUntil);
    (void)wallet.Lock();
    nUnlockedUntil = 0;
}

// The pass-phrase step and its aftermath: a wallet this command unlocked is locked again when
// the command ends, whatever path it takes.
class CPassphraseStep
{
public:
    // Keeps a reference only, so the wallet must outlive the step.
    explicit CPassphraseStep(CWallet& walletIn) : wallet(walletIn) {}
    ~CPassphraseStep()
    {
        // A command that has already locked the wallet, such as RunMany at its end, leaves nothing
        // to do here. A wallet that was open before the command has fUnlockedHere false and is not
        // locked by this destructor.
        if (fUnlockedHere && !wallet.IsLocked())
            LockMainWallet(wallet);
    }
    // A copy would carry fUnlockedHere with it and lock the wallet when the copy dies, possibly in
    // the middle of the command.
    CPassphraseStep(const CPassphraseStep&) = delete;
    CPassphraseStep& operator=(const CPassphraseStep&) = delete;

    // False when the pass phrase was wrong; throws when it is missing.
    bool Run(const JsonArray& params, size_t nPosition)
    {
        // With an open wallet no phrase is needed, and this step does not look at a surplus
        // parameter.
        if (!wallet.IsLocked())
            return true;
        SecretString strPassphrase;
        // Reserved before the phrase is assigned, so up to 100 characters fit without the text
        // moving to a larger buffer.
        strPassphrase.reserve(100);
        // The phrase must be the last parameter: "start" passes position 1 and needs exactly 2
        // parameters, "start-alias" passes 2 and needs 3. The check also keeps the index below in
        // range.
        if (params.size() != nPosition + 1)
            throw std::runtime_error("Your wallet is locked, passphrase is required\n");
        const std::string& strGiven = params[nPosition].get_str();
        // The length is taken up to the first null character, so a phrase holding one is cut
        // there.
        strPassphrase.assign(strGiven.c_str(), std::strlen(strGiven.c_str()));
        // The request's own copy goes too; what the server parsed it from is its affair.
        std::string& strRequestCopy = const_cast<std::string&>(strGiven);
        // Wiped before the unlock is tried, so it happens for a wrong phrase too. The full size is
        // covered, including what may lie behind an embedded null.
        CleanseMemory(strRequestCopy.data(), strRequestCopy.size());
        if (!wallet.Unlock(strPassphrase))
            return false;
        // Set only after a successful unlock: neither a wrong phrase nor a wallet that was already
        // open makes the destructor lock anything.
        fUnlockedHere = true;
        return true;
    }

private:
    CWallet& wallet;
    bool fUnlockedHere = false;
};

// The text of the status after a start; "unknown" for a status it has no text for.
std::string StartStatusText(const CLocalMasternodeState& state)
{
    // LMN_INITIAL is not among the cases and so yields "unknown", which Debug uses to recognise
    // the state it must answer itself.
    switch (state.status) {
        case LMN_STARTED_REMOTELY:
        case LMN_INPUT_TOO_NEW:
        case LMN_STOPPED:
        case LMN_STARTED:
        case LMN_NOT_CAPABLE:
        case LMN_SYNCING:
            // Debug passes here whether a collateral input was found; no search is made on this
            // path, so the flag is false.
            return LocalMasternodeStatusText(state.status, state.notCapableReason, false);
        default:
            return "unknown";
    }
}

CJsonValue StartLocal(CWallet& wallet, const JsonArray& params)
{
    // Tested before the pass-phrase step, so a node without masternode mode answers this without
    // opening the wallet.
    if (!fMasternodeMode)
        return "you must set masternode=1 in the configuration";
    CPassphraseStep step(wallet);
    if (!step.Run(params, 1))
        return "incorrect passphrase";
    // Only when this returns true is a start attempted and the wallet locked; otherwise the
    // present status is just reported.
    if (localMasternode.ReturnToInitialUnlessRunning()) {
        localMasternode.ManageStatus();
        // Locks the wallet even if it was open before the command, which the step's destructor
        // would not do.
        LockMainWallet(wallet);
    }
    return StartStatusText(localMasternode.GetState());
}

CJsonValue StopLocal(CWallet& wallet, const JsonArray& params)
{
    if (!fMasternodeMode)
        return "you must set masternode=1 in the configuration";
    CPassphraseStep step(wallet);
    if (!step.Run(params, 1))
        return "incorrect passphrase";
    std::string errorMessage;
    // A failed stop returns before LockMainWallet: a wallet that was open beforehand stays open,
    // and one opened by this command is locked by the step.
    if (!localMasternode.StopMasterNode(errorMessage))
        return "stop failed: " + errorMessage;
    LockMainWallet(wallet);
    // Read after the stop, so the answer reflects the state it left behind.
    const int32_t nStatus = localMasternode.GetState().status;
    if (nStatus == LMN_STOPPED)
        return "successfully stopped masternode";
    if (nStatus == LMN_NOT_CAPABLE)
        return "not capable masternode";
    return "unknown";
}

// Starts (Register) or stops one configured entry; false with the error text.
bool RunEntry(const CMasternodeConfLine& line, bool fStart, std::string& errorMessage)
{
    const CWipedText key(line.privKey.begin(), line.privKey.end());
    if (fStart)
        return localMasternode.Register(line.ip, key.Get(), line.txHash, line.outputIndex, "", "",
                                        errorMessage);
    // Unlike the stop in StopLocal, this overload is given the service and key of the
    // configuration line, not the local masternode's own.
    return localMasternode.StopMasterNode(line.ip, key.Get(), errorMessage);
}

CJsonValue RunAlias(CWallet& wallet, const JsonArray& params, bool fStart)
{
    // The word and the alias make two; a locked wallet needs the phrase as a third, as in
    // "start-alias mn1 phrase". Checking first keeps params[1] in range.
    if (params.size() < 2)
        throw std::runtime_error("command needs at least 2 parameters\n");
    const std::string strAlias = params[1].get_str();
    CPassphraseStep step(wallet);
    if (!step.Run(params, 2))
        return "incorrect passphrase";

    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("alias", strAlias);
    bool fFound = false;
    for (const CMasternodeConfLine& line : masternodeConfFile.GetEntries()) {
        if (line.alias != strAlias)
            continue;
        fFound = true;
        std::string errorMessage;
        const bool fDone = RunEntry(line, fStart, errorMessage);
        obj.push_back("result", fDone ? "successful" : "failed");
        if (!fDone)
            obj.push_back("errorMessage", errorMessage);
        // The first line with the alias decides; a later line with the same alias is not run.
        break;
    }
    // An unknown alias is reported in the same object shape as a failed run, not thrown.
    if (!fFound) {
        obj.push_back("result", "failed");
        obj.push_back("errorMessage", "could not find alias in config. Verify with list-conf.");
    }
    // Reached after success, failure and an unknown alias alike, so the wallet ends up locked in
    // all three.
    LockMainWallet(wallet);
    return obj;
}

CJsonValue RunMany(CWallet& wallet, const JsonArray& params, bool fStart)
{
    CPassphraseStep step(wallet);
    if (!step.Run(params, 1))
        return "incorrect passphrase";

    int nTotal = 0;
    int nSuccessful = 0;
    int nFailed = 0;
    CJsonValue detail = CJsonValue::EmptyObject();
    // One entry's failure does not end the loop; each entry adds to exactly one of the two
    // counters, so nSuccessful plus nFailed equals nTotal.
    for (const CMasternodeConfLine& line : masternodeConfFile.GetEntries()) {
        nTotal++;
        std::string errorMessage;
        const bool fDone = RunEntry(line, fStart, errorMessage);
        CJsonValue entry = CJsonValue::EmptyObject();
        entry.push_back("alias", line.alias);
        // "succesful" is the start's word as callers know it.
        entry.push_back("result", fDone ? (fStart ? "succesful" : "successful") : "failed");
        if (fDone) {
            nSuccessful++;
        } else {
            nFailed++;
            entry.push_back("errorMessage", errorMessage);
        }
        // The member name is the same for each entry; the alias inside tells them apart.
        detail.push_back("status", entry);
    }
    LockMainWallet(wallet);

    const char* pszVerb = fStart ? "started " : "stopped ";
    const char* pszFail =
        fStart ? " masternodes, failed to start " : " masternodes, failed to stop ";
    CJsonValue obj = CJsonValue::EmptyObject();
    // Starting three entries of which one fails gives "Successfully started 2 masternodes, failed
    // to start 1, total 3".
    obj.push_back("overall", std::string("Successfully ") + pszVerb + std::to_string(nSuccessful) +
                                 pszFail + std::to_string(nFailed) + ", total " +
                                 std::to_string(nTotal));
    obj.push_back("detail", detail);
    return obj;
}

CJsonValue Debug()
{
    const CLocalMasternodeState state = localMasternode.GetState();
    // A status that has a text is answered directly. What falls through is worded as LMN_INITIAL,
    // after a search for a collateral input.
    if (StartStatusText(state) != "unknown")
        return StartStatusText(state);
    CTxIn vinFound;
    CPubKey pubkey;
    CSecretKey key;
    // Only the success of the search counts here; the input and both keys it fills in are dropped.
    const bool fFound = localMasternode.GetMasterNodeVin(vinFound, pubkey, key);
    return LocalMasternodeStatusText(LMN_INITIAL, "", fFound);
}

std::string KeyAddressText(const CPubKey& pubkey)
{
    CTxDestination dest;
    // The key's id goes into a standard script and is read back as a destination; if that fails
    // the text is empty.
    if (!ExtractScriptDestination(BuildScriptForDestination(CTxDestination(pubkey.GetKeyId())),
                                  dest))
        return "";
    return CBase58Address(dest).ToString();
}

CJsonValue Status()
{
    // All fields below come from this one copy, not from separate calls that could mix two states.
    const CLocalMasternodeState state = localMasternode.GetState();
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("vin", state.vin.ToString());
    obj.push_back("service", state.service.ToString());
    // The bare status value; "debug" gives the wording for it.
    obj.push_back("status", state.status);
    obj.push_back("pubKeyMasternode", KeyAddressText(state.pubKeyMasternode));
    obj.push_back("notCapableReason", state.notCapableReason);
    return obj;
}

CJsonValue ListConf()
{
    CJsonValue obj = CJsonValue::EmptyObject();
    // The line's private key is not put into the entry. Adding it would show the key to whoever
    // can call this command.
    for (const CMasternodeConfLine& line : masternodeConfFile.GetEntries()) {
        CJsonValue entry = CJsonValue::EmptyObject();
        entry.push_back("alias", line.alias);
        entry.push_back("address", line.ip);
        entry.push_back("txHash", line.txHash);
        entry.push_back("outputIndex", line.outputIndex);
        obj.push_back("masternode", entry);
    }
    return obj;
}

CJsonValue Outputs()
{
    CJsonValue obj = CJsonValue::EmptyObject();
    // The member name is the transaction id and the value the output index as text, so two outputs
    // of one transaction share a name.
    for (const CCollateralOutput& out : localMasternode.CollateralCandidates())
        obj.push_back(out.txid.GetHexString(), std::to_string(out.n));
    return obj;
}

CJsonValue GenKey()
{
    CSecretKey key;
    // Nothing here stores or configures the new key; the returned text is the caller's only copy
    // of it.
    key.GenerateNew(false);
    return CBase58Secret(key).ToString();
}

}  // namespace

CJsonValue RpcMasternode(const JsonArray& params, bool fHelp)
{
    std::string strCommand;
    if (!params.empty())
        strCommand = params[0].get_str();
    if (fHelp || !IsOneOf(strCommand, WORDS, sizeof(WORDS) / sizeof(WORDS[0])))
        throw std::runtime_error(HelpText());
    if (IsOneOf(strCommand, NETWORK_WORDS, sizeof(NETWORK_WORDS) / sizeof(NETWORK_WORDS[0])))
        return RpcMasternodeNetworkWord(strCommand, params);
    // This word and the four after it are answered without a pass-phrase step, whatever the
    // wallet's lock state.
    if (strCommand == "debug")
        return Debug();
    if (strCommand == "status")
        return Status();
    if (strCommand == "list-conf")
        return ListConf();
    if (strCommand == "outputs")
        return Outputs();
    if (strCommand == "genkey")
        return GenKey();

    CWallet& wallet = RpcMainWallet();
    if (strCommand == "start")
        return StartLocal(wallet, params);
    if (strCommand == "stop")
        return StopLocal(wallet, params);
    if (strCommand == "start-alias" || strCommand == "stop-alias")
        return RunAlias(wallet, params, strCommand == "start-alias");
    // Only start-many and stop-many can still arrive: the word passed the WORDS check and the
    // others have returned.
    return RunMany(wallet, params, strCommand == "start-many");
}
