/*
 * Turns versioned byte strings into checksummed base58 text and back, and builds addresses and
 * private key texts on that. Encoding joins prefix and payload, appends four hash bytes and
 * converts the result; decoding runs the same path backwards, and its failures leave the output
 * empty. Parsing only splits the bytes, so whether prefix and length suit the current chain is
 * settled later by the IsValid methods. Those read the chain parameters on every call, so one
 * object can be valid under one chain and not under another.
 */
#include "chain/base58check.h"

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "util/cleanse.h"

#include <algorithm>
#include <cassert>

#include <openssl/crypto.h>

std::string EncodeBase58WithChecksum(const unsigned char* pbegin, const unsigned char* pend)
{
    // The working copy may hold a private key, hence the cleansing vector.
    CleansingByteVector vch(pbegin, pend);
    const uint256 hash = DoubleSha256(pbegin, pend);
    vch.insert(vch.end(), hash.begin(), hash.begin() + 4);
    return EncodeBase58(vch);
}

namespace {

bool CheckAndStripChecksum(CleansingByteVector& vchRet)
{
    // Keeps end() - 4 inside the vector. Exactly four bytes are accepted when they are the
    // checksum of empty data, and leave an empty result.
    if (vchRet.size() < 4) {
        vchRet.clear();
        return false;
    }
    const uint256 hash = DoubleSha256(vchRet.begin(), vchRet.end() - 4);
    if (!std::equal(hash.begin(), hash.begin() + 4, vchRet.end() - 4)) {
        vchRet.clear();
        return false;
    }
    vchRet.resize(vchRet.size() - 4);
    return true;
}

}  // namespace

bool DecodeBase58WithChecksum(const char* psz, CleansingByteVector& vchRet, size_t nMaxRetLen)
{
    // The limit counts data bytes only, so the checksum's 4 are added: an address limit of 21 lets
    // 25 bytes be decoded.
    if (!DecodeBase58(psz, vchRet, nMaxRetLen + 4)) {
        vchRet.clear();
        return false;
    }
    return CheckAndStripChecksum(vchRet);
}

bool DecodeBase58WithChecksum(const std::string& str, CleansingByteVector& vchRet,
                              size_t nMaxRetLen)
{
    if (!DecodeBase58(str, vchRet, nMaxRetLen + 4)) {
        vchRet.clear();
        return false;
    }
    return CheckAndStripChecksum(vchRet);
}

void CBase58Payload::SetData(const std::vector<unsigned char>& vchPrefixIn, const void* pdata,
                             size_t nSize)
{
    vchPrefix = vchPrefixIn;
    const unsigned char* p = static_cast<const unsigned char*>(pdata);
    vchPayload.assign(p, p + nSize);
}

bool CBase58Payload::ParseText(const char* psz, unsigned int nVersionBytes, size_t nMaxBytes)
{
    CleansingByteVector vchTemp;
    // The size test must come before the split below, which would otherwise step past the end of a
    // short result.
    if (!DecodeBase58WithChecksum(psz, vchTemp, nMaxBytes) || vchTemp.size() < nVersionBytes) {
        vchPrefix.clear();
        vchPayload.clear();
        return false;
    }
    // For an address of 25 decoded bytes, 21 remain after the checksum: 1 goes to the prefix and
    // 20 to the payload.
    vchPrefix.assign(vchTemp.begin(), vchTemp.begin() + nVersionBytes);
    vchPayload.assign(vchTemp.begin() + nVersionBytes, vchTemp.end());
    return true;
}

std::string CBase58Payload::ToString() const
{
    CleansingByteVector vch(vchPrefix.begin(), vchPrefix.end());
    vch.insert(vch.end(), vchPayload.begin(), vchPayload.end());
    return EncodeBase58WithChecksum(vch);
}

namespace {

template <typename A, typename B>
int CompareBytes(const A& a, const B& b)
{
    // When one string is the beginning of the other, the shorter sorts first.
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()))
        return -1;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()))
        return 1;
    return 0;
}

}  // namespace

int CBase58Payload::CompareTo(const CBase58Payload& other) const
{
    const int c = CompareBytes(vchPrefix, other.vchPrefix);
    if (c != 0)
        return c;
    return CompareBytes(vchPayload, other.vchPayload);
}

bool CBase58Address::SetDestination(const CTxDestination& dest)
{
    // The cases are zero-based positions in the CTxDestination variant, so reordering its types
    // means changing them here too; boost::get throws on a mismatch.
    switch (dest.which()) {
        case 1:
            return AssignKeyID(boost::get<CKeyID>(dest));
        case 2: {
            const CScriptID& id = boost::get<CScriptID>(dest);
            SetData(GetCurrentParams().Base58Prefix(SCRIPT_ADDRESS), id.begin(), id.size());
            return true;
        }
        default:
            return false;
    }
}

