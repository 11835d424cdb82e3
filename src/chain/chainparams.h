// The parameters that differ between the main network and the test network. Both objects are
// built before main runs and never change; the network is selected once at start-up, before
// other threads exist, so reads take no lock.
#pragma once

#include <string>
#include <vector>

enum ChainNetwork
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

class CChainParams
{
public:
    virtual ChainNetwork GetNetworkKind() const = 0;

    // Subfolder of the data directory for this network; empty means the data directory itself.
    const std::string& NetworkDir() const { return strNetworkDir; }
    // The four bytes that open every peer message and every block-file record.
    const unsigned char* MessageStart() const { return chMessageStart; }

    const std::vector<unsigned char>& Base58Prefix(Base58Type type) const
    {
        return vBase58Prefixes[type];
    }

protected:
    CChainParams() = default;
    ~CChainParams() = default;

    unsigned char chMessageStart[4] = {};
    std::string strNetworkDir;
    std::vector<unsigned char> vBase58Prefixes[MAX_BASE58_TYPES];
};

// The selected network's parameters; the main network's until a selection is made.
const CChainParams& GetCurrentParams();

// Makes the given network current.
void SelectChainParams(ChainNetwork network);

// Selects the test network when "-testnet" is set, else the main network.
bool SelectNetworkFromArgs();
