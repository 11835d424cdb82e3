// Block files and "bootstrap.dat" as the import reads them, from arbitrary bytes: the input is
// the bootstrap file of the data folder, scanned for message starts and read block by block into
// block processing on the test network's chain. Whatever the file holds, nothing escapes, the
// file is renamed out of the way afterwards, and the tip and the best height agree.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "chain/blockindex.h"
#include "chain/importing.h"
#include "fuzz_check.h"
#include "peermessage_fuzz.h"
#include "util/datadir.h"
#include "validation/blockimport.h"

FUZZ_SETUP(peerfuzz::SetUp())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const boost::filesystem::path pathBootstrap = ResolveDataDir(true) / "bootstrap.dat";
    FILE* file = std::fopen(pathBootstrap.string().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);

    ImportBlockFiles({});
    FUZZ_CHECK(!fImporting);
    FUZZ_CHECK(!boost::filesystem::exists(pathBootstrap));
    FUZZ_CHECK(boost::filesystem::exists(ResolveDataDir(true) / "bootstrap.dat.old"));
    LOCK(cs_main);
    FUZZ_CHECK(pentryBest != nullptr && pentryBest->nHeight == nBestHeight);
    return 0;
}
