// Records of the peer-to-peer wire protocol: the 24-byte message header, inventory items and
// gossiped peer addresses. Plain values without locks; the holder guards a shared value.
#pragma once

#include <cstdint>
#include <string>

#include "net/netaddress.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/uint256.h"

// From this protocol version on, a peer address on the wire carries its time.
static constexpr int ADDRESS_TIME_VERSION = 95050;

// Header in front of every message: message start, command, payload size and checksum (the first
// four bytes of the payload's double SHA-256, as they lie).
class CMessageHeader
{
public:
    static constexpr size_t MESSAGE_START_SIZE = 4;
    static constexpr size_t COMMAND_SIZE = 12;
    static constexpr size_t MESSAGE_SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_SIZE;
    static constexpr size_t CHECKSUM_OFFSET = MESSAGE_SIZE_OFFSET + 4;
    static constexpr size_t HEADER_SIZE = CHECKSUM_OFFSET + 4;

    unsigned char pchMessageStart[MESSAGE_START_SIZE];
    char pchCommand[COMMAND_SIZE];
    uint32_t nMessageSize;
    uint32_t nChecksum;

    // Never valid: byte 1 of the command is 1 and the size is 0xFFFFFFFF.
    CMessageHeader();
    // At most COMMAND_SIZE characters of the command are kept.
    CMessageHeader(const char* pszCommand, uint32_t nMessageSizeIn);

    std::string CommandName() const;
    // Message start of the current network, a NUL-padded printable command and a payload of at
    // most MAX_SIZE bytes. The checksum is not checked here.
    [[nodiscard]] bool IsValid() const;

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(pchMessageStart), MESSAGE_START_SIZE);
        s.write(pchCommand, COMMAND_SIZE);
        s << nMessageSize;
        s << nChecksum;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s.read(reinterpret_cast<char*>(pchMessageStart), MESSAGE_START_SIZE);
        s.read(pchCommand, COMMAND_SIZE);
        s >> nMessageSize;
        s >> nChecksum;
    }
};

// Inventory type numbers.
enum InventoryType
{
    MSG_TX = 1,
    MSG_BLOCK = 2,
    MSG_FILTERED_BLOCK = 3,
    MSG_TXLOCK_REQUEST = 4,
    MSG_TXLOCK_VOTE = 5,
    MSG_SPORK = 6,
    MSG_MASTERNODE_WINNER = 7,
    MSG_MIXING_BROADCAST_TX = 9,
};

// An inventory item: a type number and the item's hash.
class CInv
{
public:
    int32_t type;
    uint256 hash;

    CInv();
    CInv(int typeIn, const uint256& hashIn);
    // The lowest known type with this name; std::out_of_range for a name not in the table.
    CInv(const std::string& strType, const uint256& hashIn);

    bool HasKnownType() const;
    // The type's name; std::out_of_range for a type outside 1-14.
    std::string GetCommand() const;
    // "<name> <hash>"; "unknown(<type>) <hash>" for a type outside 1-14 (never throws).
    std::string ToString() const;

    friend bool operator<(const CInv& a, const CInv& b)
    {
        return a.type < b.type || (a.type == b.type && a.hash < b.hash);
    }
    friend bool operator==(const CInv& a, const CInv& b)
    {
        return a.type == b.type && a.hash == b.hash;
    }
    friend bool operator!=(const CInv& a, const CInv& b) { return !(a == b); }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << type;
        s << hash;
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s >> type;
        s >> hash;
    }
};

// A peer address as gossiped in "addr", carried in "version" and stored in "peers.dat".
class CPeerAddress : public CService
{
public:
    static constexpr uint64_t DEFAULT_SERVICES = 1;  // a full network node
    static constexpr uint32_t DEFAULT_TIME = 100000000;

    uint64_t nServiceBits;
    uint32_t nTime;
    int64_t nLastAttemptTime;  // in memory only

    CPeerAddress();
    explicit CPeerAddress(const CService& addr, uint64_t nServiceBitsIn = DEFAULT_SERVICES);

    // Resets services, time and last attempt; keeps address and port.
    void Init();

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const bool fDisk = (s.GetType() & SerTypeDisk) != 0;
        if (fDisk) {
            const int32_t nVersion = s.GetVersion();
            s << nVersion;
        }
        if (fDisk || (s.GetVersion() >= ADDRESS_TIME_VERSION && !(s.GetType() & SerTypeHash)))
            s << nTime;
        s << nServiceBits;
        CService::Serialize(s);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        Init();
        const bool fDisk = (s.GetType() & SerTypeDisk) != 0;
        int nVersion = s.GetVersion();
        if (fDisk) {
            // The record's own version stands for the rest of the record.
            int32_t nRecordVersion = 0;
            s >> nRecordVersion;
            nVersion = nRecordVersion;
        }
        if (fDisk || (nVersion >= ADDRESS_TIME_VERSION && !(s.GetType() & SerTypeHash)))
            s >> nTime;
        s >> nServiceBits;
        CService::Unserialize(s);
    }
};
