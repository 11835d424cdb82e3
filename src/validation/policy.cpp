/*
 * Judges transactions for relay and prices them. CheckRelayPolicy looks at the transaction alone
 * and gives a reason word; InputsMeetRelayPolicy then compares its unlocking scripts with the
 * outputs they spend, and relies on the push-only rule of the first. Both stop at the first
 * failure. PriorityOf and MinimumFeeForSize are plain arithmetic on sizes and output values.
 */
#include "validation/policy.h"

#include <algorithm>
#include <vector>

#include "chain/blockindex.h"
#include "script/interpreter.h"
#include "script/standard.h"
#include "util/timedata.h"

bool IsNarrationMarker(const CScript& script)
{
    // Reads exactly four operations and then demands the end of the script, so one trailing byte
    // is enough to refuse it.
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> first, second, unused;
    if (!script.ReadNextOp(pc, opcode, unused) || opcode != OP_RETURN)
        return false;
    // Opcodes up to OP_PUSHDATA4 carry their data in the script, the empty push included; the
    // small-number opcodes lie above and are refused.
    if (!script.ReadNextOp(pc, opcode, first) || opcode > OP_PUSHDATA4)
        return false;
    if (!script.ReadNextOp(pc, opcode, unused) || opcode != OP_RETURN)
        return false;
    if (!script.ReadNextOp(pc, opcode, second) || opcode > OP_PUSHDATA4)
        return false;
    if (pc != script.end())
        return false;

    // The size and first byte are those of a compressed public key. The first push alone picks the
    // form, and with it the lengths allowed for the second.
    if (first.size() == 33 && (first[0] == 0x02 || first[0] == 0x03))
        return second.size() == 16 || second.size() == 32 || second.size() == 48;
    if (first.size() == 2 && first[0] == 'n' && first[1] == 'p')
        return !second.empty() && second.size() <= MAX_PLAIN_NARRATION_SIZE;
    return false;
}

bool CheckRelayPolicy(const CTransaction& tx, std::string& strReason)
{
    if (tx.nVersion != CTransaction::CURRENT_VERSION) {
        strReason = "version";
        return false;
    }
    // The height of the next block, the earliest that could hold the transaction. The lock covers
    // just this read.
    int nNextHeight;
    {
        LOCK(cs_main);
        nNextHeight = nBestHeight + 1;
    }
    const int64_t nAdjustedTime = GetPeerAdjustedTime();
    if (!IsLockTimeFinal(tx, nNextHeight, nAdjustedTime)) {
        strReason = "non-final";
        return false;
    }
    // Widened to 64 bits before comparing. A time exactly 16200 seconds (4.5 hours) ahead still
    // passes.
    if (static_cast<int64_t>(tx.nTime) > nAdjustedTime + MAX_TX_TIME_AHEAD) {
        strReason = "time-too-new";
        return false;
    }
    if (tx.SerializedSize() >= MAX_STANDARD_TX_SIZE) {
        strReason = "tx-size";
        return false;
    }
    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            strReason = "scriptsig-size";
            return false;
        }
        // InputsMeetRelayPolicy runs these scripts merely to count what they push, which is sound
        // only while they hold nothing else.
        if (!txin.scriptSig.HasOnlyPushes()) {
            strReason = "scriptsig-not-pushonly";
            return false;
        }
        if (!txin.scriptSig.HasMinimalPushes()) {
            strReason = "scriptsig-non-canonical-push";
            return false;
        }
    }
    unsigned int nDataOut = 0;
    for (const CTxOut& txout : tx.vout) {
        OutputScriptType type;
        if (!IsStandardOutputScript(txout.scriptPubKey, type)) {
            if (!IsNarrationMarker(txout.scriptPubKey)) {
                strReason = "scriptpubkey";
                return false;
            }
            // The marker matches no standard template, so it is classed here by hand; without this
            // its zero value would be refused below as dust.
            type = OutputNullData;
        }
        if (type == OutputNullData)
            nDataOut++;
        else if (txout.nValue == 0) {
            // Only a value of exactly 0 counts as dust here; an output of 1 passes.
            strReason = "dust";
            return false;
        }
        if (!txout.scriptPubKey.HasMinimalPushes()) {
            strReason = "scriptpubkey-non-canonical-push";
            return false;
        }
    }
    // One data output is always allowed, more only up to half of the outputs, rounded down: 2 of 4
    // pass (2 > 2 is false), 2 of 3 do not (2 > 1).
    if (nDataOut > 1 && nDataOut > tx.vout.size() / 2) {
        strReason = "multi-op-return";
        return false;
    }
    return true;
}

