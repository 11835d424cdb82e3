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

}  // namespace

bool CWallet::FindStealthTransactions(const CTransaction& tx, WalletValueMap& mapNarr)
{
    const uint256 hashTx = tx.GetHash();
    if (fDebugLogging)
        LogFormatted("FindStealthTransactions() tx: %s\n", hashTx.GetHexString());
    mapNarr.clear();
    LOCK(cs_wallet);

    // The key id each output pays, read once for all markers.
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
            if (vchEphemeral.size() < 2 || vchEphemeral[0] != 'n' || vchEphemeral[1] != 'p')
                continue;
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
        if (vOutputKeys.empty()) {
            vOutputKeys.resize(tx.vout.size());
            for (size_t j = 0; j < tx.vout.size(); j++) {
                CTxDestination dest;
                if (ExtractScriptDestination(tx.vout[j].scriptPubKey, dest) &&
                    boost::get<CKeyID>(&dest))
                    vOutputKeys[j] = boost::get<CKeyID>(dest);
            }
        }
        // The rest of the marker after the ephemeral key: the encrypted narration, if any.
        const CScript::const_iterator pcNarration = pc;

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
                const CStealthAddress& sx = *trial.psx;
                if (!trial.fComputed) {
                    trial.fComputed = true;
                    CEcSecret scanSecret;
                    if (!ToEcSecret(sx.scan_privkey, scanSecret) ||
                        StealthSecret(scanSecret, vchEphemeral, sx.spend_pubkey, trial.sharedSecret,
                                      trial.vchOneTime) != 0) {
                        StealthPrint("StealthSecret failed.\n");
                        continue;
                    }
                    trial.fValid = IsWellFormedPoint(trial.vchOneTime);
                    if (trial.fValid)
                        trial.keyId = CPubKey(trial.vchOneTime).GetKeyId();
                }
                if (!trial.fValid || trial.keyId != *vOutputKeys[j])
                    continue;

                const std::string strAddress = sx.Encoded();
                StealthDebugPrint("Found stealth txn to address %s\n", strAddress);
                const CPubKey pubkeyOneTime(trial.vchOneTime);
                if (IsEncrypted() && IsLocked()) {
                    StealthDebugPrint("Wallet is locked, adding key without secret.\n");
                    if (!AddEncryptedKey(pubkeyOneTime, std::vector<unsigned char>())) {
                        StealthPrint("AddKey failed.\n");
                        continue;
                    }
                    (void)SetAddressLabel(CTxDestination(trial.keyId), strAddress);
                    const CStealthKeyInfo info(CPubKey(vchEphemeral), CPubKey(sx.scan_pubkey));
                    if (fFileBacked) {
                        CWalletDB walletdb(strWalletFile, "r+");
                        if (!walletdb.StoreStealthKeyInfo(trial.keyId, info))
                            StealthPrint("WriteStealthKeyMeta failed for %s\n",
                                         KeyText(trial.keyId));
                    }
                    mapStealthKeyMeta[trial.keyId] = info;
                    nStealthTxFound++;
                } else {
                    CEcSecret spendSecret, secret;
                    if (sx.spend_privkey.size() != CEcSecret::SIZE ||
                        !ToEcSecret(sx.spend_privkey, spendSecret))
                        continue;
                    if (StealthSharedToSecretSpend(trial.sharedSecret, spendSecret, secret) != 0) {
                        StealthPrint("StealthSharedToSecretSpend() failed.\n");
                        continue;
                    }
                    EcPointBytes vchPub;
                    if (SecretToPublicKey(secret, vchPub) != 0) {
                        StealthPrint("SecretToPublicKey() failed.\n");
                        continue;
                    }
                    CSecretKey key;
                    bool fSet = false;
                    try {
                        fSet = key.SetSecret(secret.begin(), secret.end(), true);
                    } catch (const std::exception& e) {
                        StealthPrint("ckey.SetSecret() threw: %s.\n", e.what());
                        continue;
                    }
                    const CPubKey pubkey = fSet ? key.GetPubKey() : CPubKey();
                    if (!pubkey.IsValid()) {
                        StealthPrint("cpkT is invalid.\n");
                        continue;
                    }
                    if (!key.IsValid()) {
                        StealthPrint("Reconstructed key is invalid.\n");
                        continue;
                    }
                    // The secret must open the very output found, or the coin could not be spent.
                    if (pubkey != pubkeyOneTime) {
                        StealthPrint("Error: Generated secret does not match.\n");
                        continue;
                    }
                    StealthDebugPrint("Adding key %s.\n", KeyText(trial.keyId));
                    if (!AddKeyWithPubKey(key, pubkey)) {
                        StealthPrint("AddKey failed.\n");
                        continue;
                    }
                    (void)SetAddressLabel(CTxDestination(trial.keyId), strAddress);
                    nStealthTxFound++;
                }

                CScript::const_iterator pcN = pcNarration;
                std::vector<unsigned char> vchCrypted;
                if (script.ReadNextOp(pcN, opcode) && opcode == OP_RETURN &&
                    script.ReadNextOp(pcN, opcode, vchCrypted) && !vchCrypted.empty()) {
                    CNarrationCrypter crypter;
                    std::vector<unsigned char> vchPlain;
                    if (!crypter.SetKey(trial.sharedSecret.begin(), vchEphemeral.data()) ||
                        !crypter.Decrypt(vchCrypted.data(),
                                         static_cast<uint32_t>(vchCrypted.size()), vchPlain)) {
                        // The key stays; the search goes on as if this address had not matched.
                        StealthPrint("Decrypt narration failed.\n");
                        continue;
                    }
                    mapNarr["n_" + std::to_string(j)] =
                        std::string(vchPlain.begin(), vchPlain.end());
                }
                fMarkerDone = true;
                break;
            }
        }
    }
    return true;
}
