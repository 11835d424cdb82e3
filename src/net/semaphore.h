// The outbound connection slots: a counting semaphore and the one unit a connection holds.
// The semaphore guards its value with its own mutex (a leaf lock); a slot belongs to one owner.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

class CCountingSemaphore
{
public:
    explicit CCountingSemaphore(int nInitial) : nValue(nInitial) {}
    CCountingSemaphore(const CCountingSemaphore&) = delete;
    CCountingSemaphore& operator=(const CCountingSemaphore&) = delete;

    // Blocks while no unit is free; an interruption point, so a thread asked to stop while it
    // waits for a slot ends instead of holding up the join.
    void wait()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        while (nValue < 1)
            condition.wait(lock);
        nValue--;
    }
    [[nodiscard]] bool try_wait()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        if (nValue < 1)
            return false;
        nValue--;
        return true;
    }
    void post()
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            nValue++;
        }
        condition.notify_one();
    }
    [[nodiscard]] int GetValue()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return nValue;
    }

private:
    boost::condition_variable condition;
    boost::mutex mutex;
    int nValue;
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
