// The parameters that differ between the main network and the test network, with the genesis
// block. Both objects are built during static initialisation and never change; the network is
// selected once at start-up, before other threads exist, so reads take no lock.
#pragma once

#include "primitives/block.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>
#include <vector>

// A fixed underlying type keeps a value outside the list well defined, so it reaches the
// unknown-network stop instead of being undefined behaviour.
enum ChainNetwork : int
{
    NETWORK_MAIN = 0,
    NETWORK_TEST = 1,
};

// Kinds of version prefix of the base58 texts, by their index in the table.
enum Base58Type
{
    PUBKEY_ADDRESS = 0,
    SCRIPT_ADDRESS = 1,
    SECRET_KEY = 2,
    // A fourth one-byte prefix that no text of this system uses.
    CARRIED_PREFIX = 3,
    EXT_PUBLIC_KEY = 4,
    EXT_SECRET_KEY = 5,
    MAX_BASE58_TYPES = 6,
};

// A DNS seed: the seeding thread resolves host and records name as the source of what it finds.
struct CDnsSeedEntry
{
    std::string name;
    std::string host;
};

// A built-in seed peer as stored: IPv6 address bytes in network order (IPv4 mapped into
// ::ffff:0:0/96), port in little-endian order. The network code makes peer addresses of them.
struct CSeedRecord
{
    unsigned char addr[16];
    unsigned char port[2];
};
static_assert(sizeof(CSeedRecord) == 18, "seed records are packed");

// What the genesis block built from its fields must hash to, on both networks; construction
// stops the program when it does not.
inline constexpr char EXPECTED_GENESIS_HASH[] =
    "0x87f17fc016defdda604364fb63155d9d011472dae53af119481917684fe21673";
inline constexpr char EXPECTED_GENESIS_MERKLE_ROOT[] =
    "0x6c35af84c3f5d956937c6fb6f715eee3e939e1d695f0e8b3844f8801fcf3cfc8";

class CChainParams
{
public:
    virtual const CBlock& GetGenesisBlock() const = 0;
    virtual bool IsRpcPasswordRequired() const { return true; }
    virtual ChainNetwork GetNetworkKind() const = 0;
    virtual const std::vector<CSeedRecord>& GetFixedSeeds() const = 0;

    const uint256& HashGenesisBlock() const { return hashGenesisBlock; }
    // The four bytes that open every peer message and every block-file record.
    const unsigned char* MessageStart() const { return chMessageStart; }
    // The public key whose signature a network alert must carry; empty: no alert passes.
    const std::vector<unsigned char>& AlertKey() const { return vchAlertKey; }
    int P2PPort() const { return nP2PPort; }
    int RpcPort() const { return nRpcPort; }
    // Easiest targets of proof of work and proof of stake.
    const uint256& WorkLimit() const { return bnWorkLimit; }
    const uint256& StakeLimit() const { return bnStakeLimit; }
    // Subfolder of the data directory for this network; empty means the data directory itself.
    const std::string& NetworkDir() const { return strNetworkDir; }
    const std::vector<CDnsSeedEntry>& DnsSeeds() const { return vDnsSeeds; }
    const std::vector<unsigned char>& Base58Prefix(Base58Type type) const
    {
        return vBase58Prefixes[type];
    }
    // Highest height at which a proof-of-work block is accepted.
    int LastWorkHeight() const { return nLastWorkHeight; }
    int MixingPoolSize() const { return nMixingPoolSize; }
    const std::string& MixingCollateralAddress() const { return strMixingCollateralAddress; }

protected:
    CChainParams() = default;
    ~CChainParams() = default;

    uint256 hashGenesisBlock;
    unsigned char chMessageStart[4] = {};
    std::vector<unsigned char> vchAlertKey;
    int32_t nP2PPort = 0;
    int32_t nRpcPort = 0;
    uint256 bnWorkLimit;
    uint256 bnStakeLimit;
    std::string strNetworkDir;
    std::vector<CDnsSeedEntry> vDnsSeeds;
    std::vector<unsigned char> vBase58Prefixes[MAX_BASE58_TYPES];
    int32_t nLastWorkHeight = 0;
    int32_t nMixingPoolSize = 0;
    std::string strMixingCollateralAddress;
    CBlock genesis;
    std::vector<CSeedRecord> vSeedRecords;
};

class CMainParams : public CChainParams
{
public:
    CMainParams();

    const CBlock& GetGenesisBlock() const override { return genesis; }
    ChainNetwork GetNetworkKind() const override { return NETWORK_MAIN; }
    const std::vector<CSeedRecord>& GetFixedSeeds() const override { return vSeedRecords; }
};

class CTestNetParams final : public CMainParams
{
public:
    CTestNetParams();

    ChainNetwork GetNetworkKind() const override { return NETWORK_TEST; }
};

// The selected network's parameters; the main network's until a selection is made.
const CChainParams& GetCurrentParams();

// Makes the given network current and hands its subfolder to the data directory; any other value
// stops the program.
void SelectChainParams(ChainNetwork network);

// Selects the test network when "-testnet" is set, else the main network. Always true.
bool SelectNetworkFromArgs();

// The genesis block of both networks, paying nReward units to the main network's alert key.
[[nodiscard]] CBlock BuildGenesisBlock(int64_t nReward);
