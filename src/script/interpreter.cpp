/*
 * Executes a script one opcode at a time on the caller's stack and returns whether it ran to its
 * end; judging the item left on top is the caller's part. Both entry points build an EvalMode for
 * hashing and signature checks and give it to a ScriptRun, which is used for one run because its
 * state is not reset. Run reads each opcode, applies the limits, pushes data itself and sends the
 * rest to Step, which picks a handler by group. A handler that returns false ends the run, and
 * exceptions from operands or popstack are caught in Run.
 */
#include "script/interpreter.h"

#include <algorithm>
#include <exception>

#include "crypto/hash.h"
#include "crypto/ripemd160.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "primitives/transaction.h"
#include "script/sigcheck.h"
#include "script/sigencoding.h"
#include "util/logging.h"

namespace {

using valtype = std::vector<unsigned char>;

// Built once, on first use; function-local statics are initialised thread-safely.
const valtype& TrueItem()
{
    static const valtype vch(1, 1);
    return vch;
}
const valtype& FalseItem()
{
    // False is the empty item, so it has no bytes at all; true is the single byte 1.
    static const valtype vch;
    return vch;
}

// What the two interpreters do differently. Everything else (limits, op counting, control flow,
// stack and number ops) is one loop, so the two cannot drift apart by accident.
class EvalMode
{
public:
    virtual ~EvalMode() = default;
    // Whether CHECK_MINIMAL_DATA also holds data pushes to their shortest form.
    virtual bool ChecksPushForm() const = 0;
    // The digest of one hash opcode.
    virtual valtype Hash(ScriptOpcode opcode, const valtype& vch) const = 0;
    // The encoding tests and the signature test of one (signature, key) pair. False when the
    // script must fail (the code is in serror); otherwise fOk tells whether the pair verified.
    virtual bool CheckPair(const valtype& vchSig, const valtype& vchPubKey,
                           const CScript& scriptCode, uint32_t flags, ScriptErrorCode& serror,
                           bool& fOk) const = 0;
    // Called when CHECK_NULL_DUMMY refuses a non-empty extra multisignature item.
    virtual void OnNonNullDummy() const {}
};

// The checker-driven interpreter: own hash engines, the flag-chosen encoding tests, the checker.
class CheckerMode : public EvalMode
{
public:
    explicit CheckerMode(const BaseSignatureChecker& checkerIn) : checker(checkerIn) {}

    bool ChecksPushForm() const override { return true; }

    valtype Hash(ScriptOpcode opcode, const valtype& vch) const override
    {
        valtype out;
        unsigned char sha[CSha256Engine::OUTPUT_SIZE];
        switch (opcode) {
            case OP_RIPEMD160:
                out.resize(CRipemd160Engine::OUTPUT_SIZE);
                CRipemd160Engine().Update(vch.data(), vch.size()).Finish(out.data());
                break;
            case OP_SHA1:
                out.resize(CSha1Engine::OUTPUT_SIZE);
                CSha1Engine().Update(vch.data(), vch.size()).Finish(out.data());
                break;
            case OP_SHA256:
                out.resize(CSha256Engine::OUTPUT_SIZE);
                CSha256Engine().Update(vch.data(), vch.size()).Finish(out.data());
                break;
            case OP_HASH160:
                CSha256Engine().Update(vch.data(), vch.size()).Finish(sha);
                out.resize(CRipemd160Engine::OUTPUT_SIZE);
                CRipemd160Engine().Update(sha, sizeof(sha)).Finish(out.data());
                break;
            // Also the branch for any unexpected opcode; Step sends only the five hash opcodes
            // here.
            default:  // OP_HASH256
                CSha256Engine().Update(vch.data(), vch.size()).Finish(sha);
                out.resize(CSha256Engine::OUTPUT_SIZE);
                CSha256Engine().Update(sha, sizeof(sha)).Finish(out.data());
                break;
        }
        return out;
    }

