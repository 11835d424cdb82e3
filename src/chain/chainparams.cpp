#include "chain/chainparams.h"

#include "util/datadir.h"
#include "util/logging.h"
#include "util/options.h"
#include "util/strencodings.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <iterator>

namespace {

// Uncompressed secp256k1 key of the alert signer; its private half is kept off this repository.
// The genesis output pays to it on both networks, so the builder reads this text rather than a
// network's (on the test network emptied) field.
constexpr char pszMainAlertKey[] =
    "04a83aee91473d86fb3350036c3fe667a6d23d13c3a8d82da522a81b00f852b71f118d60696daf2923fd8193361a"
    "8d42b4ec357177353e1ce732ae2d5d7b8f9ff9";

// Public-key-hash addresses of a key whose secret was discarded: collateral paid there is burnt.
constexpr char pszMainCollateralAddress[] = "WaogLBWAA3mQprpSvEmu9Y69WPDMoR6kV1";
constexpr char pszTestCollateralAddress[] = "gHjx21ViYaNCL7QDR9WyJaTh5kFV1gEny8";

constexpr uint32_t GENESIS_TIME = 1497792488;
constexpr uint32_t GENESIS_BITS = 0x1e00ffff;
constexpr uint32_t GENESIS_NONCE = 100;
constexpr int64_t GENESIS_REWARD = 100000000;
constexpr char pszProductName[] = "Pelmora";

// Loopback hosts only: seeding must never dial out of the machine, and the address manager
// does not keep such addresses. A real deployment names its peers with -addnode or -connect.
const CSeedRecord seedRecords[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 8, 1}, {0x9c, 0x31}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 8, 2}, {0x9c, 0x31}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 8, 3}, {0x9c, 0x31}},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 8, 4}, {0x9c, 0x31}},
};

// Runs at static initialisation: checks the built genesis block against the constants.
void SetGenesis(CBlock& genesis, uint256& hashGenesisBlock, const char* pszLogPrefix)
{
    genesis = BuildGenesisBlock(GENESIS_REWARD);
    hashGenesisBlock = genesis.GetHash();
    // Held in memory until the data directory is known.
    LogFormatted("%s.hashGenesisBlock == %s\n", pszLogPrefix, hashGenesisBlock.ToString());
    LogFormatted("%s.hashMerkleRoot == %s\n", pszLogPrefix, genesis.hashMerkleRoot.ToString());
    assert(hashGenesisBlock == uint256(EXPECTED_GENESIS_HASH));
    assert(genesis.hashMerkleRoot == uint256(EXPECTED_GENESIS_MERKLE_ROOT));
}

}  // namespace

CBlock BuildGenesisBlock(int64_t nReward)
{
    CTransaction txNew;
    txNew.nVersion = 1;
    txNew.nTime = GENESIS_TIME;
    txNew.nLockTime = 0;
    txNew.vin.resize(1);
    txNew.vout.resize(1);
    // Pushed as data, so the 4 stays one byte 04 rather than becoming OP_4.
    txNew.vin[0].scriptSig << SerializeScriptNumber(GENESIS_TIME) << SerializeScriptNumber(4)
                           << std::vector<unsigned char>(
                                  pszProductName, pszProductName + std::strlen(pszProductName));
    txNew.vout[0].nValue = nReward;
    txNew.vout[0].scriptPubKey << DecodeHex(pszMainAlertKey) << OP_CHECKSIG;

    CBlock block;
    block.vtx.push_back(txNew);
    block.nVersion = 1;
    block.hashPrevBlock = uint256();
    block.nTime = GENESIS_TIME;
    block.nBits = GENESIS_BITS;
    block.nNonce = GENESIS_NONCE;
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

CMainParams::CMainParams()
{
    chMessageStart[0] = 0xc8;
    chMessageStart[1] = 0xe1;
    chMessageStart[2] = 0xd5;
    chMessageStart[3] = 0xec;
    vchAlertKey = DecodeHex(pszMainAlertKey);
    nP2PPort = 20000;
    nRpcPort = 20001;
    bnWorkLimit = uint256("000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    bnStakeLimit = uint256("00000fffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");

    SetGenesis(genesis, hashGenesisBlock, "genesis");

    vBase58Prefixes[PUBKEY_ADDRESS] = {73};
    vBase58Prefixes[SCRIPT_ADDRESS] = {5};
    vBase58Prefixes[SECRET_KEY] = {178};
    vBase58Prefixes[CARRIED_PREFIX] = {40};
    vBase58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
    vBase58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};

    vDnsSeeds.push_back({"net0", "127.0.7.1"});
    vDnsSeeds.push_back({"net1", "127.0.7.2"});
    vDnsSeeds.push_back({"net1", "127.0.7.3"});
    vSeedRecords.assign(std::begin(seedRecords), std::end(seedRecords));

    nMixingPoolSize = 3;
    strMixingCollateralAddress = pszMainCollateralAddress;
    nLastWorkHeight = 30000;
}

CTestNetParams::CTestNetParams()
{
    chMessageStart[0] = 0x2f;
    chMessageStart[1] = 0xca;
    chMessageStart[2] = 0x4e;
    chMessageStart[3] = 0x3e;
    vchAlertKey.clear();
    nP2PPort = 27170;
    nRpcPort = 27171;
    strNetworkDir = "testnet";
    bnWorkLimit = ~uint256() >> 16;
    bnStakeLimit = ~uint256() >> 16;

    SetGenesis(genesis, hashGenesisBlock, "testnet");

    vSeedRecords.clear();
    vDnsSeeds.clear();
    vBase58Prefixes[PUBKEY_ADDRESS] = {97};
    vBase58Prefixes[SCRIPT_ADDRESS] = {196};
    vBase58Prefixes[SECRET_KEY] = {239};
    vBase58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
    vBase58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};
    // The main network's address would not parse under the test prefixes and leave the mixing
    // pool without a collateral script.
    strMixingCollateralAddress = pszTestCollateralAddress;
    nLastWorkHeight = 2147483647;
}

namespace {

// Built on first use: code in other files may read the parameters during static initialisation,
// and the main network's object is built before the test network's.
CChainParams& ParamsFor(ChainNetwork network)
{
    static CMainParams mainParams;
    static CTestNetParams testNetParams;
    switch (network) {
        case NETWORK_MAIN:
            return mainParams;
        case NETWORK_TEST:
            return testNetParams;
    }
    assert(!"Unimplemented network");
    return mainParams;
}

std::atomic<const CChainParams*> pCurrentParams{nullptr};

// Both objects exist before main runs, so a genesis block that does not match its constants
// stops the program at once.
[[maybe_unused]] const bool fParamsBuilt = (ParamsFor(NETWORK_MAIN), true);

}  // namespace

const CChainParams& GetCurrentParams()
{
    const CChainParams* pParams = pCurrentParams.load();
    if (pParams == nullptr)
        return ParamsFor(NETWORK_MAIN);
    return *pParams;
}

void SelectChainParams(ChainNetwork network)
{
    const CChainParams& params = ParamsFor(network);
    pCurrentParams = &params;
    SetNetworkDataDirName(params.NetworkDir());
}

bool SelectNetworkFromArgs()
{
    SelectChainParams(GetOptionBool("-testnet", false) ? NETWORK_TEST : NETWORK_MAIN);
    return true;
}
