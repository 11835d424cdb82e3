// The RPC server's deferred tasks: one timer per task name on the server's first I/O context,
// each task run on a worker when its time comes. The timers' own lock (a leaf) guards them and
// the context they run on, so RunLater is safe from any thread while the server starts or stops.
#pragma once

#include "rpc/rpcworkqueue.h"
#include "util/sync.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CRpcTaskTimers
{
public:
    // From here on RunLater schedules on ioc's thread, the tasks pushed to queue. Both outlive
    // the timers' next Stop.
    void Start(boost::asio::io_context& ioc, CRpcWorkQueue& queue);
    // The pending runs are dropped and RunLater refuses; before the context goes.
    void Stop();

    // Runs the task once on a worker after nSeconds; a later call with the same name before then
    // replaces the pending run. False (nothing scheduled) while stopped.
    [[nodiscard]] bool RunLater(const std::string& strName, std::function<void()> task,
                                int64_t nSeconds);

private:
    CMutex cs_timers;
    boost::asio::io_context* pContext GUARDED_BY(cs_timers) = nullptr;
    CRpcWorkQueue* pQueue GUARDED_BY(cs_timers) = nullptr;
    std::map<std::string, std::shared_ptr<boost::asio::steady_timer>> mapTimers
        GUARDED_BY(cs_timers);
};
