/*
 * Builds the JSON members that describe a key or script destination, looking the key or redeem
 * script up in the key store. nOwnership decides how much is told: a key needs 2 before its public
 * key is shown, a script anything but 0.
 */
#include "rpc/rpcaddressdesc.h"

#include "chain/base58check.h"
#include "key/pubkey.h"
#include "script/keystore.h"
#include "util/strencodings.h"

#include <vector>

CJsonValue AddressDescriptionVisitor::operator()(const CKeyID& keyID) const
{
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("isscript", false);
    if (nOwnership == 2) {
        CPubKey vchPubKey;
        (void)keystore.LookupPubKey(keyID, vchPubKey);
        // The look-up's result is ignored because the key itself is tested: without a valid one
        // the members are still present, as an empty string and false.
        obj.push_back("pubkey", vchPubKey.IsValid() ? EncodeHex(vchPubKey.begin(), vchPubKey.end())
                                                    : std::string());
        obj.push_back("iscompressed", vchPubKey.IsValid() && vchPubKey.IsCompressed());
    }
    return obj;
}

CJsonValue AddressDescriptionVisitor::operator()(const CScriptID& scriptID) const
{
    CJsonValue obj = CJsonValue::EmptyObject();
    obj.push_back("isscript", true);
    if (nOwnership == 0)
        return obj;
    CScript subscript;
    (void)keystore.LookupRedeemScript(scriptID, subscript);
    OutputScriptType type = OutputNonStandard;
    std::vector<CTxDestination> vAddresses;
    int nRequired = 0;
    (void)ExtractScriptDestinations(subscript, type, vAddresses, nRequired);
    const char* pszType = GetOutputTypeName(type);
    obj.push_back("script", pszType ? pszType : "nonstandard");
    obj.push_back("hex", EncodeHex(subscript.begin(), subscript.end()));
    CJsonValue addresses = CJsonValue::EmptyArray();
    for (const CTxDestination& dest : vAddresses)
        addresses.push_back(CBase58Address(dest).ToString());
    obj.push_back("addresses", std::move(addresses));
    // Only a multisig script has a count of required signatures to report.
    if (type == OutputMultisig)
        obj.push_back("sigsrequired", nRequired);
    return obj;
}
