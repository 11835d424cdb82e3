// CVeilMixSigner: signs and checks the texts of masternode messages (announcements, pings, votes,
// payment votes, sporks, mixing queues and locks) with compact recoverable signatures over the
// signed-message digest, and tests that a collateral input pays a key. Stateless: any thread may
// call it at any time; IsVinPaidToPubKey takes cs_main inside the transaction look-up.
#pragma once

#include <string>
#include <vector>

#include "key/key.h"
#include "key/pubkey.h"
#include "primitives/transaction.h"

class CVeilMixSigner
{
public:
    // Decodes a base58 private key of this network into key and pubkey. False with
    // "Invalid private key." (translated) in strErrorRet; the outputs then stay untouched.
    [[nodiscard]] bool SetKey(const std::string& strSecret, std::string& strErrorRet,
                              CSecretKey& keyRet, CPubKey& pubkeyRet) const;
    // The 65-byte compact signature of the message's digest. False with "Signing failed."
    [[nodiscard]] bool SignMessage(const std::string& strMessage, std::string& strErrorRet,
                                   std::vector<unsigned char>& vchSigRet,
                                   const CSecretKey& key) const;
    // True when the key recovered from the signature has the key id of pubkey. A signature no
    // key can be recovered from sets "Error recovering public key."; a mismatch sets nothing.
    [[nodiscard]] bool VerifyMessage(CPubKey pubkey, const std::vector<unsigned char>& vchSig,
                                     const std::string& strMessage, std::string& strErrorRet) const;
    // The output the input spends is exactly the collateral (MASTERNODE_COLLATERAL) paid to the
    // key's pay-to-key-hash script. Only that output counts, so one collateral backs one
    // masternode.
    [[nodiscard]] bool IsVinPaidToPubKey(const CTxIn& vin, const CPubKey& pubkey) const;
};

extern const CVeilMixSigner veilmixSigner;
