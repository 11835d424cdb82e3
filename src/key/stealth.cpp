#include "key/stealth.h"

#include "crypto/hash.h"
#include "util/base58.h"
#include "util/cleanse.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/uint256.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <secp256k1.h>

namespace {

const size_t COMPRESSED_POINT_SIZE = 33;

// The group order n, big-endian.
const unsigned char ORDER[CEcSecret::SIZE] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

int Fail(const char* line)
{
    std::printf("%s\n", line);
    return 1;
}

// The routines run before start-up makes the key contexts and in tools that never make them, so
// they keep their own: created and blinded once, then only read, which any thread may do.
const secp256k1_context* CurveContext()
{
    static const secp256k1_context* const ctx = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        if (!c)
            std::abort();
        unsigned char seed[32];
        LockObjectMemory(seed);
        GetSecretRandBytes(seed, sizeof(seed));
        const int fRandomized = secp256k1_context_randomize(c, seed);
        CleanseMemory(seed, sizeof(seed));
        UnlockObjectMemory(seed);
        if (!fRandomized)
            std::abort();
        return c;
    }();
    return ctx;
}

// A scalar reduced mod n, as the curve arithmetic reads any 32 bytes; zero is a valid result.
class CScalar
{
public:
    explicit CScalar(const CEcSecret& in) : value(in)
    {
        if (std::memcmp(value.e, ORDER, sizeof(ORDER)) < 0)
            return;
        // in < 2^256 < 2n, so one subtraction is enough.
        int borrow = 0;
        for (int i = (int)CEcSecret::SIZE - 1; i >= 0; --i) {
            const int d = (int)value.e[i] - (int)ORDER[i] - borrow;
            borrow = d < 0;
            value.e[i] = (unsigned char)(d + (borrow << 8));
        }
    }
    bool IsZero() const
    {
        unsigned char acc = 0;
        for (unsigned char b : value.e)
            acc |= b;
        return acc == 0;
    }
    const unsigned char* data() const { return value.e; }

private:
    CEcSecret value;
};

// A point of the curve or the point at infinity, which the key library cannot hold.
struct CurvePoint
{
    secp256k1_pubkey key;
    bool fInfinity = false;
};

// Reads any encoding the old curve code read, the one-byte point at infinity included; false when
// the bytes are no point of the curve.
bool ReadPoint(const EcPointBytes& bytes, CurvePoint& out)
{
    if (bytes.size() == 1 && bytes[0] == 0) {
        out.fInfinity = true;
        return true;
    }
    out.fInfinity = false;
    return !bytes.empty() &&
           secp256k1_ec_pubkey_parse(CurveContext(), &out.key, bytes.data(), bytes.size()) == 1;
}

// The compressed encoding into out[33]; false, with out all zero, for the point at infinity, whose
// encoding is a single zero byte.
bool Compress(const CurvePoint& point, unsigned char* out)
{
    std::memset(out, 0, COMPRESSED_POINT_SIZE);
    if (point.fInfinity)
        return false;
    size_t len = COMPRESSED_POINT_SIZE;
    return secp256k1_ec_pubkey_serialize(CurveContext(), out, &len, &point.key,
                                         SECP256K1_EC_COMPRESSED) == 1 &&
           len == COMPRESSED_POINT_SIZE;
}

// out = the compressed encoding of the point, resized to 33 bytes even for the point at infinity
// (then all zero, as callers expect); 1 after printing the length line for that point.
int WriteCompressedPoint(const CurvePoint& point, EcPointBytes& out, const char* lengthLine)
{
    unsigned char encoded[COMPRESSED_POINT_SIZE];
    const bool fOk = Compress(point, encoded);
    out.assign(encoded, encoded + COMPRESSED_POINT_SIZE);
    return fOk ? 0 : Fail(lengthLine);
}

// k*G for a reduced scalar; the point at infinity for zero.
CurvePoint GeneratorMultiple(const CScalar& k)
{
    CurvePoint point;
    point.fInfinity =
        k.IsZero() || secp256k1_ec_pubkey_create(CurveContext(), &point.key, k.data()) != 1;
    return point;
}

// The failure lines of the shared-secret steps, which name the routine's own variables.
struct SharedSecretLines
{
    const char* pointRead;
    const char* multiply;
    const char* length;
};

