#include "key/stealth.h"

#include "crypto/hash.h"
#include "util/base58.h"
#include "util/cleanse.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/uint256.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

namespace {

struct GroupFree
{
    void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
};
struct CtxFree
{
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
// Every number here is a secret or derived from one.
struct BnClearFree
{
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct PointClearFree
{
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
typedef std::unique_ptr<EC_GROUP, GroupFree> GroupPtr;
typedef std::unique_ptr<BN_CTX, CtxFree> CtxPtr;
typedef std::unique_ptr<BIGNUM, BnClearFree> BnPtr;
typedef std::unique_ptr<EC_POINT, PointClearFree> PointPtr;

const size_t COMPRESSED_POINT_SIZE = 33;

int Fail(const char* line)
{
    std::printf("%s\n", line);
    return 1;
}

GroupPtr NewGroup()
{
    return GroupPtr(EC_GROUP_new_by_curve_name(NID_secp256k1));
}

BnPtr SecretToBn(const CEcSecret& secret)
{
    BnPtr bn(BN_secure_new());
    if (bn && !BN_bin2bn(secret.begin(), (int)secret.size(), bn.get()))
        bn.reset();
    return bn;
}

// Reads any encoding the curve library accepts; null when it is no point of the curve.
PointPtr BytesToPoint(const EC_GROUP* group, const EcPointBytes& bytes, BN_CTX* ctx)
{
    PointPtr point(EC_POINT_new(group));
    if (!point || bytes.empty() ||
        !EC_POINT_oct2point(group, point.get(), bytes.data(), bytes.size(), ctx))
        point.reset();
    return point;
}

// The compressed encoding into out[33]; its length (1 for the point at infinity), 0 on failure.
size_t PointToCompressed(const EC_GROUP* group, const EC_POINT* point, unsigned char* out,
                         BN_CTX* ctx)
{
    return EC_POINT_point2oct(group, point, POINT_CONVERSION_COMPRESSED, out, COMPRESSED_POINT_SIZE,
                              ctx);
}

// out = the compressed encoding of the point, resized to 33 bytes before its length is checked
// (the point at infinity encodes as one byte); 1 after printing the failing step's line.
int WriteCompressedPoint(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx,
                         EcPointBytes& out, const char* encodeLine, const char* lengthLine)
{
    unsigned char encoded[COMPRESSED_POINT_SIZE] = {};
    const size_t len = PointToCompressed(group, point, encoded, ctx);
    if (len == 0)
        return Fail(encodeLine);
    out.assign(encoded, encoded + COMPRESSED_POINT_SIZE);
    if (len != COMPRESSED_POINT_SIZE)
        return Fail(lengthLine);
    return 0;
}

// The curve group and a number context for one call; false after printing the routine's line.
bool OpenCurve(const char* routine, GroupPtr& group, CtxPtr& ctx)
{
    group = NewGroup();
    if (!group) {
        std::printf("%s(): EC_GROUP_new_by_curve_name failed.\n", routine);
        return false;
    }
    ctx.reset(BN_CTX_secure_new());
    if (!ctx) {
        std::printf("%s(): BN_CTX_new failed.\n", routine);
        return false;
    }
    return true;
}

// The failure lines of the shared-secret steps, which name the routine's own variables.
struct SharedSecretLines
{
    const char* secretRead;
    const char* pointRead;  // also turning the product into bytes
    const char* multiply;
    const char* length;
};

// c = SHA-256 of the compressed encoding of secret*point.
int SharedSecretOf(const EC_GROUP* group, BN_CTX* ctx, const CEcSecret& secret,
                   const EcPointBytes& pointBytes, CEcSecret& sharedOut,
                   const SharedSecretLines& lines)
{
    BnPtr bnSecret = SecretToBn(secret);
    if (!bnSecret)
        return Fail(lines.secretRead);
    PointPtr point = BytesToPoint(group, pointBytes, ctx);
    if (!point)
        return Fail(lines.pointRead);
    PointPtr product(EC_POINT_new(group));
    if (!product || !EC_POINT_mul(group, product.get(), nullptr, point.get(), bnSecret.get(), ctx))
        return Fail(lines.multiply);
    unsigned char encoded[COMPRESSED_POINT_SIZE];
    const size_t len = PointToCompressed(group, product.get(), encoded, ctx);
    if (len != COMPRESSED_POINT_SIZE) {
        CleanseMemory(encoded, sizeof(encoded));
        return Fail(len == 0 ? lines.pointRead : lines.length);
    }
    EvpSha256(encoded, sizeof(encoded), sharedOut.e);
    CleanseMemory(encoded, sizeof(encoded));
    return 0;
}

// out = (spend + shared) mod n, 32 bytes big-endian with leading zeros kept: a sum below 2^248
// is an ordinary secret, and refusing it would strand a payment that the payer could make.
int AddSecretsModOrder(const EC_GROUP* group, BN_CTX* ctx, const CEcSecret& shared,
                       const CEcSecret& spend, CEcSecret& out)
{
    BnPtr bnShared = SecretToBn(shared);
    if (!bnShared)
        return Fail("StealthSecretSpend(): BN_bin2bn failed");
    BnPtr bnOrder(BN_new());
    if (!bnOrder || !EC_GROUP_get_order(group, bnOrder.get(), ctx))
        return Fail("StealthSecretSpend(): EC_GROUP_get_order failed");
    BnPtr bnSpend = SecretToBn(spend);
    if (!bnSpend)
        return Fail("StealthSecretSpend(): bnSpend BN_bin2bn failed.");
    if (!BN_mod_add(bnSpend.get(), bnSpend.get(), bnShared.get(), bnOrder.get(), ctx))
        return Fail("StealthSecretSpend(): bnSpend BN_mod_add failed.");
    if (BN_is_zero(bnSpend.get()))
        return Fail("StealthSecretSpend(): bnSpend is zero.");
    if (BN_bn2binpad(bnSpend.get(), out.e, (int)out.size()) != (int)out.size())
        return Fail("StealthSecretSpend(): bnSpend incorrect length.");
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
    GroupPtr group = NewGroup();
    if (!group)
        return Fail("SecretToPublicKey(): EC_GROUP_new_by_curve_name failed.");
    BnPtr bnSecret = SecretToBn(secret);
    if (!bnSecret)
        return Fail("SecretToPublicKey(): BN_bin2bn failed");
    PointPtr pub(EC_POINT_new(group.get()));
    if (!pub || !EC_POINT_mul(group.get(), pub.get(), bnSecret.get(), nullptr, nullptr, nullptr))
        return Fail("SecretToPublicKey(): point2bn failed");
    return WriteCompressedPoint(group.get(), pub.get(), nullptr, out,
                                "SecretToPublicKey(): point2bn failed",
                                "SecretToPublicKey(): bnOut incorrect length.");
}

int StealthSecret(const CEcSecret& secret, const EcPointBytes& pubkeyQ, const EcPointBytes& pubkeyR,
                  CEcSecret& sharedSOut, EcPointBytes& pkOut)
{
    GroupPtr group;
    CtxPtr ctx;
    if (!OpenCurve("StealthSecret", group, ctx))
        return 1;
    static const SharedSecretLines lines = {
        "StealthSecret(): bnEphem BN_bin2bn failed.", "StealthSecret(): Q EC_POINT_bn2point failed",
        "StealthSecret(): eQ EC_POINT_mul failed", "StealthSecret(): bnOutQ incorrect length."};
    if (SharedSecretOf(group.get(), ctx.get(), secret, pubkeyQ, sharedSOut, lines) != 0)
        return 1;

    BnPtr bnc = SecretToBn(sharedSOut);
    if (!bnc)
        return Fail("StealthSecret(): BN_bin2bn failed");
    PointPtr C(EC_POINT_new(group.get()));
    if (!C)
        return Fail("StealthSecret(): C EC_POINT_new failed");
    if (!EC_POINT_mul(group.get(), C.get(), bnc.get(), nullptr, nullptr, ctx.get()))
        return Fail("StealthSecret(): C EC_POINT_mul failed");
    PointPtr R = BytesToPoint(group.get(), pubkeyR, ctx.get());
    if (!R)
        return Fail("StealthSecret(): R EC_POINT_bn2point failed");
    PointPtr Rout(EC_POINT_new(group.get()));
    if (!Rout)
        return Fail("StealthSecret(): Rout EC_POINT_new failed");
    if (!EC_POINT_add(group.get(), Rout.get(), R.get(), C.get(), ctx.get()))
        return Fail("StealthSecret(): Rout EC_POINT_add failed");
    return WriteCompressedPoint(group.get(), Rout.get(), ctx.get(), pkOut,
                                "StealthSecret(): Rout EC_POINT_bn2point failed",
                                "StealthSecret(): pkOut incorrect length.");
}

int StealthSecretSpend(const CEcSecret& scanSecret, const EcPointBytes& ephemPubkey,
                       const CEcSecret& spendSecret, CEcSecret& secretOut)
{
    GroupPtr group;
    CtxPtr ctx;
    if (!OpenCurve("StealthSecretSpend", group, ctx))
        return 1;
    static const SharedSecretLines lines = {"StealthSecretSpend(): bnScanSecret BN_bin2bn failed.",
                                            "StealthSecretSpend(): P EC_POINT_bn2point failed",
                                            "StealthSecretSpend(): dP EC_POINT_mul failed",
                                            "StealthSecretSpend(): bnOutP incorrect length."};
    CEcSecret shared;
    if (SharedSecretOf(group.get(), ctx.get(), scanSecret, ephemPubkey, shared, lines) != 0)
        return 1;
    return AddSecretsModOrder(group.get(), ctx.get(), shared, spendSecret, secretOut);
}

int StealthSharedToSecretSpend(const CEcSecret& sharedS, const CEcSecret& spendSecret,
                               CEcSecret& secretOut)
{
    // The lines name StealthSecretSpend, the routine this one shortens.
    GroupPtr group;
    CtxPtr ctx;
    if (!OpenCurve("StealthSecretSpend", group, ctx))
        return 1;
    return AddSecretsModOrder(group.get(), ctx.get(), sharedS, spendSecret, secretOut);
}
