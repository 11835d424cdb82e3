/*
 * Builds unlocking scripts from the keys in a store and combines two partial ones for the same
 * input. Signing matches the output script to a template, pushes what the template needs and, for
 * a script-hash output, runs a second pass over the redeem script before verifying the result.
 * Merging evaluates both unlocking scripts to stacks and picks or recombines their items by the
 * same templates. Partial multisig results link the two halves: signing leaves them in the input
 * even when it reports failure, and merging completes them.
 */
#include "script/sign.h"

#include "key/key.h"
#include "key/pubkey.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/keystore.h"
#include "script/sigcheck.h"
#include "script/sighash.h"
#include "script/verify.h"

#include <cassert>
#include <set>
#include <vector>

namespace {

// The matcher's type and solutions, or nonstandard with none when the script fits no template
// (a multisig script with impossible counts included).
void MatchOrNonStandard(const CScript& script, OutputScriptType& type, ScriptSolutions& solutions)
{
    // Both outputs are overwritten on a mismatch, so nothing a failed match left in them reaches
    // the merge.
    if (!MatchScriptTemplate(script, type, solutions)) {
        type = OutputNonStandard;
        solutions.clear();
    }
}

CScript MergeMultisigStacks(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                            const ScriptSolutions& vSolutions, const ScriptStack& sigs1,
                            const ScriptStack& sigs2)
{
    // Distinct signatures in byte order.
    std::set<std::vector<unsigned char>> allsigs;
    // Empty items are the leading dummy and the placeholders of missing signatures. The set also
    // collapses a signature present in both stacks.
    for (const auto& sig : sigs1)
        if (!sig.empty())
            allsigs.insert(sig);
    for (const auto& sig : sigs2)
        if (!sig.empty())
            allsigs.insert(sig);

    // A matched multisig script has m, at least one key, and n.
    assert(vSolutions.size() > 2);
    // The solutions are m, the keys, then n: for 2-of-3 there are five items, so nPubKeys is 3 and
    // key i sits at index i + 1.
    const unsigned int nSigsRequired = vSolutions.front()[0];
    const size_t nPubKeys = vSolutions.size() - 2;

    // Each signature goes to the first key, not yet signed for, that it verifies under.
    std::vector<const std::vector<unsigned char>*> keySig(nPubKeys, nullptr);
    for (const auto& sig : allsigs) {
        for (size_t i = 0; i < nPubKeys; ++i) {
            if (keySig[i] != nullptr)
                continue;
            // Hash type 0 makes each signature use its own last byte, so parties may have signed
            // with different types. A signature that fits no free key is dropped. The stored
            // pointers stay valid because allsigs no longer changes.
            if (CheckSignatureForTx(sig, vSolutions[i + 1], scriptPubKey, txTo, nIn, 0, 0)) {
                keySig[i] = &sig;
                break;
            }
        }
    }

    // OP_CHECKMULTISIG pops one item more than it uses; the leading OP_0 supplies it.
    CScript result;
    result << OP_0;
    unsigned int nSigsHave = 0;
    // Signatures must follow the order of the keys, as OP_CHECKMULTISIG walks both lists in one
    // direction. In a 2-of-3 with signatures for keys 3 and 1, the result is OP_0, signature 1,
    // signature 3.
    for (size_t i = 0; i < nPubKeys && nSigsHave < nSigsRequired; ++i) {
        if (keySig[i] != nullptr) {
            result << *keySig[i];
            ++nSigsHave;
        }
    }
    // Placeholders for the missing ones keep the unlocking script's shape.
    for (; nSigsHave < nSigsRequired; ++nSigsHave)
        result << OP_0;
    return result;
}

}  // namespace

bool SignWithKeyId(const CKeyID& address, const CKeyStore& keystore, const uint256& hash,
                   int nHashType, CScript& scriptSigRet)
{
    CSecretKey key;
    // Both failures return before scriptSigRet is touched, which lets SignMultisigKeys skip a key
    // and go on.
    if (!keystore.LookupKey(address, key))
        return false;
    std::vector<unsigned char> vchSig;
    if (!key.Sign(hash, vchSig, 1))
        return false;
    vchSig.push_back(static_cast<unsigned char>(nHashType));
    scriptSigRet << vchSig;
    return true;
}

