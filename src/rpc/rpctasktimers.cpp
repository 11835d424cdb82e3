#include "rpc/rpctasktimers.h"

#include "util/logging.h"
#include "util/strencodings.h"

#include <chrono>
#include <exception>

void CRpcTaskTimers::Start(boost::asio::io_context& ioc, CRpcWorkQueue& queue)
{
    LOCK(cs_timers);
    pContext = &ioc;
    pQueue = &queue;
}

void CRpcTaskTimers::Stop()
{
    LOCK(cs_timers);
    pContext = nullptr;
    pQueue = nullptr;
    mapTimers.clear();
}

bool CRpcTaskTimers::RunLater(const std::string& strName, std::function<void()> task,
                              int64_t nSeconds)
{
    LOCK(cs_timers);
    if (pContext == nullptr)
        return false;
    std::shared_ptr<boost::asio::steady_timer>& timer = mapTimers[strName];
    if (!timer)
        timer = std::make_shared<boost::asio::steady_timer>(*pContext);
    // Setting the expiry cancels a wait still pending: its task does not run.
    timer->expires_after(std::chrono::seconds(nSeconds));
    CRpcWorkQueue* pWork = pQueue;
    timer->async_wait(
        [pWork, strName, task = std::move(task)](const boost::system::error_code& ec) {
            if (ec)
                return;
            // Tasks take locks and may wait on them: a worker runs them, never an I/O thread.
            (void)pWork->Push([strName, task]() {
                // A failing task must not end the worker that ran it.
                try {
                    task();
                } catch (const std::exception& e) {
                    LogFormatted("ThreadRPCServer task %s failed: %s\n",
                                 KeepSafeCharacters(strName), e.what());
                }
            });
        });
    return true;
}
