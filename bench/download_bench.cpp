// A fresh node downloading a chain of 2,000 blocks from a second node on 127.0.0.1, next to the
// same node importing the same blocks from a bootstrap.dat (the floor), both in blocks per
// second. The serving node is this program run again in a child process (the run
// "ServeChainForDownload", registered only there): it builds the chain on the test network's
// cheap proof of work, writes it as bootstrap.dat for the floor, and serves it until told to
// stop. The child is stopped by its process id when this program ends.
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../test/support/blocksolver.h"
#include "chain/blockfile.h"
#include "chain/blocktree.h"
#include "chain/chainparams.h"
#include "chain/pow.h"
#include "chain/txdb.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/node.h"
#include "platform/sockets.h"
#include "primitives/block.h"
#include "protocol/peerprotocol.h"
#include "support/process_state.h"
#include "support/smoke.h"
#include "testonly/testresets.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/time.h"
#include "validation/bestchain.h"
#include "validation/blockimport.h"
#include "validation/blockload.h"
#include "validation/blockprocess.h"

extern char** environ;

namespace {

// Fewer under the suite's smoke run (the serving child inherits the setting).
int DownloadBlocks()
{
    return BenchSmokeRun() ? 200 : 2000;
}
constexpr char SERVE_DIR_VARIABLE[] = "PELMORA_BENCH_SERVE_DIR";

// A data directory on the test network with the genesis block loaded (a fresh one unless
// given).
class ScratchChain
{
    const benchsupport::CBenchDataDirBefore before;

public:
    explicit ScratchChain(boost::filesystem::path pathIn = {}) : path(std::move(pathIn))
    {
        if (path.empty()) {
            path = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("pelmora-bench-%%%%-%%%%");
            fOwned = true;
        }
        boost::filesystem::create_directories(path);
        const std::string strDataDir = "-datadir=" + path.string();
        const char* argv[] = {"pelmora-bench", strDataDir.c_str(), "-dnsseed=0"};
        ParseCommandLine(3, argv);
        SelectChainParams(NETWORK_TEST);
        ClearDataDirCache();
        // Only now: with nothing open, the release opens an index where the data directory
        // points, which before this would be the last benchmark's folder, removed already.
        ReleaseIndex();
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        ClearOrphanBlocksForTests();
        RegisterBestChainWithBlockTree();
        OverrideClockTime(0);
        if (!LoadBlockIndex(true))
            std::abort();
    }
    ~ScratchChain()
    {
        ReleaseIndex();
        g_blockTreeListener.Install(nullptr);
        ClearBlockIndexForTests();
        ResetBlockTreeStateForTests();
        ResetBlockFileNumberForTests();
        ClearOrphanBlocksForTests();
        OverrideClockTime(0);
        if (fOwned) {
            boost::system::error_code ec;
            boost::filesystem::remove_all(path, ec);
        }
        before.Restore();
    }
    static void ReleaseIndex()
    {
        try {
            CTxDB txdb("r");
            txdb.Close();
        } catch (const std::exception&) {
            // Nothing was open.
        }
    }

    boost::filesystem::path path;

private:
    bool fOwned = false;
};

// The network threads of this process with the chain handlers connected; options as given.
class Network
{
public:
    Network(const boost::filesystem::path& pathDataDir, const std::vector<std::string>& vOptions,
            bool fListen)
    {
        ResetNetworkStateForTests();
        ResetRequestSpacingForTests();
        ResetPeerProtocolStateForTests();
        ResetSendStateForTests();
        std::vector<std::string> vArgs = {"pelmora-bench", "-datadir=" + pathDataDir.string(),
                                          "-dnsseed=0"};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        std::vector<const char*> argv;
        for (const std::string& s : vArgs)
            argv.push_back(s.c_str());
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        fDiscoverLocal = false;
        nMaxPeerConnections = 125;
        strOwnSubVersion = "/Pelmora:2.1.5/";
        if (fListen)
            nPort = Listen();
        RegisterNodeSignals();
        StartNode(threadGroup);
    }
    ~Network()
    {
        threadGroup.interrupt_all();
        threadGroup.join_all();
        (void)StopNode();
        CNetworkCleanup::Run();
        UnregisterNodeSignals();
        ResetNetworkStateForTests();
        strOwnSubVersion.clear();
    }

