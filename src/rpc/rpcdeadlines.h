// The time bounds of the RPC server's connections, read by every connection as it begins to
// wait for a request and set from any thread: atomics, no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// The first byte of a request within the idle time (also between keep-alive requests), the rest
// of the request within the whole-request time of it. A reply that has begun is written whole as
// long as every piece of it goes out within the idle time.
struct CRpcDeadlines
{
    std::atomic<int64_t> nIdleMs{30000};
    std::atomic<int64_t> nRequestMs{60000};

    // Takes effect for requests read after the call.
    void Set(std::chrono::milliseconds tIdle, std::chrono::milliseconds tWhole);
};
