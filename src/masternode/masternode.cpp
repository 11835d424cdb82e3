/*
 * Keeps the record of one masternode, works out its status and scores it against a block hash.
 * CheckStatus judges the last-seen time first and only then asks the installed spend test, which
 * by default builds a trial transaction from the collateral and puts it through the mempool's
 * input checks. ScoreForBlock gets its hash from CachedBlockHashAtHeight, which walks back from
 * the tip under cs_main and remembers absolute heights. The cache's own lock is taken inside
 * cs_main, never the other way round.
 */
#include "masternode/masternode.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "chain/base58check.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "script/standard.h"
#include "testonly/testresets.h"
#include "util/random.h"
#include "util/timedata.h"
#include "validation/mempool.h"
#include "validation/shutdown.h"
#include "validation/txadmission.h"

CRecursiveMutex cs_masternodeRefresh;

namespace {

// What the spend test pays out of the collateral: 9,999.99 coins.
constexpr CAmount COLLATERAL_TEST_VALUE = 999999000000;

CCollateralSpendTest chainCollateralSpendTest;

// Leaf lock: held only to read or replace the decoded collateral script.
CMutex cs_collateralScript;
std::string strCollateralScriptAddress GUARDED_BY(cs_collateralScript);
CScript collateralScript GUARDED_BY(cs_collateralScript);

// The script of the chain's mixing collateral address, which the mixing pool pays its
// collateral to; empty when the address does not parse. Decoded again only when the network's
// address differs from the last one decoded: every status check builds a spend to it.
CScript MixingCollateralScript()
{
    const std::string& strAddress = GetCurrentParams().MixingCollateralAddress();
    LOCK(cs_collateralScript);
    if (strAddress != strCollateralScriptAddress) {
        CScript script;
        CBase58Address address;
        if (address.ParseText(strAddress))
            SetPayToDestination(script, address.GetDestination());
        // The address is stored even when it did not parse, together with the empty script, so a
        // bad address is not parsed again on each call. Both values change under one lock and
        // always belong together.
        strCollateralScriptAddress = strAddress;
        collateralScript = script;
    }
    return collateralScript;
}

// Leaf lock: held only for the map itself, never while taking another lock.
CMutex cs_mapBlockHashCache;
std::map<int64_t, uint256> mapBlockHashCache GUARDED_BY(cs_mapBlockHashCache);
// The best block the cache was last checked against.
uint256 hashBlockCacheTip GUARDED_BY(cs_mapBlockHashCache);

// Forgets the heights whose block left the main chain. Entries are checked from the top: once
// one is still on the main chain, every lower one is too.
void DropBlocksAboveFork() EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_mapBlockHashCache)
{
    // A reverse iterator cannot be erased directly: std::next(it).base() is the forward iterator
    // to the same entry, and the one erase returns, reversed, points at the next lower entry. With
    // heights 5, 6 and 7, erasing 7 returns end(), which reversed is 6.
    for (auto it = mapBlockHashCache.rbegin(); it != mapBlockHashCache.rend();) {
        const auto itIndex = mapBlockIndex.find(it->second);
        // A hash that the block index does not know counts as off the main chain and is dropped as
        // well.
        if (itIndex != mapBlockIndex.end() && itIndex->second->IsOnMainChain())
            break;
        it = std::make_reverse_iterator(mapBlockHashCache.erase(std::next(it).base()));
    }
    hashBlockCacheTip = hashBestChain;
}

}  // namespace

// Defined after chainCollateralSpendTest in the same file, so the default it is given is already
// constructed.
CInstalledService<CCollateralSpendTest> g_collateralSpendTest{chainCollateralSpendTest};

// nLastSeen starts at 0, so until it is set CheckStatus sees a record unseen for far longer than
// the removal time and marks it REMOVE.
CMasternodeEntry::CMasternodeEntry()
    : nStatus(ENABLED),
      sigTime(GetPeerAdjustedTime()),
      nLastPing(0),
      nLastSeen(0),
      nInputAge(0),
      nInputAgeHeight(0),
      fSkipInputCheck(false),
      fAllowFreeTx(true),
      nProtocolVersion(MIN_MASTERNODE_PAYMENT_PROTOCOL),
      nLastQueueCount(0),
      nDonationPercent(0),
      nVoteChoice(0),
      nLastVoteTime(0),
      nScanErrors(0),
      nLastScanErrorHeight(0),
      nLastPaidTime(GetPeerAdjustedTime())
{
    LOCK(cs);
}

