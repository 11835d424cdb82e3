/*
 * Turns hex text into public keys and holds one verification key next to an optional signer pair.
 * Setters parse or decode into locals first and take the lock only to assign, so a rejected text
 * changes nothing. Sign and Check copy what they need under the lock and leave the signature work
 * to veilmixSigner. The two roles use separate keys: Sign tests its result against the signer's
 * own public key, while Check uses the configured one.
 */
#include "masternode/signedmessagekeeper.h"

#include "masternode/signer.h"
#include "util/strencodings.h"

namespace {

// The parser's result can be dropped because a failed parse leaves pubkey default-constructed,
// which is the invalid key. pszText must not be null, since a std::string is built from it.
CPubKey BuiltInKey(const char* pszText)
{
    CPubKey pubkey;
    std::string strError;
    (void)ParsePublicKeyText(pszText, pubkey, strError);
    return pubkey;
}

}  // namespace

bool ParsePublicKeyText(const std::string& strHex, CPubKey& pubkeyRet, std::string& strErrorRet)
{
    if (strHex.empty()) {
        pubkeyRet = CPubKey();
        return true;
    }
    const CPubKey pubkey(DecodeHex(strHex));
    // The length is checked against the text as well as the key: DecodeHex stops at the first
    // non-digit, and a key's first byte fixes its length whatever follows.
    if (!IsHexString(strHex) || (strHex.size() != 66 && strHex.size() != 130) ||
        !pubkey.IsValid() || pubkey.size() * 2 != strHex.size() || !pubkey.IsOnCurve()) {
        strErrorRet = "is not a public key in hex (66 or 130 hex digits)";
        return false;
    }
    pubkeyRet = pubkey;
    return true;
}

CSignedMessageKeeper::CSignedMessageKeeper(const char* pszBuiltInKeyText)
    : pubkeyCheck(BuiltInKey(pszBuiltInKeyText))
{
}

bool CSignedMessageKeeper::SetPublicKeyText(const std::string& strHex, std::string& strErrorRet)
{
    CPubKey pubkey;
    if (!ParsePublicKeyText(strHex, pubkey, strErrorRet))
        return false;
    LOCK(cs_messageKeys);
    pubkeyCheck = pubkey;
    return true;
}

bool CSignedMessageKeeper::SetSignerKey(const std::string& strSecret, std::string& strErrorRet)
{
    CSecretKey key;
    CPubKey pubkey;
    if (!veilmixSigner.SetKey(strSecret, strErrorRet, key, pubkey))
        return false;
    // Both halves change under one lock, so Sign cannot copy a private key together with another
    // pair's public key.
    LOCK(cs_messageKeys);
    keySigner = key;
    pubkeySigner = pubkey;
    return true;
}

CSignedMessageKeeper::SignResult CSignedMessageKeeper::Sign(const std::string& strMessage,
                                                            std::vector<unsigned char>& vchSigRet,
                                                            std::string& strErrorRet) const
{
    CSecretKey key;
    CPubKey pubkey;
    {
        LOCK(cs_messageKeys);
        key = keySigner;
        pubkey = pubkeySigner;
    }
    if (!key.IsValid())
        return SignResult::NO_KEY;
    if (!veilmixSigner.SignMessage(strMessage, strErrorRet, vchSigRet, key))
        return SignResult::SIGN_FAILED;
    // A key mismatch writes nothing to strErrorRet, so NOT_VERIFIED can come without a text;
    // vchSigRet is already filled by then.
    if (!veilmixSigner.VerifyMessage(pubkey, vchSigRet, strMessage, strErrorRet))
        return SignResult::NOT_VERIFIED;
    return SignResult::SIGNED;
}

bool CSignedMessageKeeper::Check(const std::vector<unsigned char>& vchSig,
                                 const std::string& strMessage) const
{
    const CPubKey pubkey = WITH_LOCK(cs_messageKeys, pubkeyCheck);
    std::string strError;
    return veilmixSigner.VerifyMessage(pubkey, vchSig, strMessage, strError);
}

void CSignedMessageKeeper::Reset(const char* pszBuiltInKeyText)
{
    const CPubKey pubkey = BuiltInKey(pszBuiltInKeyText);
    LOCK(cs_messageKeys);
    pubkeyCheck = pubkey;
    keySigner = CSecretKey();
    pubkeySigner = CPubKey();
}
