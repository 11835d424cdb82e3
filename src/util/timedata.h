// The network-adjusted clock: the wall clock plus the offset that the peer clock samples (in
// net/timedata.h) last settled on. The offset is one atomic value, so any thread may read or set
// it without a lock.
#pragma once

#include <cstdint>

// The peer-derived offset in seconds; 0 until the samples settle on one.
[[nodiscard]] int64_t GetPeerTimeOffset();
// GetUnixTime plus GetPeerTimeOffset.
[[nodiscard]] int64_t GetPeerAdjustedTime();

// Called by the peer clock samples whenever their median gives a new offset.
void SetPeerTimeOffset(int64_t nOffset);