// Delegates first so that the fields without a parameter get their defaults; nLastSeen therefore
// still has to be set afterwards.
CMasternodeEntry::CMasternodeEntry(const CService& addrIn, const CTxIn& vinIn,
                                   const CPubKey& pubkeyIn,
                                   const std::vector<unsigned char>& vchSigIn, int64_t sigTimeIn,
                                   const CPubKey& pubkey2In, int32_t nProtocolVersionIn,
                                   const CScript& scriptDonationIn, int32_t nDonationPercentIn)
    : CMasternodeEntry()
{
    LOCK(cs);
    vin = vinIn;
    addr = addrIn;
    pubkey = pubkeyIn;
    pubkey2 = pubkey2In;
    vchSig = vchSigIn;
    sigTime = sigTimeIn;
    nProtocolVersion = nProtocolVersionIn;
    scriptDonation = scriptDonationIn;
    nDonationPercent = nDonationPercentIn;
}

CMasternodeEntry::CMasternodeEntry(const CMasternodeEntry& other)
{
    LOCK2(cs, other.cs);
    CopyFields(other);
}

CMasternodeEntry& CMasternodeEntry::operator=(const CMasternodeEntry& other)
{
    if (this != &other) {
        LOCK2(cs, other.cs);
        CopyFields(other);
    }
    return *this;
}

// A field added to the class must be added here too: the copy constructor sets the plain numbers
// nowhere else, so a forgotten one would hold garbage. cs is left out because each record keeps
// its own.
void CMasternodeEntry::CopyFields(const CMasternodeEntry& other)
{
    vin = other.vin;
    addr = other.addr;
    pubkey = other.pubkey;
    pubkey2 = other.pubkey2;
    vchSig = other.vchSig;
    nStatus = other.nStatus;
    sigTime = other.sigTime;
    nLastPing = other.nLastPing;
    nLastSeen = other.nLastSeen;
    nInputAge = other.nInputAge;
    nInputAgeHeight = other.nInputAgeHeight;
    fSkipInputCheck = other.fSkipInputCheck;
    fAllowFreeTx = other.fAllowFreeTx;
    nProtocolVersion = other.nProtocolVersion;
    nLastQueueCount = other.nLastQueueCount;
    scriptDonation = other.scriptDonation;
    nDonationPercent = other.nDonationPercent;
    nVoteChoice = other.nVoteChoice;
    nLastVoteTime = other.nLastVoteTime;
    nScanErrors = other.nScanErrors;
    nLastScanErrorHeight = other.nLastScanErrorHeight;
    nLastPaidTime = GetPeerAdjustedTime();
}

// Unseen for 3899 seconds, a record goes on to the collateral test; from 3900 to 4199 it is
// EXPIRED and from 4200 REMOVE. These two are not final: a record seen again becomes ENABLED on a
// later call if its collateral passes.
void CMasternodeEntry::CheckStatus()
{
    if (ShutdownRequested())
        return;
    // The list's cs ranks after cs_main, so a caller holding it could deadlock if this waited; a
    // failed try just leaves the old status for the next call.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return;
    // A spent collateral is final here: age no longer turns the record into EXPIRED or REMOVE.
    if (nStatus == VIN_SPENT)
        return;
    const int64_t nUnseen = GetPeerAdjustedTime() - nLastSeen;
    // The longer limit has to be tested first, since 4200 seconds also passes the expiry test and
    // REMOVE would never be reached.
    if (nUnseen >= MASTERNODE_REMOVAL_SECONDS) {
        nStatus = REMOVE;
        return;
    }
    if (nUnseen >= MASTERNODE_EXPIRATION_SECONDS) {
        nStatus = EXPIRED;
        return;
    }
    if (!fSkipInputCheck) {
        if (!g_collateralSpendTest.Get().Spendable(vin)) {
            nStatus = VIN_SPENT;
            return;
        }
    }
    nStatus = ENABLED;
}

uint256 CMasternodeEntry::ScoreForBlock(int, int64_t nBlockHeight) const
{
    uint256 hash;
    if (!CachedBlockHashAtHeight(hash, nBlockHeight))
        return uint256();
    return ScoreForBlockHash(hash);
}

