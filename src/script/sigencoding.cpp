/*
 * Tests the byte form of signatures and public keys without verifying anything on the curve.
 * CheckCanonicalSignature covers the DER structure, CheckDefinedHashType the trailing byte, and
 * the two combined checks add the low-S rule. The structure test has to come first in any
 * combination, because the later steps rely on the length it has established.
 */
#include "script/sigencoding.h"

#include "key/pubkey.h"
#include "util/logging.h"

// The layout is 0x30, total length, 0x02, R length, R, 0x02, S length, S, then the hash type if
// present. With 32-byte R and S and a hash type, L is 71, the length marker is 68 and 32 + 32 + 6
// + 1 gives 71 again.
bool CheckCanonicalSignature(const std::vector<unsigned char>& vchSig, bool fWithHashType)
{
    const size_t h = fWithHashType ? 1 : 0;
    const size_t L = vchSig.size();
    if (L < 9) {
        return ReportError("Non-canonical signature: too short");
    }
    // R and S take at most 33 bytes each, a zero pad included: 6 + 33 + 33 plus the hash type is
    // 73.
    if (L > 73) {
        return ReportError("Non-canonical signature: too long");
    }
    if (vchSig[0] != 0x30) {
        return ReportError("Non-canonical signature: wrong type");
    }
    if (vchSig[1] != L - 2 - h) {
        return ReportError("Non-canonical signature: wrong length marker");
    }
    const size_t r = vchSig[3];
    // r comes from the signature and can be up to 255, so it is bounded before it serves as an
    // index to the S length.
    if (5 + r >= L) {
        return ReportError("Non-canonical signature: S length misplaced");
    }
    const size_t s = vchSig[5 + r];
    if (r + s + 6 + h != L) {
        return ReportError("Non-canonical signature: R+S length mismatch");
    }
    if (vchSig[2] != 0x02) {
        return ReportError("Non-canonical signature: R value type mismatch");
    }
    if (r == 0) {
        return ReportError("Non-canonical signature: R length is zero");
    }
    if (vchSig[4] & 0x80) {
        return ReportError("Non-canonical signature: R value negative");
    }
    // A leading zero is allowed only where the next byte would otherwise make the number negative:
    // 00 80 passes, 00 7f does not.
    if (r > 1 && vchSig[4] == 0x00 && !(vchSig[5] & 0x80)) {
        return ReportError("Non-canonical signature: R value excessively padded");
    }
    if (vchSig[4 + r] != 0x02) {
        return ReportError("Non-canonical signature: S value type mismatch");
    }
    if (s == 0) {
        return ReportError("Non-canonical signature: S length is zero");
    }
    // The length sum above and s being nonzero keep index 6 + r inside the signature.
    if (vchSig[6 + r] & 0x80) {
        return ReportError("Non-canonical signature: S value negative");
    }
    if (s > 1 && vchSig[6 + r] == 0x00 && !(vchSig[7 + r] & 0x80)) {
        return ReportError("Non-canonical signature: S value excessively padded");
    }
    return true;
}

bool CheckDefinedHashType(const std::vector<unsigned char>& vchSig)
{
    if (vchSig.empty()) {
        return false;
    }
    // ANYONECANPAY may accompany any base type: 0x81 is tested as 0x01 and passes, while 0x00 and
    // 0x04 fail.
    const unsigned char nHashType = vchSig.back() & ~SIGHASH_ANYONECANPAY;
    if (nHashType < SIGHASH_ALL || nHashType > SIGHASH_SINGLE) {
        return ReportError("Non-canonical signature: unknown hashtype byte");
    }
    return true;
}

bool CheckCanonicalPublicKey(const std::vector<unsigned char>& vchPubKey)
{
    // Also refuses an empty key before its first byte is read.
    if (vchPubKey.size() < 33) {
        return ReportError("Non-canonical public key: too short");
    }
    if (vchPubKey[0] == 0x04) {
        if (vchPubKey.size() != 65) {
            return ReportError("Non-canonical public key: invalid length for uncompressed key");
        }
    } else if (vchPubKey[0] == 0x02 || vchPubKey[0] == 0x03) {
        if (vchPubKey.size() != 33) {
            return ReportError("Non-canonical public key: invalid length for compressed key");
        }
    } else {
        return ReportError("Non-canonical public key: neither compressed nor uncompressed");
    }
    return true;
}

namespace {

bool HasLowSWithoutHashType(const std::vector<unsigned char>& vchSig)
{
    // The signature must not be empty, or end() - 1 is invalid; both callers run the structure
    // test first.
    const std::vector<unsigned char> der(vchSig.begin(), vchSig.end() - 1);
    return CPubKey::HasLowS(der);
}

}  // namespace

bool CheckCanonicalLowSSignature(const std::vector<unsigned char>& vchSig)
{
    if (!CheckCanonicalSignature(vchSig, true)) {
        return false;
    }
    if (!HasLowSWithoutHashType(vchSig)) {
        return false;
    }
    return CheckDefinedHashType(vchSig);
}

bool CheckSignatureForFlags(const std::vector<unsigned char>& vchSig, uint32_t flags,
                            ScriptErrorCode* serror)
{
    // Any one of the three flags demands the DER structure, so CHECK_LOW_S alone implies it. With
    // none of them set, every signature passes, an empty one too.
    if ((flags & (CHECK_STRICT_ENCODING | CHECK_DER_SIGNATURES | CHECK_LOW_S)) != 0 &&
        !CheckCanonicalSignature(vchSig, true)) {
        if (serror) {
            *serror = SCRIPT_ERR_SIG_DER;
        }
        return false;
    }
    // A signature that passed the DER test has at least 9 bytes, so dropping the last is safe.
    if ((flags & CHECK_LOW_S) != 0 && !HasLowSWithoutHashType(vchSig)) {
        return false;
    }
    if ((flags & CHECK_STRICT_ENCODING) != 0 && !CheckDefinedHashType(vchSig)) {
        if (serror) {
            *serror = SCRIPT_ERR_SIG_HASHTYPE;
        }
        return false;
    }
    return true;
}