    bool CheckPair(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                   uint32_t flags, ScriptErrorCode& serror, bool& fOk) const override
    {
        // A refusal by the low-S test records nothing, so the run's code stays "unknown error".
        if (!CheckSignatureForFlags(vchSig, flags, &serror)) {
            return false;
        }
        if ((flags & CHECK_STRICT_ENCODING) && !CheckCanonicalPublicKey(vchPubKey)) {
            serror = SCRIPT_ERR_PUBKEYTYPE;
            return false;
        }
        // Reaching this point means the encodings passed. A signature that does not verify is no
        // failure of the script here: fOk becomes false and the opcode decides what follows.
        fOk = checker.CheckSignature(vchSig, vchPubKey, scriptCode);
        return true;
    }

private:
    const BaseSignatureChecker& checker;
};

// The transaction-bound interpreter: the crypto library's one-shot digests, the low-S canonical
// tests at every signature check, and the cached signature check of the transaction.
class TransactionMode : public EvalMode
{
public:
    TransactionMode(const CTransaction& txToIn, uint32_t nInIn, int32_t nHashTypeIn)
        : txTo(txToIn), nIn(nInIn), nHashType(nHashTypeIn)
    {
    }

    bool ChecksPushForm() const override { return false; }

    valtype Hash(ScriptOpcode opcode, const valtype& vch) const override
    {
        valtype out;
        unsigned char sha[32];
        switch (opcode) {
            case OP_RIPEMD160:
                out.resize(20);
                EvpRipemd160(vch.data(), vch.size(), out.data());
                break;
            case OP_SHA1:
                out.resize(20);
                EvpSha1(vch.data(), vch.size(), out.data());
                break;
            case OP_SHA256:
                out.resize(32);
                EvpSha256(vch.data(), vch.size(), out.data());
                break;
            case OP_HASH160:
                EvpSha256(vch.data(), vch.size(), sha);
                out.resize(20);
                EvpRipemd160(sha, sizeof(sha), out.data());
                break;
            default:  // OP_HASH256
                EvpSha256(vch.data(), vch.size(), sha);
                out.resize(32);
                EvpSha256(sha, sizeof(sha), out.data());
                break;
        }
        return out;
    }

    bool CheckPair(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                   uint32_t flags, ScriptErrorCode& /*serror*/, bool& fOk) const override
    {
        // The tests run (and log) whatever the flags; without strict encoding a pair that fails
        // them is only a signature that does not verify.
        if (!CheckCanonicalLowSSignature(vchSig) || !CheckCanonicalPublicKey(vchPubKey)) {
            if (flags & CHECK_STRICT_ENCODING) {
                // The error code is not written here, so the "unknown error" that Run set before
                // its loop is what remains.
                return false;
            }
            fOk = false;
            return true;
        }
        fOk = CheckSignatureForTx(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags);
        return true;
    }

    void OnNonNullDummy() const override { ReportError("CHECKMULTISIG dummy argument not null"); }

private:
    // A reference, not a copy: the transaction must outlive the run.
    const CTransaction& txTo;
    const uint32_t nIn;
    const int32_t nHashType;
};

bool IsDisabledOpcode(ScriptOpcode opcode)
{
    switch (opcode) {
        case OP_CAT:
        case OP_SUBSTR:
        case OP_LEFT:
        case OP_RIGHT:
        case OP_INVERT:
        case OP_AND:
        case OP_OR:
        case OP_XOR:
        case OP_2MUL:
        case OP_2DIV:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_LSHIFT:
        case OP_RSHIFT:
            return true;
        default:
            return false;
    }
}

// Whether a data push uses the shortest form for its data.
bool IsShortestPush(ScriptOpcode opcode, const valtype& data)
{
    // Examples: empty data needs OP_0, 75 bytes the direct push opcode 75, 76 bytes OP_PUSHDATA1
    // and 256 bytes OP_PUSHDATA2. OP_PUSHDATA4 never counts as shortest. Run has already refused
    // items over MAX_SCRIPT_ELEMENT_SIZE.
    const size_t n = data.size();
    if (n == 0) {
        return opcode == OP_0;
    }
    // The single byte 5 should have been OP_5, and 0x81 is the number -1. Opcodes up to
    // OP_PUSHDATA4 are the only ones tested, so none of the dedicated opcodes can be wrongly
    // refused. A single zero byte is not in the list and passes as a direct push.
    if (n == 1 && ((data[0] >= 1 && data[0] <= 16) || data[0] == 0x81)) {
        // OP_1..OP_16 and OP_1NEGATE exist for these values.
        return false;
    }
    if (n <= 75) {
        return opcode == static_cast<ScriptOpcode>(n);
    }
    if (n <= 255) {
        return opcode == OP_PUSHDATA1;
    }
    return opcode == OP_PUSHDATA2;
}

// The shared interpreter loop; serror is always written.
class ScriptRun
{
public:
    ScriptRun(ScriptStack& stackIn, const CScript& scriptIn, uint32_t flagsIn,
              const EvalMode& modeIn, ScriptErrorCode& serrorIn)
        : stack(stackIn),
          script(scriptIn),
          flags(flagsIn),
          fRequireMinimal((flagsIn & CHECK_MINIMAL_DATA) != 0),
          mode(modeIn),
          serror(serrorIn),
          pbegincodehash(scriptIn.begin())
    {
    }