    unsigned short nPort = 0;

private:
    static unsigned short Listen()
    {
        std::string strError;
        if (!BindListenSocket(CService("127.0.0.1", 0), strError))
            std::abort();
        struct sockaddr_storage addr;
        socklen_t len = sizeof(addr);
        if (!GetSocketLocalAddress(vListenSockets.back(), reinterpret_cast<struct sockaddr*>(&addr),
                                   &len))
            std::abort();
        CService bound;
        if (!bound.FromSockAddr(reinterpret_cast<struct sockaddr*>(&addr)))
            std::abort();
        return bound.GetPort();
    }

    boost::thread_group threadGroup;
};

// The test solver: the lowest nonce meeting the block's target, on every core.
void Solve(CBlock& block)
{
    if (!testsupport::SolveBlock(block))
        std::abort();
}

// Builds DownloadBlocks() coinbase-only blocks on the tip, each also appended to the file in the
// bootstrap.dat layout (message start, length, block).
void BuildChain(FILE* file)
{
    const CScript scriptPay = CScript() << OP_TRUE;
    for (int i = 0; i < DownloadBlocks(); i++) {
        CBlock block;
        {
            LOCK(cs_main);
            block.nVersion = CBlock::CURRENT_VERSION;
            block.hashPrevBlock = pentryBest->GetBlockHash();
            block.nTime = pentryBest->nTime + 64;
            block.nBits = NextTargetCompact(pentryBest, false);
            CTransaction coinbase;
            coinbase.nTime = block.nTime;
            coinbase.vin.resize(1);
            coinbase.vin[0].prevout.SetNull();
            coinbase.vin[0].scriptSig << static_cast<int64_t>(pentryBest->nHeight + 1) << OP_0;
            // Past the work reward's last height a coinbase may claim nothing.
            coinbase.vout.emplace_back(i < 100 ? 100000000 : 0, scriptPay);
            block.vtx.push_back(coinbase);
            block.hashMerkleRoot = block.ComputeMerkleTree();
        }
        Solve(block);
        OverrideClockTime(block.nTime + 64);
        {
            LOCK(cs_main);
            if (!ProcessBlock(nullptr, block))
                std::abort();
        }
        CDataStream ssBlock(SerTypeDisk, CLIENT_VERSION);
        ssBlock << block;
        const uint32_t nSize = static_cast<uint32_t>(ssBlock.size());
        const std::vector<char> vchBlock(ssBlock.begin(), ssBlock.end());
        if (std::fwrite(GetCurrentParams().MessageStart(), 1, 4, file) != 4 ||
            std::fwrite(&nSize, 1, 4, file) != 4 ||
            std::fwrite(vchBlock.data(), 1, vchBlock.size(), file) != vchBlock.size())
            std::abort();
    }
    OverrideClockTime(0);  // the chain lies in the past of the real clock
}

// The child's run: build, write, serve until "stop" or the end of its input.
void ServeChainForDownload(benchmark::State& state)
{
    const boost::filesystem::path path = std::getenv(SERVE_DIR_VARIABLE);
    for (auto _ : state) {
        ScratchChain chain(path / "node");
        FILE* file = std::fopen((path / "bootstrap.dat").string().c_str(), "wb");
        if (!file)
            std::abort();
        BuildChain(file);
        if (std::fclose(file) != 0)
            std::abort();
        Network network(chain.path, {"-listen=1"}, true);
        {
            LOCK(cs_main);
            std::cout << "best " << hashBestChain.ToString() << std::endl;
        }
        std::cout << "port " << network.nPort << std::endl;
        std::string line;
        while (std::getline(std::cin, line) && line != "stop") {
        }
    }
}

const bool fServeRegistered = [] {
    if (std::getenv(SERVE_DIR_VARIABLE))
        benchmark::RegisterBenchmark("ServeChainForDownload", ServeChainForDownload)->Iterations(1);
    return true;
}();

// The serving child, started on first use and stopped (by its pid) at exit.
class ServingNode
{
public:
    ServingNode()
    {
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-bench-serve-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        char exe[4096] = {};
        if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0)
            std::abort();
        int outPipe[2], inPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        const std::string strFilter = "--benchmark_filter=^ServeChainForDownload/";
        char* argv[] = {exe, const_cast<char*>(strFilter.c_str()), nullptr};
        std::vector<std::string> vEnv = {std::string(SERVE_DIR_VARIABLE) + "=" + path.string()};
        for (char** p = environ; *p; p++)
            vEnv.emplace_back(*p);
        std::vector<char*> envp;
        for (std::string& s : vEnv)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        if (posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data()) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(inPipe[0]);
        fdOut = outPipe[0];
        fdIn = inPipe[1];
        hashBest = uint256(WaitForLine("best ").substr(5));
        nPort = static_cast<unsigned short>(std::stoi(WaitForLine("port ").substr(5)));
    }
    ~ServingNode()
    {
        const char stop[] = "stop\n";
        if (write(fdIn, stop, sizeof(stop) - 1) < 0) {
            // The child is gone already; the wait below reaps it.
        }
        close(fdIn);
        bool fExited = false;
        for (int i = 0; i < 300 && !fExited; i++) {
            fExited = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!fExited)
                SleepMilliseconds(100);
        }
        if (!fExited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(fdOut);
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }

