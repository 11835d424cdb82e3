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

}  // namespace

uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, uint32_t nIn, int32_t nHashType)
{
    if (nIn >= txTo.vin.size()) {
        LogFormatted("ERROR: SignatureHash() : nIn=%d out of range\n", nIn);
        return OneHash();
    }
    CTransaction txTmp(txTo);

    scriptCode.RemoveSubScript(CScript().PushOpcode(OP_CODESEPARATOR));

    for (CTxIn& txin : txTmp.vin) {
        txin.scriptSig.clear();
    }
    txTmp.vin[nIn].scriptSig = scriptCode;

    const int nBase = nHashType & 0x1f;
    if (nBase == SIGHASH_NONE) {
        txTmp.vout.clear();
        for (uint32_t i = 0; i < txTmp.vin.size(); ++i) {
            if (i != nIn) {
                txTmp.vin[i].nSequence = 0;
            }
        }
    } else if (nBase == SIGHASH_SINGLE) {
        const uint32_t nOut = nIn;
        if (nOut >= txTmp.vout.size()) {
            LogFormatted("ERROR: SignatureHash() : nOut=%d out of range\n", nOut);
            return OneHash();
        }
        txTmp.vout.resize(nOut + 1);
        for (uint32_t i = 0; i < nOut; ++i) {
            txTmp.vout[i].SetNull();
        }
        for (uint32_t i = 0; i < txTmp.vin.size(); ++i) {
            if (i != nIn) {
                txTmp.vin[i].nSequence = 0;
            }
        }
    }

    if (nHashType & SIGHASH_ANYONECANPAY) {
        txTmp.vin[0] = txTmp.vin[nIn];
        txTmp.vin.resize(1);
    }

    CHashingStream ss(SerTypeHash, 0);
    ss << txTmp << nHashType;
    return ss.GetHash();
}
