/*
 * Decides whether a signature over one transaction input is valid, with or without memory of
 * earlier results. Both paths parse the key, split the trailing hash-type byte off the signature,
 * compute the signature hash and verify against it. SignatureChecker stops there, while
 * CheckSignatureForTx asks the shared cache before the curve check and may store a success after
 * it. The cache is an ordered set, and its one ordering serves lookup, removal of duplicates and
 * random eviction.
 */
#include "script/sigcheck.h"

#include <algorithm>

#include "primitives/transaction.h"
#include "script/sighash.h"
#include "testonly/testresets.h"
#include "util/options.h"
#include "util/random.h"

namespace {

// False for empty bytes, an unknown header or a length that disagrees with the header.
bool ParsePubKey(const std::vector<unsigned char>& vchPubKey, CPubKey& pubkey)
{
    if (vchPubKey.empty()) {
        return false;
    }
    pubkey.Set(vchPubKey.data(), vchPubKey.data() + vchPubKey.size());
    return pubkey.IsValid();
}

// One order for stored entries and by-reference probes. A lookup finds its entry only if the three
// overloads of EntryLess agree, so they all come here.
template <typename A, typename B>
bool EntryLessThan(const A& a, const B& b)
{
    const int cmp = std::get<0>(a).Compare(std::get<0>(b));
    if (cmp != 0) {
        return cmp < 0;
    }
    if (std::get<1>(a) != std::get<1>(b)) {
        return std::get<1>(a) < std::get<1>(b);
    }
    const CPubKey& ka = std::get<2>(a);
    const CPubKey& kb = std::get<2>(b);
    if (*ka.begin() != *kb.begin()) {
        return *ka.begin() < *kb.begin();
    }
    // Equal headers give equal lengths.
    return std::lexicographical_compare(ka.begin(), ka.begin() + ka.size(), kb.begin(),
                                        kb.begin() + kb.size());
}

}  // namespace

bool SignatureChecker::VerifyHashSignature(const std::vector<unsigned char>& vchSig,
                                           const CPubKey& pubkey, const uint256& hash) const
{
    return pubkey.Verify(hash, vchSig);
}

bool SignatureChecker::CheckSignature(const std::vector<unsigned char>& vchSigIn,
                                      const std::vector<unsigned char>& vchPubKey,
                                      const CScript& scriptCode) const
{
    CPubKey pubkey;
    if (!ParsePubKey(vchPubKey, pubkey)) {
        return false;
    }
    std::vector<unsigned char> vchSig(vchSigIn);
    if (vchSig.empty()) {
        return false;
    }
    // The byte becomes an int from 0 to 255, and SignatureHash commits to all of it, undefined
    // bits included. It must leave vchSig before verification, as it is not part of the DER
    // signature.
    const int nHashType = vchSig.back();
    vchSig.pop_back();
    const uint256 hash = SignatureHash(scriptCode, *txTo, nIn, nHashType);
    return VerifyHashSignature(vchSig, pubkey, hash);
}

bool CVerifiedSignatureCache::EntryLess::operator()(const Entry& a, const Entry& b) const
{
    return EntryLessThan(a, b);
}

bool CVerifiedSignatureCache::EntryLess::operator()(const Entry& a, const EntryRef& b) const
{
    return EntryLessThan(a, b);
}

bool CVerifiedSignatureCache::EntryLess::operator()(const EntryRef& a, const Entry& b) const
{
    return EntryLessThan(a, b);
}

bool CVerifiedSignatureCache::Contains(const uint256& hash,
                                       const std::vector<unsigned char>& vchSig,
                                       const CPubKey& pubkey) const
{
    // The probe refers to the caller's arguments, so it must not outlive this call.
    const EntryRef probe(hash, vchSig, pubkey);
    LOCK_SHARED(cs_sigcache);
    return setValid.find(probe) != setValid.end();
}

void CVerifiedSignatureCache::Add(const uint256& hash, const std::vector<unsigned char>& vchSig,
                                  const CPubKey& pubkey)
{
    const int64_t nMaxCacheSize = GetOptionInt64("-maxsigcachesize", DEFAULT_MAX_ENTRIES);
    if (nMaxCacheSize <= 0) {
        return;
    }
    LOCK(cs_sigcache);
    // The size is tested before the insertion: with a bound of 3 and 5 entries, two are evicted
    // and the insertion makes 4. More than one round is needed when the option was lowered between
    // calls.
    while (static_cast<int64_t>(setValid.size()) > nMaxCacheSize) {
        // Evict the first entry at or after a random hash: cheap, and a peer cannot choose
        // which entry goes.
        const Entry probe(GetRandUint256(), std::vector<unsigned char>(), CPubKey());
        auto it = setValid.lower_bound(probe);
        if (it == setValid.end()) {
            // The random hash lies past the last entry, so wrap round to the first. The set is not
            // empty here, since its size exceeds a positive bound.
            it = setValid.begin();
        }
        setValid.erase(it);
    }
    // Two threads may miss and verify the same triple at once; the second insertion then changes
    // nothing.
    setValid.insert(Entry(hash, vchSig, pubkey));
}

size_t CVerifiedSignatureCache::size() const
{
    LOCK_SHARED(cs_sigcache);
    return setValid.size();
}

CVerifiedSignatureCache& GetVerifiedSignatureCache()
{
    static CVerifiedSignatureCache cache;
    return cache;
}

void ClearSignatureCacheForTests()
{
    CVerifiedSignatureCache& cache = GetVerifiedSignatureCache();
    LOCK(cache.cs_sigcache);
    cache.setValid.clear();
}

bool CheckSignatureForTx(std::vector<unsigned char> vchSig,
                         const std::vector<unsigned char>& vchPubKey, const CScript& scriptCode,
                         const CTransaction& txTo, uint32_t nIn, int32_t nHashType, uint32_t flags)
{
    CPubKey pubkey;
    if (!ParsePubKey(vchPubKey, pubkey)) {
        return false;
    }
    if (vchSig.empty()) {
        return false;
    }
    const int nLastByte = vchSig.back();
    // With nHashType 0, a signature ending in 0x01 is hashed as type 1; with nHashType 1, one
    // ending in 0x81 is refused before any hashing.
    if (nHashType == 0) {
        nHashType = nLastByte;
    } else if (nHashType != nLastByte) {
        return false;
    }
    vchSig.pop_back();

    const uint256 hash = SignatureHash(scriptCode, txTo, nIn, nHashType);

    CVerifiedSignatureCache& cache = GetVerifiedSignatureCache();
    // The hash is part of the cache key, so it is computed even for a hit; what a hit saves is the
    // curve check.
    if (cache.Contains(hash, vchSig, pubkey)) {
        return true;
    }
    // Failures are not remembered: the same bad signature is verified in full each time.
    if (!pubkey.Verify(hash, vchSig)) {
        return false;
    }
    if (!(flags & CHECK_NO_CACHE_STORE)) {
        cache.Add(hash, vchSig, pubkey);
    }
    return true;
}
