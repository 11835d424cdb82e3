// The mixing thread ("Pelmora-veilmix"): once a second, while the chain counts as synced, it runs
// the local masternode's status step (ticks 1, 61, ...), the list, payment and lock clean-ups
// (ticks 60, 120, ...), the pool's time-outs and queue fill (every tick) and, while the pool is
// idle, automatic mixing (every 15th tick, or the next tick after a masternode refused a join:
// the message thread leaves that attempt here, as it may wait on connections). In lite mode it
// ends at once. Each step takes the
// locks its own component names; the thread itself holds none between steps.
#pragma once

#include <cstdint>
#include <functional>

// What one tick runs; the node's steps are the default, tests record their own.
class CVeilmixTickSteps
{
public:
    virtual ~CVeilmixTickSteps() = default;

    [[nodiscard]] virtual bool IsLiteMode() const;
    [[nodiscard]] virtual bool IsChainSynced();
    // The local masternode's status step.
    virtual void LocalMasternodeStatus();
    // In this order: inactive masternodes, mixing connections, the payment list, lock expiry.
    virtual void CleanUps();
    // The pool's time-outs, then its queue fill.
    virtual void PoolTimeouts();
    [[nodiscard]] virtual bool IsPoolIdle();
    // A refused join asked for another attempt (taken once).
    [[nodiscard]] virtual bool TakeRetryRequest();
    virtual void AutomaticMixing();
};

// The expiry of instant locks, run among the clean-ups of every 60th tick.
void ExpireSwiftlocks();

// One tick, after its pause: false, with the counter kept, while the chain is not synced.
bool VeilmixTick(CVeilmixTickSteps& steps, uint32_t& nTick);

// The loop: pause, tick, until the pause throws (the thread group's interruption). Returns at
// once in lite mode.
void RunVeilmixThread(CVeilmixTickSteps& steps, const std::function<void()>& pause);

// The thread's body with the node's steps and a one-second pause.
void VeilmixThreadMain();