bool CBase58Address::AssignKeyID(const CKeyID& id)
{
    SetData(GetCurrentParams().Base58Prefix(PUBKEY_ADDRESS), id.begin(), id.size());
    return true;
}

bool CBase58Address::ParseText(const std::string& strAddress)
{
    // A NUL would end the C-string read early and let "<address>\0junk" pass as the address.
    if (strAddress.find('\0') != std::string::npos) {
        vchPrefix.clear();
        vchPayload.clear();
        return false;
    }
    return CBase58Payload::ParseText(strAddress.c_str(), 1, MAX_ADDRESS_BYTES);
}

bool CBase58Address::IsValid() const
{
    const CChainParams& params = GetCurrentParams();
    // The length test also protects the copies into a uint160 in GetDestination and ExtractKeyID,
    // which take the whole payload.
    return vchPayload.size() == 20 && (vchPrefix == params.Base58Prefix(PUBKEY_ADDRESS) ||
                                       vchPrefix == params.Base58Prefix(SCRIPT_ADDRESS));
}

CTxDestination CBase58Address::GetDestination() const
{
    if (!IsValid())
        return CNoDestination();
    uint160 id;
    std::copy(vchPayload.begin(), vchPayload.end(), id.begin());
    if (vchPrefix == GetCurrentParams().Base58Prefix(PUBKEY_ADDRESS))
        return CKeyID(id);
    // IsValid admits just two prefixes, so what is not a key id here is a script id.
    return CScriptID(id);
}

bool CBase58Address::ExtractKeyID(CKeyID& keyID) const
{
    // On failure keyID keeps its old value.
    if (!IsValid() || vchPrefix != GetCurrentParams().Base58Prefix(PUBKEY_ADDRESS))
        return false;
    uint160 id;
    std::copy(vchPayload.begin(), vchPayload.end(), id.begin());
    keyID = CKeyID(id);
    return true;
}

void CBase58Secret::AssignKey(const CSecretKey& vchSecret)
{
    assert(vchSecret.IsValid());
    SetData(GetCurrentParams().Base58Prefix(SECRET_KEY), vchSecret.begin(), vchSecret.size());
    // The marker makes the payload 33 bytes, which with one version byte fills MAX_SECRET_BYTES,
    // 34.
    if (vchSecret.IsCompressed())
        vchPayload.push_back(1);
}

bool CBase58Secret::ParseText(const char* pszSecret)
{
    // A text that decodes but has the wrong prefix or length gives false with its parts kept; only
    // a failed decode clears them.
    return CBase58Payload::ParseText(pszSecret, 1, MAX_SECRET_BYTES) && IsValid();
}

bool CBase58Secret::ParseText(const std::string& strSecret)
{
    if (strSecret.find('\0') != std::string::npos) {
        vchPrefix.clear();
        vchPayload.clear();
        return false;
    }
    return ParseText(strSecret.c_str());
}

bool CBase58Secret::IsValid() const
{
    // A 33rd byte other than 1 is refused, not read as uncompressed.
    const bool fExpectedFormat =
        vchPayload.size() == 32 || (vchPayload.size() == 33 && vchPayload[32] == 1);
    return fExpectedFormat && vchPrefix == GetCurrentParams().Base58Prefix(SECRET_KEY);
}

CSecretKey CBase58Secret::ToKey() const
{
    CSecretKey ret;
    // ToKey doesn't call IsValid, so this guard alone keeps the 32-byte read below within the
    // payload.
    if (vchPayload.size() < 32)
        return ret;
    const bool fCompressed = vchPayload.size() > 32 && vchPayload[32] == 1;
    // Out of range, the key stays invalid with zero bytes, which the caller sees by IsValid.
    (void)ret.SetSecret(vchPayload.begin(), vchPayload.begin() + 32, fCompressed);
    return ret;
}

bool CBase58Secret::operator==(const CBase58Secret& b) const
{
    // The lengths are the format's, not the secret's.
    if (vchPrefix.size() != b.vchPrefix.size() || vchPayload.size() != b.vchPayload.size())
        return false;
    // The empty() test avoids handing CRYPTO_memcmp a data() pointer that may be null.
    const bool fPrefixEqual =
        vchPrefix.empty() ||
        CRYPTO_memcmp(vchPrefix.data(), b.vchPrefix.data(), vchPrefix.size()) == 0;
    const bool fPayloadEqual =
        vchPayload.empty() ||
        CRYPTO_memcmp(vchPayload.data(), b.vchPayload.data(), vchPayload.size()) == 0;
    // Both results are computed before this point, and & joins them without the short circuit of
    // &&.
    return fPrefixEqual & fPayloadEqual;
}
