// The message header, inventory entries and peer addresses read from arbitrary network, hash
// and disk streams at an arbitrary version. Input: one byte picking record and stream type, four
// bytes of stream version, then the record. What reads writes back to the bytes it took (a disk
// address writes the stream's version in place of the one it read).
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "chain/chainparams.h"
#include "fuzz_check.h"
#include "net/protocol.h"
#include "util/logging.h"
#include "util/streams.h"

namespace {

void Header(const uint8_t* data, size_t size, int nType, int nVersion)
{
    CMessageHeader header;
    std::vector<unsigned char> vchOut;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, nType, nVersion, header, vchOut, nConsumed))
        return;
    FUZZ_CHECK(nConsumed == CMessageHeader::HEADER_SIZE && vchOut.size() == nConsumed);
    FUZZ_CHECK(std::equal(vchOut.begin(), vchOut.end(), data));
    const bool fValid = header.IsValid();
    const std::string strCommand = header.CommandName();
    FUZZ_CHECK(strCommand.size() <= CMessageHeader::COMMAND_SIZE);
    if (fValid) {
        FUZZ_CHECK(header.nMessageSize <= MAX_SIZE);
        const CMessageHeader rebuilt(strCommand.c_str(), header.nMessageSize);
        FUZZ_CHECK(
            std::memcmp(rebuilt.pchCommand, header.pchCommand, CMessageHeader::COMMAND_SIZE) == 0);
    }
}

void Inventory(const uint8_t* data, size_t size, int nType, int nVersion)
{
    std::vector<CInv> vInv;
    std::vector<unsigned char> vchOut;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, nType, nVersion, vInv, vchOut, nConsumed))
        return;
    FUZZ_CHECK(vchOut.size() == nConsumed && std::equal(vchOut.begin(), vchOut.end(), data));
    for (const CInv& inv : vInv) {
        if (inv.HasKnownType()) {
            // Several types share the name "unknown"; a name leads back to a type of that name.
            const CInv byName(inv.GetCommand(), inv.hash);
            FUZZ_CHECK(byName.GetCommand() == inv.GetCommand() && byName.hash == inv.hash);
            (void)inv.ToString();
        } else {
            bool fThrown = false;
            try {
                (void)inv.GetCommand();
            } catch (const std::out_of_range&) {
                fThrown = true;
            }
            FUZZ_CHECK(fThrown);
        }
    }
}

void PeerAddress(const uint8_t* data, size_t size, int nType, int nVersion)
{
    CPeerAddress addr;
    std::vector<unsigned char> vchOut;
    size_t nConsumed = 0;
    if (!ReadAndWriteBack(data, size, nType, nVersion, addr, vchOut, nConsumed))
        return;
    FUZZ_CHECK(vchOut.size() == nConsumed);
    const size_t nSkip = (nType & SerTypeDisk) ? 4 : 0;
    FUZZ_CHECK(std::equal(vchOut.begin() + nSkip, vchOut.end(), data + nSkip));
    (void)addr.ToString();
}

}  // namespace

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    static const int types[] = {SerTypeNetwork, SerTypeDisk, SerTypeHash, SerTypeNetwork};
    const int nType = types[(data[0] >> 2) & 3];
    int32_t nVersion;
    std::memcpy(&nVersion, data + 1, 4);
    // Most streams run at the protocol version; keep both sides of the address-time limit common.
    if (data[0] & 0x10)
        nVersion = (data[0] & 0x20) ? ProtocolVersion : ADDRESS_TIME_VERSION - 1;
    switch (data[0] & 3) {
        case 0:
            Header(data + 5, size - 5, nType, nVersion);
            break;
        case 1:
            Inventory(data + 5, size - 5, nType, nVersion);
            break;
        default:
            PeerAddress(data + 5, size - 5, nType, nVersion);
            break;
    }
    return 0;
}
