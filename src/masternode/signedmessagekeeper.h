// CSignedMessageKeeper: the keys of one kind of network-signed message (sporks, payment winner
// votes): the public key received messages must verify against, and the signer's private key
// with its public key once start-up gave one; and the parser of a public key's hex text. Its own
// leaf lock cs_messageKeys guards the keys; signing and checking copy them out and run outside
// it, so any thread may call it holding any other lock.
#pragma once

#include <string>
#include <vector>

#include "key/key.h"
#include "key/pubkey.h"
#include "util/sync.h"

// A public key as 66 (compressed) or 130 (uncompressed) hex digits of a point on the curve, or
// the empty text: the invalid key, which nothing verifies against. False with a message (and
// pubkeyRet untouched) for any other text.
[[nodiscard]] bool ParsePublicKeyText(const std::string& strHex, CPubKey& pubkeyRet,
                                      std::string& strErrorRet);

class CSignedMessageKeeper
{
public:
    // Checks against the built-in key text (an unparsable one checks nothing); no signer.
    explicit CSignedMessageKeeper(const char* pszBuiltInKeyText);

    // The key messages must verify against, as ParsePublicKeyText reads it; false with its
    // message when the text is no key (the key is left as it was).
    [[nodiscard]] bool SetPublicKeyText(const std::string& strHex, std::string& strErrorRet)
        LOCKS_EXCLUDED(cs_messageKeys);
    // Decodes a base58 private key of this network once, into locked memory. False with the
    // signer's text when it is no key; the keys are then left as they were.
    [[nodiscard]] bool SetSignerKey(const std::string& strSecret, std::string& strErrorRet)
        LOCKS_EXCLUDED(cs_messageKeys);

    enum class SignResult
    {
        SIGNED,
        NO_KEY,        // no signer key was given
        SIGN_FAILED,   // strErrorRet says why
        NOT_VERIFIED,  // the signature does not verify against the signer's own public key
    };
    // Signs the text with the signer's key and checks the signature against its public key.
    [[nodiscard]] SignResult Sign(const std::string& strMessage,
                                  std::vector<unsigned char>& vchSigRet,
                                  std::string& strErrorRet) const LOCKS_EXCLUDED(cs_messageKeys);
    // The signature of the text verifies against the public key.
    [[nodiscard]] bool Check(const std::vector<unsigned char>& vchSig,
                             const std::string& strMessage) const LOCKS_EXCLUDED(cs_messageKeys);

    // Back to the built-in key with no signer (tests, between cases).
    void Reset(const char* pszBuiltInKeyText) LOCKS_EXCLUDED(cs_messageKeys);

private:
    mutable CMutex cs_messageKeys;
    CPubKey pubkeyCheck GUARDED_BY(cs_messageKeys);
    CSecretKey keySigner GUARDED_BY(cs_messageKeys);
    CPubKey pubkeySigner GUARDED_BY(cs_messageKeys);
};