    bool Run();

private:
    bool Fail(ScriptErrorCode code)
    {
        serror = code;
        return false;
    }
    // Item -n (n >= 1); callers have checked the stack holds n items.
    valtype& Top(int n) { return stack[stack.size() - n]; }
    bool Has(size_t n) const { return stack.size() >= n; }
    // The constructor throws on an operand it does not accept. Handlers let that pass, and the
    // catch in Run turns it into a failure.
    CScriptNumber Number(int n) { return CScriptNumber(Top(n), fRequireMinimal); }
    void PushBool(bool f) { stack.push_back(f ? TrueItem() : FalseItem()); }
    void PushNumber(const CScriptNumber& bn) { stack.push_back(bn.GetBytes()); }

    bool Step(ScriptOpcode opcode, bool fExec);
    bool FlowOp(ScriptOpcode opcode, bool fExec);
    bool HashOp(ScriptOpcode opcode);
    bool StackOp(ScriptOpcode opcode);
    bool NumericOp(ScriptOpcode opcode);
    bool UnaryNumericOp(ScriptOpcode opcode);
    bool BinaryNumericOp(ScriptOpcode opcode);
    bool WithinOp();
    bool CheckSig(ScriptOpcode opcode);
    bool CheckMultiSig(ScriptOpcode opcode);

    // The caller's stack, changed in place; after a failure it holds whatever the run had left
    // there.
    ScriptStack& stack;
    const CScript& script;
    const uint32_t flags;
    const bool fRequireMinimal;
    const EvalMode& mode;
    ScriptErrorCode& serror;

    ScriptStack altstack;
    // One entry for each open conditional, innermost last. Opcodes run only while no entry is
    // false.
    std::vector<bool> vfExec;
    // Counts opcodes above OP_16, whether or not they run, plus the key count of each
    // multisignature check that runs.
    int nOpCount = 0;
    // Both iterators point into script, which must therefore stay unchanged during the run.
    CScript::const_iterator pc;
    CScript::const_iterator pbegincodehash;
};

bool ScriptRun::Run()
{
    if (script.size() > MAX_SCRIPT_SIZE) {
        return Fail(SCRIPT_ERR_SCRIPT_SIZE);
    }
    // The code that stands if a signature check refuses without recording one of its own.
    serror = SCRIPT_ERR_UNKNOWN_ERROR;
    try {
        pc = script.begin();
        valtype vchPushValue;
        while (pc < script.end()) {
            // The whole list is searched because an outer branch that is off also silences the
            // inner ones. With entries false, true the inner branch is selected, yet nothing in it
            // runs.
            const bool fExec = std::find(vfExec.begin(), vfExec.end(), false) == vfExec.end();
            ScriptOpcode opcode;
            // This moves pc past the opcode and its data, so the handlers see pc at the next
            // opcode.
            if (!script.ReadNextOp(pc, opcode, vchPushValue)) {
                return Fail(SCRIPT_ERR_BAD_OPCODE);
            }
            // This limit, the opcode count and the disabled opcodes are tested before fExec
            // matters, so a branch that is not taken can still fail the script.
            if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE) {
                return Fail(SCRIPT_ERR_PUSH_SIZE);
            }
            if (opcode > OP_16 && ++nOpCount > MAX_OPS_PER_SCRIPT) {
                return Fail(SCRIPT_ERR_OP_COUNT);
            }
            if (IsDisabledOpcode(opcode)) {
                return Fail(SCRIPT_ERR_DISABLED_OPCODE);
            }
            if (fExec && opcode <= OP_PUSHDATA4) {
                if (fRequireMinimal && mode.ChecksPushForm() &&
                    !IsShortestPush(opcode, vchPushValue)) {
                    return Fail(SCRIPT_ERR_MINIMALDATA);
                }
                // Data pushes are complete here and never reach Step. In a branch that is off they
                // are read over and leave nothing on the stack.
                stack.push_back(vchPushValue);
            } else if (fExec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
                if (!Step(opcode, fExec)) {
                    return false;
                }
            }
            // Tested after the opcode has done its work, on both stacks together, so moving items
            // to the alternative stack gains no room.
            if (stack.size() + altstack.size() > MAX_STACK_SIZE) {
                return Fail(SCRIPT_ERR_STACK_SIZE);
            }
        }
    } catch (const std::exception&) {
        // An operand too long or not minimal, popstack on an empty stack, an allocation failure.
        return Fail(SCRIPT_ERR_UNKNOWN_ERROR);
    }
    // An OP_IF or OP_NOTIF without its OP_ENDIF leaves an entry behind.
    if (!vfExec.empty()) {
        return Fail(SCRIPT_ERR_UNBALANCED_CONDITIONAL);
    }
    serror = SCRIPT_ERR_OK;
    return true;
}

