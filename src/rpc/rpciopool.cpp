#include "rpc/rpciopool.h"

#include "util/logging.h"

#include <algorithm>
#include <exception>

CRpcIoPool::CRpcIoPool(size_t nThreads)
{
    for (size_t i = 0; i < std::max<size_t>(1, nThreads); i++) {
        vContexts.push_back(std::make_unique<boost::asio::io_context>(1));
        vGuards.emplace_back(vContexts.back()->get_executor());
    }
}

// The later contexts go first: nothing of theirs is left in the first one by then.
CRpcIoPool::~CRpcIoPool()
{
    vGuards.clear();
    while (!vContexts.empty())
        vContexts.pop_back();
}

void CRpcIoPool::Run()
{
    for (const std::unique_ptr<boost::asio::io_context>& pContext : vContexts) {
        boost::asio::io_context* pService = pContext.get();
        vThreads.emplace_back([pService]() {
            // A failing handler ends its own connection's work, not the thread.
            while (true) {
                try {
                    pService->run();
                    return;
                } catch (const std::exception& e) {
                    LogFormatted("ThreadRPCServer connection failed: %s\n", e.what());
                }
            }
        });
    }
}

void CRpcIoPool::Stop()
{
    vGuards.clear();
    for (const std::unique_ptr<boost::asio::io_context>& pContext : vContexts)
        pContext->stop();
    for (std::thread& thread : vThreads)
        thread.join();
    vThreads.clear();
}
