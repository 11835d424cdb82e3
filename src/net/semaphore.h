// The outbound connection slots: a counting semaphore and the one unit a connection holds.
// The semaphore guards its value with its own mutex (a leaf lock); a slot belongs to one owner.
#pragma once

#include "util/sync.h"

class CCountingSemaphore
{
public:
    explicit CCountingSemaphore(int nInitial) : nValue(nInitial) {}
    CCountingSemaphore(const CCountingSemaphore&) = delete;
    CCountingSemaphore& operator=(const CCountingSemaphore&) = delete;

    // Blocks while no unit is free; an interruption point, so a thread asked to stop while it
    // waits for a slot ends instead of holding up the join.
    void wait() LOCKS_EXCLUDED(mutex)
    {
        LOCK(mutex);
        while (nValue < 1)
            condition.Wait(mutex);
        nValue--;
    }
    [[nodiscard]] bool try_wait() LOCKS_EXCLUDED(mutex)
    {
        LOCK(mutex);
        if (nValue < 1)
            return false;
        nValue--;
        return true;
    }
    void post() LOCKS_EXCLUDED(mutex)
    {
        {
            LOCK(mutex);
            nValue++;
        }
        condition.NotifyOne();
    }
    [[nodiscard]] int GetValue() LOCKS_EXCLUDED(mutex)
    {
        LOCK(mutex);
        return nValue;
    }

private:
    CInterruptibleCondition condition;
    CMutex mutex;
    int nValue GUARDED_BY(mutex);
};

// One unit of a semaphore, given back when released, moved over or destroyed.
class CSemaphoreSlot
{
public:
    CSemaphoreSlot() = default;
    // Takes a unit, waiting for it, or only trying when fTry (then IsHeld tells).
    explicit CSemaphoreSlot(CCountingSemaphore& sem, bool fTry = false) : psem(&sem)
    {
        if (fTry) {
            fHeld = sem.try_wait();
        } else {
            sem.wait();
            fHeld = true;
        }
    }
    ~CSemaphoreSlot() { Release(); }
    CSemaphoreSlot(const CSemaphoreSlot&) = delete;
    CSemaphoreSlot& operator=(const CSemaphoreSlot&) = delete;
    CSemaphoreSlot(CSemaphoreSlot&& other) noexcept { MoveFrom(other); }
    CSemaphoreSlot& operator=(CSemaphoreSlot&& other) noexcept
    {
        if (this != &other)
            MoveFrom(other);
        return *this;
    }

    void Release()
    {
        if (fHeld) {
            psem->post();
            fHeld = false;
        }
    }
    [[nodiscard]] bool IsHeld() const { return fHeld; }

    // What this slot held goes back first; the other slot is left empty.
    void MoveFrom(CSemaphoreSlot& other)
    {
        Release();
        psem = other.psem;
        fHeld = other.fHeld;
        other.fHeld = false;
    }

private:
    CCountingSemaphore* psem = nullptr;
    bool fHeld = false;
};
