// What the staking thread reports of its coinstake search to the status commands. Written by the
// staking thread, read by RPC workers: an atomic, no lock.
#pragma once

#include <atomic>
#include <cstdint>

// Seconds covered by the last coinstake search; 0 while the wallet cannot stake (locked, no
// peers, catching up) and before the first search.
extern std::atomic<int64_t> nLastStakeSearchInterval;
