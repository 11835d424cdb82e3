// The masternode page's background starts: after a start the masternode is registered once more
// by a thread of its own, which then waits 100 s. Each kind of start (one entry, all entries)
// keeps its last thread; a new start interrupts and joins the previous one, and so does the
// shutdown, before the node's services go. The key texts live in locked memory.
#pragma once

#include "util/secure.h"
#include "util/sync.h"

#include <string>
#include <thread>

// The texts one registration needs.
struct MasternodeStartTexts
{
    std::string service;
    SecretString key;
    std::string txHash;
    std::string outputIndex;
};

// Registers through the local masternode; false with the error text.
[[nodiscard]] bool RegisterMasternode(const MasternodeStartTexts& texts, std::string& strError);

class MasternodeStartThread
{
public:
    MasternodeStartThread() = default;
    ~MasternodeStartThread() { Stop(); }
    MasternodeStartThread(const MasternodeStartThread&) = delete;
    MasternodeStartThread& operator=(const MasternodeStartThread&) = delete;

    // Stops the previous thread, then starts one that registers once more and waits nWaitSeconds.
    void Start(const MasternodeStartTexts& texts, int nWaitSeconds = 100);
    // Interrupts the wait and joins the thread; a registration under way finishes first.
    void Stop();
    [[nodiscard]] bool Running() const { return thread.joinable(); }

private:
    // Started and joined on the GUI thread only.
    std::thread thread;
    CMutex cs_interrupt;
    CConditionVariable cond;
    bool fInterrupt GUARDED_BY(cs_interrupt) = false;

    void WaitUnlessInterrupted(int nWaitSeconds) LOCKS_EXCLUDED(cs_interrupt);
};

// The page's two threads (one start, start all).
extern MasternodeStartThread startThreads;
extern MasternodeStartThread startAllThreads;
// Interrupts and joins both; the program calls it at shutdown, before the node's services stop.
void StopMasternodeStartThreads();
