/*
 * Computes SHA-256, SHA-1 and RIPEMD-160 digests and the two nested hashes through OpenSSL, with a
 * second route for double SHA-256 when the SHA extensions kernel is active. The one-shot functions
 * borrow the calling thread's context and run init, update and final on it with a digest fetched
 * at first use. CEvpSha256 instead owns a context, because its message stays open between calls. A
 * refused OpenSSL call aborts the process, so callers get no error to handle.
 */
#include "crypto/hash.h"

#include "crypto/sha256.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>

namespace {

// A refusal by the digest calls cannot come from any input; it means the library is broken.
[[noreturn]] void DigestFailure(const char* what)
{
    std::fprintf(stderr, "Fatal: OpenSSL digest failure: %s\n", what);
    std::abort();
}

// OpenSSL reports success as exactly 1, so zero and negative results both abort.
void Check(int ok, const char* what)
{
    if (ok != 1)
        DigestFailure(what);
}

// Digests are fetched once for the process: an implicit fetch per call is several times slower.
const EVP_MD* FetchedDigest(const char* name)
{
    // The null arguments select the default library context and no property query. The reference
    // is kept for the life of the process, so it is not freed.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md)
        DigestFailure(name);
    return md;
}

const EVP_MD* Sha256Digest()
{
    // A local static is initialised once even when threads race here; later calls just return the
    // pointer.
    static const EVP_MD* md = FetchedDigest("SHA2-256");
    return md;
}
const EVP_MD* Sha1Digest()
{
    static const EVP_MD* md = FetchedDigest("SHA1");
    return md;
}
const EVP_MD* Ripemd160Digest()
{
    // If no loaded provider offers this algorithm, the first use aborts, not program start.
    static const EVP_MD* md = FetchedDigest("RIPEMD-160");
    return md;
}

// One reusable context per thread, so hot paths allocate nothing per hash.
class CThreadContext
{
public:
    CThreadContext() : ctx(EVP_MD_CTX_new())
    {
        if (!ctx)
            DigestFailure("EVP_MD_CTX_new");
    }
    ~CThreadContext() { EVP_MD_CTX_free(ctx); }
    // A copy would free the same ctx twice.
    CThreadContext(const CThreadContext&) = delete;
    CThreadContext& operator=(const CThreadContext&) = delete;

    void Digest(const EVP_MD* md, const unsigned char* data, size_t len, unsigned char* out)
    {
        Digest(md, data, len, nullptr, 0, out);
    }
    void Digest(const EVP_MD* md, const unsigned char* data1, size_t len1,
                const unsigned char* data2, size_t len2, unsigned char* out)
    {
        // Init discards whatever the previous hash on this thread left, so one context can serve
        // different algorithms in turn.
        Check(EVP_DigestInit_ex2(ctx, md, nullptr), "EVP_DigestInit_ex2");
        Check(EVP_DigestUpdate(ctx, data1, len1), "EVP_DigestUpdate");
        Check(EVP_DigestUpdate(ctx, data2, len2), "EVP_DigestUpdate");
        // The length is not asked for, so out must have room for the full digest: 32 bytes for
        // SHA-256, 20 for the others.
        Check(EVP_DigestFinal_ex(ctx, out, nullptr), "EVP_DigestFinal_ex");
    }

private:
    EVP_MD_CTX* ctx;
};

CThreadContext& ThreadContext()
{
    thread_local CThreadContext context;
    return context;
}

}  // namespace

void EvpSha256(const unsigned char* data, size_t len, unsigned char out[32])
{
    ThreadContext().Digest(Sha256Digest(), data, len, out);
}

void EvpSha1(const unsigned char* data, size_t len, unsigned char out[20])
{
    ThreadContext().Digest(Sha1Digest(), data, len, out);
}

void EvpRipemd160(const unsigned char* data, size_t len, unsigned char out[20])
{
    ThreadContext().Digest(Ripemd160Digest(), data, len, out);
}

uint256 DoubleSha256Bytes(const unsigned char* data, size_t len)
{
    return DoubleSha256Bytes(data, len, nullptr, 0);
}

uint256 DoubleSha256Bytes(const unsigned char* data1, size_t len1, const unsigned char* data2,
                          size_t len2)
{
    unsigned char first[32];
    uint256 result;
    // With the SHA extensions the own engine beats the library's generic calls on these short
    // inputs (ids, headers, tree nodes, checksums); without them the library's code is faster.
    if (ActiveSha256Kernel() == Sha256Kernel::SHA_EXTENSIONS) {
        if (len2 == 0) {
            Sha256DoubleHash(data1, len1, result.begin());
        } else {
            // Two ranges are mostly a tree node's pair of hashes: joined on the stack.
            unsigned char small[128];
            std::vector<unsigned char> vchLarge;
            unsigned char* joined = small;
            // Two 32-byte hashes take 64 bytes and stay on the stack; 129 bytes would go to the
            // vector, which is declared outside this block so that joined stays valid.
            if (len1 + len2 > sizeof(small)) {
                vchLarge.resize(len1 + len2);
                joined = vchLarge.data();
            }
            // An empty first range may come with a null pointer, which memcpy must not get even
            // for zero bytes.
            if (len1 != 0)
                std::memcpy(joined, data1, len1);
            std::memcpy(joined + len1, data2, len2);
            Sha256DoubleHash(joined, len1 + len2, result.begin());
        }
        return result;
    }
    CThreadContext& context = ThreadContext();
    context.Digest(Sha256Digest(), data1, len1, data2, len2, first);
    context.Digest(Sha256Digest(), first, sizeof(first), result.begin());
    return result;
}

uint160 Sha256Ripemd160Bytes(const unsigned char* data, size_t len)
{
    unsigned char first[32];
    uint160 result;
    CThreadContext& context = ThreadContext();
    context.Digest(Sha256Digest(), data, len, first);
    context.Digest(Ripemd160Digest(), first, sizeof(first), result.begin());
    return result;
}

CEvpSha256::CEvpSha256() : ctx(EVP_MD_CTX_new())
{
    if (!ctx)
        DigestFailure("EVP_MD_CTX_new");
    Reset();
}

CEvpSha256::CEvpSha256(const CEvpSha256& other) : ctx(EVP_MD_CTX_new())
{
    if (!ctx)
        DigestFailure("EVP_MD_CTX_new");
    // Takes over the running state, so both objects can continue separately from the same prefix.
    Check(EVP_MD_CTX_copy_ex(ctx, other.ctx), "EVP_MD_CTX_copy_ex");
}

CEvpSha256& CEvpSha256::operator=(const CEvpSha256& other)
{
    if (this != &other)
        Check(EVP_MD_CTX_copy_ex(ctx, other.ctx), "EVP_MD_CTX_copy_ex");
    return *this;
}

CEvpSha256::~CEvpSha256()
{
    EVP_MD_CTX_free(ctx);
}

CEvpSha256& CEvpSha256::Update(const unsigned char* data, size_t len)
{
    Check(EVP_DigestUpdate(ctx, data, len), "EVP_DigestUpdate");
    return *this;
}

void CEvpSha256::Finish(unsigned char hash[OUTPUT_SIZE])
{
    Check(EVP_DigestFinal_ex(ctx, hash, nullptr), "EVP_DigestFinal_ex");
    // A finalised context accepts no more data until it is initialised again.
    Reset();
}

CEvpSha256& CEvpSha256::Reset()
{
    Check(EVP_DigestInit_ex2(ctx, Sha256Digest(), nullptr), "EVP_DigestInit_ex2");
    return *this;
}
