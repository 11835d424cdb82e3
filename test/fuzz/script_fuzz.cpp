// Arbitrary scripts through both interpreters and both verifications. Input: 4 bytes of flags
// (little-endian), 2 bytes giving where the rest splits into an unlocking and a locking script,
// then the script bytes. Beyond not crashing or hanging, the interpreters must agree wherever
// their deliberate differences cannot show: no signature op and no minimal-push rule.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_check.h"
#include "key/ecc.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/sigcheck.h"
#include "script/verify.h"

namespace {

const CTransaction& FuzzTx()
{
    static const CTransaction tx = [] {
        CTransaction t;
        t.nTime = 1700000000;
        t.vin.emplace_back(uint256(), 0);
        t.vout.emplace_back(1000, CScript() << OP_1);
        return t;
    }();
    return tx;
}

bool HasSignatureOp(const CScript& script)
{
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    while (script.ReadNextOp(pc, opcode)) {
        if (opcode >= OP_CHECKSIG && opcode <= OP_CHECKMULTISIGVERIFY) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The canonical-encoding tests log every refusal: the set-up keeps that out of memory and the
// terminal.
FUZZ_SETUP(static VerifyContextHandle verifyContext)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) {
        return 0;
    }
    const uint32_t flags = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    const size_t rest = size - 6;
    const size_t split = (data[4] | data[5] << 8) % (rest + 1);
    const CScript scriptSig(data + 6, data + 6 + split);
    const CScript scriptPubKey(data + 6 + split, data + size);
    const CScript whole(data + 6, data + size);

    const CTransaction& tx = FuzzTx();
    const SignatureChecker checker(&tx, 0);
    ScriptStack stackI, stackE;
    ScriptErrorCode err = SCRIPT_ERR_OK;
    const bool fI = InterpretScript(stackI, whole, flags, checker, &err);
    const bool fE = ExecuteScript(stackE, whole, tx, 0, flags, 0);
    if (fI != (err == SCRIPT_ERR_OK) || err > SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS ||
        err == SCRIPT_ERR_SIG_HIGH_S || err == SCRIPT_ERR_EVAL_FALSE ||
        err == SCRIPT_ERR_SIG_PUSHONLY) {
        std::abort();
    }
    if (!(flags & CHECK_MINIMAL_DATA) && !HasSignatureOp(whole)) {
        if (fI != fE || stackI != stackE) {
            std::abort();
        }
    }

    (void)VerifyScriptWithChecker(scriptSig, scriptPubKey, flags, checker, &err);
    (void)VerifyScriptForTx(scriptSig, scriptPubKey, tx, 0, flags, 0);
    return 0;
}
