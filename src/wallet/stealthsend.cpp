// Paying a stealth address: a fresh ephemeral key gives the payee's one-time key and the
// narration's cipher key; the payment and its marker go out in a random order, and the
// transaction is built and committed as any other.
#include "chain/base58check.h"
#include "key/crypter.h"
#include "script/standard.h"
#include "util/amount.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/uisignals.h"
#include "wallet/stealthaddress.h"
#include "wallet/stealthpayment.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

// A new ephemeral secret for each call gives each payment its own one-time key, so two payments to
// one address do not share a script. The shared secret that comes with that key stays local and
// serves only to encrypt the narration; the ephemeral public key is handed back, because the payee
// needs it to find the payment.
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
    const size_t nWant = vchOneTime.empty()                                                 ? 0
                         : (vchOneTime[0] == 2 || vchOneTime[0] == 3)                       ? 33
                         : (vchOneTime[0] == 4 || vchOneTime[0] == 6 || vchOneTime[0] == 7) ? 65
                                                                                            : 0;
    // The output script holds only a hash of the key, which would hide a malformed one, and coins
    // paid to it could not be spent. The key is therefore checked for form and for lying on the
    // curve before its hash is used.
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
    // Cleared even without a narration: CreateStealthTransaction decides by emptiness whether
    // there is one, so bytes left by the caller would otherwise end up in the marker output.
    vchNarration.clear();
    if (!sNarr.empty()) {
        CNarrationCrypter crypter;
        if (!crypter.SetKey(sharedSecret.begin(), vchEphemeral.data()) ||
            !crypter.Encrypt(reinterpret_cast<const unsigned char*>(sNarr.data()),
                             static_cast<uint32_t>(sNarr.size()), vchNarration)) {
            sError = "Narration encryption failed.";
            return false;
        }
        if (vchNarration.size() > MAX_STEALTH_NARRATION_CRYPTED) {
            sError = "Encrypted narration is too long.";
            return false;
        }
    }
    scriptPubKey = BuildScriptForDestination(CTxDestination(pkOneTime.GetKeyId()));
    vchEphemeralOut = vchEphemeral;
    return true;
}

// Builds the transaction without committing it. The payment carries the whole nValue and the
// marker output carries zero, so the marker adds nothing to the amount sent. The change key stays
// borrowed in the caller's reservekey.
bool CWallet::CreateStealthTransaction(const CScript& scriptPubKey, int64_t nValue,
                                       const std::vector<unsigned char>& vchEphemeral,
                                       const std::vector<unsigned char>& vchNarration,
                                       const std::string& sNarr, CWalletTx& wtxNew,
                                       CReserveKey& reservekey, int64_t& nFeeRet,
                                       const CCoinSelection* coinControl)
{
    std::vector<std::pair<CScript, int64_t>> vecSend = {
        {scriptPubKey, nValue}, {BuildStealthMarkerScript(vchEphemeral, vchNarration), 0}};
    // The order tells observers nothing: it comes from the secure generator.
    RandomShuffle(vecSend.begin(), vecSend.end());

    // CreateTransaction needs a place for the change position, but the value is not used here: the
    // payment is found by its content below.
    int32_t nChangePos = -1;
    std::string strFailReason;
    const bool fCreated = CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, nChangePos,
                                            strFailReason, coinControl, OUTPUTS_ALL, false);
    // The reason ends here in the log; the caller learns only that building failed, and the fee
    // left in nFeeRet.
    if (!strFailReason.empty())
        LogFormatted("CreateStealthTransaction(): %s\n", strFailReason);
    if (fCreated && !vchNarration.empty()) {
        // After the shuffle, and with change possibly added, the payment's position is known only
        // from the finished transaction. Script and value must both match; if output 2 matches,
        // the plain narration is stored under n_2, and the search stops at the first match.
        for (size_t k = 0; k < wtxNew.vout.size(); k++) {
            if (wtxNew.vout[k].scriptPubKey == scriptPubKey && wtxNew.vout[k].nValue == nValue) {
                wtxNew.mapValue["n_" + std::to_string(k)] = sNarr;
                break;
            }
        }
    }
    return fCreated;
}

// Returns the error text for the user. The reserved change key belongs to this call, so a return
// before the commit gives it back to the pool through the destructor of reservekey.
std::string CWallet::SendStealthMoney(const CScript& scriptPubKey, int64_t nValue,
                                      const std::vector<unsigned char>& vchEphemeral,
                                      const std::vector<unsigned char>& vchNarration,
                                      const std::string& sNarr, CWalletTx& wtxNew, bool fAskFee)
{
    CReserveKey reservekey(this);
    int64_t nFeeRequired = 0;
    std::string strError;
    if (IsEncrypted() && IsLocked())
        strError = TranslateString("Error: Wallet locked, unable to create transaction  ");
    else if (fStakingOnlyUnlock)
        strError = TranslateString(
            "Error: Wallet unlocked for staking only, unable to create transaction.");
    if (!strError.empty()) {
        LogFormatted("SendStealthMoney() : %s\n", strError);
        return strError;
    }
    if (!CreateStealthTransaction(scriptPubKey, nValue, vchEphemeral, vchNarration, sNarr, wtxNew,
                                  reservekey, nFeeRequired, nullptr)) {
        // nFeeRequired is whatever the failed attempt left there. With a balance of 100, a value
        // of 95 and a fee of 10, 105 exceeds 100 and the fee is named as the cause; if the sum
        // fits the balance, the general message is used.
        if (nValue + nFeeRequired > GetBalance())
            strError = FormatString(
                TranslateString("Error: This transaction requires a transaction fee of at least "
                                "%s because of its amount, complexity, or use of recently "
                                "received funds  "),
                FormatCoinAmount(nFeeRequired));
        else
            strError = "Failed to Create transaction";
        LogFormatted("SendStealthMoney() : %s\n", strError);
        return strError;
    }
    // Without a window there is nobody to ask.
    if (fAskFee && !uiSignals.AskFee.empty() &&
        !uiSignals.AskFee(nFeeRequired, TranslateString("Sending...")))
        return "ABORTED";
    if (!CommitTransaction(wtxNew, reservekey, "tx"))
        return TranslateString(
            "Error: The transaction was rejected.  This might happen if some of the coins in your "
            "wallet were already spent, such as if you used a copy of wallet.dat and coins were "
            "spent in the copy but not marked as spent here.");
    return "";
}

// Amount and balance are checked first, so a hopeless request costs no key generation. Once
// FormStealthPayment has succeeded, sError takes the result of SendStealthMoney, and any text in
// it means failure.
bool CWallet::SendStealthToDestination(const CStealthAddress& sxAddress, int64_t nValue,
                                       const std::string& sNarr, CWalletTx& wtxNew,
                                       std::string& sError, bool fAskFee)
{
    if (nValue <= 0) {
        sError = "Invalid amount";
        return false;
    }
    // The payment must leave more than nPayTxFee behind. With a balance of 100 and nPayTxFee of
    // 10, 90 is refused and 89 goes on. This is only a first filter; the actual fee is settled
    // while the transaction is built.
    if (nValue + nPayTxFee >= GetBalance()) {
        sError = "Insufficient funds";
        return false;
    }
    CScript scriptPubKey;
    std::vector<unsigned char> vchEphemeral, vchNarration;
    if (!FormStealthPayment(sxAddress, sNarr, scriptPubKey, vchEphemeral, vchNarration, sError))
        return false;
    sError =
        SendStealthMoney(scriptPubKey, nValue, vchEphemeral, vchNarration, sNarr, wtxNew, fAskFee);
    return sError.empty();
}
