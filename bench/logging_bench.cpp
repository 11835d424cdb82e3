#include "util/logging.h"
#include "util/options.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A private HOME, so the log lands in a throw-away data directory; removed at exit.
const boost::filesystem::path& BenchHome()
{
    // Never destroyed: the exit handler below still needs it.
    static const boost::filesystem::path* pPath = [] {
        auto* p =
            new boost::filesystem::path(boost::filesystem::temp_directory_path() /
                                        boost::filesystem::unique_path("pelmora-bench-%%%%-%%%%"));
        boost::filesystem::create_directories(*p);
        setenv("HOME", p->c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        const char* argv[] = {"pelmora-bench"};
        ParseCommandLine(1, argv);
        LoadConfigFile();
        std::atexit([] {
            boost::system::error_code ec;
            boost::filesystem::remove_all(BenchHome(), ec);
        });
        return p;
    }();
    return *pPath;
}

const std::string strLine = "received block 4f2a0c from peer=127.0.0.1:20000 (4321 bytes)\n";

}  // namespace

// One stamped line through the log's lock into the unbuffered file.
static void WriteToDebugLogLine(benchmark::State& state)
{
    BenchHome();
    fStampLogLines = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteToDebugLog(strLine));
    fStampLogLines = false;
}
BENCHMARK(WriteToDebugLogLine);

// The floor: the same bytes written straight into an unbuffered file.
static void UnbufferedFwriteLine(benchmark::State& state)
{
    const boost::filesystem::path path = BenchHome() / "floor.log";
    FILE* file = std::fopen(path.c_str(), "a");
    std::setvbuf(file, nullptr, _IONBF, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::fwrite(strLine.data(), 1, strLine.size(), file));
    }
    std::fclose(file);
}
BENCHMARK(UnbufferedFwriteLine);

// A categorised message while debug logging is off costs one flag test, no formatting.
static void LogDisabledCategory(benchmark::State& state)
{
    BenchHome();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LogPrintWithCategory("net", "peer %d sent %s\n", 7, strLine));
    }
}
BENCHMARK(LogDisabledCategory);