// c = SHA-256 of the compressed encoding of secret*point.
int SharedSecretOf(const CEcSecret& secret, const EcPointBytes& pointBytes, CEcSecret& sharedOut,
                   const SharedSecretLines& lines)
{
    CurvePoint point;
    if (!ReadPoint(pointBytes, point))
        return Fail(lines.pointRead);
    const CScalar k(secret);
    if (point.fInfinity || k.IsZero())
        return Fail(lines.length);
    if (secp256k1_ec_pubkey_tweak_mul(CurveContext(), &point.key, k.data()) != 1)
        return Fail(lines.multiply);
    unsigned char encoded[COMPRESSED_POINT_SIZE];
    if (!Compress(point, encoded))
        return Fail(lines.length);
    EvpSha256(encoded, sizeof(encoded), sharedOut.e);
    CleanseMemory(encoded, sizeof(encoded));
    return 0;
}

// out = (spend + shared) mod n, 32 bytes big-endian with leading zeros kept: a sum below 2^248
// is an ordinary secret, and refusing it would strand a payment that the payer could make.
int AddSecretsModOrder(const CEcSecret& shared, const CEcSecret& spend, CEcSecret& out)
{
    const CScalar a(spend), b(shared);
    CEcSecret sum;
    if (a.IsZero() || b.IsZero()) {
        std::memcpy(sum.e, a.IsZero() ? b.data() : a.data(), CEcSecret::SIZE);
        if (a.IsZero() && b.IsZero())
            return Fail("StealthSecretSpend(): bnSpend is zero.");
    } else {
        std::memcpy(sum.e, a.data(), CEcSecret::SIZE);
        // Fails only when the sum is n, that is zero.
        if (secp256k1_ec_seckey_tweak_add(CurveContext(), sum.e, b.data()) != 1) {
            CleanseMemory(sum.e, sum.size());
            return Fail("StealthSecretSpend(): bnSpend is zero.");
        }
    }
    out = sum;
    CleanseMemory(sum.e, sum.size());
    return 0;
}

}  // namespace

uint32_t ComputeStealthChecksum(const unsigned char* p, size_t len)
{
    if (len == 0)
        return 0;
    const uint256 hash = DoubleSha256Bytes(p, len);
    const unsigned char* h = hash.begin();
    return (uint32_t)h[0] | ((uint32_t)h[1] << 8) | ((uint32_t)h[2] << 16) | ((uint32_t)h[3] << 24);
}

void AppendStealthChecksum(std::vector<unsigned char>& data)
{
    const uint32_t checksum = ComputeStealthChecksum(data.data(), data.size());
    for (int i = 0; i < 4; ++i)
        data.push_back((unsigned char)(checksum >> (8 * i)));
}

bool verify_checksum(const std::vector<unsigned char>& data)
{
    if (data.size() < 4)
        return false;
    const size_t n = data.size() - 4;
    const uint32_t stored = (uint32_t)data[n] | ((uint32_t)data[n + 1] << 8) |
                            ((uint32_t)data[n + 2] << 16) | ((uint32_t)data[n + 3] << 24);
    return stored == ComputeStealthChecksum(data.data(), n);
}

bool IsStealthAddressString(const std::string& str)
{
    std::vector<unsigned char> raw;
    if (!DecodeBase58(str, raw, CStealthAddress::MAX_ENCODED_SIZE))
        return false;
    return verify_checksum(raw) && raw.size() >= CStealthAddress::ENCODED_SIZE &&
           raw[0] == CStealthAddress::STEALTH_VERSION;
}

