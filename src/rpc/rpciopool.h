// The RPC server's I/O threads, one context each: the first accepts on the listening sockets (and
// holds the task timers); each new connection goes to the next context in turn. Made, run and
// ended by the server's start and stop alone, which hold its start-stop lock; Next is safe from
// any thread (an atomic counter).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// Connections, kept ones too, spread over every thread whichever accepted them, and a
// connection's handlers all run on one thread: it needs no lock of its own.
class CRpcIoPool
{
public:
    // At least one context.
    explicit CRpcIoPool(size_t nThreads);
    CRpcIoPool(const CRpcIoPool&) = delete;
    CRpcIoPool& operator=(const CRpcIoPool&) = delete;
    ~CRpcIoPool();

    boost::asio::io_context& First() { return *vContexts.front(); }
    boost::asio::io_context& Next() { return *vContexts[nNext.fetch_add(1) % vContexts.size()]; }

    // A thread for each context.
    void Run();
    // Ends the contexts' work and joins their threads.
    void Stop();

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    std::vector<std::unique_ptr<boost::asio::io_context>> vContexts;
    std::vector<WorkGuard> vGuards;
    std::vector<std::thread> vThreads;
    std::atomic<size_t> nNext{0};
};
