// Signature checkers for the checker-driven interpreter, the transaction-bound signature check
// and the process-wide cache of verified signatures. The cache is guarded by its own
// readers-writer lock (lookups shared, insertions exclusive); no other lock is taken under it.
#pragma once

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "key/pubkey.h"
#include "primitives/script.h"
#include "util/sync.h"
#include "util/uint256.h"

class CTransaction;

class BaseSignatureChecker
{
public:
    // Signature bytes with the hash-type byte last, public key bytes, script code.
    virtual bool CheckSignature(const std::vector<unsigned char>& /*vchSig*/,
                                const std::vector<unsigned char>& /*vchPubKey*/,
                                const CScript& /*scriptCode*/) const
    {
        return false;
    }
    virtual ~BaseSignatureChecker() {}
};

// Checks signatures against the signature hash of one input; keeps no cache. The transaction
// must outlive the checker.
class SignatureChecker : public BaseSignatureChecker
{
public:
    SignatureChecker(const CTransaction* txToIn, uint32_t nInIn) : txTo(txToIn), nIn(nInIn) {}

    bool CheckSignature(const std::vector<unsigned char>& vchSig,
                        const std::vector<unsigned char>& vchPubKey,
                        const CScript& scriptCode) const override;
    ~SignatureChecker() override {}

protected:
    // Signature without its hash-type byte.
    virtual bool VerifyHashSignature(const std::vector<unsigned char>& vchSig,
                                     const CPubKey& pubkey, const uint256& hash) const;

private:
    const CTransaction* txTo;
    uint32_t nIn;
};

// Triples (signature hash, signature without hash type, key) that have been verified. The bound
// is "-maxsigcachesize" (default 50000), read at every insertion; the set may hold one more
// entry than the bound, and nothing at a bound of 0 or below.
class CVerifiedSignatureCache
{
public:
    static constexpr int64_t DEFAULT_MAX_ENTRIES = 50000;

    [[nodiscard]] bool Contains(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                const CPubKey& pubkey) const;
    void Add(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubkey);
    size_t size() const;
    // The test reset (testonly/testresets.h) empties the cache.
    friend void ClearSignatureCacheForTests();

private:
    using Entry = std::tuple<uint256, std::vector<unsigned char>, CPubKey>;
    // A triple to look up, by reference: a lookup copies nothing.
    using EntryRef = std::tuple<const uint256&, const std::vector<unsigned char>&, const CPubKey&>;
    // By hash as a number, then the signature bytes, then the key's header and bytes.
    struct EntryLess
    {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const;
        bool operator()(const Entry& a, const EntryRef& b) const;
        bool operator()(const EntryRef& a, const Entry& b) const;
    };

    mutable CSharedMutex cs_sigcache;
    std::set<Entry, EntryLess> setValid GUARDED_BY(cs_sigcache);
};

// The one process-wide cache, created on first use.
CVerifiedSignatureCache& GetVerifiedSignatureCache();

// One signature of the transaction-bound path. A hash type of 0 takes the signature's last byte;
// any other must equal it. CHECK_NO_CACHE_STORE in flags keeps a verified signature out of the
// cache (connecting a block reads the cache but does not fill it).
[[nodiscard]] bool CheckSignatureForTx(std::vector<unsigned char> vchSig,
                                       const std::vector<unsigned char>& vchPubKey,
                                       const CScript& scriptCode, const CTransaction& txTo,
                                       uint32_t nIn, int32_t nHashType, uint32_t flags);
