// The wire forms of the masternode messages: "vmee" (an announcement, or an entry of a list
// answer) and its signed text. The handler of "vmee", "vmeep", "mvote" and "vmeg" is
// CMasternodeMan::ProcessMessage; it holds cs_masternodeMessages from dispatch to return (taken
// before cs_main and the list's cs), decides under the list's cs, and sends, relays and charges
// misbehaviour only after cs is released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "key/pubkey.h"
#include "net/netaddress.h"
#include "primitives/script.h"
#include "primitives/transaction.h"
#include "util/serialize.h"

class CMasternodeEntry;

// The signing time may lie at most this far ahead of now; a ping's less than this far behind.
static constexpr int64_t MASTERNODE_SIGTIME_WINDOW = 3600;
static constexpr int MIN_ANNOUNCED_PROTOCOL = 95050;
static constexpr int MASTERNODE_MIN_CONFIRMATIONS = 15;
// At most this many missing masternodes are asked for at a time: the outpoints come from
// unchecked pings.
static constexpr size_t MAX_ASKED_FOR_ENTRIES = 20000;

class CMasternodeAnnouncement
{
public:
    CTxIn vin;
    CService addr;
    std::vector<unsigned char> vchSig;
    int64_t sigTime = 0;
    CPubKey pubkey;
    CPubKey pubkey2;
    int32_t nCount = -1;
    int32_t nCurrent = -1;
    int64_t nLastSeen = 0;
    int32_t nProtocolVersion = 0;
    CScript scriptDonation;
    int32_t nDonationPercent = 0;

    CMasternodeAnnouncement() = default;
    // A list answer's entry: the record's fields with the list size and the running index.
    CMasternodeAnnouncement(const CMasternodeEntry& entry, int32_t nCountIn, int32_t nCurrentIn);

    // Service text, signing time, the raw bytes of both keys, protocol, donation script text
    // and percentage, joined without separators.
    [[nodiscard]] std::string SignedText() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << vin << addr << vchSig << sigTime << pubkey << pubkey2 << nCount << nCurrent
          << nLastSeen << nProtocolVersion << scriptDonation << nDonationPercent;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> vin >> addr >> vchSig >> sigTime >> pubkey >> pubkey2 >> nCount >> nCurrent >>
            nLastSeen >> nProtocolVersion >> scriptDonation >> nDonationPercent;
    }
};

// The text a ping signs: the listed record's service, the signing time and the stop flag.
[[nodiscard]] std::string PingSignedText(const CService& addr, int64_t sigTime, bool fStop);
// The text a vote signs: the input's text and the choice.
[[nodiscard]] std::string VoteSignedText(const CTxIn& vin, int32_t nVoteChoice);

class CNode;
class CDataStream;
// The peer-message entry of the masternode list: masternodeMan.ProcessMessage.
void HandleMasternodeMessages(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv);
