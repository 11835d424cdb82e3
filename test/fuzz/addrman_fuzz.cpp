// The address manager's "peers.dat" payload read from arbitrary bytes. A payload that is read
// leaves a consistent manager that selects from its entries and writes back bytes that read the
// same again; a refused one leaves the manager empty and consistent.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "net/addrman.h"
#include "util/clientversion.h"
#include "util/streams.h"

FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CAddressManager man(std::vector<unsigned char>(CAddressManager::BUCKET_KEY_SIZE, 0x33));
    CDataStream ss(data, data + size, SerTypeDisk, CLIENT_VERSION);
    bool fRead = true;
    try {
        ss >> man;
    } catch (const std::ios_base::failure&) {
        fRead = false;
    }
    std::string strProblem;
    FUZZ_CHECK(man.CheckConsistency(strProblem));
    if (!fRead) {
        FUZZ_CHECK(man.Size() == 0);
        return 0;
    }
    if (man.Size() > 0) {
        for (const int nBias : {0, 50, 100}) {
            CAddressRecord record;
            FUZZ_CHECK(man.FindEntry(man.SelectAddress(nBias), record));
        }
    }
    CDataStream out(SerTypeDisk, CLIENT_VERSION);
    out << man;
    CAddressManager again;
    out >> again;
    FUZZ_CHECK(again.Size() == man.Size());
    FUZZ_CHECK(again.GetNewCount() == man.GetNewCount());
    FUZZ_CHECK(again.GetTriedCount() == man.GetTriedCount());
    CDataStream outAgain(SerTypeDisk, CLIENT_VERSION);
    outAgain << again;
    CDataStream outFirst(SerTypeDisk, CLIENT_VERSION);
    outFirst << man;
    FUZZ_CHECK(outAgain.UnreadString() == outFirst.UnreadString());
    return 0;
}
