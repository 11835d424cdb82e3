// Locking scripts from arbitrary bytes through the template matcher, standardness, destination
// extraction, sig-op counts and the text form, and pushed items through the canonical-encoding
// tests. The matcher agrees with the exact-shape tests, a destination's standard script leads back
// to it, and a canonical signature is one the library's strict reader takes.
#include <cstdint>
#include <vector>

#include <secp256k1.h>

#include "fuzz_check.h"
#include "primitives/script.h"
#include "script/sigencoding.h"
#include "script/standard.h"

namespace {

// Takes one pushed item exactly as the script carries it, so signature and key bytes of any length
// or shape reach the encoding tests.
void CheckPushedItem(const std::vector<unsigned char>& item)
{
    if (CheckCanonicalSignature(item, false)) {
        secp256k1_ecdsa_signature sig;
        // The parser gets the whole item, with no trailing byte held back for a hash type. Parsing
        // needs no precomputed tables, so the static context is enough.
        FUZZ_CHECK(secp256k1_ecdsa_signature_parse_der(secp256k1_context_static, &sig, item.data(),
                                                       item.size()) == 1);
    }
    if (CheckCanonicalPublicKey(item))
        FUZZ_CHECK(CPubKey(item).IsValid() && CPubKey(item).size() == item.size());
    (void)CheckCanonicalLowSSignature(item);
    (void)CheckDefinedHashType(item);
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CScript script(data, data + size);
    OutputScriptType type = OutputNonStandard;
    ScriptSolutions solutions;
    const bool fMatched = MatchScriptTemplate(script, type, solutions);
    // A failed match may still leave the multisig type set; with the non-standard type, no
    // solutions may be left behind.
    if (!fMatched)
        FUZZ_CHECK(type == OutputMultisig || (type == OutputNonStandard && solutions.empty()));
    if (script.IsKeyHashOutput())
        FUZZ_CHECK(fMatched && type == OutputPubKeyHash);
    if (script.IsScriptHashOutput())
        FUZZ_CHECK(fMatched && type == OutputScriptHash);

    OutputScriptType standardType = OutputNonStandard;
    if (IsStandardOutputScript(script, standardType))
        FUZZ_CHECK(fMatched && standardType == type);

    CTxDestination dest;
    if (ExtractScriptDestination(script, dest)) {
        FUZZ_CHECK(type == OutputPubKey || type == OutputPubKeyHash || type == OutputScriptHash);
        const CScript built = BuildScriptForDestination(dest);
        CTxDestination back;
        FUZZ_CHECK(ExtractScriptDestination(built, back) && back == dest);
        // A bare public key script is exempt because its destination may rebuild into another
        // script form; the check above still requires that form to give the same destination.
        if (type != OutputPubKey)
            FUZZ_CHECK(built == script);
    }
    std::vector<CTxDestination> vDest;
    int nRequired = 0;
    OutputScriptType typeAll = OutputNonStandard;
    if (ExtractScriptDestinations(script, typeAll, vDest, nRequired)) {
        // The required count must lie between 1 and the number of destinations, so an empty list
        // is never reported as success.
        FUZZ_CHECK(!vDest.empty() && nRequired >= 1);
        FUZZ_CHECK(nRequired <= static_cast<int>(vDest.size()));
    }

    (void)ExpectedScriptSigArgCount(type, solutions);
    (void)GetOutputTypeName(type);
    FUZZ_CHECK(script.CountSigOps(true) <= script.CountSigOps(false));
    (void)script.CountP2SHSigOps(script);
    (void)script.HasOnlyPushes();
    (void)script.HasMinimalPushes();
    (void)script.ToString();

    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> item;
    int nOps = 0;
    // The counter rises only after a successful read, so at most 64 items are checked; a 65th may
    // be read but is dropped.
    while (script.ReadNextOp(pc, opcode, item) && nOps++ < 64)
        CheckPushedItem(item);

    if (size > 2) {
        CScript reduced = script;
        // The pattern is the script's own first 1 to 3 bytes: a first byte of 5 gives 1 + 5 % 3 =
        // 3. The size test above keeps this within the input.
        const CScript sub(data, data + 1 + data[0] % 3);
        const size_t nBefore = reduced.size();
        const int nRemoved = reduced.RemoveSubScript(sub);
        // The sign is tested first because the product is unsigned. Removing a 2-byte pattern 3
        // times from 10 bytes must leave 4.
        FUZZ_CHECK(nRemoved >= 0 && nBefore - reduced.size() == nRemoved * sub.size());
    }
    return 0;
}