bool InputsMeetRelayPolicy(const CTransaction& tx, const FetchedInputs& inputs)
{
    if (tx.IsCoinbaseTx())
        return true;
    for (unsigned int i = 0; i < tx.vin.size(); i++) {
        const CTxOut& prev = GetOutputFor(tx.vin[i], inputs);
        OutputScriptType type;
        ScriptSolutions vSolutions;
        if (!MatchScriptTemplate(prev.scriptPubKey, type, vSolutions))
            return false;
        int nArgsExpected = ExpectedScriptSigArgCount(type, vSolutions);
        if (nArgsExpected < 0)
            return false;

        // The unlocking script alone, so its item count can be told; it holds only pushes
        // (the transaction's own policy), so no signature is checked here.
        ScriptStack stack;
        if (!ExecuteScript(stack, tx.vin[i].scriptSig, tx, i, CHECK_NONE, 0))
            return false;

        if (type == OutputScriptHash) {
            if (stack.empty())
                return false;
            // The last item pushed is the serialized redeem script, which decides how many further
            // items must lie beneath it.
            const CScript redeem(stack.back().begin(), stack.back().end());
            OutputScriptType redeemType;
            ScriptSolutions vRedeemSolutions;
            if (!MatchScriptTemplate(redeem, redeemType, vRedeemSolutions)) {
                // A redeem script of no known template is relayed while it stays small in
                // signature checks; the next input still has to pass on its own.
                if (redeem.CountSigOps(true) > MAX_P2SH_SIGOPS)
                    return false;
                continue;
            }
            // A script hash inside a script hash is refused, so one level of unwrapping is enough.
            if (redeemType == OutputScriptHash)
                return false;
            const int nRedeemArgs = ExpectedScriptSigArgCount(redeemType, vRedeemSolutions);
            if (nRedeemArgs < 0)
                return false;
            // The redeem script's own arguments come on top of those of the outer template: with 1
            // expected outside and 3 inside, the stack must hold 4 items.
            nArgsExpected += nRedeemArgs;
        }
        // Too many items fail as well as too few, so no surplus pushes can ride along in an
        // unlocking script.
        if (stack.size() != static_cast<size_t>(nArgsExpected))
            return false;
    }
    return true;
}

double PriorityOf(const CTransaction& tx, double dPriorityInputs, unsigned int nTxSize)
{
    if (nTxSize == 0)
        nTxSize = tx.SerializedSize();
    for (const CTxIn& txin : tx.vin) {
        // For one input with a 107-byte script in a 226-byte transaction, 41 + 107 = 148 bytes
        // come off and the priority is divided by 78. A script of 500 bytes takes off only 41 +
        // 110 = 151.
        const unsigned int nOffset =
            41U + static_cast<unsigned int>(std::min<size_t>(110, txin.scriptSig.size()));
        // Strictly greater, so the unsigned size neither wraps around nor reaches 0; an offset
        // that does not fit is left out.
        if (nTxSize > nOffset)
            nTxSize -= nOffset;
    }
    if (nTxSize == 0)
        return 0.0;
    return dPriorityInputs / nTxSize;
}

CAmount MinimumFeeForSize(const CTransaction& tx, unsigned int nBytes, bool fAllowFree,
                          FeeMode mode)
{
    // The division rounds down before 1 is added: 999 bytes cost 100000, 1000 bytes 200000 and
    // 2500 bytes 300000.
    CAmount nMinFee = MIN_TX_FEE * (1 + static_cast<CAmount>(nBytes / 1000));
    if (fAllowFree) {
        // Below the limit the fee drops to nothing; from it on the full price for the size
        // applies, not just the part above it.
        const unsigned int nFreeBelow = mode == FEE_MODE_SEND ? 1000 : 49000;
        if (nBytes < nFreeBelow)
            nMinFee = 0;
    }
    // The formula never gives less than the base fee, so this is reached only when the free rule
    // made it 0. A free 500-byte send with an output of 999999 then pays 100000; with no output
    // below 1000000 it stays free.
    if (mode == FEE_MODE_SEND && nMinFee < MIN_TX_FEE) {
        for (const CTxOut& txout : tx.vout) {
            if (txout.nValue < SMALL_OUTPUT_THRESHOLD) {
                nMinFee = MIN_TX_FEE;
                break;
            }
        }
    }
    return nMinFee;
}