bool ScriptRun::Step(ScriptOpcode opcode, bool fExec)
{
    switch (opcode) {
        case OP_1NEGATE:
        case OP_1:
        case OP_2:
        case OP_3:
        case OP_4:
        case OP_5:
        case OP_6:
        case OP_7:
        case OP_8:
        case OP_9:
        case OP_10:
        case OP_11:
        case OP_12:
        case OP_13:
        case OP_14:
        case OP_15:
        case OP_16:
            // The opcodes are numbered in a row, with OP_1 at 0x51, so the difference from 0x50 is
            // the value: OP_16 at 0x60 gives 16, and OP_1NEGATE at 0x4f gives -1.
            PushNumber(CScriptNumber(static_cast<int>(opcode) - static_cast<int>(OP_1 - 1)));
            return true;

        case OP_NOP:
            return true;
        case OP_NOP1:
        case OP_NOP2:
        case OP_NOP3:
        case OP_NOP4:
        case OP_NOP5:
        case OP_NOP6:
        case OP_NOP7:
        case OP_NOP8:
        case OP_NOP9:
        case OP_NOP10:
            // These opcodes do nothing by default. With the flag set, executing one fails the
            // script; one in a branch that is off never gets here.
            if (flags & CHECK_UPGRADABLE_NOPS) {
                return Fail(SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS);
            }
            return true;

        case OP_IF:
        case OP_NOTIF:
        case OP_VERIF:
        case OP_VERNOTIF:
        case OP_ELSE:
        case OP_ENDIF:
        case OP_VERIFY:
        case OP_RETURN:
            return FlowOp(opcode, fExec);
        case OP_RIPEMD160:
        case OP_SHA1:
        case OP_SHA256:
        case OP_HASH160:
        case OP_HASH256:
            return HashOp(opcode);
        case OP_CODESEPARATOR:
            // pc is already past the separator, so later signature checks hash the script from the
            // next opcode on. Only a separator that is executed has this effect.
            pbegincodehash = pc;
            return true;
        case OP_CHECKSIG:
        case OP_CHECKSIGVERIFY:
            return CheckSig(opcode);
        case OP_CHECKMULTISIG:
        case OP_CHECKMULTISIGVERIFY:
            return CheckMultiSig(opcode);

        default:
            break;
    }
    // The group tests rely on the numeric order of the opcodes. They come after the switch, so the
    // exact cases above take precedence.
    if (opcode >= OP_TOALTSTACK && opcode <= OP_EQUALVERIFY) {
        return StackOp(opcode);
    }
    if (opcode >= OP_1ADD && opcode <= OP_WITHIN) {
        return NumericOp(opcode);
    }
    // OP_RESERVED, OP_VER, OP_RESERVED1, OP_RESERVED2 and 0xba..0xff.
    return Fail(SCRIPT_ERR_BAD_OPCODE);
}

