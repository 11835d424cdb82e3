/*
 * Runs the scripts that decide whether an input may spend an output. The unlocking script runs
 * first and its stack is handed to the locking script; for a script hash output the redeem script
 * then runs on a copy of the stack saved between the two. One route takes the caller's checker and
 * reports an error code, the other goes through ExecuteScript with the transaction and gives only
 * true or false.
 */
#include "script/verify.h"

#include <cassert>

#include "primitives/transaction.h"
#include "script/interpreter.h"

namespace {

bool FinalStackIsTrue(const ScriptStack& stack)
{
    return !stack.empty() && ScriptValueIsTrue(stack.back());
}

}  // namespace

bool VerifyScriptWithChecker(const CScript& scriptSig, const CScript& scriptPubKey, uint32_t flags,
                             const BaseSignatureChecker& checker, ScriptErrorCode* serror)
{
    ScriptErrorCode err = SCRIPT_ERR_UNKNOWN_ERROR;
    // The lambda makes each return inside it pass through the one place that hands err to a caller
    // who asked for it.
    const bool fResult = [&]() {
        if ((flags & CHECK_PUSH_ONLY_UNLOCKING) && !scriptSig.HasOnlyPushes()) {
            err = SCRIPT_ERR_SIG_PUSHONLY;
            return false;
        }
        ScriptStack stack;
        if (!InterpretScript(stack, scriptSig, flags, checker, &err)) {
            return false;
        }
        ScriptStack stackCopy;
        if (flags & CHECK_P2SH) {
            // The locking script consumes stack items, so the copy must be taken before it runs.
            // If the unlocking script pushed a signature and a redeem script, the copy holds both,
            // and the redeem script later runs with the signature alone.
            stackCopy = stack;
        }
        if (!InterpretScript(stack, scriptPubKey, flags, checker, &err)) {
            return false;
        }
        if (!FinalStackIsTrue(stack)) {
            err = SCRIPT_ERR_EVAL_FALSE;
            return false;
        }
        if ((flags & CHECK_P2SH) && scriptPubKey.IsScriptHashOutput()) {
            if (!scriptSig.HasOnlyPushes()) {
                err = SCRIPT_ERR_SIG_PUSHONLY;
                return false;
            }
            // The locking script's OP_HASH160 needed an item, so the copy holds one.
            assert(!stackCopy.empty());
            const std::vector<unsigned char>& vchRedeem = stackCopy.back();
            // vchRedeem refers into stackCopy, so the script must be built from it before popstack
            // removes that item.
            const CScript redeemScript(vchRedeem.begin(), vchRedeem.end());
            popstack(stackCopy);
            if (!InterpretScript(stackCopy, redeemScript, flags, checker, &err)) {
                return false;
            }
            if (!FinalStackIsTrue(stackCopy)) {
                err = SCRIPT_ERR_EVAL_FALSE;
                return false;
            }
        }
        err = SCRIPT_ERR_OK;
        return true;
    }();
    if (serror) {
        *serror = err;
    }
    return fResult;
}

bool VerifyScriptForTx(const CScript& scriptSig, const CScript& scriptPubKey,
                       const CTransaction& txTo, uint32_t nIn, uint32_t flags, int32_t nHashType)
{
    ScriptStack stack;
    if (!ExecuteScript(stack, scriptSig, txTo, nIn, flags, nHashType)) {
        return false;
    }
    ScriptStack stackCopy = stack;
    if (!ExecuteScript(stack, scriptPubKey, txTo, nIn, flags, nHashType)) {
        return false;
    }
    if (!FinalStackIsTrue(stack)) {
        return false;
    }
    // A true result so far shows only that the redeem script has the right hash; the conditions
    // written in it still have to be run.
    if (scriptPubKey.IsScriptHashOutput()) {
        if (!scriptSig.HasOnlyPushes()) {
            return false;
        }
        // Cannot be empty here (the locking script hashed an item); no assertion on this path.
        if (stackCopy.empty()) {
            return false;
        }
        const std::vector<unsigned char>& vchRedeem = stackCopy.back();
        const CScript redeemScript(vchRedeem.begin(), vchRedeem.end());
        popstack(stackCopy);
        if (!ExecuteScript(stackCopy, redeemScript, txTo, nIn, flags, nHashType)) {
            return false;
        }
        return FinalStackIsTrue(stackCopy);
    }
    return true;
}

bool VerifyInputAgainstPrevTx(const CTransaction& txFrom, const CTransaction& txTo, uint32_t nIn,
                              uint32_t flags, int32_t nHashType)
{
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    // This bound must be checked before the output is indexed in the call below.
    if (txin.prevout.n >= txFrom.vout.size()) {
        return false;
    }
    if (txin.prevout.hash != txFrom.GetHash()) {
        return false;
    }
    return VerifyScriptForTx(txin.scriptSig, txFrom.vout[txin.prevout.n].scriptPubKey, txTo, nIn,
                             flags, nHashType);
}
