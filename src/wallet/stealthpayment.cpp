// Stealth payments: finding those made to the wallet's own stealth addresses in any transaction,
// with their narrations. A peer decides how many markers and outputs a transaction has, so each
// (marker, owned address) secret is computed once and the markers scanned are capped.
#include "wallet/stealthpayment.h"

#include "chain/base58check.h"
#include "key/crypter.h"
#include "script/standard.h"
#include "util/logging.h"
#include "wallet/stealthaddress.h"
#include "wallet/wallet.h"

#include <exception>
#include <memory>
#include <optional>

CScript BuildStealthMarkerScript(const EcPointBytes& vchEphemeral,
                                 const std::vector<unsigned char>& vchNarration)
{
    CScript script;
    script << OP_RETURN << vchEphemeral;
    if (!vchNarration.empty())
        script << OP_RETURN << vchNarration;
    return script;
}

namespace {

std::string KeyText(const CKeyID& keyId)
{
    return CBase58Address(CTxDestination(keyId)).ToString();
}

// Whether the point has the length its first byte calls for and lies on the curve.
bool IsWellFormedPoint(const EcPointBytes& vch)
{
    if (vch.empty())
        return false;
    size_t nWant = 0;
    if (vch[0] == 2 || vch[0] == 3)
        nWant = 33;
    else if (vch[0] == 4 || vch[0] == 6 || vch[0] == 7)
        nWant = 65;
    return nWant != 0 && vch.size() == nWant && CPubKey(vch).IsOnCurve();
}

// One owned address tried against one marker: its shared secret and one-time key, computed on
// first need and then compared with every output.
struct MarkerTrial
{
    explicit MarkerTrial(const CStealthAddress* psxIn) : psx(psxIn) {}

    const CStealthAddress* psx;
    bool fComputed = false;
    bool fValid = false;
    CEcSecret sharedSecret;
    EcPointBytes vchOneTime;
    CKeyID keyId;
};

// The key ids the outputs pay, read once for all markers of a transaction.
std::vector<std::optional<CKeyID>> OutputKeyIds(const CTransaction& tx)
{
    std::vector<std::optional<CKeyID>> vOutputKeys(tx.vout.size());
    for (size_t j = 0; j < tx.vout.size(); j++) {
        CTxDestination dest;
        if (ExtractScriptDestination(tx.vout[j].scriptPubKey, dest) && boost::get<CKeyID>(&dest))
            vOutputKeys[j] = boost::get<CKeyID>(dest);
    }
    return vOutputKeys;
}

// A plain narration ("np", then OP_RETURN and the text) names the output before it.
void ReadPlainNarration(const CScript& script, CScript::const_iterator pc, size_t i,
                        const uint256& hashTx, WalletValueMap& mapNarr)
{
    ScriptOpcode opcode;
    std::vector<unsigned char> vchText;
    if (script.ReadNextOp(pc, opcode) && opcode == OP_RETURN &&
        script.ReadNextOp(pc, opcode, vchText) && !vchText.empty()) {
        mapNarr["n_" + std::to_string(static_cast<int>(i) - 1)] =
            std::string(vchText.begin(), vchText.end());
    } else {
        StealthPrint(
            "Warning: FindStealthTransactions() tx: %s, Could not extract "
            "plaintext narration.\n",
            hashTx.GetHexString());
    }
}

// The trial's shared secret and one-time key, on its first use; fValid tells whether the key is
// a point at all.
void ComputeTrial(MarkerTrial& trial, const std::vector<unsigned char>& vchEphemeral)
{
    if (trial.fComputed)
        return;
    trial.fComputed = true;
    const CStealthAddress& sx = *trial.psx;
    CEcSecret scanSecret;
    if (!ToEcSecret(sx.scan_privkey, scanSecret) ||
        StealthSecret(scanSecret, vchEphemeral, sx.spend_pubkey, trial.sharedSecret,
                      trial.vchOneTime) != 0) {
        StealthPrint("StealthSecret failed.\n");
        return;
    }
    trial.fValid = IsWellFormedPoint(trial.vchOneTime);
    if (trial.fValid)
        trial.keyId = CPubKey(trial.vchOneTime).GetKeyId();
}

// A locked wallet keeps the one-time key without its secret, with what unlocking needs to
// derive it later; false when the key cannot be added.
bool AddLockedStealthKey(CWallet& wallet, const MarkerTrial& trial,
                         const std::vector<unsigned char>& vchEphemeral)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    const CStealthAddress& sx = *trial.psx;
    StealthDebugPrint("Wallet is locked, adding key without secret.\n");
    if (!wallet.AddEncryptedKey(CPubKey(trial.vchOneTime), std::vector<unsigned char>())) {
        StealthPrint("AddKey failed.\n");
        return false;
    }
    (void)wallet.SetAddressLabel(CTxDestination(trial.keyId), sx.Encoded());
    const CStealthKeyInfo info(CPubKey(vchEphemeral), CPubKey(sx.scan_pubkey));
    if (wallet.fFileBacked) {
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        if (!walletdb.StoreStealthKeyInfo(trial.keyId, info))
            StealthPrint("WriteStealthKeyMeta failed for %s\n", KeyText(trial.keyId));
    }
    wallet.mapStealthKeyMeta[trial.keyId] = info;
    wallet.nStealthTxFound++;
    return true;
}

