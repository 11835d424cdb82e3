// The parameters that differ between the main network and the test network. Both objects are
// built before main runs and never change; the network is selected once at start-up, before
// other threads exist, so reads take no lock.
#pragma once

#include <string>

enum ChainNetwork
{
    NETWORK_MAIN = 0,
    NETWORK_TEST = 1,
};

class CChainParams
{
public:
    virtual ChainNetwork GetNetworkKind() const = 0;

    // Subfolder of the data directory for this network; empty means the data directory itself.
    const std::string& NetworkDir() const { return strNetworkDir; }
    // The four bytes that open every peer message and every block-file record.
    const unsigned char* MessageStart() const { return chMessageStart; }

protected:
    CChainParams() = default;
    ~CChainParams() = default;

    unsigned char chMessageStart[4] = {};
    std::string strNetworkDir;
};

// The selected network's parameters; the main network's until a selection is made.
const CChainParams& GetCurrentParams();

// Makes the given network current.
void SelectChainParams(ChainNetwork network);

// Selects the test network when "-testnet" is set, else the main network.
bool SelectNetworkFromArgs();
