// Stealth payments' own outputs: the one-time payment to an address, made from a fresh
// ephemeral key that also gives the narration's cipher key, and the marker output carrying them.
#include "wallet/stealthpayment.h"

#include "chain/base58check.h"
#include "key/crypter.h"
#include "key/pubkey.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/strencodings.h"

CScript BuildStealthMarkerScript(const EcPointBytes& vchEphemeral,
                                 const std::vector<unsigned char>& vchNarration)
{
    CScript script;
    script << OP_RETURN << vchEphemeral;
    // An empty narration would still add a second OP_RETURN and an empty push, so it is skipped
    // and the script ends right after the ephemeral key.
    if (!vchNarration.empty())
        script << OP_RETURN << vchNarration;
    return script;
}

// Works on locals and sets scriptPubKey and vchEphemeralOut only at the very end, so a failed call
// leaves both as they were. vchNarration is written earlier and may hold cipher text even when the
// call returns false.
bool FormStealthPayment(const CStealthAddress& sxAddress, const std::string& sNarr,
                        CScript& scriptPubKey, std::vector<unsigned char>& vchEphemeralOut,
                        std::vector<unsigned char>& vchNarration, std::string& sError)
{
    CEcSecret ephemSecret;
    CEcSecret sharedSecret;
    EcPointBytes vchOneTime, vchEphemeral;
    if (GenerateRandomSecret(ephemSecret) != 0) {
        sError = "GenerateRandomSecret failed.";
        return false;
    }
    if (StealthSecret(ephemSecret, sxAddress.scan_pubkey, sxAddress.spend_pubkey, sharedSecret,
                      vchOneTime) != 0) {
        sError = "Could not generate receiving public key.";
        return false;
    }
    const CPubKey pkOneTime(vchOneTime);
    // The first byte fixes the length of a serialized key: 33 bytes after 2 or 3, 65 after 4, 6 or
    // 7. A 65-byte key starting with 2 is refused below. Zero needs its own test there, as an
    // empty key would otherwise match its wanted length of 0.
    const size_t nWant = vchOneTime.empty()                                                 ? 0
                         : (vchOneTime[0] == 2 || vchOneTime[0] == 3)                       ? 33
                         : (vchOneTime[0] == 4 || vchOneTime[0] == 6 || vchOneTime[0] == 7) ? 65
                                                                                            : 0;
    if (nWant == 0 || vchOneTime.size() != nWant || !pkOneTime.IsOnCurve()) {
        sError = "Invalid public key generated.";
        return false;
    }
    if (SecretToPublicKey(ephemSecret, vchEphemeral) != 0) {
        sError = "Could not generate ephem public key.";
        return false;
    }
    if (fDebugLogging) {
        LogFormatted("Stealth send to generated pubkey %u: %s\n", vchOneTime.size(),
                     EncodeHex(vchOneTime.begin(), vchOneTime.end()));
        LogFormatted("hash %s\n", CBase58Address(CTxDestination(pkOneTime.GetKeyId())).ToString());
        LogFormatted("ephem_pubkey %u: %s\n", vchEphemeral.size(),
                     EncodeHex(vchEphemeral.begin(), vchEphemeral.end()));
    }
    vchNarration.clear();
    if (!sNarr.empty()) {
        CNarrationCrypter crypter;
        // SetKey reads the bytes of vchEphemeral, so the ephemeral public key has to be derived
        // before this point.
        if (!crypter.SetKey(sharedSecret.begin(), vchEphemeral.data()) ||
            !crypter.Encrypt(reinterpret_cast<const unsigned char*>(sNarr.data()),
                             static_cast<uint32_t>(sNarr.size()), vchNarration)) {
            sError = "Narration encryption failed.";
            return false;
        }
        // Padding decides the final size, so the limit is tested on the cipher text: 47 bytes of
        // text fill 48 and pass, 48 bytes grow to 64 and fail.
        if (vchNarration.size() > MAX_STEALTH_NARRATION_CRYPTED) {
            sError = "Encrypted narration is too long.";
            return false;
        }
    }
    scriptPubKey = BuildScriptForDestination(CTxDestination(pkOneTime.GetKeyId()));
    vchEphemeralOut = vchEphemeral;
    return true;
}
