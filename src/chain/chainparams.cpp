#include "chain/chainparams.h"

#include "util/options.h"

#include <cassert>

namespace {

class CMainParams : public CChainParams
{
public:
    CMainParams()
    {
        chMessageStart[0] = 0xc8;
        chMessageStart[1] = 0xe1;
        chMessageStart[2] = 0xd5;
        chMessageStart[3] = 0xec;
        vBase58Prefixes[PUBKEY_ADDRESS] = {73};
        vBase58Prefixes[SCRIPT_ADDRESS] = {5};
        vBase58Prefixes[SECRET_KEY] = {178};
        vBase58Prefixes[CARRIED_PREFIX] = {40};
        vBase58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
        vBase58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};
    }
    ChainNetwork GetNetworkKind() const override { return NETWORK_MAIN; }
};

class CTestNetParams : public CMainParams
{
public:
    CTestNetParams()
    {
        chMessageStart[0] = 0x2f;
        chMessageStart[1] = 0xca;
        chMessageStart[2] = 0x4e;
        chMessageStart[3] = 0x3e;
        strNetworkDir = "testnet";
        vBase58Prefixes[PUBKEY_ADDRESS] = {97};
        vBase58Prefixes[SCRIPT_ADDRESS] = {196};
        vBase58Prefixes[SECRET_KEY] = {239};
        vBase58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
        vBase58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};
    }
    ChainNetwork GetNetworkKind() const override { return NETWORK_TEST; }
};

// Built on first use: other start-up code may read the parameters during static initialisation.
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

CChainParams* pCurrentParams = nullptr;

}  // namespace

const CChainParams& GetCurrentParams()
{
    if (pCurrentParams == nullptr)
        return ParamsFor(NETWORK_MAIN);
    return *pCurrentParams;
}

void SelectChainParams(ChainNetwork network)
{
    pCurrentParams = &ParamsFor(network);
}

bool SelectNetworkFromArgs()
{
    SelectChainParams(GetOptionBool("-testnet", false) ? NETWORK_TEST : NETWORK_MAIN);
    return true;
}
