// CMasternodeEntry: what the node knows of one masternode of the network (its collateral input,
// service, keys, times and status), its stored form inside "mncache.dat", and its score for a
// block height with the block-hash cache behind it. A record is a value: the list manager's cs
// guards every record it holds; the record's own cs only serialises its constructors and its
// stored form. The block-hash cache has a leaf lock of its own and takes cs_main to walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain/blockindex.h"
#include "key/pubkey.h"
#include "net/netaddress.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/installedservice.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"
#include "validation/txcheck.h"

class CTxDB;

// The masternode protocol a record has when nothing else is known (and the payment minimum).
static constexpr int MIN_MASTERNODE_PAYMENT_PROTOCOL = 95050;
// Seconds without being seen after which a record is expired, then removed.
static constexpr int64_t MASTERNODE_EXPIRATION_SECONDS = 3900;
static constexpr int64_t MASTERNODE_REMOVAL_SECONDS = 4200;

class CMasternodeEntry
{
public:
    enum MasternodeStatus : int32_t
    {
        ENABLED = 1,
        EXPIRED = 2,
        VIN_SPENT = 3,
        REMOVE = 4,
        POS_ERROR = 5,
    };

    // Serialises the constructors and the stored form; nothing else takes it.
    mutable CRecursiveMutex cs;
    CTxIn vin;
    CService addr;
    CPubKey pubkey;
    CPubKey pubkey2;
    std::vector<unsigned char> vchSig;
    int32_t nStatus;
    int64_t sigTime;
    int64_t nLastPing;
    int64_t nLastSeen;
    int32_t nInputAge;
    int32_t nInputAgeHeight;
    bool fSkipInputCheck;
    bool fAllowFreeTx;
    int32_t nProtocolVersion;
    int64_t nLastQueueCount;
    CScript scriptDonation;
    int32_t nDonationPercent;
    int32_t nVoteChoice;
    int64_t nLastVoteTime;
    int32_t nScanErrors;
    int32_t nLastScanErrorHeight;
    int64_t nLastPaidTime;

    CMasternodeEntry();
    CMasternodeEntry(const CService& addrIn, const CTxIn& vinIn, const CPubKey& pubkeyIn,
                     const std::vector<unsigned char>& vchSigIn, int64_t sigTimeIn,
                     const CPubKey& pubkey2In, int32_t nProtocolVersionIn,
                     const CScript& scriptDonationIn, int32_t nDonationPercentIn);
    // Every field but nLastPaidTime, which becomes now: the list renews it whenever it copies
    // or moves a record.
    CMasternodeEntry(const CMasternodeEntry& other);
    CMasternodeEntry& operator=(const CMasternodeEntry& other);

    [[nodiscard]] bool IsEnabled() const { return nStatus == ENABLED; }
    // Recomputes nStatus from the last-seen time and the collateral. Changes nothing while a
    // shutdown is pending or cs_main is busy (it only tries cs_main).
    void CheckStatus();
    // The absolute difference of SHA-256d(block hash || outpoint hash + index) and SHA-256d(block
    // hash) for the block CachedBlockHashAtHeight names; 0 when it is unknown. nMod is ignored.
    // Takes cs_main: call it holding cs_main or without the list's cs.
    [[nodiscard]] uint256 ScoreForBlock(int nMod, int64_t nBlockHeight) const;
    // The same for a block hash already at hand.
    [[nodiscard]] uint256 ScoreForBlockHash(const uint256& hashBlock) const;
    [[nodiscard]] std::string StatusText() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        LOCK(cs);
        WriteLittleEndian(s, uint8_t(0));
        s << vin << addr << pubkey << pubkey2 << vchSig << nStatus << sigTime << nLastPing
          << nLastSeen << nInputAge << nInputAgeHeight;
        WriteLittleEndian(s, uint8_t(fSkipInputCheck ? 1 : 0));
        WriteLittleEndian(s, uint8_t(fAllowFreeTx ? 1 : 0));
        s << nProtocolVersion << nLastQueueCount << scriptDonation << nDonationPercent
          << nVoteChoice << nLastVoteTime << nScanErrors << nLastScanErrorHeight << nLastPaidTime;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        LOCK(cs);
        (void)ReadLittleEndian<uint8_t>(s);  // any version is read alike
        s >> vin >> addr >> pubkey >> pubkey2 >> vchSig >> nStatus >> sigTime >> nLastPing >>
            nLastSeen >> nInputAge >> nInputAgeHeight;
        fSkipInputCheck = ReadLittleEndian<uint8_t>(s) != 0;
        fAllowFreeTx = ReadLittleEndian<uint8_t>(s) != 0;
        s >> nProtocolVersion >> nLastQueueCount >> scriptDonation >> nDonationPercent >>
            nVoteChoice >> nLastVoteTime >> nScanErrors >> nLastScanErrorHeight >> nLastPaidTime;
    }

private:
    void CopyFields(const CMasternodeEntry& other);
};

// The hash of the main-chain block at height nBlockHeight - 1; 0 names the best height (the
// block below the tip) and a negative height the tip itself. Only absolute heights 1 to best + 1
// are remembered, and those above a fork are forgotten when the best chain changes, so peers'
// heights cannot grow the cache and a reorganisation leaves no stale hash. Takes cs_main.
[[nodiscard]] bool CachedBlockHashAtHeight(uint256& hashRet, int64_t nBlockHeight);
// Heights the cache holds; for tests.
[[nodiscard]] size_t BlockHashCacheSize();

// A uniform draw in [0, n) from the secure generator; the mixing pool shuffles with it.
[[nodiscard]] int RandomShuffleIndex(int n);

// Try-locked by the GUI's masternode page around its list refresh.
extern CRecursiveMutex cs_masternodeRefresh;

// The collateral test of CheckStatus: true while the input can still be spent (a transaction
// paying 9,999.99 coins from it to the mixing collateral address passes AcceptableInputs).
// knownInputs may hold the collateral's transaction as FetchInputs reads it for the chain as it
// stands; it is not read again then. ptxdb, when not null, is an open handle to read through.
[[nodiscard]] bool IsCollateralSpendable(const CTxIn& vin,
                                         FetchedInputs knownInputs = FetchedInputs(),
                                         CTxDB* ptxdb = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// The transaction that test offers the pool.
[[nodiscard]] CTransaction CollateralTestSpend(const CTxIn& vin);
// The collateral test CheckStatus asks: IsCollateralSpendable, unless a test installs an answer
// of its own (before threads run).
class CCollateralSpendTest
{
public:
    virtual ~CCollateralSpendTest() = default;
    [[nodiscard]] virtual bool Spendable(const CTxIn& vin) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};
extern CInstalledService<CCollateralSpendTest> g_collateralSpendTest;
