/*
 * Registers a masternode on a background thread that then stays in a wait which can be cut short.
 * An object owns at most one thread: Start joins the old one before launching, and Stop raises
 * fInterrupt under cs_interrupt, notifies and joins.
 */
#include "qt/masternodestart.h"

#include "masternode/activemasternode.h"

#include <chrono>

MasternodeStartThread startThreads;
MasternodeStartThread startAllThreads;

bool RegisterMasternode(const MasternodeStartTexts& texts, std::string& strError)
{
    return localMasternode.Register(texts.service, std::string(texts.key.begin(), texts.key.end()),
                                    texts.txHash, texts.outputIndex, "", "", strError);
}

void MasternodeStartThread::Start(const MasternodeStartTexts& texts, int nWaitSeconds)
{
    // The join comes first because assigning to a std::thread that is still joinable ends the
    // program, and because clearing fInterrupt earlier could hide the stop from the old thread.
    Stop();
    {
        LOCK(cs_interrupt);
        fInterrupt = false;
    }
    thread = std::thread([this, texts, nWaitSeconds] {
        std::string strError;
        (void)RegisterMasternode(texts, strError);
        WaitUnlessInterrupted(nWaitSeconds);
    });
}

void MasternodeStartThread::WaitUnlessInterrupted(int nWaitSeconds)
{
    // A steady clock: a test's fixed wall clock must not stretch the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nWaitSeconds);
    LOCK(cs_interrupt);
    // The flag is tested before each wait, so a Stop made during the registration ends the thread
    // without waiting.
    while (!fInterrupt) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0)
            break;
        (void)cond.WaitForMs(cs_interrupt, nLeft);
    }
}

void MasternodeStartThread::Stop()
{
    if (!thread.joinable())
        return;
    {
        LOCK(cs_interrupt);
        fInterrupt = true;
    }
    cond.NotifyAll();
    thread.join();
}

void StopMasternodeStartThreads()
{
    startThreads.Stop();
    startAllThreads.Stop();
}
