// CVeilmixQueue: a masternode's announcement that it runs a mixing session ("vmq"): the
// session's denominations, the masternode's collateral input, the time and whether the session
// is full. A plain value; the pool that keeps accepted ones guards them with cs_veilmix. The
// checks take the masternode list's lock inside; Relay takes cs_vNodes through the context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "key/key.h"
#include "net/netaddress.h"
#include "primitives/transaction.h"

class CVeilmixContext;

// Seconds after its time past which an announcement is stale.
static constexpr int64_t VEILMIX_QUEUE_LIFETIME = 30;

class CVeilmixQueue
{
public:
    CTxIn vin;
    int64_t time = 0;
    int32_t nDenom = 0;
    bool ready = false;
    std::vector<unsigned char> vchSig;

    CVeilmixQueue() = default;
    CVeilmixQueue(int32_t nDenomIn, const CTxIn& vinIn, int64_t timeIn, bool readyIn)
        : vin(vinIn), time(timeIn), nDenom(nDenomIn), ready(readyIn)
    {
    }

    // The input's text, the mask, the time and "1" or "0" for ready, joined without separators.
    [[nodiscard]] std::string SignedText() const;
    // Signs with the masternode key; false (logged) when there is no key or it fails.
    [[nodiscard]] bool Sign(const CSecretKey* pkey);
    // Sends "vmq" to every peer past its handshake.
    bool Relay(CVeilmixContext& context) const;
    // The signature is the listed masternode's (its pubkey2); false, silently, when unlisted.
    [[nodiscard]] bool CheckSignature() const;
    // The listed masternode's address and port.
    [[nodiscard]] bool GetAddress(CService& addrRet) const;
    // Older than the lifetime; a time in the future never expires.
    [[nodiscard]] bool IsExpired(int64_t nNow) const
    {
        return nNow - time > VEILMIX_QUEUE_LIFETIME;
    }

    // The mask goes first on the wire.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nDenom << vin << time << ready << vchSig;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> nDenom >> vin >> time >> ready >> vchSig;
    }
};