int CStealthAddress::CompareScanKeys(const CStealthAddress& a, const CStealthAddress& b)
{
    const size_t na = std::min(a.scan_pubkey.size(), COMPRESSED_POINT_SIZE);
    const size_t nb = std::min(b.scan_pubkey.size(), COMPRESSED_POINT_SIZE);
    const int c = std::memcmp(a.scan_pubkey.data(), b.scan_pubkey.data(), std::min(na, nb));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

std::string CStealthAddress::Encoded() const
{
    std::vector<unsigned char> raw;
    raw.push_back(STEALTH_VERSION);
    raw.push_back(options);
    raw.insert(raw.end(), scan_pubkey.begin(), scan_pubkey.end());
    raw.push_back(1);  // number of spend keys
    raw.insert(raw.end(), spend_pubkey.begin(), spend_pubkey.end());
    raw.push_back(0);  // number of signatures
    raw.push_back(0);  // prefix length in bits
    AppendStealthChecksum(raw);
    return EncodeBase58(raw);
}

bool CStealthAddress::SetEncoded(const std::string& encodedAddress)
{
    std::vector<unsigned char> raw;
    if (!DecodeBase58(encodedAddress, raw, MAX_ENCODED_SIZE)) {
        if (fDebugLogging)
            std::printf("CStealthAddress::SetEncoded DecodeBase58 falied.\n");
        return false;
    }
    if (!verify_checksum(raw)) {
        if (fDebugLogging)
            std::printf("CStealthAddress::SetEncoded verify_checksum falied.\n");
        return false;
    }
    if (raw.size() < ENCODED_SIZE) {
        if (fDebugLogging)
            std::printf("CStealthAddress::SetEncoded() too few bytes provided.\n");
        return false;
    }
    if (raw[0] != STEALTH_VERSION) {
        std::printf("CStealthAddress::SetEncoded version mismatch 0x%x != 0x%x.\n", raw[0],
                    STEALTH_VERSION);
        return false;
    }
    options = raw[1];
    scan_pubkey.assign(raw.begin() + 2, raw.begin() + 35);
    spend_pubkey.assign(raw.begin() + 36, raw.begin() + 69);
    return true;
}

int GenerateRandomSecret(CEcSecret& out)
{
    static const uint256 minValue(16000);
    static const uint256 maxValue(
        std::string("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140"));

    RandAddSeed();
    CEcSecret candidate;
    for (int i = 0; i < 32; ++i) {
        GetSecretRandBytes(candidate.e, (int)candidate.size());
        uint256 value;
        std::memcpy(value.begin(), candidate.e, candidate.size());
        const bool fInRange = value > minValue && value < maxValue;
        CleanseMemory(value.begin(), value.size());
        if (fInRange) {
            out = candidate;
            return 0;
        }
    }
    return Fail("Error: GenerateRandomSecret failed to generate a valid key.");
}

int SecretToPublicKey(const CEcSecret& secret, EcPointBytes& out)
{
    return WriteCompressedPoint(GeneratorMultiple(CScalar(secret)), out,
                                "SecretToPublicKey(): bnOut incorrect length.");
}

int StealthSecret(const CEcSecret& secret, const EcPointBytes& pubkeyQ, const EcPointBytes& pubkeyR,
                  CEcSecret& sharedSOut, EcPointBytes& pkOut)
{
    static const SharedSecretLines lines = {"StealthSecret(): Q EC_POINT_bn2point failed",
                                            "StealthSecret(): eQ EC_POINT_mul failed",
                                            "StealthSecret(): bnOutQ incorrect length."};
    if (SharedSecretOf(secret, pubkeyQ, sharedSOut, lines) != 0)
        return 1;

    CurvePoint R;
    if (!ReadPoint(pubkeyR, R))
        return Fail("StealthSecret(): R EC_POINT_bn2point failed");
    // Rout = R + c*G; the tweak fails only when the sum is the point at infinity.
    const CScalar c(sharedSOut);
    CurvePoint Rout;
    if (R.fInfinity)
        Rout = GeneratorMultiple(c);
    else {
        Rout = R;
        if (!c.IsZero())
            Rout.fInfinity =
                secp256k1_ec_pubkey_tweak_add(CurveContext(), &Rout.key, c.data()) != 1;
    }
    return WriteCompressedPoint(Rout, pkOut, "StealthSecret(): pkOut incorrect length.");
}

int StealthSecretSpend(const CEcSecret& scanSecret, const EcPointBytes& ephemPubkey,
                       const CEcSecret& spendSecret, CEcSecret& secretOut)
{
    static const SharedSecretLines lines = {"StealthSecretSpend(): P EC_POINT_bn2point failed",
                                            "StealthSecretSpend(): dP EC_POINT_mul failed",
                                            "StealthSecretSpend(): bnOutP incorrect length."};
    CEcSecret shared;
    if (SharedSecretOf(scanSecret, ephemPubkey, shared, lines) != 0)
        return 1;
    return AddSecretsModOrder(shared, spendSecret, secretOut);
}

int StealthSharedToSecretSpend(const CEcSecret& sharedS, const CEcSecret& spendSecret,
                               CEcSecret& secretOut)
{
    return AddSecretsModOrder(sharedS, spendSecret, secretOut);
}