bool SignMultisigKeys(const ScriptSolutions& multisigdata, const CKeyStore& keystore,
                      const uint256& hash, int nHashType, CScript& scriptSigRet)
{
    assert(multisigdata.size() > 1 && !multisigdata.front().empty());
    const int nRequired = multisigdata.front()[0];
    int nSigned = 0;
    // The last solution is n, not a key, so the loop stops before it. It also stops at m
    // signatures, since a surplus one would be left on the stack and shift what OP_CHECKMULTISIG
    // reads.
    for (size_t i = 1; i + 1 < multisigdata.size() && nSigned < nRequired; ++i) {
        const CKeyID keyID = CPubKey(multisigdata[i]).GetKeyId();
        if (SignWithKeyId(keyID, keystore, hash, nHashType, scriptSigRet))
            ++nSigned;
    }
    return nSigned == nRequired;
}

bool ProduceScriptSig(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash,
                      int nHashType, CScript& scriptSigRet, OutputScriptType& whichTypeRet)
{
    // Earlier content is discarded, so scriptPubKey must not be the same object as scriptSigRet.
    scriptSigRet.clear();

    ScriptSolutions vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, whichTypeRet, vSolutions))
        return false;

    switch (whichTypeRet) {
        case OutputPubKey:
            return SignWithKeyId(CPubKey(vSolutions[0]).GetKeyId(), keystore, hash, nHashType,
                                 scriptSigRet);
        case OutputPubKeyHash: {
            // The output holds only the key's hash, so the unlocking script must supply the public
            // key after the signature.
            const CKeyID keyID{uint160(vSolutions[0])};
            if (!SignWithKeyId(keyID, keystore, hash, nHashType, scriptSigRet))
                return false;
            // A key the store cannot show stays invalid and is pushed as the single byte 0x00; the
            // final verification then refuses the input.
            CPubKey vch;
            (void)keystore.LookupPubKey(keyID, vch);
            scriptSigRet << vch;
            return true;
        }
        case OutputScriptHash:
            // Nothing is signed here: the hash passed in covers the output script, while the
            // signatures must cover the redeem script.
            return keystore.LookupRedeemScript(CScriptID(uint160(vSolutions[0])), scriptSigRet);
        case OutputMultisig:
            // The dummy goes in before any signature, so a failed multisig still leaves a script
            // that can be merged.
            scriptSigRet << OP_0;
            return SignMultisigKeys(vSolutions, keystore, hash, nHashType, scriptSigRet);
        case OutputNonStandard:
        case OutputNullData:
            break;
    }
    return false;
}

bool SignTransactionInput(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo,
                          unsigned int nIn, int nHashType)
{
    assert(nIn < txTo.vin.size());
    CTxIn& txin = txTo.vin[nIn];

    // An index past the inputs or SINGLE past the outputs gives the value one, which is signed
    // like any other hash: peers check it the same way.
    const uint256 hash = SignatureHash(fromPubKey, txTo, nIn, nHashType);

    OutputScriptType whichType;
    // A partly signed multisig input leaves here with false and its signatures in txin.scriptSig,
    // without reaching the final verification.
    if (!ProduceScriptSig(keystore, fromPubKey, hash, nHashType, txin.scriptSig, whichType))
        return false;

    if (whichType == OutputScriptHash) {
        // The unlocking script holds the redeem script: sign for it as the script code.
        const CScript subscript = txin.scriptSig;
        // The copy in subscript is needed because the second ProduceScriptSig clears
        // txin.scriptSig while still reading the script it signs for. The hash itself does not
        // depend on txin.scriptSig: SignatureHash writes the script code or an empty script in its
        // place.
        const uint256 hash2 = SignatureHash(subscript, txTo, nIn, nHashType);
        OutputScriptType subType;
        // A redeem script that is itself a script-hash output counts as unsolved, as there is no
        // third pass.
        const bool fSolved =
            ProduceScriptSig(keystore, subscript, hash2, nHashType, txin.scriptSig, subType) &&
            subType != OutputScriptHash;
        // The redeem script is pushed as one item, last, and before the failure return, so that a
        // partial result still carries what MergeSignatureStacks looks for at the back.
        txin.scriptSig << std::vector<unsigned char>(subscript.begin(), subscript.end());
        if (!fSolved)
            return false;
    }

    return VerifyScriptWithChecker(txin.scriptSig, fromPubKey, SIGNING_VERIFY_FLAGS,
                                   SignatureChecker(&txTo, nIn));
}

