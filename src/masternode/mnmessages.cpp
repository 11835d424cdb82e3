/*
 * Builds the exact texts that masternode signatures cover and the announcement made from a stored
 * entry. Signer and verifier must arrive at the same bytes, so field order and number format are
 * fixed.
 */
#include "masternode/mnmessages.h"

#include <string>

#include "masternode/masternode.h"
#include "net/netaddress.h"
#include "primitives/script.h"

namespace {

// The explicit length keeps zero bytes inside the key, at which a plain C string would end.
std::string RawKey(const CPubKey& pubkey)
{
    return std::string(reinterpret_cast<const char*>(pubkey.begin()), pubkey.size());
}

}  // namespace

CMasternodeAnnouncement::CMasternodeAnnouncement(const CMasternodeEntry& entry, int32_t nCountIn,
                                                 int32_t nCurrentIn)
    : vin(entry.vin),
      addr(entry.addr),
      vchSig(entry.vchSig),
      sigTime(entry.sigTime),
      pubkey(entry.pubkey),
      pubkey2(entry.pubkey2),
      nCount(nCountIn),
      nCurrent(nCurrentIn),
      nLastSeen(entry.nLastSeen),
      nProtocolVersion(entry.nProtocolVersion),
      scriptDonation(entry.scriptDonation),
      nDonationPercent(entry.nDonationPercent)
{
}

// vin, nCount, nCurrent and nLastSeen are not covered, so they can differ between copies under one
// signature.
std::string CMasternodeAnnouncement::SignedText() const
{
    return addr.ToString() + std::to_string(sigTime) + RawKey(pubkey) + RawKey(pubkey2) +
           std::to_string(nProtocolVersion) + scriptDonation.ToString() +
           std::to_string(nDonationPercent);
}

// With sigTime 500 the text ends in 5001 for a stop and in 5000 otherwise.
std::string PingSignedText(const CService& addr, int64_t sigTime, bool fStop)
{
    return addr.ToString() + std::to_string(sigTime) + (fStop ? "1" : "0");
}

std::string VoteSignedText(const CTxIn& vin, int32_t nVoteChoice)
{
    return vin.ToString() + std::to_string(nVoteChoice);
}
