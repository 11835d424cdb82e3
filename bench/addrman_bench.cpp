// The address manager: adding 10,000 addresses and selecting 10,000 times, and writing and
// reading a full "peers.dat", each beside its floor (the hashing, random draws and file I/O
// they cannot do without).
#include "net/addrdb.h"
#include "net/addrman.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "platform/files.h"
#include "util/format.h"
#include "util/random.h"
#include "util/time.h"

namespace {

const std::vector<unsigned char> vchKey(CAddressManager::BUCKET_KEY_SIZE, 0x5a);

// Routable addresses spread over many groups, each with one of a few hundred sources.
std::vector<std::pair<CPeerAddress, CNetAddr>> Addresses(int nCount, int nSeed)
{
    std::vector<std::pair<CPeerAddress, CNetAddr>> v;
    const int64_t nNow = GetUnixTime();
    uint32_t x = 2463534242u + nSeed;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (static_cast<int>(v.size()) < nCount) {
        const int a = 11 + next() % 150;
        if (a == 127 || a == 169 || a == 172)
            continue;
        CPeerAddress addr(CService(
            FormatString("%d.%d.%d.%d", a, next() % 256, next() % 256, 1 + next() % 250), 20000));
        addr.nTime = static_cast<uint32_t>(nNow - next() % 500000);
        v.emplace_back(addr, CNetAddr(FormatString("%d.1.%d.1", 1 + next() % 9, next() % 40)));
    }
    return v;
}

void AddressManagerAdd10000(benchmark::State& state)
{
    const auto vAddr = Addresses(10000, 1);
    for (auto _ : state) {
        CAddressManager man(vchKey);
        for (const auto& [addr, source] : vAddr)
            benchmark::DoNotOptimize(man.AddOne(addr, source, 0));
        benchmark::DoNotOptimize(man.Size());
    }
    state.SetItemsProcessed(state.iterations() * vAddr.size());
}

// The floor of adding: the two keyed double SHA-256 hashes that place each new address.
void AddressManagerAdd10000Floor(benchmark::State& state)
{
    std::vector<unsigned char> vchFirst(1 + 32 + 3 + 3, 0x11), vchSecond(1 + 32 + 3 + 8, 0x22);
    for (auto _ : state) {
        for (int n = 0; n < 10000; n++) {
            vchFirst[40 - 1] = static_cast<unsigned char>(n);
            benchmark::DoNotOptimize(DoubleSha256(vchFirst.begin(), vchFirst.end()));
            benchmark::DoNotOptimize(DoubleSha256(vchSecond.begin(), vchSecond.end()));
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// Counts the draws, so that the floor can be scaled to the draws a selection really makes (the
// number of candidates turned down before one is taken depends on the entries' ages).
class CCountingAddressManager : public CAddressManager
{
public:
    using CAddressManager::CAddressManager;
    uint64_t nDraws = 0;

protected:
    int RandomBelow(int nMax) override
    {
        nDraws++;
        return CAddressManager::RandomBelow(nMax);
    }
};

void AddressManagerSelect10000(benchmark::State& state)
{
    CCountingAddressManager man(vchKey);
    const auto vAddr = Addresses(10000, 2);
    for (size_t i = 0; i < vAddr.size(); i++) {
        (void)man.AddOne(vAddr[i].first, vAddr[i].second, 0);
        if (i % 4 == 0)
            man.MarkGood(vAddr[i].first, GetUnixTime() - 3600);
    }
    man.nDraws = 0;
    for (auto _ : state) {
        for (int n = 0; n < 10000; n++)
            benchmark::DoNotOptimize(man.SelectAddress(50));
    }
    state.counters["draws_per_select"] =
        static_cast<double>(man.nDraws) / static_cast<double>(state.iterations() * 10000);
    state.SetItemsProcessed(state.iterations() * 10000);
}

// The floor of selecting: 10,000 draws from the crypto library's generator, in the ranges a
// selection draws from. Compare per draw: a selection makes "draws_per_select" of them.
void AddressManagerSelect10000Floor(benchmark::State& state)
{
    static const int ranges[4] = {1 << 30, 256, 64, 1 << 30};
    for (auto _ : state) {
        for (int n = 0; n < 10000; n++)
            benchmark::DoNotOptimize(GetRandIntBelow(ranges[n % 4]));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// A temporary folder for one benchmark, removed after it.
struct ScratchFolder
{
    boost::filesystem::path path = boost::filesystem::temp_directory_path() /
                                   boost::filesystem::unique_path("pelmora-bench-%%%%-%%%%");
    ScratchFolder() { boost::filesystem::create_directories(path); }
    ~ScratchFolder()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
};

// As full as the tables get: far more addresses than fit, a quarter of them connected.
void FillFully(CAddressManager& man)
{
    const auto vAddr = Addresses(40000, 3);
    for (size_t i = 0; i < vAddr.size(); i++) {
        (void)man.AddOne(vAddr[i].first, vAddr[i].second, 0);
        if (i % 4 == 0)
            man.MarkGood(vAddr[i].first, GetUnixTime() - 3600);
    }
}

void PeersFileWriteFull(benchmark::State& state)
{
    ScratchFolder folder;
    CAddressManager man(vchKey);
    FillFully(man);
    CAddrman file(folder.path / "peers.dat");
    for (auto _ : state) {
        if (!file.Write(man))
            state.SkipWithError("write failed");
    }
    state.counters["addresses"] = static_cast<double>(man.Size());
    state.SetBytesProcessed(state.iterations() *
                            boost::filesystem::file_size(folder.path / "peers.dat"));
}

// The floor of writing: replacing a file of the same size crash-safely, and hashing its bytes.
void PeersFileWriteFullFloor(benchmark::State& state)
{
    ScratchFolder folder;
    CAddressManager man(vchKey);
    FillFully(man);
    CAddrman file(folder.path / "peers.dat");
    (void)file.Write(man);
    const std::string strData = [&] {
        std::string str;
        FILE* f = std::fopen((folder.path / "peers.dat").string().c_str(), "rb");
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            str.append(buf, n);
        std::fclose(f);
        return str;
    }();
    const std::string strPath = (folder.path / "floor.dat").string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(DoubleSha256(strData.begin(), strData.end()));
        std::string strError;
        if (!ReplaceFileContents(strPath, strData, 0600, strError))
            state.SkipWithError(strError.c_str());
    }
    state.SetBytesProcessed(state.iterations() * strData.size());
}

void PeersFileReadFull(benchmark::State& state)
{
    ScratchFolder folder;
    CAddressManager man(vchKey);
    FillFully(man);
    CAddrman file(folder.path / "peers.dat");
    (void)file.Write(man);
    CAddressManager loaded;
    for (auto _ : state) {
        if (!file.Read(loaded))
            state.SkipWithError("read failed");
    }
    state.counters["addresses"] = static_cast<double>(loaded.Size());
    state.SetBytesProcessed(state.iterations() *
                            boost::filesystem::file_size(folder.path / "peers.dat"));
}

// The floor of reading: reading the same bytes and checking their double SHA-256.
void PeersFileReadFullFloor(benchmark::State& state)
{
    ScratchFolder folder;
    CAddressManager man(vchKey);
    FillFully(man);
    CAddrman file(folder.path / "peers.dat");
    (void)file.Write(man);
    const std::string strPath = (folder.path / "peers.dat").string();
    std::vector<char> vch(boost::filesystem::file_size(strPath));
    for (auto _ : state) {
        FILE* f = std::fopen(strPath.c_str(), "rb");
        const size_t n = std::fread(vch.data(), 1, vch.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(DoubleSha256(vch.begin(), vch.begin() + n));
    }
    state.SetBytesProcessed(state.iterations() * vch.size());
}

}  // namespace

BENCHMARK(AddressManagerAdd10000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddressManagerAdd10000Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(AddressManagerSelect10000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddressManagerSelect10000Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(PeersFileWriteFull)->Unit(benchmark::kMillisecond);
BENCHMARK(PeersFileWriteFullFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(PeersFileReadFull)->Unit(benchmark::kMillisecond);
BENCHMARK(PeersFileReadFullFloor)->Unit(benchmark::kMillisecond);
