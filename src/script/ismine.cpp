/*
 * Sorts a script into a standard template, then asks the key store about the keys or redeem script
 * found in it. The ownership test and the key collector both descend through held redeem scripts,
 * but they judge multisig differently: ownership needs the whole key set, while the collector
 * takes whichever keys are held. The watch-only set is consulted only after the spendable test
 * fails, so a script that passes both is reported as spendable.
 */
#include "script/ismine.h"

unsigned int CountHeldKeys(const std::vector<std::vector<unsigned char>>& pubkeys,
                           const CKeyStore& keystore)
{
    unsigned int nResult = 0;
    for (const auto& pubkey : pubkeys) {
        // A key listed twice counts twice, which keeps the total comparable with the size of the
        // list.
        if (keystore.HasKey(CPubKey(pubkey).GetKeyId()))
            ++nResult;
    }
    return nResult;
}

namespace {

bool IsSpendable(const CKeyStore& keystore, const CScript& scriptPubKey)
{
    ScriptSolutions vSolutions;
    OutputScriptType whichType;
    if (!MatchScriptTemplate(scriptPubKey, whichType, vSolutions))
        return false;

    // The first and last solutions are not keys, so a 2-of-3 script gives five entries and the
    // middle three are checked. Holding two of those three is not enough here.
    if (whichType == OutputMultisig) {
        const std::vector<std::vector<unsigned char>> keys(vSolutions.begin() + 1,
                                                           vSolutions.end() - 1);
        return CountHeldKeys(keys, keystore) == keys.size();
    }
    CTxDestination dest;
    if (!ExtractSolutionDestination(whichType, vSolutions, dest))
        return false;
    if (const CKeyID* keyId = boost::get<CKeyID>(&dest))
        return keystore.HasKey(*keyId);
    // A redeem script never holds its own hash, so the recursion ends.
    CScript subscript;
    // This form of boost::get throws if dest holds another type, so any further destination kind
    // needs its own branch before this point.
    return keystore.LookupRedeemScript(boost::get<CScriptID>(dest), subscript) &&
           IsSpendable(keystore, subscript);
}

}  // namespace

KeyOwnership GetScriptOwnership(const CKeyStore& keystore, const CScript& scriptPubKey)
{
    if (IsSpendable(keystore, scriptPubKey))
        return OwnershipSpendable;
    if (keystore.HasWatchScript(scriptPubKey))
        return OwnershipWatchOnly;
    return OwnershipNone;
}

KeyOwnership GetDestinationOwnership(const CKeyStore& keystore, const CTxDestination& dest)
{
    return GetScriptOwnership(keystore, BuildScriptForDestination(dest));
}

namespace {

class CKeyIdCollector : public boost::static_visitor<void>
{
public:
    CKeyIdCollector(const CKeyStore& keystoreIn, std::vector<CKeyID>& vKeysIn)
        : keystore(keystoreIn), vKeys(vKeysIn)
    {
    }

    // Recurses through the CScriptID overload. A script without extractable destinations adds
    // nothing, and nRequired is ignored: one held key of a 2-of-3 is still appended.
    void Process(const CScript& script)
    {
        OutputScriptType type;
        std::vector<CTxDestination> vDest;
        int nRequired;
        if (!ExtractScriptDestinations(script, type, vDest, nRequired))
            return;
        for (const CTxDestination& dest : vDest)
            boost::apply_visitor(*this, dest);
    }

    void operator()(const CKeyID& keyId)
    {
        if (keystore.HasKey(keyId))
            vKeys.push_back(keyId);
    }
    void operator()(const CScriptID& scriptId)
    {
        CScript script;
        if (keystore.LookupRedeemScript(scriptId, script))
            Process(script);
    }
    // The visitor must accept each type the destination variant can hold, so these empty overloads
    // are needed to compile.
    void operator()(const CNoDestination&) {}
    void operator()(const CStealthAddress&) {}

private:
    const CKeyStore& keystore;
    std::vector<CKeyID>& vKeys;
};

}  // namespace

void CollectScriptKeyIds(const CKeyStore& keystore, const CScript& scriptPubKey,
                         std::vector<CKeyID>& vKeys)
{
    CKeyIdCollector(keystore, vKeys).Process(scriptPubKey);
}
