// CVeilMixRelay ("vmr"): a record passing one input and one output through two masternodes chosen
// by rank, signed with a key its sender and receiver share. Built with its wire form and its
// operations only: nothing in the node makes one, sends one or reads a received one, and no
// feature shares keys. A plain value; the relay takes the list's lock and cs_vNodes inside and
// may open a connection, so it runs with no lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "primitives/transaction.h"

// Ranks the relay draws from at the most.
static constexpr int VEILMIX_RELAY_MAX_RANK = 20;

class CVeilMixRelay
{
public:
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    std::vector<unsigned char> vchSig2;
    int32_t nBlockHeight = 0;
    int32_t nRelayType = 0;
    CTxIn in;
    CTxOut out;

    CVeilMixRelay() = default;
    CVeilMixRelay(const CTxIn& vinIn, const std::vector<unsigned char>& vchSigIn,
                  int32_t nBlockHeightIn, int32_t nRelayTypeIn, const CTxIn& in2,
                  const CTxOut& out2)
        : vin(vinIn),
          vchSig(vchSigIn),
          nBlockHeight(nBlockHeightIn),
          nRelayType(nRelayTypeIn),
          in(in2),
          out(out2)
    {
    }

    [[nodiscard]] std::string ToString() const;
    // The input's text followed by the output's.
    [[nodiscard]] std::string SignedText() const { return in.ToString() + out.ToString(); }
    // Signs into vchSig2 with the shared key (base58 text); false, logged, on failure.
    [[nodiscard]] bool Sign(const std::string& strSharedKey);
    [[nodiscard]] bool VerifyMessage(const std::string& strSharedKey) const;
    // Sends "vmr" to the masternode of that 1-based rank at nBlockHeight, if any.
    void RelayThroughNode(int nRank) const;
    // Through two distinct ranks; nothing with fewer than two enabled masternodes.
    void RelayThroughNodes() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << vin << vchSig << vchSig2 << nBlockHeight << nRelayType << in << out;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> vin >> vchSig >> vchSig2 >> nBlockHeight >> nRelayType >> in >> out;
    }
};

// Two distinct 1-based ranks drawn from min(nEnabled, 20) with randomBelow(n) uniform in
// [0, n); false, drawing nothing, when that leaves fewer than two.
[[nodiscard]] bool DrawRelayRanks(int nEnabled,
                                  const std::function<uint32_t(uint32_t)>& randomBelow,
                                  int& nFirstRet, int& nSecondRet);
