/*
 * Recognises a locking script by its shape, takes the keys or hashes out of it, and builds such
 * scripts from destinations or keys. MatchScriptTemplate is the core: it tests the script hash
 * shape, then walks the script beside each template in turn, and the data it collects feeds the
 * standardness check and the destination extractors. Those read the solutions by position, so the
 * order in which matching records them must not change. The only state kept between calls is the
 * constant template table.
 */
#include "script/standard.h"

#include "crypto/hash.h"

#include <stdexcept>
#include <utility>

CScriptID::CScriptID(const CScript& in) : uint160(Sha256Ripemd160(in.begin(), in.end())) {}

namespace {

// A list of pairs, not a map: its order decides which template is tried first, and one type may
// have several templates, as null data does.
typedef std::vector<std::pair<OutputScriptType, CScript>> TemplateTable;

// In matching order; the pay-to-script-hash shape is tested before any of them.
const TemplateTable& GetTemplates()
{
    static const TemplateTable templates = [] {
        TemplateTable t;
        t.emplace_back(OutputPubKey, CScript() << TemplatePubKey << OP_CHECKSIG);
        t.emplace_back(OutputPubKeyHash, CScript() << OP_DUP << OP_HASH160 << TemplatePubKeyHash
                                                   << OP_EQUALVERIFY << OP_CHECKSIG);
        t.emplace_back(OutputMultisig, CScript() << TemplateSmallInteger << TemplatePubKeys
                                                 << TemplateSmallInteger << OP_CHECKMULTISIG);
        t.emplace_back(OutputNullData, CScript() << OP_RETURN << TemplateSmallData);
        // A bare OP_RETURN needs an entry of its own, because MatchOneTemplate wants script and
        // template to end together and the entry above demands one more op.
        t.emplace_back(OutputNullData, CScript() << OP_RETURN);
        return t;
    }();
    return templates;
}

bool IsPubKeySized(const std::vector<unsigned char>& vch)
{
    return vch.size() >= 33 && vch.size() <= 120;
}

// Whether the script op fits the template op, recording what the template takes out.
bool MatchOp(ScriptOpcode opTemplate, const std::vector<unsigned char>& vchTemplate,
             ScriptOpcode opScript, const std::vector<unsigned char>& vchScript,
             ScriptSolutions& vSolutions)
{
    switch ((unsigned int)opTemplate) {
        case TemplatePubKey:
            if (!IsPubKeySized(vchScript))
                return false;
            vSolutions.push_back(vchScript);
            return true;
        case TemplatePubKeyHash:
            if (vchScript.size() != 20)
                return false;
            vSolutions.push_back(vchScript);
            return true;
        case TemplateSmallInteger:
            // OP_0 is tested apart because its value does not adjoin the range OP_1 to OP_16. The
            // number is recorded as one byte, so OP_3 gives an item holding just 3.
            if (opScript == OP_0 || (opScript >= OP_1 && opScript <= OP_16)) {
                vSolutions.push_back(std::vector<unsigned char>(
                    1, (unsigned char)CScript::DecodeSmallInt(opScript)));
                return true;
            }
            return false;
        case TemplateSmallData:
            return vchScript.size() <= MAX_NULL_DATA_PUSH;
        default:
            return opScript == opTemplate && vchScript == vchTemplate;
    }
}

bool MatchOneTemplate(const CScript& script, const CScript& tmpl, ScriptSolutions& vSolutions)
{
    CScript::const_iterator pc1 = script.begin();
    CScript::const_iterator pc2 = tmpl.begin();
    ScriptOpcode op1, op2;
    std::vector<unsigned char> vch1, vch2;
    while (true) {
        if (pc1 == script.end() && pc2 == tmpl.end())
            return true;
        if (!script.ReadNextOp(pc1, op1, vch1))
            return false;
        if (!tmpl.ReadNextOp(pc2, op2, vch2))
            return false;
        // TemplatePubKeys takes a run of keys, possibly none. The loop stops at the first op
        // without key-sized data, which in a multisig script is the key count; the template moves
        // on as well, so that op is then matched against TemplateSmallInteger.
        if (op2 == TemplatePubKeys) {
            while (IsPubKeySized(vch1)) {
                vSolutions.push_back(vch1);
                if (!script.ReadNextOp(pc1, op1, vch1))
                    break;
            }
            if (!tmpl.ReadNextOp(pc2, op2, vch2))
                return false;
        }
        if (!MatchOp(op2, vch2, op1, vch1, vSolutions))
            return false;
    }
}

}  // namespace

bool MatchScriptTemplate(const CScript& scriptPubKey, OutputScriptType& typeRet,
                         ScriptSolutions& vSolutionsRet)
{
    if (scriptPubKey.IsScriptHashOutput()) {
        typeRet = OutputScriptHash;
        // The script is OP_HASH160, a length byte, the 20 hash bytes and OP_EQUAL, so the hash
        // sits at offsets 2 to 21.
        vSolutionsRet.assign(
            1, std::vector<unsigned char>(scriptPubKey.begin() + 2, scriptPubKey.begin() + 22));
        return true;
    }

    for (const auto& entry : GetTemplates()) {
        // A template that fails can leave items behind: a script that starts with a key but has no
        // OP_CHECKSIG after it has already recorded the key.
        vSolutionsRet.clear();
        if (!MatchOneTemplate(scriptPubKey, entry.second, vSolutionsRet))
            continue;
        typeRet = entry.first;
        if (typeRet == OutputMultisig) {
            // The solutions are m, the keys, then n, so front and back are the two counts. A 2 of
            // 3 script gives five items, which fits n + 2; with only two keys present there are
            // four, and the script is refused.
            const unsigned int m = vSolutionsRet.front()[0];
            const unsigned int n = vSolutionsRet.back()[0];
            if (m < 1 || n < 1 || m > n)
                return false;
            return vSolutionsRet.size() == n + 2;
        }
        return true;
    }

    vSolutionsRet.clear();
    typeRet = OutputNonStandard;
    return false;
}

