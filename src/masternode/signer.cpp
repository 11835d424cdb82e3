/*
 * Signs and verifies message texts by hashing them with SignedMessageHash and using compact
 * signatures from which the public key can be recovered. Verification therefore recovers a key and
 * compares its id with the id of the expected one. The same kind of id, turned into a payment
 * script, decides whether a transaction output is a masternode's collateral. The calls keep no
 * state, so one const object can be shared.
 */
#include "masternode/signer.h"

#include "chain/base58check.h"
#include "chain/signedmessage.h"
#include "script/standard.h"
#include "util/logging.h"
#include "util/uisignals.h"
#include "validation/anchoredtx.h"
#include "wallet/wallet.h"

const CVeilMixSigner veilmixSigner;

bool CVeilMixSigner::SetKey(const std::string& strSecret, std::string& strErrorRet,
                            CSecretKey& keyRet, CPubKey& pubkeyRet) const
{
    CBase58Secret secret;
    if (!secret.ParseText(strSecret)) {
        strErrorRet = TranslateString("Invalid private key.");
        return false;
    }
    // The decoded copy lives in locked memory and is wiped when it goes.
    const CSecretKey key = secret.ToKey();
    if (!key.IsValid()) {
        strErrorRet = TranslateString("Invalid private key.");
        return false;
    }
    keyRet = key;
    pubkeyRet = key.GetPubKey();
    return true;
}

bool CVeilMixSigner::SignMessage(const std::string& strMessage, std::string& strErrorRet,
                                 std::vector<unsigned char>& vchSigRet, const CSecretKey& key) const
{
    if (!key.IsValid() || !key.SignRecoverable(SignedMessageHash(strMessage), vchSigRet)) {
        strErrorRet = TranslateString("Signing failed.");
        return false;
    }
    return true;
}

bool CVeilMixSigner::VerifyMessage(CPubKey pubkey, const std::vector<unsigned char>& vchSig,
                                   const std::string& strMessage, std::string& strErrorRet) const
{
    CPubKey pubkeyFromSig;
    // The size test comes first, so a signature of another length never reaches the recovery.
    if (vchSig.size() != CPubKey::COMPACT_SIGNATURE_SIZE ||
        !pubkeyFromSig.RecoverFromSignature(SignedMessageHash(strMessage), vchSig)) {
        strErrorRet = TranslateString("Error recovering public key.");
        return false;
    }
    // Recovering a key proves nothing by itself: a signature made over another text can still
    // yield a key, only a different one, so the ids have to match.
    const CKeyID idFromSig = pubkeyFromSig.GetKeyId();
    const CKeyID idGiven = pubkey.GetKeyId();
    const bool fMatch = idFromSig == idGiven;
    if (!fMatch && fDebugLogging)
        LogFormatted("CVeilMixSigner::VerifyMessage -- keys don't match: %s %s\n",
                     idFromSig.GetHexString(), idGiven.GetHexString());
    return fMatch;
}

bool CVeilMixSigner::IsVinPaidToPubKey(const CTxIn& vin, const CPubKey& pubkey) const
{
    CScript scriptPayee;
    SetPayToDestination(scriptPayee, CTxDestination(pubkey.GetKeyId()));
    CTransaction txPrev;
    uint256 hashBlock;
    if (!LookupTransaction(vin.prevout.hash, txPrev, hashBlock))
        return false;
    // The index comes from the input, so it is bounded before use: with two outputs, n = 1 passes
    // and n = 2 fails.
    if (vin.prevout.n >= txPrev.vout.size())
        return false;
    const CTxOut& out = txPrev.vout[vin.prevout.n];
    return out.nValue == MASTERNODE_COLLATERAL && out.scriptPubKey == scriptPayee;
}
