// The "mncache.dat" reader on arbitrary file contents: it answers one of its seven results and
// never throws; a body it cannot decode leaves the list empty, and a list it read writes back to
// a file it reads again alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "masternode/masternode.h"
#include "masternode/mncache.h"

namespace {

// Everything the reader may run into on the way is stubbed: no chain, no collateral test.
class SpendableCollateral final : public CCollateralSpendTest
{
public:
    bool Spendable(const CTxIn&) override { return true; }
};
SpendableCollateral spendable;

}  // namespace

FUZZ_SETUP((void)FuzzScratchDir("mncache-fuzz"); g_collateralSpendTest.Install(&spendable))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strPath = FuzzScratchDir("mncache-fuzz") + "/mncache.dat";
    FILE* file = std::fopen(strPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    CMasternodeMan man;
    CMasternodeCacheDB db(strPath);
    const CacheReadResult result = db.Read(man);
    FUZZ_CHECK(result >= ReadOk && result <= ReadBadFormat && result != ReadFileError);
    if (result != ReadOk) {
        if (result == ReadBadFormat)
            FUZZ_CHECK(man.Size() == 0);
        return 0;
    }
    FUZZ_CHECK(db.Write(man));
    CMasternodeMan again;
    FUZZ_CHECK(db.Read(again) == ReadOk);
    FUZZ_CHECK(again.Size() == man.Size());
    FUZZ_CHECK(again.ToString() == man.ToString());
    return 0;
}