    boost::filesystem::path BootstrapFile() const { return path / "bootstrap.dat"; }

    boost::filesystem::path path;
    pid_t pid = -1;
    uint256 hashBest;
    unsigned short nPort = 0;

private:
    std::string WaitForLine(const std::string& strPrefix)
    {
        const int64_t nEnd = GetTimeMilliseconds() + 600000;
        while (true) {
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (line.compare(0, strPrefix.size(), strPrefix) == 0)
                    return line;
            }
            const int64_t nLeft = nEnd - GetTimeMilliseconds();
            struct pollfd pfd = {fdOut, POLLIN, 0};
            char buf[4096];
            ssize_t n = 0;
            if (nLeft <= 0 || poll(&pfd, 1, static_cast<int>(nLeft)) <= 0 ||
                (n = read(fdOut, buf, sizeof(buf))) <= 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                std::abort();
            }
            buffer.append(buf, static_cast<size_t>(n));
        }
    }

    int fdOut = -1;
    int fdIn = -1;
    std::string buffer;
};

ServingNode& Server()
{
    static ServingNode node;
    return node;
}

void BM_DownloadFromPeer(benchmark::State& state)
{
    ServingNode& server = Server();
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = std::make_unique<ScratchChain>();
        state.ResumeTiming();
        {
            Network network(chain->path,
                            {"-listen=0", "-connect=127.0.0.1:" + std::to_string(server.nPort)},
                            false);
            const int64_t nEnd = GetTimeMilliseconds() + 600000;
            while (true) {
                {
                    LOCK(cs_main);
                    if (hashBestChain == server.hashBest)
                        break;
                }
                if (GetTimeMilliseconds() > nEnd)
                    std::abort();
                SleepMilliseconds(1);
            }
            state.PauseTiming();
        }
        chain.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DownloadBlocks());
    state.SetLabel("items/s are blocks/s");
}

// The floor: the same blocks read from the served chain's bootstrap.dat.
void BM_DownloadFloorImport(benchmark::State& state)
{
    ServingNode& server = Server();
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = std::make_unique<ScratchChain>();
        FILE* file = std::fopen(server.BootstrapFile().string().c_str(), "rb");
        if (!file)
            std::abort();
        state.ResumeTiming();
        if (!LoadExternalBlockFile(file))
            std::abort();
        state.PauseTiming();
        {
            LOCK(cs_main);
            if (hashBestChain != server.hashBest)
                std::abort();
        }
        chain.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DownloadBlocks());
    state.SetLabel("items/s are blocks/s");
}

}  // namespace

BENCHMARK(BM_DownloadFromPeer)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DownloadFloorImport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