uint256 CMasternodeEntry::ScoreForBlockHash(const uint256& hash) const
{
    // The output index is added to the transaction hash as a number, so two outputs of one
    // transaction get different scores for the same block.
    const uint256 aux = vin.prevout.hash + uint256(static_cast<uint64_t>(vin.prevout.n));
    const uint256 hash2 = DoubleSha256(hash.begin(), hash.end());
    const uint256 hash3 = DoubleSha256(hash.begin(), hash.end(), aux.begin(), aux.end());
    // The values are unsigned, so the smaller is taken from the larger to keep the difference from
    // wrapping.
    return hash3 > hash2 ? hash3 - hash2 : hash2 - hash3;
}

std::string CMasternodeEntry::StatusText() const
{
    switch (nStatus) {
        case ENABLED:
            return "ENABLED";
        case EXPIRED:
            return "EXPIRED";
        case VIN_SPENT:
            return "VIN_SPENT";
        case REMOVE:
            return "REMOVE";
        case POS_ERROR:
            return "POS_ERROR";
        // Reached by a number outside the enum, which a stored record can carry because
        // Unserialize takes nStatus as it comes.
        default:
            return "ACTIVE";
    }
}

bool CachedBlockHashAtHeight(uint256& hashRet, int64_t nBlockHeight)
{
    LOCK(cs_main);
    if (pentryBest == nullptr)
        return false;
    const int64_t nBest = nBestHeight;
    // 0 and below are relative to the tip: answered, never remembered.
    const bool fAbsolute = nBlockHeight > 0;
    if (nBlockHeight == 0)
        nBlockHeight = nBest;
    if (fAbsolute) {
        LOCK(cs_mapBlockHashCache);
        // Must come before the lookup, or a height could be answered with the hash of a block that
        // a reorganisation has removed.
        if (hashBlockCacheTip != hashBestChain)
            DropBlocksAboveFork();
        const auto it = mapBlockHashCache.find(nBlockHeight);
        if (it != mapBlockHashCache.end()) {
            hashRet = it->second;
            return true;
        }
    }
    if (nBest == 0 || nBest + 1 < nBlockHeight)
        return false;
    // With the best height at 100, height 101 takes 0 steps and gives the tip, height 100 takes 1
    // step and gives block 99, and 0 was turned into 100 above. A negative height takes 0 steps,
    // and 102 was refused.
    const int64_t nSteps = nBlockHeight > 0 ? nBest + 1 - nBlockHeight : 0;
    int64_t n = 0;
    for (const CBlockIndexEntry* p = pentryBest; p != nullptr && p->nHeight > 0;
         p = p->pprev, n++) {
        if (n == nSteps) {
            hashRet = p->GetBlockHash();
            if (fAbsolute) {
                // The cache lock was free during the walk, but cs_main has been held since entry,
                // so the tip has not moved and the hash still fits the chain the cache was checked
                // against.
                LOCK(cs_mapBlockHashCache);
                mapBlockHashCache[nBlockHeight] = hashRet;
            }
            return true;
        }
    }
    return false;
}

size_t BlockHashCacheSize()
{
    LOCK(cs_mapBlockHashCache);
    return mapBlockHashCache.size();
}

void ClearBlockHashCacheForTests()
{
    LOCK(cs_mapBlockHashCache);
    mapBlockHashCache.clear();
    hashBlockCacheTip = uint256();
}

// For n of 0 or less the result is 0 without a draw, which is no valid index into an empty list.
int RandomShuffleIndex(int n)
{
    return n > 0 ? GetRandIntBelow(n) : 0;
}

// Whatever the input holds above the 9,999.99 coins is left as the fee.
CTransaction CollateralTestSpend(const CTxIn& vin)
{
    CTransaction tx;
    tx.vin.push_back(vin);
    tx.vout.push_back(CTxOut(COLLATERAL_TEST_VALUE, MixingCollateralScript()));
    return tx;
}

bool IsCollateralSpendable(const CTxIn& vin, FetchedInputs knownInputs, CTxDB* ptxdb)
{
    return AcceptableInputs(mempool, CollateralTestSpend(vin), std::move(knownInputs), false,
                            nullptr, false, false, ptxdb);
}

// Passes neither known inputs nor an open database handle.
bool CCollateralSpendTest::Spendable(const CTxIn& vin)
{
    return IsCollateralSpendable(vin);
}