// An open wallet derives the one-time secret from the spend key and adds the key; false when
// the secret cannot be made or does not open the output found.
bool AddSpendableStealthKey(CWallet& wallet, const MarkerTrial& trial)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    const CStealthAddress& sx = *trial.psx;
    CEcSecret spendSecret, secret;
    if (sx.spend_privkey.size() != CEcSecret::SIZE || !ToEcSecret(sx.spend_privkey, spendSecret))
        return false;
    if (StealthSharedToSecretSpend(trial.sharedSecret, spendSecret, secret) != 0) {
        StealthPrint("StealthSharedToSecretSpend() failed.\n");
        return false;
    }
    EcPointBytes vchPub;
    if (SecretToPublicKey(secret, vchPub) != 0) {
        StealthPrint("SecretToPublicKey() failed.\n");
        return false;
    }
    CSecretKey key;
    bool fSet = false;
    try {
        fSet = key.SetSecret(secret.begin(), secret.end(), true);
    } catch (const std::exception& e) {
        StealthPrint("ckey.SetSecret() threw: %s.\n", e.what());
        return false;
    }
    const CPubKey pubkey = fSet ? key.GetPubKey() : CPubKey();
    if (!pubkey.IsValid()) {
        StealthPrint("cpkT is invalid.\n");
        return false;
    }
    if (!key.IsValid()) {
        StealthPrint("Reconstructed key is invalid.\n");
        return false;
    }
    // The secret must open the very output found, or the coin could not be spent.
    if (pubkey != CPubKey(trial.vchOneTime)) {
        StealthPrint("Error: Generated secret does not match.\n");
        return false;
    }
    StealthDebugPrint("Adding key %s.\n", KeyText(trial.keyId));
    if (!wallet.AddKeyWithPubKey(key, pubkey)) {
        StealthPrint("AddKey failed.\n");
        return false;
    }
    (void)wallet.SetAddressLabel(CTxDestination(trial.keyId), sx.Encoded());
    wallet.nStealthTxFound++;
    return true;
}

// The encrypted narration after the marker's ephemeral key, if any, for output j; false when it
// is there but does not decrypt.
bool ReadCryptedNarration(const CScript& script, CScript::const_iterator pc,
                          const MarkerTrial& trial, const std::vector<unsigned char>& vchEphemeral,
                          size_t j, WalletValueMap& mapNarr)
{
    ScriptOpcode opcode;
    std::vector<unsigned char> vchCrypted;
    if (!script.ReadNextOp(pc, opcode) || opcode != OP_RETURN ||
        !script.ReadNextOp(pc, opcode, vchCrypted) || vchCrypted.empty())
        return true;
    CNarrationCrypter crypter;
    std::vector<unsigned char> vchPlain;
    if (!crypter.SetKey(trial.sharedSecret.begin(), vchEphemeral.data()) ||
        !crypter.Decrypt(vchCrypted.data(), static_cast<uint32_t>(vchCrypted.size()), vchPlain)) {
        StealthPrint("Decrypt narration failed.\n");
        return false;
    }
    mapNarr["n_" + std::to_string(j)] = std::string(vchPlain.begin(), vchPlain.end());
    return true;
}

}  // namespace

bool CWallet::FindStealthTransactions(const CTransaction& tx, WalletValueMap& mapNarr)
{
    const uint256 hashTx = tx.GetHash();
    if (fDebugLogging)
        LogFormatted("FindStealthTransactions() tx: %s\n", hashTx.GetHexString());
    mapNarr.clear();
    LOCK(cs_wallet);

    std::vector<std::optional<CKeyID>> vOutputKeys;
    unsigned int nMarkers = 0;
    for (size_t i = 0; i < tx.vout.size(); i++) {
        const CScript& script = tx.vout[i].scriptPubKey;
        CScript::const_iterator pc = script.begin();
        ScriptOpcode opcode;
        std::vector<unsigned char> vchEphemeral;
        if (!script.ReadNextOp(pc, opcode) || opcode != OP_RETURN)
            continue;
        if (!script.ReadNextOp(pc, opcode, vchEphemeral))
            continue;
        if (vchEphemeral.size() != 33) {
            if (vchEphemeral.size() >= 2 && vchEphemeral[0] == 'n' && vchEphemeral[1] == 'p')
                ReadPlainNarration(script, pc, i, hashTx, mapNarr);
            continue;
        }

        nStealthTxSeen++;
        if (++nMarkers > MAX_STEALTH_MARKERS_PER_TX) {
            if (nMarkers == MAX_STEALTH_MARKERS_PER_TX + 1)
                LogFormatted(
                    "FindStealthTransactions() tx: %s, markers beyond the first %u not "
                    "scanned\n",
                    hashTx.GetHexString(), MAX_STEALTH_MARKERS_PER_TX);
            continue;
        }
        if (vOutputKeys.empty())
            vOutputKeys = OutputKeyIds(tx);

        std::vector<MarkerTrial> vTrials;
        for (const CStealthAddress& sx : stealthAddresses) {
            if (sx.scan_privkey.size() == CEcSecret::SIZE)
                vTrials.emplace_back(&sx);
        }
        bool fMarkerDone = false;
        for (size_t j = 0; j < tx.vout.size() && !fMarkerDone; j++) {
            if (j == i || !vOutputKeys[j] || HasKey(*vOutputKeys[j]))
                continue;
            for (MarkerTrial& trial : vTrials) {
                ComputeTrial(trial, vchEphemeral);
                if (!trial.fValid || trial.keyId != *vOutputKeys[j])
                    continue;
                StealthDebugPrint("Found stealth txn to address %s\n", trial.psx->Encoded());
                const bool fAdded = IsEncrypted() && IsLocked()
                                        ? AddLockedStealthKey(*this, trial, vchEphemeral)
                                        : AddSpendableStealthKey(*this, trial);
                // The rest of the marker: its encrypted narration. A narration that does not
                // decrypt leaves the key, and the search goes on as if this address had not
                // matched.
                if (!fAdded || !ReadCryptedNarration(script, pc, trial, vchEphemeral, j, mapNarr))
                    continue;
                fMarkerDone = true;
                break;
            }
        }
    }
    return true;
}