// The conditionals, OP_VERIFY and OP_RETURN; OP_IF and OP_NOTIF also where nothing runs.
bool ScriptRun::FlowOp(ScriptOpcode opcode, bool fExec)
{
    switch (opcode) {
        case OP_IF:
        case OP_NOTIF: {
            // In a branch that is off no condition is popped, but an entry is still pushed so that
            // the matching OP_ENDIF has one to remove. Its value does not matter there, since an
            // outer false entry keeps everything off even after an OP_ELSE.
            bool fValue = false;
            if (fExec) {
                if (!Has(1)) {
                    return Fail(SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                }
                fValue = ScriptValueIsTrue(Top(1));
                if (opcode == OP_NOTIF) {
                    fValue = !fValue;
                }
                popstack(stack);
            }
            vfExec.push_back(fValue);
            return true;
        }
        // These two lie between OP_IF and OP_ENDIF in number, so Run sends them here even from a
        // branch that is off. Their mere presence in a part of the script that is reached fails
        // it.
        case OP_VERIF:
        case OP_VERNOTIF:
            return Fail(SCRIPT_ERR_BAD_OPCODE);
        case OP_ELSE:
            if (vfExec.empty()) {
                return Fail(SCRIPT_ERR_UNBALANCED_CONDITIONAL);
            }
            // Each OP_ELSE flips the entry again, and more than one is accepted. With a true
            // condition, IF a ELSE b ELSE c ENDIF runs a and c.
            vfExec.back() = !vfExec.back();
            return true;
        case OP_ENDIF:
            if (vfExec.empty()) {
                return Fail(SCRIPT_ERR_UNBALANCED_CONDITIONAL);
            }
            vfExec.pop_back();
            return true;
        case OP_VERIFY:
            if (!Has(1)) {
                return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
            }
            if (!ScriptValueIsTrue(Top(1))) {
                return Fail(SCRIPT_ERR_VERIFY);
            }
            popstack(stack);
            return true;
        default:  // OP_RETURN
            return Fail(SCRIPT_ERR_OP_RETURN);
    }
}

bool ScriptRun::HashOp(ScriptOpcode opcode)
{
    if (!Has(1)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    // The digest is taken before the pop, since Top returns a reference to the item that the pop
    // destroys.
    valtype digest = mode.Hash(opcode, Top(1));
    popstack(stack);
    stack.push_back(std::move(digest));
    return true;
}

bool ScriptRun::StackOp(ScriptOpcode opcode)
{
    // Items below are named from the deepest to the top, so "a b" has b on top. The size tests
    // come first in each case because Top does not check its index.
    static constexpr ScriptErrorCode STACK = SCRIPT_ERR_INVALID_STACK_OPERATION;
    switch (opcode) {
        case OP_TOALTSTACK:
            if (!Has(1)) {
                return Fail(STACK);
            }
            altstack.push_back(Top(1));
            popstack(stack);
            return true;
        case OP_FROMALTSTACK:
            // The alternative stack belongs to this run and starts empty, so only items moved
            // there by the same script can come back.
            if (altstack.empty()) {
                return Fail(SCRIPT_ERR_INVALID_ALTSTACK_OPERATION);
            }
            stack.push_back(altstack.back());
            popstack(altstack);
            return true;
        case OP_2DROP:
            if (!Has(2)) {
                return Fail(STACK);
            }
            popstack(stack);
            popstack(stack);
            return true;
        case OP_2DUP: {
            if (!Has(2)) {
                return Fail(STACK);
            }
            // Both copies are made before the first push. A push shifts what Top counts from the
            // end, and it may move the storage that its references point into.
            valtype vch1 = Top(2);
            valtype vch2 = Top(1);
            stack.push_back(std::move(vch1));
            stack.push_back(std::move(vch2));
            return true;
        }
        case OP_3DUP: {
            if (!Has(3)) {
                return Fail(STACK);
            }
            valtype vch1 = Top(3);
            valtype vch2 = Top(2);
            valtype vch3 = Top(1);
            stack.push_back(std::move(vch1));
            stack.push_back(std::move(vch2));
            stack.push_back(std::move(vch3));
            return true;
        }
        case OP_2OVER: {
            if (!Has(4)) {
                return Fail(STACK);
            }
            // From a b c d this makes a b c d a b.
            valtype vch1 = Top(4);
            valtype vch2 = Top(3);
            stack.push_back(std::move(vch1));
            stack.push_back(std::move(vch2));
            return true;
        }
        case OP_2ROT: {
            if (!Has(6)) {
                return Fail(STACK);
            }
            valtype vch1 = Top(6);
            valtype vch2 = Top(5);
            // From a b c d e f this makes c d e f a b. The range covers exactly the two deepest of
            // the six, which were copied above because the erase destroys them.
            stack.erase(stack.end() - 6, stack.end() - 4);
            stack.push_back(std::move(vch1));
            stack.push_back(std::move(vch2));
            return true;
        }
        case OP_2SWAP:
            if (!Has(4)) {
                return Fail(STACK);
            }
            // From a b c d the first swap gives c b a d and the second c d a b.
            std::swap(Top(4), Top(2));
            std::swap(Top(3), Top(1));
            return true;
        case OP_IFDUP:
            if (!Has(1)) {
                return Fail(STACK);
            }
            if (ScriptValueIsTrue(Top(1))) {
                valtype vch = Top(1);
                stack.push_back(std::move(vch));
            }
            return true;
        case OP_DEPTH:
            // The size is taken before the push, so the result does not count itself.
            PushNumber(CScriptNumber(static_cast<int64_t>(stack.size())));
            return true;
        case OP_DROP:
            if (!Has(1)) {
                return Fail(STACK);
            }
            popstack(stack);
            return true;
        case OP_DUP: {
            if (!Has(1)) {
                return Fail(STACK);
            }
            valtype vch = Top(1);
            stack.push_back(std::move(vch));
            return true;
        }
        case OP_NIP:
            if (!Has(2)) {
                return Fail(STACK);
            }
            stack.erase(stack.end() - 2);
            return true;
        case OP_OVER: {
            if (!Has(2)) {
                return Fail(STACK);
            }
            valtype vch = Top(2);
            stack.push_back(std::move(vch));
            return true;
        }
        case OP_PICK:
        case OP_ROLL: {
            // Two items are needed at least: the index and one item for it to select.
            if (!Has(2)) {
                return Fail(STACK);
            }
            const int n = Number(1).GetInt();
            popstack(stack);
            // The index has been popped, so it is compared with the items that remain; 0 means the
            // top one. The sign is tested first because a negative value cast to size_t would
            // become huge.
            if (n < 0 || static_cast<size_t>(n) >= stack.size()) {
                return Fail(STACK);
            }
            // With a b c left and n = 2, Top(3) is a. OP_PICK then gives a b c a, while OP_ROLL
            // removes the original first and gives b c a.
            valtype vch = Top(n + 1);
            if (opcode == OP_ROLL) {
                stack.erase(stack.end() - n - 1);
            }
            stack.push_back(std::move(vch));
            return true;
        }
        case OP_ROT:
            if (!Has(3)) {
                return Fail(STACK);
            }
            // From a b c the first swap gives b a c and the second b c a.
            std::swap(Top(3), Top(2));
            std::swap(Top(2), Top(1));
            return true;
        case OP_SWAP:
            if (!Has(2)) {
                return Fail(STACK);
            }
            std::swap(Top(2), Top(1));
            return true;
        case OP_TUCK: {
            if (!Has(2)) {
                return Fail(STACK);
            }
            valtype vch = Top(1);
            // From a b this makes b a b: the copy goes in below the two top items.
            stack.insert(stack.end() - 2, std::move(vch));
            return true;
        }
        case OP_SIZE:
            if (!Has(1)) {
                return Fail(STACK);
            }
            // The measured item stays on the stack beneath its size.
            PushNumber(CScriptNumber(static_cast<int64_t>(Top(1).size())));
            return true;
        case OP_EQUAL:
        case OP_EQUALVERIFY: {
            if (!Has(2)) {
                return Fail(STACK);
            }
            // A comparison of bytes, not of numbers: two encodings of the same number are unequal
            // here, whereas OP_NUMEQUAL compares the values.
            const bool fEqual = Top(2) == Top(1);
            popstack(stack);
            popstack(stack);
            PushBool(fEqual);
            if (opcode == OP_EQUALVERIFY) {
                // On failure the false result stays on the stack; on success the true one is
                // removed, so the verifying form leaves nothing behind.
                if (!fEqual) {
                    return Fail(SCRIPT_ERR_EQUALVERIFY);
                }
                popstack(stack);
            }
            return true;
        }
        default:
            // The disabled splice and bit opcodes never reach here.
            return Fail(SCRIPT_ERR_BAD_OPCODE);
    }
}

bool ScriptRun::NumericOp(ScriptOpcode opcode)
{
    // OP_2MUL and OP_2DIV lie inside this range of numbers and are excluded by name.
    if (opcode >= OP_1ADD && opcode <= OP_0NOTEQUAL && opcode != OP_2MUL && opcode != OP_2DIV)
        return UnaryNumericOp(opcode);
    if (opcode == OP_WITHIN)
        return WithinOp();
    if (opcode == OP_ADD || opcode == OP_SUB || (opcode >= OP_BOOLAND && opcode <= OP_MAX))
        return BinaryNumericOp(opcode);
    // The disabled arithmetic opcodes never reach here.
    return Fail(SCRIPT_ERR_BAD_OPCODE);
}

// OP_1ADD, OP_1SUB, OP_NEGATE, OP_ABS, OP_NOT and OP_0NOTEQUAL on the top item.
bool ScriptRun::UnaryNumericOp(ScriptOpcode opcode)
{
    if (!Has(1)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    // Read before anything is popped, so an operand that throws leaves the stack as it was.
    CScriptNumber bn = Number(1);
    switch (opcode) {
        case OP_1ADD:
            bn += 1;
            break;
        case OP_1SUB:
            bn -= 1;
            break;
        case OP_NEGATE:
            bn = -bn;
            break;
        case OP_ABS:
            if (bn < 0) {
                bn = -bn;
            }
            break;
        case OP_NOT:
            // The comparison gives a bool, which is stored as the number 1 or 0. OP_NOT is thus a
            // logical test, not a bit operation: 0 becomes 1, and 5 becomes 0.
            bn = (bn == 0);
            break;
        default:  // OP_0NOTEQUAL
            bn = (bn != 0);
            break;
    }
    popstack(stack);
    PushNumber(bn);
    return true;
}

// The two-operand arithmetic, logic and comparisons on the top two items.
bool ScriptRun::BinaryNumericOp(ScriptOpcode opcode)
{
    if (!Has(2)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    // The deeper item is the left operand: with 7 below 3, OP_SUB gives 4 and OP_GREATERTHAN gives
    // 1.
    const CScriptNumber bn1 = Number(2);
    const CScriptNumber bn2 = Number(1);
    CScriptNumber bn(0);
    switch (opcode) {
        case OP_ADD:
            bn = bn1 + bn2;
            break;
        case OP_SUB:
            bn = bn1 - bn2;
            break;
        case OP_BOOLAND:
            bn = (bn1 != 0 && bn2 != 0);
            break;
        case OP_BOOLOR:
            bn = (bn1 != 0 || bn2 != 0);
            break;
        case OP_NUMEQUAL:
        case OP_NUMEQUALVERIFY:
            bn = (bn1 == bn2);
            break;
        case OP_NUMNOTEQUAL:
            bn = (bn1 != bn2);
            break;
        case OP_LESSTHAN:
            bn = (bn1 < bn2);
            break;
        case OP_GREATERTHAN:
            bn = (bn1 > bn2);
            break;
        case OP_LESSTHANOREQUAL:
            bn = (bn1 <= bn2);
            break;
        case OP_GREATERTHANOREQUAL:
            bn = (bn1 >= bn2);
            break;
        case OP_MIN:
            bn = (bn1 < bn2 ? bn1 : bn2);
            break;
        default:  // OP_MAX
            bn = (bn1 > bn2 ? bn1 : bn2);
            break;
    }
    popstack(stack);
    popstack(stack);
    PushNumber(bn);
    // The result is pushed like that of any other comparison and then tested, so only this opcode
    // needs the extra step.
    if (opcode == OP_NUMEQUALVERIFY) {
        if (!ScriptValueIsTrue(Top(1))) {
            return Fail(SCRIPT_ERR_NUMEQUALVERIFY);
        }
        popstack(stack);
    }
    return true;
}

bool ScriptRun::WithinOp()
{
    if (!Has(3)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    const CScriptNumber bnX = Number(3);
    const CScriptNumber bnLower = Number(2);
    const CScriptNumber bnUpper = Number(1);
    // The lower bound is included and the upper one is not: with bounds 5 and 10, the value 5 is
    // within and 10 is not.
    const bool fWithin = bnLower <= bnX && bnX < bnUpper;
    popstack(stack);
    popstack(stack);
    popstack(stack);
    PushBool(fWithin);
    return true;
}

bool ScriptRun::CheckSig(ScriptOpcode opcode)
{
    if (!Has(2)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    // The signature lies below the key.
    const valtype vchSig = Top(2);
    const valtype vchPubKey = Top(1);

    // A signature cannot sign itself: its own push is taken out of the hashed script code.
    CScript scriptCode(pbegincodehash, script.end());
    scriptCode.RemoveSubScript(CScript::FromPushedBytes(vchSig));

    bool fOk = false;
    // False here ends the script with both items still on the stack. A pair that is merely wrong
    // returns true with fOk false, and the script goes on with a false item.
    if (!mode.CheckPair(vchSig, vchPubKey, scriptCode, flags, serror, fOk)) {
        return false;
    }
    popstack(stack);
    popstack(stack);
    PushBool(fOk);
    if (opcode == OP_CHECKSIGVERIFY) {
        if (!fOk) {
            return Fail(SCRIPT_ERR_CHECKSIGVERIFY);
        }
        popstack(stack);
    }
    return true;
}

bool ScriptRun::CheckMultiSig(ScriptOpcode opcode)
{
    // From the top: key count, keys, signature count, signatures, one extra item.
    int i = 1;
    if (!Has(i)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    // Example with 2 signatures and 3 keys, deepest first: extra, s1, s2, 2, k1, k2, k3, 3. Here i
    // is 1 and reads the 3. ikey then becomes 2, which is k3, and i moves to 5, the signature
    // count. After that isig is 6, which is s2, and i ends at 8, the extra item.
    int nKeysCount = Number(i).GetInt();
    if (nKeysCount < 0 || nKeysCount > MAX_PUBKEYS_PER_MULTISIG) {
        return Fail(SCRIPT_ERR_PUBKEY_COUNT);
    }
    // The full key count is charged before any check is made, even if fewer keys are tried in the
    // end. The total carries over to the rest of the script.
    nOpCount += nKeysCount;
    if (nOpCount > MAX_OPS_PER_SCRIPT) {
        return Fail(SCRIPT_ERR_OP_COUNT);
    }
    int ikey = ++i;
    i += nKeysCount;
    if (!Has(i)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    int nSigsCount = Number(i).GetInt();
    // More signatures than keys can never match. The bound also keeps the index arithmetic below
    // within a small range.
    if (nSigsCount < 0 || nSigsCount > nKeysCount) {
        return Fail(SCRIPT_ERR_SIG_COUNT);
    }
    int isig = ++i;
    i += nSigsCount;
    if (!Has(i)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }

    CScript scriptCode(pbegincodehash, script.end());
    // All signatures are removed before the first check, so every pair is tested against the same
    // script code.
    for (int k = 0; k < nSigsCount; k++) {
        scriptCode.RemoveSubScript(CScript().PushBytes(Top(isig + k)));
    }

    // Each signature must match a distinct key, keys and signatures in the same order.
    bool fSuccess = true;
    // Works from the top down, so the last signature meets the last key first. If s1 belongs to k1
    // and s2 to k3, then s2 matches k3, s1 misses k2 and s1 matches k1. A key is used up whether
    // it matched or not. With no signatures required, the loop is skipped and the result is true.
    while (fSuccess && nSigsCount > 0) {
        bool fOk = false;
        if (!mode.CheckPair(Top(isig), Top(ikey), scriptCode, flags, serror, fOk)) {
            return false;
        }
        if (fOk) {
            isig++;
            nSigsCount--;
        }
        ikey++;
        nKeysCount--;
        // Stops as soon as too few keys remain. With 2 signatures and 3 keys, a second miss leaves
        // 1 key and ends the search, so the keys not reached do not get their encoding tested
        // either.
        if (nSigsCount > nKeysCount) {
            fSuccess = false;
        }
    }

    // Pops i - 1 items: with i = 8 as in the example, 7 go and the extra item is left on top.
    while (i-- > 1) {
        popstack(stack);
    }
    // The extra item is consumed without being read, unless the null-dummy rule applies.
    if (!Has(1)) {
        return Fail(SCRIPT_ERR_INVALID_STACK_OPERATION);
    }
    if ((flags & CHECK_NULL_DUMMY) && !Top(1).empty()) {
        mode.OnNonNullDummy();
        return Fail(SCRIPT_ERR_SIG_NULLDUMMY);
    }
    popstack(stack);
    PushBool(fSuccess);
    if (opcode == OP_CHECKMULTISIGVERIFY) {
        if (!fSuccess) {
            return Fail(SCRIPT_ERR_CHECKMULTISIGVERIFY);
        }
        popstack(stack);
    }
    return true;
}

}  // namespace

bool InterpretScript(ScriptStack& stack, const CScript& script, uint32_t flags,
                     const BaseSignatureChecker& checker, ScriptErrorCode* serror)
{
    // Kept in a local variable so that the run always has somewhere to write, even when the caller
    // passes no pointer.
    ScriptErrorCode err = SCRIPT_ERR_UNKNOWN_ERROR;
    const CheckerMode mode(checker);
    const bool fResult = ScriptRun(stack, script, flags, mode, err).Run();
    // Written on success too, as SCRIPT_ERR_OK.
    if (serror) {
        *serror = err;
    }
    return fResult;
}

bool ExecuteScript(ScriptStack& stack, const CScript& script, const CTransaction& txTo,
                   uint32_t nIn, uint32_t flags, int32_t nHashType)
{
    // The error code is needed by the run but is not passed on; callers of this form learn only
    // whether the script ran to its end.
    ScriptErrorCode err = SCRIPT_ERR_UNKNOWN_ERROR;
    const TransactionMode mode(txTo, nIn, nHashType);
    return ScriptRun(stack, script, flags, mode, err).Run();
}