bool IsStandardOutputScript(const CScript& scriptPubKey, OutputScriptType& whichType)
{
    ScriptSolutions vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, whichType, vSolutions))
        return false;
    if (whichType == OutputMultisig) {
        const unsigned int m = vSolutions.front()[0];
        const unsigned int n = vSolutions.back()[0];
        // Narrower than the matcher, which accepts up to 16 keys: 2 of 3 passes, while 2 of 4
        // matches the template but is not standard.
        if (n < 1 || n > 3 || m < 1 || m > n)
            return false;
    }
    return whichType != OutputNonStandard;
}

// Relies on solutions that matched this very type, since item 0 is read without a size check. A
// public key is hashed to its id here, while the two hash types already hold the 20 bytes.
bool ExtractSolutionDestination(OutputScriptType type, const ScriptSolutions& vSolutions,
                                CTxDestination& addressRet)
{
    switch (type) {
        case OutputPubKey:
            addressRet = CPubKey(vSolutions[0]).GetKeyId();
            return true;
        case OutputPubKeyHash:
            addressRet = CKeyID(uint160(vSolutions[0]));
            return true;
        case OutputScriptHash:
            addressRet = CScriptID(uint160(vSolutions[0]));
            return true;
        default:
            return false;
    }
}

bool ExtractScriptDestination(const CScript& scriptPubKey, CTxDestination& addressRet)
{
    ScriptSolutions vSolutions;
    OutputScriptType whichType;
    return MatchScriptTemplate(scriptPubKey, whichType, vSolutions) &&
           ExtractSolutionDestination(whichType, vSolutions, addressRet);
}

bool ExtractScriptDestinations(const CScript& scriptPubKey, OutputScriptType& typeRet,
                               std::vector<CTxDestination>& addressRet, int& nRequiredRet)
{
    addressRet.clear();
    typeRet = OutputNonStandard;
    ScriptSolutions vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, typeRet, vSolutions))
        return false;
    if (typeRet == OutputNullData)
        return false;

    if (typeRet == OutputMultisig) {
        nRequiredRet = vSolutions.front()[0];
        // The first and last items are m and n, so only those between them are keys: indices 1 to
        // 3 for a 2 of 3 script.
        for (size_t i = 1; i + 1 < vSolutions.size(); ++i)
            addressRet.push_back(CPubKey(vSolutions[i]).GetKeyId());
        return true;
    }

    nRequiredRet = 1;
    CTxDestination address;
    if (!ExtractSolutionDestination(typeRet, vSolutions, address))
        return false;
    addressRet.push_back(address);
    return true;
}

namespace {

class CScriptForDestination : public boost::static_visitor<CScript>
{
public:
    CScript operator()(const CNoDestination&) const { return CScript(); }
    CScript operator()(const CKeyID& keyID) const
    {
        return CScript() << OP_DUP << OP_HASH160
                         << std::vector<unsigned char>(keyID.begin(), keyID.end()) << OP_EQUALVERIFY
                         << OP_CHECKSIG;
    }
    CScript operator()(const CScriptID& scriptID) const
    {
        return CScript() << OP_HASH160
                         << std::vector<unsigned char>(scriptID.begin(), scriptID.end())
                         << OP_EQUAL;
    }
    CScript operator()(const CStealthAddress&) const { return CScript(); }
};

}  // namespace

CScript BuildScriptForDestination(const CTxDestination& dest)
{
    return boost::apply_visitor(CScriptForDestination(), dest);
}

CScript& PushPubKey(CScript& script, const CPubKey& key)
{
    const unsigned int len = key.size();
    // A length up to 75 is itself the opcode that pushes that many bytes, so 33 or 65 needs no
    // separate push opcode. Length 0 is OP_0, an empty push.
    script.push_back(static_cast<unsigned char>(len));
    script.insert(script.end(), key.begin(), key.begin() + len);
    return script;
}

void SetPayToDestination(CScript& script, const CTxDestination& dest)
{
    script = BuildScriptForDestination(dest);
}

bool SetMultisigScript(CScript& script, int nRequired, const std::vector<CPubKey>& keys)
{
    // Both counts are checked before the clear, so a refusal leaves the script as it was and
    // EncodeSmallInt below gets only 0 to 16.
    if (nRequired < 0 || nRequired > MAX_MULTISIG_KEYS || keys.size() > (size_t)MAX_MULTISIG_KEYS)
        return false;
    script.clear();
    script << CScript::EncodeSmallInt(nRequired);
    for (const CPubKey& key : keys)
        script << key;
    script << CScript::EncodeSmallInt((int)keys.size()) << OP_CHECKMULTISIG;
    return true;
}

CScript BuildMultisigScript(int nRequired, const std::vector<CPubKey>& keys)
{
    CScript script;
    if (!SetMultisigScript(script, nRequired, keys))
        throw std::invalid_argument(
            "a multisig script holds at most 16 keys and 16 required signatures");
    return script;
}
