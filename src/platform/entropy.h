// Entropy sources of the system for stirring the crypto library's random pool: a fine-grained
// counter, and a larger block of fresh kernel randomness plus the kernel's ever-changing counters.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A monotonic nanosecond counter that is never adjusted (the 8 bytes the pool takes per message).
int64_t ReadPerformanceCounter();

// Fills buf with 64 bytes of kernel randomness followed by the contents of /proc/stat,
// /proc/meminfo, /proc/self/stat and /proc/interrupts. On success *pnRead is the byte count.
// Fails, leaving nothing usable, when nothing could be read or the data does not fit in cap
// bytes. The caller wipes the buffer after use.
[[nodiscard]] bool ReadSystemPerformanceData(unsigned char* buf, size_t cap, size_t* pnRead);
