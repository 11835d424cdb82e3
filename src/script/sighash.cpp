#include "script/sighash.h"

#include "crypto/hashingstream.h"
#include "primitives/transaction.h"
#include "util/logging.h"
#include "util/serialize.h"
#include "util/streams.h"

namespace {

uint256 OneHash()
{
    uint256 one;
    *one.begin() = 0x01;
    return one;
}

// The bytes of an input as the hash sees it, written straight from the transaction: copying
// the whole transaction for every input made checking an n-input transaction cost n copies of
// it, all their allocations included.
void WriteInput(CHashingStream& ss, const CTxIn& txin, const CScript& script, uint32_t nSequence)
{
    ss << txin.prevout << script << nSequence;
}

}  // namespace

uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, uint32_t nIn, int32_t nHashType)
{
    if (nIn >= txTo.vin.size()) {
        LogFormatted("ERROR: SignatureHash() : nIn=%d out of range\n", nIn);
        return OneHash();
    }

    const int nBase = nHashType & 0x1f;
    const bool fNone = nBase == SIGHASH_NONE;
    const bool fSingle = nBase == SIGHASH_SINGLE;
    if (fSingle && nIn >= txTo.vout.size()) {
        LogFormatted("ERROR: SignatureHash() : nOut=%d out of range\n", nIn);
        return OneHash();
    }

    scriptCode.RemoveSubScript(CScript().PushOpcode(OP_CODESEPARATOR));
    const CScript scriptEmpty;

    CHashingStream ss(SerTypeHash, 0);
    ss << txTo.nVersion << txTo.nTime;

    // The other inputs carry empty scripts and, under NONE and SINGLE, sequence 0; with
    // ANYONECANPAY only the signed input is there.
    const CTxIn& txinSigned = txTo.vin[nIn];
    if (nHashType & SIGHASH_ANYONECANPAY) {
        WriteCompactSize(ss, 1);
        WriteInput(ss, txinSigned, scriptCode, txinSigned.nSequence);
    } else {
        WriteCompactSize(ss, txTo.vin.size());
        for (uint32_t i = 0; i < txTo.vin.size(); ++i) {
            const CTxIn& txin = txTo.vin[i];
            if (i == nIn)
                WriteInput(ss, txin, scriptCode, txin.nSequence);
            else
                WriteInput(ss, txin, scriptEmpty, (fNone || fSingle) ? 0 : txin.nSequence);
        }
    }

    // NONE: no outputs; SINGLE: null outputs (value -1, empty script) up to the signed index,
    // then its own; otherwise all of them.
    if (fNone) {
        WriteCompactSize(ss, 0);
    } else if (fSingle) {
        WriteCompactSize(ss, static_cast<uint64_t>(nIn) + 1);
        const int64_t nNullValue = -1;
        for (uint32_t i = 0; i < nIn; ++i)
            ss << nNullValue << scriptEmpty;
        ss << txTo.vout[nIn];
    } else {
        ss << txTo.vout;
    }

    ss << txTo.nLockTime << nHashType;
    return ss.GetHash();
}