bool SignTransactionInputFromPrevTx(const CKeyStore& keystore, const CTransaction& txFrom,
                                    CTransaction& txTo, unsigned int nIn, int nHashType)
{
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    assert(txin.prevout.n < txFrom.vout.size());
    const CTxOut& txout = txFrom.vout[txin.prevout.n];
    return SignTransactionInput(keystore, txout.scriptPubKey, txTo, nIn, nHashType);
}

CScript ScriptFromStackItems(const ScriptStack& values)
{
    CScript result;
    for (const auto& v : values)
        result << v;
    return result;
}

// The stacks are taken by value because the script-hash case removes their last items before
// recursing.
CScript MergeSignatureStacks(const CScript& scriptPubKey, const CTransaction& txTo,
                             unsigned int nIn, OutputScriptType txType,
                             const ScriptSolutions& vSolutions, ScriptStack sigs1,
                             ScriptStack sigs2)
{
    switch (txType) {
        case OutputNonStandard:
        case OutputNullData:
            // Without a known template, the longer stack counts as more complete; a tie keeps the
            // first.
            return ScriptFromStackItems(sigs1.size() >= sigs2.size() ? sigs1 : sigs2);
        case OutputPubKey:
        case OutputPubKeyHash:
            // The first item is the signature; if it is absent or empty, the second stack is used,
            // whatever it holds.
            if (sigs1.empty() || sigs1[0].empty())
                return ScriptFromStackItems(sigs2);
            return ScriptFromStackItems(sigs1);
        case OutputScriptHash: {
            if (sigs1.empty() || sigs1.back().empty())
                return ScriptFromStackItems(sigs2);
            if (sigs2.empty() || sigs2.back().empty())
                return ScriptFromStackItems(sigs1);
            // Both carry a redeem script: merge what comes before it by the redeem script's type.
            const std::vector<unsigned char> spk = sigs1.back();
            const CScript pubKey2(spk.begin(), spk.end());
            OutputScriptType txType2;
            ScriptSolutions vSolutions2;
            MatchOrNonStandard(pubKey2, txType2, vSolutions2);
            sigs1.pop_back();
            sigs2.pop_back();
            // The redeem script takes the place of the output script, so multisig signatures are
            // checked against the hash they were made over. Each level removes an item from both
            // stacks, and an empty stack ends the recursion.
            CScript result = MergeSignatureStacks(pubKey2, txTo, nIn, txType2, vSolutions2,
                                                  std::move(sigs1), std::move(sigs2));
            // Put back last, where a script-hash output expects the redeem script.
            result << spk;
            return result;
        }
        case OutputMultisig:
            return MergeMultisigStacks(scriptPubKey, txTo, nIn, vSolutions, sigs1, sigs2);
    }
    return CScript();
}

CScript MergeInputSignatures(const CScript& scriptPubKey, const CTransaction& txTo,
                             unsigned int nIn, const CScript& scriptSig1, const CScript& scriptSig2)
{
    OutputScriptType txType;
    ScriptSolutions vSolutions;
    MatchOrNonStandard(scriptPubKey, txType, vSolutions);

    // Only the pushes matter; a script that fails to evaluate keeps what it pushed before.
    const CTransaction txEmpty;
    // The empty transaction suffices because pushing data does not consult it; the real txTo is
    // used later, when multisig signatures are matched to keys.
    ScriptStack stack1;
    (void)ExecuteScript(stack1, scriptSig1, txEmpty, 0, CHECK_NONE, 0);
    ScriptStack stack2;
    (void)ExecuteScript(stack2, scriptSig2, txEmpty, 0, CHECK_NONE, 0);

    return MergeSignatureStacks(scriptPubKey, txTo, nIn, txType, vSolutions, std::move(stack1),
                                std::move(stack2));
}
