// RPC to a real node process over 16 kept connections: a trivial call (getblockcount), getinfo and
// getbalance, each answered from what the node keeps between changes. Beside them the floor: a
// bare echo of the same request bytes from 16 clients, served by as many threads as the node's
// RPC server has workers, each running one Boost.Asio context with the connections dealt to it
// in turn, as the server's I/O threads are.
#include <benchmark/benchmark.h>

#include "support/loopback_rpc.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

#ifdef PELMORAD_PATH
namespace {

using namespace benchrpc;
namespace fs = boost::filesystem;

// The node's RPC worker count, the echo's thread count.
constexpr int nServerThreads = 16;

// A node on a fresh data directory, alone (it dials only a closed loopback port), until the
// program ends; stopped by its process id.
class CNodeProcess
{
public:
    CNodeProcess()
    {
        dir = fs::temp_directory_path() / fs::unique_path("pelmora-rpcbench-%%%%-%%%%");
        fs::create_directories(dir);
        nPort = FreePort();
        {
            std::ofstream conf((dir / "Pelmora.conf").string());
            conf << "rpcuser=bench\nrpcpassword=a-bench-password-long-enough\nlisten=0\n"
                 << "dnsseed=0\nconnect=127.0.0.1:1\nprinttoconsole=0\nrpcthreads="
                 << nServerThreads << "\nrpcport=" << nPort << "\n";
        }
        fs::permissions(dir / "Pelmora.conf", fs::owner_read | fs::owner_write);
        const std::string strDir = "-datadir=" + dir.string();
        std::vector<char*> argv = {const_cast<char*>(PELMORAD_PATH),
                                   const_cast<char*>(strDir.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        fReady = pid > 0 && WaitUntilServing();
    }
    ~CNodeProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    CNodeProcess(const CNodeProcess&) = delete;
    CNodeProcess& operator=(const CNodeProcess&) = delete;

    bool fReady = false;
    unsigned short nPort = 0;

private:
    // Until getinfo answers 200 (the node has loaded), for at most 60 s; each command once, so
    // that the answers are kept before the timing starts.
    bool WaitUntilServing()
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < tEnd) {
            if (Answers("getinfo") && Answers("getbalance") && Answers("getblockcount"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool Answers(const char* pszMethod) const
    {
        try {
            asio::io_context ioc;
            tcp::socket socket(ioc);
            socket.connect(Loopback(nPort));
            asio::write(socket, asio::buffer(MakeRequest(pszMethod, true)));
            std::string strBuffer;
            std::string strBody;
            ReadHttpReply(socket, strBuffer, &strBody);
            return strBody.find("\"error\":null") != std::string::npos;
        } catch (const std::exception&) {
            return false;
        }
    }

    fs::path dir;
    pid_t pid = -1;
};

CNodeProcess& Node()
{
    static CNodeProcess node;
    return node;
}

// The floor: nServerThreads threads, one context each, the accepted connections dealt to them
// in turn; each connection writes back what it reads until its client ends it.
class CEchoServer
{
public:
    CEchoServer() : acceptor(contexts[0], tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        nPort = acceptor.local_endpoint().port();
        for (asio::io_context& ioc : contexts)
            guards.emplace_back(ioc.get_executor());
        Accept();
        for (asio::io_context& ioc : contexts)
            threads.emplace_back([&ioc] { ioc.run(); });
    }
    ~CEchoServer()
    {
        for (asio::io_context& ioc : contexts)
            ioc.stop();
        for (std::thread& thread : threads)
            thread.join();
    }
    CEchoServer(const CEchoServer&) = delete;
    CEchoServer& operator=(const CEchoServer&) = delete;

    unsigned short nPort = 0;

private:
    struct CConnection : std::enable_shared_from_this<CConnection>
    {
        explicit CConnection(asio::io_context& ioc) : socket(ioc) {}
        void Read()
        {
            socket.async_read_some(
                asio::buffer(buf),
                [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                    if (!ec)
                        self->Write(n);
                });
        }
        void Write(size_t n)
        {
            asio::async_write(
                socket, asio::buffer(buf.data(), n),
                [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                    if (!ec)
                        self->Read();
                });
        }
        tcp::socket socket;
        std::array<char, 16384> buf;
    };

    void Accept()
    {
        auto conn = std::make_shared<CConnection>(contexts[nNext++ % contexts.size()]);
        acceptor.async_accept(conn->socket, [this, conn](const boost::system::error_code& ec) {
            if (ec)
                return;
            conn->socket.set_option(tcp::no_delay(true));
            conn->Read();
            Accept();
        });
    }

    std::array<asio::io_context, nServerThreads> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    tcp::acceptor acceptor;
    size_t nNext = 0;
    std::vector<std::thread> threads;
};

unsigned short AsyncEchoPort()
{
    static CEchoServer server;
    return server.nPort;
}

void ProcessCalls(benchmark::State& state, const char* pszMethod)
{
    CNodeProcess& node = Node();
    if (!node.fReady) {
        state.SkipWithError("the node did not start serving");
        return;
    }
    RunCalls(state, node.nPort, MakeRequest(pszMethod, false), true, ReadRpcAnswer);
}

}  // namespace

static void ProcessRpcBlockCount16Kept(benchmark::State& state)
{
    ProcessCalls(state, "getblockcount");
}
BENCHMARK(ProcessRpcBlockCount16Kept)->Threads(16)->UseRealTime();

static void ProcessRpcGetInfo16Kept(benchmark::State& state)
{
    ProcessCalls(state, "getinfo");
}
BENCHMARK(ProcessRpcGetInfo16Kept)->Threads(16)->UseRealTime();

static void ProcessRpcGetBalance16Kept(benchmark::State& state)
{
    ProcessCalls(state, "getbalance");
}
BENCHMARK(ProcessRpcGetBalance16Kept)->Threads(16)->UseRealTime();

// Floor of all three: the getinfo request's bytes echoed to 16 clients on kept connections.
static void AsyncEchoGetInfoRequest16Kept(benchmark::State& state)
{
    RunCalls(state, AsyncEchoPort(), MakeRequest("getinfo", false), true, ReadEchoAnswer);
}
BENCHMARK(AsyncEchoGetInfoRequest16Kept)->Threads(16)->UseRealTime();
#endif
