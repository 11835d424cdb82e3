// "banlist.dat" as the node reads it at start, from arbitrary bytes: the input is the file
// without its closing checksum, which is appended so that the reader gets past it (the bytes
// alone, checksum unchecked, are tried too). What the reader keeps, also before a failure, is
// what the start-up load installs less the ended bans; a file read whole writes back to one that
// reads back the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "chain/chainparams.h"
#include "crypto/hash.h"
#include "fuzz_check.h"
#include "net/addrdb.h"
#include "net/bans.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/time.h"

namespace {

boost::filesystem::path BanListPath()
{
    return ResolveDataDir(true) / "banlist.dat";
}

void WriteFile(const boost::filesystem::path& path, const uint8_t* data, size_t size,
               bool fChecksum)
{
    FILE* file = std::fopen(path.string().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    if (fChecksum) {
        const uint256 hash = DoubleSha256(data, data + size);
        FUZZ_CHECK(std::fwrite(hash.begin(), 1, 32, file) == 32);
    }
    FUZZ_CHECK(std::fclose(file) == 0);
}

void SetUpDataDir()
{
    const std::string strArg = "-datadir=" + FuzzScratchDir("banlist");
    const char* argv[] = {"fuzz", strArg.c_str()};
    ParseCommandLine(2, argv);
    SelectChainParams(NETWORK_TEST);
    ClearDataDirCache();
    boost::filesystem::create_directories(ResolveDataDir(true));
}

}  // namespace

FUZZ_SETUP(SetUpDataDir())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const boost::filesystem::path path = BanListPath();
    for (const bool fChecksum : {false, true}) {
        WriteFile(path, data, size, fChecksum);
        BanMap banRead;
        const bool fRead = CBanListFile(path).Read(banRead);

        ClearBanList();
        LoadBanList();
        BanMap banLoaded;
        GetBanMap(banLoaded);
        // The load keeps what the reader kept, also before a failure, less the bans that have
        // ended; only a sweep that took some leaves the list to be written again.
        FUZZ_CHECK(IsBanListDirty() == (banLoaded.size() < banRead.size()));
        for (const auto& [subnet, record] : banLoaded) {
            const auto it = banRead.find(subnet);
            FUZZ_CHECK(it != banRead.end() && it->second == record);
            (void)subnet.ToString();
            if (subnet.IsValid() && record.nBannedUntil > GetUnixTime() + 60)
                FUZZ_CHECK(IsBannedAddress(subnet.network) || !subnet.Contains(subnet.network));
        }
        for (const auto& [subnet, record] : banRead) {
            if (record.nBannedUntil > GetUnixTime() + 60)
                FUZZ_CHECK(banLoaded.count(subnet) == 1);
        }
        if (!fRead)
            continue;

        const boost::filesystem::path pathBack = path.string() + ".back";
        FUZZ_CHECK(CBanListFile(pathBack).Write(banRead));
        BanMap banBack;
        FUZZ_CHECK(CBanListFile(pathBack).Read(banBack));
        FUZZ_CHECK(banBack == banRead);
    }
    ClearBanList();
    return 0;
}
