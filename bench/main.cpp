// The benchmark program's entry: Google Benchmark's own, or, given --benchmark_order_file, the
// benchmarks named in that file (one full name a line) run one after another in its order, so
// that a runner can replay any order it chose in a single process.
#include <benchmark/benchmark.h>

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char ORDER_FLAG[] = "--benchmark_order_file=";

// The name as a filter that matches it alone.
std::string ExactFilter(const std::string& strName)
{
    std::string strFilter = "^";
    for (const char c : strName) {
        if (std::strchr("\\.^$|()[]{}*+?", c))
            strFilter += '\\';
        strFilter += c;
    }
    return strFilter + "$";
}

// The console's report with the machine's description once, not once per benchmark.
class CContextOnceReporter : public benchmark::ConsoleReporter
{
public:
    bool ReportContext(const Context& context) override
    {
        if (fReported)
            return true;
        fReported = true;
        return ConsoleReporter::ReportContext(context);
    }

private:
    bool fReported = false;
};

// An abort or a crash shows where it came from before the process ends.
void PrintStackAndAbort(int nSignal)
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    std::signal(nSignal, SIG_DFL);
    std::raise(nSignal);
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGABRT, PrintStackAndAbort);
    std::signal(SIGSEGV, PrintStackAndAbort);
    std::string strOrderFile;
    std::vector<char*> vArgs;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strncmp(argv[i], ORDER_FLAG, sizeof(ORDER_FLAG) - 1) == 0)
            strOrderFile = argv[i] + sizeof(ORDER_FLAG) - 1;
        else
            vArgs.push_back(argv[i]);
    }
    int nArgs = static_cast<int>(vArgs.size());
    vArgs.push_back(nullptr);
    benchmark::Initialize(&nArgs, vArgs.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, vArgs.data()))
        return 1;
    if (strOrderFile.empty()) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    std::ifstream file(strOrderFile);
    if (!file) {
        std::fprintf(stderr, "cannot read the order file %s\n", strOrderFile.c_str());
        return 1;
    }
    CContextOnceReporter reporter;
    std::string strName;
    while (std::getline(file, strName)) {
        if (strName.empty())
            continue;
        // Named before it runs: an abort then points at the benchmark that made it.
        std::fprintf(stderr, "next: %s\n", strName.c_str());
        if (benchmark::RunSpecifiedBenchmarks(&reporter, ExactFilter(strName)) != 1) {
            std::fprintf(stderr, "no single benchmark is named %s\n", strName.c_str());
            return 1;
        }
    }
    benchmark::Shutdown();
    return 0;
}
